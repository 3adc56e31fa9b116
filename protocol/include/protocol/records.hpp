/*
 * Defines nested value structs whose static Describe functions tie members to JSON keys. A Field
 * call names the key and the member, Key replaces that name where the JSON spelling differs, and
 * Base brings in the fields of a parent record. Describe is a separate list from the members, so a
 * member added without its Field call compiles but stays out of the JSON. Renaming a C++ member is
 * harmless as long as its key string stays, while changing a key string alters the format for both
 * sides.
 */
#pragma once
// Bodies exchanged with the backend's operations. Each record describes its fields once
// (engine reflection), so the client and the server read and write the same JSON keys.
//
// These are the bodies only: the client's response types add the exchange's HTTP status,
// client error text and raw body on top of them.
#include "core/reflection.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vantorel::Protocol {

using Engine::Fields;

// Script operations wrap their record: {"argument": {...}}.
template <class T>
struct RequestArgument {
    // T needs a default constructor and a Describe of its own. RequestArgument<UpgradeRequest>
    // holding track "water" and level 3 corresponds to {"argument": {"track": "water", "level":
    // 3}}.
    T argument{};
    static void Describe(Fields<RequestArgument>& f) { f.Field("argument", &RequestArgument::argument); }
};

// Every failure answer: HTTP status >= 400 and this body.
struct ErrorBody {
    // Zero is none of the ErrorCode constants, which start at 20001, so a default-constructed body
    // names no known error.
    int code = 0;
    std::string error;
    static void Describe(Fields<ErrorBody>& f) {
        f.Field("code", &ErrorBody::code);
        f.Field("error", &ErrorBody::error);
    }
};

// ---- user ---------------------------------------------------------------------------

struct LoginRequestData {
    std::string platform;
    std::string deviceID;
    static void Describe(Fields<LoginRequestData>& f) {
        f.Field("platform", &LoginRequestData::platform);
        // The JSON key is "device_id"; the first name is the C++ spelling.
        f.Field("deviceID", &LoginRequestData::deviceID).Key("device_id");
    }
};

struct AndroidLoginRequestData {
    std::string token;
    static void Describe(Fields<AndroidLoginRequestData>& f) { f.Field("token", &AndroidLoginRequestData::token); }
};

// Follows a login refused with MergeRequired, when the platform account belongs to another user.
// The two values of keep match the local and remote accounts in MergeUserData. Base adds "token",
// so the body is flat, with "token" and "keep" side by side.
struct ForceAndroidLoginRequestData : AndroidLoginRequestData {
    std::string keep; // "local" or "remote"
    static void Describe(Fields<ForceAndroidLoginRequestData>& f) {
        f.Base<AndroidLoginRequestData>();
        f.Field("keep", &ForceAndroidLoginRequestData::keep);
    }
};

// All six values are strings, the timestamp included, so a numeric time has to be turned into text
// before it is stored here.
struct IOSLoginRequestData {
    std::string playerId, publicKeyURL, signature, salt, timestamp, bundleId;
    static void Describe(Fields<IOSLoginRequestData>& f) {
        f.Field("playerId", &IOSLoginRequestData::playerId);
        f.Field("publicKeyURL", &IOSLoginRequestData::publicKeyURL);
        f.Field("signature", &IOSLoginRequestData::signature);
        f.Field("salt", &IOSLoginRequestData::salt);
        f.Field("timestamp", &IOSLoginRequestData::timestamp);
        f.Field("bundleId", &IOSLoginRequestData::bundleId);
    }
};

struct ForceIOSLoginRequestData : IOSLoginRequestData {
    // Takes the same two values as keep in ForceAndroidLoginRequestData.
    std::string keep;
    static void Describe(Fields<ForceIOSLoginRequestData>& f) {
        f.Base<IOSLoginRequestData>();
        f.Field("keep", &ForceIOSLoginRequestData::keep);
    }
};

struct SessionResponse {
    std::string session;
    static void Describe(Fields<SessionResponse>& f) { f.Field("session", &SessionResponse::session); }
};

struct LoginResponse {
    std::string user;
    std::string token;
    static void Describe(Fields<LoginResponse>& f) {
        f.Field("user", &LoginResponse::user);
        f.Field("token", &LoginResponse::token);
    }
};

// ---- script -------------------------------------------------------------------------

struct GetShopRequest {
    // Being optional, it can tell "no track given" from an empty track name.
    std::optional<std::string> track; // the client leaves it null
    static void Describe(Fields<GetShopRequest>& f) { f.Field("track", &GetShopRequest::track); }
};

// A colour is identified by track and sku together: UnknownColor means unknown for that track. The
// request carries no price, so the cost has to come from the server's own data; ColorsData is
// where the client sees it.
struct PurchaseColorRequest {
    std::string track;
    std::string sku;
    static void Describe(Fields<PurchaseColorRequest>& f) {
        f.Field("track", &PurchaseColorRequest::track);
        f.Field("sku", &PurchaseColorRequest::sku);
    }
};

