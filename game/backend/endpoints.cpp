/*
 * Turns the shared protocol endpoint table into the RequestUriData values that requests are built
 * from. Fixed addresses are made once and handed out by reference, while those with a claim code
 * or version in them are built for each call. Both kinds go through From, so the service, method,
 * user and key rules come from the table alone.
 */
#include "backend/endpoints.hpp"

namespace Vantorel::Backend::URI {

namespace {
namespace E = Protocol::Endpoints;
// Get maps to GET and any other method to POST, so a new protocol method needs its own case here.
// The constructor takes no keyed argument, which is why that flag is set afterwards.
RequestUriData From(const Protocol::Endpoint& e, std::string suffix = {}) {
    RequestUriData uri(std::string(e.service), e.method == Protocol::Method::Get ? BackendRequestType::GET : BackendRequestType::POST,
                       std::string(e.path) + suffix, e.userRequired);
    uri.keyed = e.keyed;
    return uri;
}
} // namespace

// The static local is built on the first call and shared by later ones, so a caller that needs a
// changed address must alter a copy.
#define VANTOREL_URI(Holder, Member, Endpoint)              \
    const RequestUriData& Holder::Member() {                \
        static const RequestUriData uri = From(Endpoint);   \
        return uri;                                          \
    }
VANTOREL_URI(UserURI, DeviceAuth, E::DeviceAuth)
VANTOREL_URI(UserURI, AnonymousSession, E::AnonymousSession)
VANTOREL_URI(UserURI, RefreshSession, E::RefreshSession)
VANTOREL_URI(UserURI, AndroidLogin, E::AndroidLogin)
VANTOREL_URI(UserURI, IOSLogin, E::IOSLogin)
VANTOREL_URI(UserURI, AndroidLoginForceSelect, E::AndroidLoginForceSelect)
VANTOREL_URI(UserURI, IOSLoginForceSelect, E::IOSLoginForceSelect)
VANTOREL_URI(ScriptURI, BalanceURI, E::Balance)
VANTOREL_URI(ScriptURI, CompleteTrackLevelURI, E::CompleteTrackLevel)
VANTOREL_URI(ScriptURI, UpgradeVehicleURI, E::UpgradeVehicle)
VANTOREL_URI(ScriptURI, CompleteStageURI, E::CompleteStage)
VANTOREL_URI(ScriptURI, GetUpgradeCostsURI, E::GetUpgradeCosts)
VANTOREL_URI(ScriptURI, GetShopURI, E::GetShop)
VANTOREL_URI(ScriptURI, PurchaseColorURI, E::PurchaseColor)
VANTOREL_URI(ScriptURI, GetMergeDetailsURI, E::GetMergeDetails)
VANTOREL_URI(InventoryURI, Inventory, E::Inventory)
VANTOREL_URI(StatsURI, Stats, E::Stats)
VANTOREL_URI(LoggerURI, Error, E::LogError)
#undef VANTOREL_URI

RequestUriData CodesURI::GetClaimCodeUri(const std::string& code) { return From(E::ClaimCodePrefix, code); }

// Version "7" gives "?for=7"; an empty version gives no query at all, leaving the bare path.
std::string AssetBundlesURI::VersionRequest(const std::string& version) { return version.empty() ? "" : "?for=" + version; }

RequestUriData AssetBundlesURI::Bundles(const std::string& version) { return From(E::Bundles, VersionRequest(version)); }

} // namespace Vantorel::Backend::URI
