#pragma once
// ConfigJsonLoader reads every configuration file under "Configs/" into ConfigManager when it
// is created, in the fixed order of the table in composition/config_table.cpp. A file that does
// not parse is logged with its name and skipped; reading goes on with the next one.
#include "foundation/config_manager.hpp"

#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vantorel {

// One row of the configuration table: a single file or a folder of files, and the record
// class its contents are read into.
struct ConfigFileEntry {
    std::string name;
    bool folder = false;
    std::function<std::shared_ptr<INamedConfig>(const Engine::Json&, Engine::BindContext&)> read;

    template <class T>
    static ConfigFileEntry Of(std::string name, bool folder = false) {
        return {std::move(name), folder, [](const Engine::Json& j, Engine::BindContext& ctx) {
                    auto record = std::make_shared<T>();
                    Engine::ReadJson(j, *record, ctx);
                    return std::static_pointer_cast<INamedConfig>(record);
                }};
    }
};

// The files the game reads, in order. Defined by the composition root
// (composition/config_table.cpp), which knows every subsystem's record classes.
const std::vector<ConfigFileEntry>& ConfigFileTable();

// Reads one table into a manager (the loader's work; tests and tools call it directly).
void LoadConfigs(ConfigManager& manager, const std::vector<ConfigFileEntry>& table);

class ConfigJsonLoader : public Engine::Component {
public:
    ConfigManager* configManager = nullptr;
    void Awake() override;
};

} // namespace Vantorel
