#pragma once
// The backend's addresses: micro-service name, method and path of every operation.
// The base-address pattern puts the micro-service name in place of "{0}"; the path is
// appended unchanged.
#include "protocol/errors.hpp"

#include <string>
#include <string_view>

namespace Vantorel::Protocol {

enum class Method { Get, Post };

struct Endpoint {
    std::string_view service;
    Method method;
    std::string_view path;
    bool userRequired;
    bool prefix = false; // the path is followed by a value of the caller's (a code, a file name)
    // Moves coins, items or progress: the client sends it with an "Idempotency-Key", so a
    // repeat after a lost answer is answered from the first run instead of run twice.
    bool keyed = false;
};

namespace Services {
inline constexpr std::string_view User = "user";
inline constexpr std::string_view Script = "script";
inline constexpr std::string_view Inventory = "inventory";
inline constexpr std::string_view Stats = "stats";
inline constexpr std::string_view Codes = "procodes";
inline constexpr std::string_view Logger = "logger";
inline constexpr std::string_view Versioning = "versioning";
inline constexpr std::string_view All[] = {User, Script, Inventory, Stats, Codes, Logger, Versioning};
} // namespace Services

namespace Endpoints {
inline constexpr Endpoint DeviceAuth{Services::User, Method::Post, "/device/auth", false};
inline constexpr Endpoint AnonymousSession{Services::User, Method::Post, "/session/anonymous/", false};
inline constexpr Endpoint RefreshSession{Services::User, Method::Post, "/refresh", false};
inline constexpr Endpoint AndroidLogin{Services::User, Method::Post, "/login/googleplay", false};
inline constexpr Endpoint IOSLogin{Services::User, Method::Post, "/login/gamecenter", false};
inline constexpr Endpoint AndroidLoginForceSelect{Services::User, Method::Post, "/login/googleplay/forceselect", false};
inline constexpr Endpoint IOSLoginForceSelect{Services::User, Method::Post, "/login/gamecenter/forceselect", false};
inline constexpr Endpoint Balance{Services::Script, Method::Post, "/execute/getBalance", true};
inline constexpr Endpoint CompleteTrackLevel{Services::Script, Method::Post, "/execute/completeTrackLevel", true, false, true};
inline constexpr Endpoint UpgradeVehicle{Services::Script, Method::Post, "/execute/upgradeVehicle", true, false, true};
inline constexpr Endpoint CompleteStage{Services::Script, Method::Post, "/execute/completeStage", true, false, true};
inline constexpr Endpoint GetUpgradeCosts{Services::Script, Method::Post, "/execute/getUpgradeCosts", true};
inline constexpr Endpoint GetShop{Services::Script, Method::Post, "/execute/getShop", true};
inline constexpr Endpoint PurchaseColor{Services::Script, Method::Post, "/execute/purchaseColor", true, false, true};
inline constexpr Endpoint GetMergeDetails{Services::Script, Method::Post, "/execute/getMergeDetails", false};
inline constexpr Endpoint Inventory{Services::Inventory, Method::Get, "/my/items", true};
inline constexpr Endpoint Stats{Services::Stats, Method::Get, "/my", true};
inline constexpr Endpoint ClaimCodePrefix{Services::Codes, Method::Get, "/claim/", true, true, true}; // + the code
inline constexpr Endpoint LogError{Services::Logger, Method::Post, "/error/log", false};
inline constexpr Endpoint Bundles{Services::Versioning, Method::Get, "/latest/bundles", true}; // + "?for=" version
inline constexpr Endpoint PackageFile{Services::Versioning, Method::Get, "/files/", false, true}; // + the file name; no bearer

// Every operation, the list the server builds its routing table from.
inline constexpr const Endpoint* All[] = {
    &DeviceAuth, &AnonymousSession, &RefreshSession, &AndroidLogin, &IOSLogin, &AndroidLoginForceSelect,
    &IOSLoginForceSelect, &Balance, &CompleteTrackLevel, &UpgradeVehicle, &CompleteStage, &GetUpgradeCosts,
    &GetShop, &PurchaseColor, &GetMergeDetails, &Inventory, &Stats, &ClaimCodePrefix, &LogError, &Bundles,
    &PackageFile,
};
} // namespace Endpoints

// Formats the base-address pattern ("http://127.0.0.1:8080/{0}") for one micro-service.
std::string FormatServiceAddress(std::string_view pattern, std::string_view service);

// Level types as the backend writes them in texts, in the game's order.
inline constexpr std::string_view TrackNames[] = {"forest", "water", "urban", "air"};
// 0..3 for a known track name, -1 otherwise. Exact, lower-case names.
int TrackIndex(std::string_view track);

} // namespace Vantorel::Protocol
