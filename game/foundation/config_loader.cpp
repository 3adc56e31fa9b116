#include "foundation/config_loader.hpp"

#include "foundation/service_container.hpp"

#include <core/log.hpp>
#include <io/resources.hpp>
#include <scene/template.hpp>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(ConfigJsonLoader);

namespace {
void ReadOne(ConfigManager& manager, const ConfigFileEntry& entry, const std::string& path, const std::string& name) {
    auto text = Resources::LoadText(path);
    if (!text) return; // Resources logged the missing file: a build fault
    try {
        BindContext ctx;
        auto record = entry.read(ParseJson(*text, path), ctx);
        record->SetConfigName(name);
        manager.AddConfig(std::move(record));
    } catch (const std::exception& e) {
        Log::Errorf("Configuration file {} was skipped: {}", path, e.what());
    }
}
} // namespace

void LoadConfigs(ConfigManager& manager, const std::vector<ConfigFileEntry>& table) {
    for (const auto& entry : table) {
        const std::string path = "Configs/" + entry.name;
        if (!entry.folder) {
            ReadOne(manager, entry, path, entry.name);
            continue;
        }
        for (const std::string& item : Resources::List(path)) {
            const std::string fileName = item.substr(item.rfind('/') + 1);
            ReadOne(manager, entry, item, fileName);
        }
    }
}

void ConfigJsonLoader::Awake() {
    configManager = DependencyManager::Get<ConfigManager>();
    if (!configManager) {
        Log::Error("ConfigJsonLoader: no ConfigManager registered");
        return;
    }
    LoadConfigs(*configManager, ConfigFileTable());
}

} // namespace Vantorel
