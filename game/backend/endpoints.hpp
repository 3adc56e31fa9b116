#pragma once
// The address holders: every backend operation the client uses. Fixed addresses are made
// once, on first use, and shared read-only; the claim and bundle addresses are made per call.
#include "backend/backend_request.hpp"

namespace Vantorel::Backend::URI {

struct UserURI {
    static const RequestUriData& DeviceAuth();
    static const RequestUriData& AnonymousSession();
    static const RequestUriData& RefreshSession();
    static const RequestUriData& AndroidLogin();
    static const RequestUriData& IOSLogin();
    static const RequestUriData& AndroidLoginForceSelect();
    static const RequestUriData& IOSLoginForceSelect();
};

struct ScriptURI {
    static const RequestUriData& BalanceURI();
    static const RequestUriData& CompleteTrackLevelURI();
    static const RequestUriData& UpgradeVehicleURI();
    static const RequestUriData& CompleteStageURI();
    static const RequestUriData& GetUpgradeCostsURI();
    static const RequestUriData& GetShopURI();
    static const RequestUriData& PurchaseColorURI();
    static const RequestUriData& GetMergeDetailsURI();
};

struct InventoryURI {
    static const RequestUriData& Inventory();
};
struct StatsURI {
    static const RequestUriData& Stats();
};
struct CodesURI {
    // "/claim/" followed by the code, unchanged (callers pass only letters, digits, "-", "_").
    static RequestUriData GetClaimCodeUri(const std::string& code);
};
struct LoggerURI {
    static const RequestUriData& Error();
};
struct AssetBundlesURI {
    // "?for=" and the version, or "" for an empty version.
    static std::string VersionRequest(const std::string& version);
    static RequestUriData Bundles(const std::string& version);
};

} // namespace Vantorel::Backend::URI