// The level is the one to reach, not the current one, and must be the next one or the answer is
// UpgradeRefused. A vehicle at level 2 asks for level 3, whose price is costs[2] in
// UpgradesCostsResponse.
struct UpgradeRequest {
    std::string track;
    int level = 0;
    static void Describe(Fields<UpgradeRequest>& f) {
        f.Field("track", &UpgradeRequest::track);
        f.Field("level", &UpgradeRequest::level);
    }
};

// Sent with an Idempotency-Key, because it moves coins and progress: a repeat after a lost answer
// must carry the same key and the same body, since reusing the key with another request gives
// IdempotencyMismatch. The amounts are plain ints, unlike the 64-bit balance that comes back.
struct CompleteTrackLevelData {
    std::string track;
    int level = 0;
    int coins = 0;
    int reward = 0;
    bool completed = false;
    bool cycled = false;
    static void Describe(Fields<CompleteTrackLevelData>& f) {
        f.Field("track", &CompleteTrackLevelData::track);
        f.Field("level", &CompleteTrackLevelData::level);
        f.Field("coins", &CompleteTrackLevelData::coins);
        f.Field("reward", &CompleteTrackLevelData::reward);
        f.Field("completed", &CompleteTrackLevelData::completed);
        f.Field("cycled", &CompleteTrackLevelData::cycled);
    }
};

// The stage must be complete and the next in order, otherwise the server answers StageRefused.
struct CompleteStageData {
    int stage = 0;
    int reward = 0;
    static void Describe(Fields<CompleteStageData>& f) {
        f.Field("stage", &CompleteStageData::stage);
        f.Field("reward", &CompleteStageData::reward);
    }
};

// Keep the value in 64 bits when copying it: a balance above 2,147,483,647 does not fit a 32-bit
// int.
struct BalanceResponse {
    std::int64_t balance = 0; // coins: 64-bit end to end (database BIGINT, records, the game)
    static void Describe(Fields<BalanceResponse>& f) { f.Field("balance", &BalanceResponse::balance); }
};

struct CompleteTrackLevelResponse {
    std::int64_t balance = 0; // coins: 64-bit end to end (database BIGINT, records, the game)
    int level = 0;
    std::string track;
    // Part of the ordinary answer, separate from a refused request, which comes back as an
    // ErrorBody with status 400 or above.
    bool failed = false;
    static void Describe(Fields<CompleteTrackLevelResponse>& f) {
        f.Field("balance", &CompleteTrackLevelResponse::balance);
        f.Field("level", &CompleteTrackLevelResponse::level);
        f.Field("track", &CompleteTrackLevelResponse::track);
        f.Field("failed", &CompleteTrackLevelResponse::failed);
    }
};

struct CompleteStageResponse {
    std::int64_t balance = 0; // coins: 64-bit end to end (database BIGINT, records, the game)
    int stage = 0;
    static void Describe(Fields<CompleteStageResponse>& f) {
        f.Field("balance", &CompleteStageResponse::balance);
        f.Field("stage", &CompleteStageResponse::stage);
    }
};

struct UpgradeResponse {
    int level = 0;
    static void Describe(Fields<UpgradeResponse>& f) { f.Field("level", &UpgradeResponse::level); }
};

// The list's size is also the highest level it prices: three entries cover the raises 0 to 1, 1 to
// 2 and 2 to 3, so a vehicle at level 3 has no entry to look up.
struct UpgradesCostsResponse {
    std::vector<int> costs; // costs[i]: price of raising a vehicle from level i to i + 1
    static void Describe(Fields<UpgradesCostsResponse>& f) { f.Field("costs", &UpgradesCostsResponse::costs); }
};

struct ColorsData {
    std::string sku;
    int price = 0;
    static void Describe(Fields<ColorsData>& f) {
        f.Field("sku", &ColorsData::sku);
        f.Field("price", &ColorsData::price);
    }
};

struct ShopData {
    // This order differs from TrackNames, where index 1 is "water" while the second list here is
    // air. Pick a list by name through ByTrack, not by a TrackIndex position.
    std::vector<ColorsData> forest, air, urban, water;
    // "forest", "water", "urban", "air"; an unknown name gives an empty list.
    const std::vector<ColorsData>& ByTrack(std::string_view track) const;
    static void Describe(Fields<ShopData>& f) {
        f.Field("forest", &ShopData::forest);
        f.Field("air", &ShopData::air);
        f.Field("urban", &ShopData::urban);
        f.Field("water", &ShopData::water);
    }
};

// Adds one more level to the JSON: the track lists sit under "colors", not at the top of the body.
struct ColorsResponse {
    ShopData colors;
    static void Describe(Fields<ColorsResponse>& f) { f.Field("colors", &ColorsResponse::colors); }
};

struct PurchaseColorResponse {
    std::string sku;
    static void Describe(Fields<PurchaseColorResponse>& f) { f.Field("sku", &PurchaseColorResponse::sku); }
};

// ---- inventory and stats --------------------------------------------------------------

