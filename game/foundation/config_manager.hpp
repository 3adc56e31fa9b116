#pragma once
// ConfigManager: every configuration record read at start-up, by class (and, for records
// read from a folder, by name). Records are read once and never change afterwards.
#include <core/object.hpp>

#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace Vantorel {

class INamedConfig {
public:
    virtual ~INamedConfig() = default;
    const std::string& configName() const { return _configName; }
    void SetConfigName(std::string name) { _configName = std::move(name); }

private:
    std::string _configName;
};

class ConfigManager : public Engine::Object {
public:
    // Appends to the list of the record's exact run-time class.
    void AddConfig(std::shared_ptr<INamedConfig> config);

    // The record of class T read first, or nothing.
    template <class T>
    T* GetConfig() const {
        auto it = configs.find(std::type_index(typeid(T)));
        if (it == configs.end() || it->second.empty()) return nullptr;
        return static_cast<T*>(it->second.front().get());
    }
    // The first record of class T named exactly `name`, or nothing.
    template <class T>
    T* GetConfig(const std::string& name) const {
        auto it = configs.find(std::type_index(typeid(T)));
        if (it == configs.end()) return nullptr;
        for (auto& c : it->second)
            if (c->configName() == name) return static_cast<T*>(c.get());
        return nullptr;
    }
    // A new list of every record of class T, in load order.
    template <class T>
    std::vector<T*> GetAllConfigs() const {
        std::vector<T*> out;
        auto it = configs.find(std::type_index(typeid(T)));
        if (it != configs.end())
            for (auto& c : it->second) out.push_back(static_cast<T*>(c.get()));
        return out;
    }

    std::map<std::type_index, std::vector<std::shared_ptr<INamedConfig>>> configs;
};

} // namespace Vantorel
