// What the intro scene waits for before the main menu: the content package service, the
// inventory, stats, request cache and colour services, in that order.
#include "backend/account/account_services.hpp"
#include "backend/request_cache_service.hpp"
#include "content/asset_bundles_manager.hpp"
#include "foundation/service_container.hpp"
#include "level_flow/scene_loading.hpp"

namespace Vantorel {
namespace {

// The request cache reports through a field of its own.
class RequestCacheWaiter : public IWaitForData {
public:
    bool finished() const override {
        auto* cache = DependencyManager::Get<Backend::RequestCacheService>();
        return !cache || cache->finished;
    }
};

std::vector<IWaitForData*> CollectStartupLoaders() {
    static RequestCacheWaiter cacheWaiter;
    std::vector<IWaitForData*> loaders;
    if (auto* s = DependencyManager::Get<AssetBundlesManager>()) loaders.push_back(s);
    if (auto* s = DependencyManager::Get<Backend::InventoryService>()) loaders.push_back(s);
    if (auto* s = DependencyManager::Get<Backend::StatsService>()) loaders.push_back(s);
    loaders.push_back(&cacheWaiter);
    if (auto* s = DependencyManager::Get<Backend::ColorsService>()) loaders.push_back(s);
    return loaders;
}

const bool kInstalled = [] {
    IntroController::collectLoaders = &CollectStartupLoaders;
    LoadingScreen::downloadProgress = [] {
        auto* packages = DependencyManager::Get<AssetBundlesManager>();
        return packages ? packages->downloadProgress() : 1.0f;
    };
    return true;
}();

} // namespace
} // namespace Vantorel