struct InventoryItem {
    std::string id;
    int count = 0;
    std::string name;    // drivers' names contain "zimbo"
    std::string subtype; // the level type of a driver, "color", "upgrade"
    static void Describe(Fields<InventoryItem>& f) {
        // Two keys differ from the member names here: id is "_id" and name is "codename".
        // MergeAccountData reuses this record, so a change to either key reaches the merge answer
        // too.
        f.Field("id", &InventoryItem::id).Key("_id");
        f.Field("count", &InventoryItem::count);
        f.Field("name", &InventoryItem::name).Key("codename");
        f.Field("subtype", &InventoryItem::subtype);
    }
};

struct InventoryResponse {
    std::vector<InventoryItem> items;
    static void Describe(Fields<InventoryResponse>& f) { f.Field("items", &InventoryResponse::items); }
};

struct StatInfo {
    std::string code;
    static void Describe(Fields<StatInfo>& f) { f.Field("code", &StatInfo::code); }
};

// The code sits one level down, as in {"stat": {"code": "a"}, "value": 3}. MergeStatData holds the
// same pair flat, as {"code": "a", "value": 3}, so the two records cannot stand in for each other.
struct StatConfig {
    StatInfo stat;
    int value = 0;
    static void Describe(Fields<StatConfig>& f) {
        f.Field("stat", &StatConfig::stat);
        f.Field("value", &StatConfig::value);
    }
};

struct StatsResponse {
    std::vector<StatConfig> stats;
    static void Describe(Fields<StatsResponse>& f) { f.Field("stats", &StatsResponse::stats); }
};

// ---- merge --------------------------------------------------------------------------

struct MergeStatData {
    std::string code;
    int value = 0;
    static void Describe(Fields<MergeStatData>& f) {
        f.Field("code", &MergeStatData::code);
        f.Field("value", &MergeStatData::value);
    }
};

// Inventory entries have the same shape as in InventoryResponse, but stats use the flat
// MergeStatData form.
struct MergeAccountData {
    std::int64_t balance = 0; // coins: 64-bit end to end (database BIGINT, records, the game)
    std::vector<InventoryItem> inventory;
    std::vector<MergeStatData> stats;
    static void Describe(Fields<MergeAccountData>& f) {
        f.Field("balance", &MergeAccountData::balance);
        f.Field("inventory", &MergeAccountData::inventory);
        f.Field("stats", &MergeAccountData::stats);
    }
};

// Shows both sides of a pending merge, so that one can be named in the keep field of a forced
// login. Without a pending merge the operation answers NoMergePending.
struct MergeUserData {
    MergeAccountData local;  // the device login's account
    MergeAccountData remote; // the platform account
    static void Describe(Fields<MergeUserData>& f) {
        f.Field("local", &MergeUserData::local);
        f.Field("remote", &MergeUserData::remote);
    }
};

struct MergeDataResponse {
    MergeUserData userData;
    static void Describe(Fields<MergeDataResponse>& f) { f.Field("userData", &MergeDataResponse::userData); }
};

// ---- codes, logger, versioning -----------------------------------------------------------

struct QRCodeResponse {
    // Both values belong to a successful answer; a code that is unknown or claimed by someone else
    // comes back as InvalidCode instead. The empty default is neither value.
    std::string status; // "claimed" or "redeemed"
    std::string transactionId;
    static void Describe(Fields<QRCodeResponse>& f) {
        f.Field("status", &QRCodeResponse::status);
        f.Field("transactionId", &QRCodeResponse::transactionId).Key("transaction_id");
    }
};

struct ErrorData {
    std::string bug;
    std::string reason;
    static void Describe(Fields<ErrorData>& f) {
        f.Field("bug", &ErrorData::bug);
        f.Field("reason", &ErrorData::reason);
    }
};

// The report's text is nested under "data", beside the platform and "created_at". The logging
// operation requires no user, so a report can be sent before any login.
struct ErrorRequestData {
    std::string platform;
    ErrorData data;
    std::string createdAt;
    static void Describe(Fields<ErrorRequestData>& f) {
        f.Field("platform", &ErrorRequestData::platform);
        f.Field("data", &ErrorRequestData::data);
        f.Field("createdAt", &ErrorRequestData::createdAt).Key("created_at");
    }
};

struct AssetBundleResponse {
    std::string bundle_name;
    std::string version;
    std::string download_url;
    // Unsigned because a 32-bit checksum can use the whole range up to 4,294,967,295, which a
    // signed int cannot hold.
    std::uint32_t crc = 0;
    std::string updated_at;
    std::string platform;
    static void Describe(Fields<AssetBundleResponse>& f) {
        f.Field("bundle_name", &AssetBundleResponse::bundle_name);
        f.Field("version", &AssetBundleResponse::version);
        f.Field("download_url", &AssetBundleResponse::download_url);
        f.Field("crc", &AssetBundleResponse::crc);
        f.Field("updated_at", &AssetBundleResponse::updated_at);
        f.Field("platform", &AssetBundleResponse::platform);
    }
};

// The version here belongs to the whole list and is separate from the version inside each bundle.
struct BundlesDataResponse {
    std::vector<AssetBundleResponse> bundles;
    std::string version;
    static void Describe(Fields<BundlesDataResponse>& f) {
        f.Field("bundles", &BundlesDataResponse::bundles);
        f.Field("version", &BundlesDataResponse::version);
    }
};

} // namespace Vantorel::Protocol
