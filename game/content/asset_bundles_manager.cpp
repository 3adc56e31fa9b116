/*
 * Brings content packages onto the machine and makes their files readable by resource path. A
 * login sets it going: the loader fetches or restores a list, starts one routine per entry and
 * raises an event for each package that arrives, on which the manager records and mounts it. The
 * generation number ties a routine to its list, so a late one from an older list cannot disturb
 * the current count. A failed package holds the finish back until a retry brings a new list.
 */
#include "content/asset_bundles_manager.hpp"

#include "backend/endpoints.hpp"
#include "backend/login_controller.hpp"
#include "backend/request_sender.hpp"
#include "content/application_version.hpp"
#include "foundation/player_preferences.hpp"
#include "foundation/service_container.hpp"
#include "front_end/popups.hpp"

#include <core/log.hpp>
#include <net/http_client.hpp>
#include <scene/template.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace Vantorel {

using namespace Engine;

// ---- version numbers ----

std::uint32_t GetVersion(const std::string& version) {
    std::uint64_t total = 0;
    std::size_t i = 0, start = 0;
    while (i < AssetBundleVersion::LIMITS.size() && start <= version.size()) {
        const std::size_t dot = version.find('.', start);
        const std::string_view part = std::string_view(version).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        std::uint64_t value = 0;
        auto r = std::from_chars(part.data(), part.data() + part.size(), value);
        // A number too large even for 64 bits counts as the limit, like any other oversized part.
        // "3b", "-1" and an empty part count 0.
        if (r.ec == std::errc::result_out_of_range) value = AssetBundleVersion::LIMITS[i];
        else if (r.ec != std::errc() || r.ptr != part.data() + part.size()) value = 0; // not a number
        total += std::min<std::uint64_t>(value, AssetBundleVersion::LIMITS[i]) * AssetBundleVersion::MULTIPLIERS[i];
        ++i;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return static_cast<std::uint32_t>(total);
}

std::uint32_t GetVersion(const AssetBundleResponse& entry) { return GetVersion(entry.version); }

// ---- the server loader ----

namespace {

PopupManager* Popups() { return DependencyManager::Get<PopupManager>(); }

std::vector<AssetBundleResponse> StoredList() {
    std::vector<AssetBundleResponse> list;
    const std::string text = PlayerPreferencesExtended::GetString(ServerBundlesLoader::KEY, "");
    if (text.empty()) return list;
    try {
        BindContext ctx;
        ReadJson(ParseJson(text, ServerBundlesLoader::KEY), list, ctx);
    } catch (const std::exception& e) {
        Log::Warningf("Content packages: the stored package list cannot be read ({}); it is ignored", e.what());
        // Reading may throw after some entries were added; dropping them keeps half a list from
        // being downloaded.
        list.clear();
    }
    return list;
}

} // namespace

ServerBundlesLoader::ServerBundlesLoader(Component& host, std::unique_ptr<PackageDownloadCache> cache)
    : _host(host), _cache(std::move(cache)) {}

ServerBundlesLoader::~ServerBundlesLoader() { *_alive = false; }

void ServerBundlesLoader::FetchBundles() {
    auto* sender = DependencyManager::Get<Backend::IRequestSender>();
    auto* version = DependencyManager::Get<ApplicationVersion>();
    if (!sender || !version) {
        LoadCache();
        return;
    }
    // The retry's login and its own fetch would otherwise ask twice at once.
    if (_fetching) return;
    _fetching = true;
    // The answer can come after OnDestroy has destroyed the loader. The weak pointer has expired
    // by then, so the callbacks return before they touch any member.
    std::weak_ptr<bool> alive = _alive;
    auto request = Backend::MakeRequest<Backend::BundlesDataResponse>(
        Backend::URI::AssetBundlesURI::Bundles(version->GetFullVersionString()), std::nullopt,
        [this, alive](const Backend::BundlesDataResponse& r) {
            if (alive.expired()) return;
            _fetching = false;
            // Stored before the downloads begin, so the list is kept for a later offline start
            // even when they fail.
            PlayerPreferencesExtended::SetString(KEY, ToJson(r.bundles).dump());
            PlayerPreferencesExtended::Store();
            DownloadBundles(r.bundles);
        },
        [this, alive](const Backend::ErrorResponse& e) {
            if (alive.expired()) return;
            _fetching = false;
            Log::Warningf("Content packages: the package list could not be fetched (HTTP {} {}); the stored list is used", e.code,
                          e.clientError());
            LoadCache();
        });
    sender->SendRequest(request, 0);
}

// Uses the last stored list. With none stored there is nothing to download, so the player gets the
// connection popup, whatever error led here.
void ServerBundlesLoader::LoadCache() {
    const auto list = StoredList();
    if (!list.empty()) {
        DownloadBundles(list);
        return;
    }
    ShowRetryPopup(true);
}

void ServerBundlesLoader::DownloadBundles(const std::vector<AssetBundleResponse>& list) {
    // The generation rises before the count is replaced, so a late package of the previous list
    // cannot lower the new loadCount. The count is set in full before the first routine starts, so
    // an early finisher cannot bring it to 0 too soon.
    ++_generation;
    _popupOpen = false;
    loadCount = static_cast<int>(list.size());
    if (loadCount == 0) {
        DownloadFinished.Invoke();
        return;
    }
    for (const auto& entry : list) {
        auto c = std::make_unique<ServerAssetBundleContainer>();
        c->url = entry.download_url;
        c->version = GetVersion(entry);
        c->crc = entry.crc;
        c->generation = _generation;
        // The routine keeps this raw pointer while it waits. It stays valid because growth of the
        // vector moves the owning pointers, not the objects, and entries of older lists are kept.
        ServerAssetBundleContainer* raw = c.get();
        containers.push_back(std::move(c));
        _host.StartRoutine(DownloadRoutine(raw));
    }
}

Routine ServerBundlesLoader::DownloadRoutine(ServerAssetBundleContainer* c) {
    if (c->bundle) co_return;
    c->request = _cache->Fetch({c->url, c->version, c->crc});
    co_await Wait::Until([c] { return c->request->done(); });
    const PackageResult& r = c->request->result();
    if (r.error != PackageError::None || !r.package) {
        // Whatever is not a network error is reported as Http, including a result that has no
        // package.
        OnBundleDownloadFailure(*c, r.error == PackageError::Network ? Failure::Network : Failure::Http, r.message);
        co_return;
    }
    c->bundle = r.package;
    c->name = r.package->name();
    OnBundleDownloaded(*c);
}

void ServerBundlesLoader::OnBundleDownloaded(ServerAssetBundleContainer& container) {
    if (container.generation != _generation) return; // a fetch since has its own count
    // Announced before the count drops: the manager mounts the package within this call, so even
    // the last one is readable when DownloadFinished is raised.
    BundleDownloaded.Invoke(container);
    if (--loadCount == 0) DownloadFinished.Invoke();
}

void ServerBundlesLoader::OnBundleDownloadFailure(ServerAssetBundleContainer& container, Failure kind, const std::string& error) {
    // The tallies include failures of older lists. loadCount is left alone: with 3 packages and 1
    // failure it stops at 1, so DownloadFinished is not raised for this list.
    ++failedDownloads;
    lastFailure = kind;
    lastError = error;
    Log::Warningf("Content packages: a package could not be loaded: {}", error);
    if (container.generation != _generation) return;
    ShowRetryPopup(kind == Failure::Network);
}

void ServerBundlesLoader::ShowRetryPopup(bool network) {
    // Several packages can fail together: the first failure picks the popup, and its retry covers
    // the others.
    if (_popupOpen) return;
    _popupOpen = true;
    auto* popups = Popups();
    auto* collection = DependencyManager::Get<PopupCollection>();
    std::weak_ptr<bool> alive = _alive;
    auto retry = [this, alive] {
        if (alive.expired()) return;
        _popupOpen = false;
        RetryLogin();
    };
    if (!popups || !collection) {
        Log::Warning("Content packages: no popup to offer a retry; waiting for the next login");
        return;
    }
    if (!popups->Show(network ? collection->internetConnectionPopup : collection->assetBundleDownloadFailedPopup, retry))
        _popupOpen = false;
}

void ServerBundlesLoader::RetryLogin() {
    if (auto* login = DependencyManager::Get<Backend::ILoginController>()) login->Login(false);
    FetchBundles();
}

// The mean over the current list: one package loaded, one at 0.5 and one without a request give
// 1.5 / 3 = 0.5.
float ServerBundlesLoader::GetProgress() const {
    float sum = 0;
    int n = 0;
    for (const auto& c : containers) {
        if (c->generation != _generation) continue;
        ++n;
        if (c->bundle) sum += 1.0f;
        else if (c->request) sum += c->request->progress();
    }
    return n == 0 ? 0.0f : sum / float(n);
}

// ---- the manager ----

std::filesystem::path& AssetBundlesManager::CacheFolder() {
    // Returned by reference so that a caller can assign it; Awake reads it, so it must be set
    // before the manager wakes.
    static std::filesystem::path folder;
    return folder;
}

std::filesystem::path& AssetBundlesManager::LocalPackagesFolder() {
    static std::filesystem::path folder;
    return folder;
}

std::filesystem::path AssetBundlesManager::BuiltPackagesFolder() {
    if (const char* env = std::getenv("VANTOREL_PACKAGES"); env && *env) return env;
#ifdef VANTOREL_BUILT_PACKAGES_DIR
    std::error_code ec;
    if (std::filesystem::is_directory(VANTOREL_BUILT_PACKAGES_DIR, ec)) return VANTOREL_BUILT_PACKAGES_DIR;
#endif
    return {};
}

void AssetBundlesManager::LoadLocalPackages(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        Log::Warningf("Content packages: no package folder at {}; drivers wear the placeholder figure", folder.string());
        return;
    }
    // The newest version of each name.
    std::map<std::string, std::pair<std::uint32_t, std::shared_ptr<ContentPackage>>> newest;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file(ec) && e.path().extension() == ".pkg") files.push_back(e.path());
    // Directory order is unspecified. Sorting makes the choice between two files of equal version
    // repeatable: the first path wins.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::string error;
        auto package = ContentPackage::Open(file, &error);
        if (!package) {
            Log::Warningf("Content packages: {} refused: {}", file.string(), error);
            continue;
        }
        const std::uint32_t v = GetVersion(package->version());
        auto& slot = newest[package->name()];
        // The null test lets a package of version 0 in, since 0 is not above the new slot's own 0.
        if (!slot.second || v > slot.first) slot = {v, package};
    }
    for (auto& [name, entry] : newest) {
        if (bundles.count(name)) continue;
        bundles[name] = BaseAssetBundleContainer{name, entry.second};
        Resources::Mount(entry.second);
        Log::Debugf("Content packages: {} {} from {} ({} files)", name, entry.second->version(), folder.string(),
                    entry.second->Files().size());
    }
}

