#pragma once
// Content packages from the backend. After the first login that is not silent the
// manager asks the versioning service for the package list of this application version,
// keeps the list (preference "bundles") for offline starts, and downloads every package
// through the download cache; the start-up loading screen waits until all are loaded.
// Named assets of the "characters" package go to the container's content-package
// factories. Until that package is loaded, the build's own copies stand in, with every
// driver figure the build does not carry shown as the placeholder figure.
//
//   waiting for login -> fetching the list -> downloading (loadCount > 0) -> finished
//   a failed download: warning, popup by error kind; closing it logs in again and fetches again
#include "backend/account/guarded_subscription.hpp"
#include "backend/backend_request.hpp"
#include "foundation/authored_storages.hpp"
#include "level_flow/scene_loading.hpp"

#include <core/event.hpp>
#include <io/resources.hpp>
#include <packages/content_package.hpp>
#include <packages/package_cache.hpp>
#include <scene/component.hpp>
#include <time/routine.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vantorel {

using Protocol::AssetBundleResponse;
using Protocol::BundlesDataResponse;

namespace Backend {
class ILoginController;
class IRequestSender;
} // namespace Backend

// The numeric version of a package entry's "a.b.c.d": each part clamped to its limit and
// weighted (41, 99, 999, 999 and 100000000, 1000000, 1000, 1); missing parts count 0,
// a part that is not a number counts 0.
struct AssetBundleVersion {
    static constexpr std::array<std::uint32_t, 4> LIMITS{41, 99, 999, 999};
    static constexpr std::array<std::uint32_t, 4> MULTIPLIERS{100000000, 1000000, 1000, 1};
};
std::uint32_t GetVersion(const AssetBundleResponse& entry);
std::uint32_t GetVersion(const std::string& version);

struct BaseAssetBundleContainer {
    std::string name;
    std::shared_ptr<Engine::ContentPackage> bundle;
};

struct ServerAssetBundleContainer : BaseAssetBundleContainer {
    std::string url;
    std::uint32_t crc = 0;
    std::uint32_t version = 0;
    std::unique_ptr<Engine::PackageDownload> request;
    std::uint64_t generation = 0; // which fetch made it
};

class BaseBundlesLoader {
public:
    virtual ~BaseBundlesLoader() = default;
    Engine::Event<ServerAssetBundleContainer&> BundleDownloaded;
    Engine::Event<> DownloadFinished;
    int loadCount = 0;
};

// Fetches the list, keeps it, and downloads the packages as routines of `host`.
class ServerBundlesLoader : public BaseBundlesLoader {
public:
    static constexpr const char* KEY = "bundles";
    enum class Failure { None, Network, Http };

    ServerBundlesLoader(Engine::Component& host, std::unique_ptr<Engine::PackageDownloadCache> cache);
    ~ServerBundlesLoader() override;

    void Load() { FetchBundles(); }
    void LoadCache();
    float GetProgress() const;
    void RetryLogin();

    std::vector<std::unique_ptr<ServerAssetBundleContainer>> containers;
    // Downloads that failed (network, HTTP, checksum or a damaged package) since start.
    int failedDownloads = 0;
    Failure lastFailure = Failure::None;
    std::string lastError;
    Engine::PackageDownloadCache& cache() { return *_cache; }
    // A failure popup is waiting for the player (nothing loads until it closes).
    bool waitingForRetry() const { return _popupOpen; }

private:
    void FetchBundles();
    void DownloadBundles(const std::vector<AssetBundleResponse>& list);
    Engine::Routine DownloadRoutine(ServerAssetBundleContainer* container);
    void OnBundleDownloaded(ServerAssetBundleContainer& container);
    void OnBundleDownloadFailure(ServerAssetBundleContainer& container, Failure kind, const std::string& error);
    // The popup of that template; its closing calls RetryLogin (one popup per fetch).
    void ShowRetryPopup(bool network);

    Engine::Component& _host;
    std::unique_ptr<Engine::PackageDownloadCache> _cache;
    std::uint64_t _generation = 0;
    bool _popupOpen = false;
    bool _fetching = false; // a list request is on its way: a second one waits for its answer
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

class AssetBundlesManager : public Engine::Component, public IWaitForData {
public:
    static constexpr const char* CHARACTERS = "characters";
    // The build's stand-in for every driver figure it does not carry.
    static constexpr const char* PLACEHOLDER_FIGURE = "Prefabs/Drivers/Placeholder";

    // Where downloads are kept (tests point it elsewhere); empty: the user's data folder's.
    static std::filesystem::path& CacheFolder();
    // Runs that never log in (the simulator, the tests) take their packages from a folder
    // of built packages instead: every "NAME-VERSION.pkg" there is opened (with the same
    // checks as a download) and loaded when the manager wakes. Empty: none (the window
    // game, which downloads them).
    static std::filesystem::path& LocalPackagesFolder();
    // The folder a headless run reads: $VANTOREL_PACKAGES, else the build's own package
    // output when it exists, else empty (every driver wears the placeholder figure).
    static std::filesystem::path BuiltPackagesFolder();

    std::map<std::string, BaseAssetBundleContainer> bundles;
    std::unique_ptr<ServerBundlesLoader> serverBundlesLoader;
    Backend::ILoginController* loginController = nullptr;

    bool finished() const override { return _finished; }
    float GetProgress() const { return serverBundlesLoader ? serverBundlesLoader->GetProgress() : 0.0f; }
    float downloadProgress() const { return _finished ? 1.0f : GetProgress(); }
    // A loaded package by name, or nothing.
    const Engine::ContentPackage* GetBundle(const std::string& name) const;

    // The asset of that name and type from the "characters" package, or nothing.
    template <class T>
    std::shared_ptr<T> GetAsset(const std::string& assetName) const {
        auto it = bundles.find(CHARACTERS);
        if (it == bundles.end() || !it->second.bundle) return nullptr;
        return it->second.bundle->LoadAsset<T>(assetName);
    }
    // The build's own copy of that asset (top of the resource folder, or "Databases/"),
    // for the time before the package is loaded; nothing when the build has none.
    template <class T>
    std::shared_ptr<T> GetBuiltInAsset(const std::string& assetName) const {
        for (const std::string path : {assetName, "Databases/" + assetName})
            if (Engine::Resources::Exists(path)) {
                auto asset = Engine::Resources::Load<T>(path);
                if (!asset) return nullptr;
                if constexpr (std::is_same_v<T, PrefabAssetDatabase>) return WithPlaceholders(*asset);
                else return asset;
            }
        return nullptr;
    }

    void Awake() override;
    void OnDestroy() override;

private:
    static std::shared_ptr<PrefabAssetDatabase> WithPlaceholders(const PrefabAssetDatabase& db);
    void OnBundleDownloaded(ServerAssetBundleContainer& container);
    void LoadLocalPackages(const std::filesystem::path& folder);
    bool _finished = false;
    Engine::SubscriptionToken _downloaded = 0, _finishedToken = 0;
    Backend::GuardedSubscription<bool> _loggedIn;
    Backend::GuardedSubscription<const Backend::ErrorResponse&> _loginFailed;
};

} // namespace Vantorel
