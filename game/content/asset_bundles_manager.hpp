#pragma once
// AssetBundlesManager: where named assets of content packages come from. Until packages
// are downloaded, every asset name is looked up among the build's own resources under
// "Packages/", then at the top of the resource folder (and "Databases/"), so the same names work before
// and after packages exist.
#include "level_flow/scene_loading.hpp"

#include <io/resources.hpp>
#include <scene/component.hpp>

#include <memory>
#include <string>

namespace Vantorel {

class AssetBundlesManager : public Engine::Component, public IWaitForData {
public:
    // The asset of that name and type, or nothing (not loaded, or no such asset).
    template <class T>
    std::shared_ptr<T> GetAsset(const std::string& name) const {
        const std::string packaged = "Packages/" + name;
        if (Engine::Resources::Exists(packaged)) return Engine::Resources::Load<T>(packaged);
        if (Engine::Resources::Exists(name)) return Engine::Resources::Load<T>(name);
        if (Engine::Resources::Exists("Databases/" + name)) return Engine::Resources::Load<T>("Databases/" + name);
        return nullptr;
    }
    bool finished() const override { return true; }
    float downloadProgress() const { return 1.0f; }
};

} // namespace Vantorel