void AssetBundlesManager::Awake() {
    // Local packages are taken first, so a later download of the same name is ignored.
    if (!LocalPackagesFolder().empty()) LoadLocalPackages(LocalPackagesFolder());
    const auto folder = CacheFolder().empty() ? PackageDownloadCache::DefaultFolder() : CacheFolder();
    serverBundlesLoader =
        std::make_unique<ServerBundlesLoader>(*this, std::make_unique<PackageDownloadCache>(folder, Net::HttpClient::Shared()));
    _downloaded = serverBundlesLoader->BundleDownloaded.Subscribe([this](ServerAssetBundleContainer& c) { OnBundleDownloaded(c); });
    _finishedToken = serverBundlesLoader->DownloadFinished.Subscribe([this] { _finished = true; });
    loginController = DependencyManager::Get<Backend::ILoginController>();
    if (loginController) {
        _loggedIn.Subscribe(Backend::LifeOf(loginController), loginController->LoggedIn, [this](bool isSilent) {
            if (!isSilent) serverBundlesLoader->Load();
        });
        // A failed login still leads to content if an earlier start stored a list.
        _loginFailed.Subscribe(Backend::LifeOf(loginController), loginController->LoginFailed,
                               [this](const Backend::ErrorResponse&) { serverBundlesLoader->LoadCache(); });
    }
}

