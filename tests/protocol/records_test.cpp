// The wire form of the backend records: keys, defaults, the argument wrapper.
#include "protocol/endpoints.hpp"
#include "protocol/records.hpp"

#include <gtest/gtest.h>

using namespace Vantorel::Protocol;
using Vantorel::Engine::FromJson;
using Vantorel::Engine::Json;
using Vantorel::Engine::ToJson;

// Pins the JSON the client and the backend exchange by turning literal text into records and
// records back into JSON. Comparisons are made on parsed JSON, so key order and spacing do not
// matter, but a missing, extra or renamed key fails. The last test covers the address format and
// the track table the calls are built from.
TEST(Records, RenamedKeysAreReadAndWritten) {
    auto item = FromJson<InventoryItem>(Json::parse(R"({"_id":"a1","count":2,"codename":"zimbo_1","subtype":"forest","id":"x","name":"y"})"));
    EXPECT_EQ(item.id, "a1");
    // The plain "name" and "id" in the input are ignored: the fields are bound to "codename" and
    // "_id".
    EXPECT_EQ(item.name, "zimbo_1");
    EXPECT_EQ(ToJson(item), Json::parse(R"({"_id":"a1","count":2,"codename":"zimbo_1","subtype":"forest"})"));
    EXPECT_EQ(ToJson(LoginRequestData{"android", "dev"}), Json::parse(R"({"platform":"android","device_id":"dev"})"));
    EXPECT_EQ(FromJson<QRCodeResponse>(Json::parse(R"({"status":"claimed","transaction_id":"t"})")).transactionId, "t");
    ErrorRequestData e{"android", {"b", "r"}, "2026-01-01T00:00:00Z"};
    EXPECT_EQ(ToJson(e)["created_at"], "2026-01-01T00:00:00Z");
}

TEST(Records, ArgumentWrapperAndInheritedFields) {
    RequestArgument<UpgradeRequest> a{{"water", 3}};
    EXPECT_EQ(ToJson(a), Json::parse(R"({"argument":{"track":"water","level":3}})"));
    ForceAndroidLoginRequestData f;
    f.token = "tok";
    f.keep = "remote";
    EXPECT_EQ(ToJson(f), Json::parse(R"({"token":"tok","keep":"remote"})"));
    // An unset track is written as null; getShop is called with a null track to ask for all of
    // them.
    EXPECT_TRUE(ToJson(GetShopRequest{})["track"].is_null());
}

TEST(Records, MissingKeysKeepDefaults) {
    auto r = FromJson<CompleteTrackLevelResponse>(Json::parse(R"({"balance":142,"extra":true})"));
    EXPECT_EQ(r.balance, 142);
    // The key is absent from the text, so the field keeps its initial value and nothing throws.
    EXPECT_EQ(r.level, 0);
    EXPECT_FALSE(r.failed);
    auto stats = FromJson<StatsResponse>(Json::parse(R"({"stats":[{"stat":{"code":"water"},"value":4}]})"));
    ASSERT_EQ(stats.stats.size(), 1u);
    EXPECT_EQ(stats.stats[0].stat.code, "water");
}

TEST(Records, ShopListsByTrack) {
    auto shop = FromJson<ColorsResponse>(Json::parse(R"({"colors":{"forest":[{"sku":"red","price":0}],"air":[],"urban":[],"water":[{"sku":"blue","price":100}]}})"));
    EXPECT_EQ(shop.colors.ByTrack("water")[0].price, 100);
    // An unknown track gives an empty list, not an error.
    EXPECT_TRUE(shop.colors.ByTrack("space").empty());
}

TEST(Endpoints, AddressesAndTracks) {
    EXPECT_EQ(FormatServiceAddress("http://127.0.0.1:8080/{0}", Services::Script) + std::string(Endpoints::Balance.path),
              "http://127.0.0.1:8080/script/execute/getBalance");
    EXPECT_EQ(TrackIndex("urban"), 2);
    // Track names match by exact case; -1 means unknown.
    EXPECT_EQ(TrackIndex("Urban"), -1);
    EXPECT_FALSE(Endpoints::GetMergeDetails.userRequired);
    EXPECT_TRUE(Endpoints::Inventory.userRequired);
}
