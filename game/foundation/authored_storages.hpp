#pragma once
// Authored look-up lists handed out by the container: values per level type and assets
// by name. Read-only at run time.
#include "foundation/level_type.hpp"

#include <core/object.hpp>
#include <core/reflection.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Vantorel {

template <class T>
struct ObjectWithType {
    LevelType levelType = LevelType::Forest;
    T value{};
    static void Describe(Engine::Fields<ObjectWithType>& f) {
        f.Field("levelType", &ObjectWithType::levelType);
        f.Field("value", &ObjectWithType::value);
    }
};

template <class T>
class StorageWithType : public Engine::Object {
public:
    std::vector<ObjectWithType<T>> objects;
    // The value of the first entry of that type; nothing when the storage has none.
    const T* GetValue(LevelType levelType) const {
        for (const auto& o : objects)
            if (o.levelType == levelType) return &o.value;
        return nullptr;
    }
    static void Describe(Engine::Fields<StorageWithType>& f) { f.Field("objects", &StorageWithType::objects); }
};

template <class T>
struct AssetWithName {
    std::string assetName;
    T value{};
    static void Describe(Engine::Fields<AssetWithName>& f) {
        f.Field("assetName", &AssetWithName::assetName);
        f.Field("value", &AssetWithName::value);
    }
};

template <class T>
class BaseAssetDatabase : public Engine::Object {
public:
    std::vector<AssetWithName<T>> assets;
    // Exact, case-sensitive match on the name.
    const T* GetAssetByName(const std::string& name) const {
        for (const auto& a : assets)
            if (a.assetName == name) return &a.value;
        return nullptr;
    }
    static void Describe(Engine::Fields<BaseAssetDatabase>& f) { f.Field("assets", &BaseAssetDatabase::assets); }
};

// Sprites, sounds and templates are named by their resource paths in these lists.
class SpriteByTypeStorage : public StorageWithType<std::string> {
public:
    static void Describe(Engine::Fields<SpriteByTypeStorage>& f) { f.Base<StorageWithType<std::string>>(); }
};
class SpriteAssetDatabase : public BaseAssetDatabase<std::string> {
public:
    static void Describe(Engine::Fields<SpriteAssetDatabase>& f) { f.Base<BaseAssetDatabase<std::string>>(); }
};
class AudioAssetDatabase : public BaseAssetDatabase<std::string> {
public:
    static void Describe(Engine::Fields<AudioAssetDatabase>& f) { f.Base<BaseAssetDatabase<std::string>>(); }
};
class PrefabAssetDatabase : public BaseAssetDatabase<std::string> {
public:
    static void Describe(Engine::Fields<PrefabAssetDatabase>& f) { f.Base<BaseAssetDatabase<std::string>>(); }
};

// Values fixed when the build is made: the backend address pattern (with "{0}" for the
// micro-service), the master token of the session request, the web client id of the
// platform sign-in. They come from the build's settings file ("BuildSettings" in the
// resources); VANTOREL_BACKEND and VANTOREL_MASTER_TOKEN in the environment override the
// file, so a test or a player can point the game at another server.
class BuildSettings : public Engine::Object {
public:
    std::string _backendEndpoint;
    std::string _masterToken;
    std::string webClientId;
    std::string identityProvider; // the desktop sign-in's token service ("" : none)

    std::string backendEndpoint() const;
    std::string masterToken() const;
    const std::string& WebClientId() const { return webClientId; }

    static void Describe(Engine::Fields<BuildSettings>& f) {
        f.Field("_backendEndpoint", &BuildSettings::_backendEndpoint);
        f.Field("_masterToken", &BuildSettings::_masterToken);
        f.Field("webClientId", &BuildSettings::webClientId);
        f.Field("identityProvider", &BuildSettings::identityProvider);
    }
};

} // namespace Vantorel
