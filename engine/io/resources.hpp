#pragma once
// The build's resource folder (assets/Resources). Paths are written without extension
// and with "/" ("Configs/ForestCarConfig", "Prefabs/Coin"); a file is found as the path
// itself, or with ".json", ".txt", ".bytes" added. A missing resource logs an error
// naming it and gives an empty result; it is looked up again next time.
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/reflection.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace Vantorel::Engine {

class ObjectTemplate;

// Files from somewhere other than the resource folder (a loaded content package), read
// by resource path before the folder is.
class IResourceSource {
public:
    virtual ~IResourceSource() = default;
    virtual std::optional<std::vector<std::uint8_t>> Read(std::string_view path) const = 0;
    virtual bool Has(std::string_view path) const = 0;
};

class Resources {
public:
    // Sources mounted later are read first. Unmount with the same pointer.
    static void Mount(std::shared_ptr<const IResourceSource> source);
    static void Unmount(const IResourceSource* source);

    // Text of a resource, or nothing (with an error logged unless quiet).
    static std::optional<std::string> LoadText(std::string_view path, bool quiet = false);
    static std::optional<std::vector<std::uint8_t>> LoadBytes(std::string_view path, bool quiet = false);
    static bool Exists(std::string_view path);
    // The file a resource path names, if it exists.
    static std::optional<std::filesystem::path> Locate(std::string_view path);
    // Resource paths (no extension) of the files directly inside a folder, in a stable
    // order (sorted by name).
    static std::vector<std::string> List(std::string_view folder);

    // A typed asset, loaded once and cached. Described records and ObjectTemplate load
    // from JSON; other types need RegisterLoader. Nothing (and an error) if it fails.
    template <class T>
    static std::shared_ptr<T> Load(std::string_view path) {
        const Key key{std::type_index(typeid(T)), std::string(path)};
        {
            std::lock_guard lock(Mutex());
            if (auto it = Cache().find(key); it != Cache().end()) return std::static_pointer_cast<T>(it->second);
        }
        std::shared_ptr<T> asset = LoadUncached<T>(path);
        if (asset) {
            std::lock_guard lock(Mutex());
            Cache()[key] = asset;
        }
        return asset;
    }

    template <class T>
    static void RegisterLoader(std::function<std::shared_ptr<T>(std::string_view path)> loader) {
        std::lock_guard lock(Mutex());
        Loaders()[std::type_index(typeid(T))] = [loader](std::string_view p) { return std::static_pointer_cast<void>(loader(p)); };
    }

    // Puts an asset in the cache under a path (tests, generated content).
    template <class T>
    static void Put(std::string_view path, std::shared_ptr<T> asset) {
        std::lock_guard lock(Mutex());
        Cache()[Key{std::type_index(typeid(T)), std::string(path)}] = std::move(asset);
    }
    static void ClearCache();

private:
    using Key = std::pair<std::type_index, std::string>;
    static std::map<Key, std::shared_ptr<void>>& Cache();
    static std::map<std::type_index, std::function<std::shared_ptr<void>(std::string_view)>>& Loaders();
    static std::recursive_mutex& Mutex();
    static std::vector<std::shared_ptr<const IResourceSource>>& Mounts();
    static std::shared_ptr<ObjectTemplate> LoadTemplate(std::string_view path);

    template <class T>
    static std::shared_ptr<T> LoadUncached(std::string_view path) {
        {
            std::function<std::shared_ptr<void>(std::string_view)> loader;
            {
                std::lock_guard lock(Mutex());
                if (auto it = Loaders().find(std::type_index(typeid(T))); it != Loaders().end()) loader = it->second;
            }
            if (loader) return std::static_pointer_cast<T>(loader(path));
        }
        if constexpr (std::is_same_v<T, ObjectTemplate>) {
            return LoadTemplate(path);
        } else if constexpr (IsDescribed<T>::value) {
            auto text = LoadText(path);
            if (!text) return nullptr;
            try {
                auto asset = std::make_shared<T>();
                BindContext ctx;
                ReadJson(ParseJson(*text, path), *asset, ctx);
                return asset;
            } catch (const std::exception& e) {
                Log::Errorf("Resource {} could not be read: {}", path, e.what());
                return nullptr;
            }
        } else {
            Log::Errorf("No loader for the type of resource {}", path);
            return nullptr;
        }
    }
};

// A resource path in a field, loaded on first Get().
template <class T>
class AssetRef {
public:
    AssetRef() = default;
    AssetRef(std::string path) : _path(std::move(path)) {}
    const std::string& path() const { return _path; }
    bool empty() const { return _path.empty(); }
    std::shared_ptr<T> Get() const {
        if (!_asset && !_path.empty()) _asset = Resources::Load<T>(_path);
        return _asset;
    }
    void Set(std::shared_ptr<T> asset) { _asset = std::move(asset); }

private:
    std::string _path;
    mutable std::shared_ptr<T> _asset;
};

template <class T>
struct JsonConverter<AssetRef<T>> {
    static void Read(const Json& j, AssetRef<T>& out, BindContext& ctx) {
        if (j.is_null()) out = AssetRef<T>();
        else if (j.is_string()) out = AssetRef<T>(j.get<std::string>());
        else ctx.Fail(std::string("expected a resource path, got ") + JsonTypeName(j));
    }
    static Json Write(const AssetRef<T>& r) { return r.empty() ? Json(nullptr) : Json(r.path()); }
};

} // namespace Vantorel::Engine
