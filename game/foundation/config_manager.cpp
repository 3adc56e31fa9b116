/*
 * Files each record under its dynamic class, so lookup by a base misses it.
 */
#include "foundation/config_manager.hpp"

namespace Vantorel {
void ConfigManager::AddConfig(std::shared_ptr<INamedConfig> config) {
    if (!config) return;
    const INamedConfig& ref = *config;
    configs[std::type_index(typeid(ref))].push_back(std::move(config));
}
} // namespace Vantorel