void AssetBundlesManager::OnBundleDownloaded(ServerAssetBundleContainer& c) {
    // The first package of a name stays; a later copy (a retry) is not taken again.
    if (bundles.count(c.name)) return;
    // An entry and its mount go together, which lets OnDestroy unmount by the recorded pointer;
    // replacing an entry would leave the old package mounted.
    bundles[c.name] = BaseAssetBundleContainer{c.name, c.bundle};
    // Its files are readable by resource path from now on (figures, banners, presets).
    Resources::Mount(c.bundle);
    Log::Infof("Content packages: {} {} loaded ({} files)", c.name, c.bundle->version(), c.bundle->Files().size());
}

const ContentPackage* AssetBundlesManager::GetBundle(const std::string& name) const {
    auto it = bundles.find(name);
    return it == bundles.end() ? nullptr : it->second.bundle.get();
}

// The order matters: the login handlers use the loader, so they are dropped first, and the
// routines point into the loader and its containers, so they stop before reset destroys both.
void AssetBundlesManager::OnDestroy() {
    _loggedIn.Reset();
    _loginFailed.Reset();
    if (serverBundlesLoader) {
        serverBundlesLoader->BundleDownloaded.Unsubscribe(_downloaded);
        serverBundlesLoader->DownloadFinished.Unsubscribe(_finishedToken);
    }
    for (auto& [name, b] : bundles) Resources::Unmount(b.bundle.get());
    bundles.clear();
    StopAllRoutines();
    serverBundlesLoader.reset();
}

// Changes a copy, because the database passed in may be shared. The rfind at position 0 is a
// starts-with test: entries outside the driver folder keep their value even when nothing exists at
// that path.
std::shared_ptr<PrefabAssetDatabase> AssetBundlesManager::WithPlaceholders(const PrefabAssetDatabase& db) {
    auto copy = std::make_shared<PrefabAssetDatabase>(db);
    for (auto& entry : copy->assets)
        if (entry.value.rfind("Prefabs/Drivers/", 0) == 0 && !Resources::Exists(entry.value)) entry.value = PLACEHOLDER_FIGURE;
    return copy;
}

VANTOREL_COMPONENT(AssetBundlesManager);

} // namespace Vantorel
