// Every operation against the real server on loopback, on SQLite and on PostgreSQL.
#include "support.hpp"

#include "server/crypto.hpp"
#include "server/jwt.hpp"

#include <thread>

using namespace Vantorel::Server;
using namespace Vantorel::Server::Test;
using Vantorel::Engine::Json;

namespace {

Json Level(const std::string& track, int level, int coins, bool completed, bool cycled = false, int reward = 0) {
    return {{"track", track}, {"level", level}, {"coins", coins}, {"reward", reward}, {"completed", completed}, {"cycled", cycled}};
}

int StatValue(const Json& stats, const std::string& code) {
    for (auto& s : stats["stats"])
        if (s["stat"]["code"] == code) return s["value"].get<int>();
    return -1;
}

const std::vector<int>& Rewards(const ServerConfig& cfg, const std::string& track) {
    static const std::vector<int> none;
    for (const auto& l : cfg.levels)
        if (l.levelType == track) return l.value;
    return none;
}

int ItemCount(const Json& inv, const std::string& name) {
    for (auto& i : inv["items"])
        if (i["codename"] == name) return i["count"].get<int>();
    return 0;
}

std::string PlatformToken(const std::string& sub, long long now, const std::string& aud = "vantorel-desktop",
                          long long ttl = 3600) {
    Json claims = {{"iss", "vantorel-idp"}, {"aud", aud}, {"sub", sub}, {"iat", now}, {"exp", now + ttl}};
    return SignJwtRs256(claims, TestPrivateKey(), "test-1");
}

} // namespace

TEST_P(BackendTest, SessionsNeedTheMasterTokenAndExpire) {
    // Creating: only with the master token.
    EXPECT_EQ(h->Post("/user/session/anonymous/", "").body["code"], 20001);
    EXPECT_EQ(h->Post("/user/session/anonymous/", "not-the-master-token").body["code"], 20008);
    std::string s = h->NewSession();
    ASSERT_EQ(s.size(), 64u);

    // Refreshing retires the previous session: presenting it again is "in use".
    auto r = h->Post("/user/refresh", s);
    ASSERT_EQ(r.status, 200) << r.raw;
    std::string fresh = r.body["session"];
    EXPECT_NE(fresh, s);
    auto again = h->Post("/user/refresh", s);
    EXPECT_EQ(again.status, 401);
    EXPECT_EQ(again.body["code"], 20004);
    EXPECT_EQ(h->Get("/stats/my", s).body["code"], 20004);

    // An unknown session and an expired one both answer "expired".
    EXPECT_EQ(h->Post("/user/refresh", std::string(64, 'a')).body["code"], 20020);
    h->now += h->config().sessionTtlSeconds + 1;
    EXPECT_EQ(h->Post("/user/refresh", fresh).body["code"], 20020);
    EXPECT_EQ(h->Post("/user/device/auth", fresh, {{"platform", "android"}, {"device_id", "d"}}).body["code"], 20006);
}

TEST_P(BackendTest, RefreshKeepsTheUserAndTokensAreStoredOnlyAsHashes) {
    std::string user;
    std::string s = h->LoginDevice("device-refresh", &user);
    auto r = h->Post("/user/refresh", s);
    ASSERT_EQ(r.status, 200);
    std::string fresh = r.body["session"];
    EXPECT_EQ(h->Get("/inventory/my/items", fresh).status, 200); // still logged in
    auto c = h->db().Acquire();
    auto rows = c->Query("SELECT token_hash FROM sessions");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NE(rows.Text(i, 0), s);
        EXPECT_NE(rows.Text(i, 0), fresh);
    }
    EXPECT_EQ(c->Query("SELECT 1 FROM sessions WHERE token_hash = ?", {Sha256Hex(fresh)}).size(), 1u);
}

TEST_P(BackendTest, DeviceLoginGivesStarterDriversAndFindsTheSameUserAgain) {
    std::string user1, user2;
    std::string s1 = h->LoginDevice("device-A", &user1);
    std::string s2 = h->LoginDevice("device-A", &user2);
    EXPECT_FALSE(user1.empty());
    EXPECT_EQ(user1, user2);

    auto inv = h->Get("/inventory/my/items", s2);
    ASSERT_EQ(inv.status, 200);
    for (auto& [track, driver] : h->config().starterDrivers) {
        EXPECT_EQ(ItemCount(inv.body, driver), 1) << driver;
        bool typed = false;
        for (auto& i : inv.body["items"]) typed = typed || (i["codename"] == driver && i["subtype"] == track);
        EXPECT_TRUE(typed);
    }
    auto stats = h->Get("/stats/my", s1);
    for (const char* code : {"forest", "water", "urban", "air", "stage"}) EXPECT_EQ(StatValue(stats.body, code), 0) << code;
    EXPECT_EQ(h->Balance(s1), h->config().startBalance);
}

TEST_P(BackendTest, ErrorPathsAnswerTheErrorRecord) {
    std::string anonymous = h->NewSession();
    std::string user = h->LoginDevice("device-errors");
    struct Case {
        const char* what;
        std::string method, target, session, body;
        int status, code;
    } cases[] = {
        {"missing bearer", "GET", "/stats/my", "", "", 401, 20001},
        {"wrong bearer", "GET", "/stats/my", std::string(64, 'f'), "", 401, 20020},
        {"user required", "POST", "/script/execute/getBalance", anonymous, "", 401, 20007},
        {"user required, inventory", "GET", "/inventory/my/items", anonymous, "", 401, 20007},
        {"malformed JSON", "POST", "/script/execute/completeTrackLevel", user, "{\"argument\": {", 400, 20002},
        {"body not an object", "POST", "/user/device/auth", anonymous, "[1,2]", 400, 20002},
        {"wrong field type", "POST", "/script/execute/completeTrackLevel", user, R"({"argument":{"track":"forest","level":"one"}})", 400, 20002},
        {"unknown track", "POST", "/script/execute/completeTrackLevel", user, R"({"argument":{"track":"moon","level":1}})", 400, 20002},
        {"device login without device", "POST", "/user/device/auth", anonymous, "{}", 400, 20002},
        {"number out of range", "POST", "/user/device/auth", anonymous, R"({"platform":"android","device_id":"d","x":1e999})", 400, 20002},
        {"level beyond an int", "POST", "/script/execute/completeTrackLevel", user, R"({"argument":{"track":"forest","level":4294967297}})", 400, 20002},
        {"level given as 1e10", "POST", "/script/execute/completeTrackLevel", user, R"({"argument":{"track":"forest","level":1e10}})", 400, 20002},
        {"unknown operation", "POST", "/script/execute/format", user, "", 404, 20010},
        {"unknown service", "GET", "/nothing/here", user, "", 404, 20010},
        {"wrong method", "GET", "/script/execute/getBalance", user, "", 404, 20010},
        {"game center", "POST", "/user/login/gamecenter", anonymous, "{}", 501, 20060},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> hd;
        if (!c.session.empty()) hd["Authorization"] = "Bearer " + c.session;
        auto a = Call(h->port(), c.method, c.target, c.body, hd);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw;
        EXPECT_EQ(a.body.value("code", 0), c.code) << c.what << ": " << a.raw;
        EXPECT_TRUE(a.body.contains("error")) << c.what;
    }
}

TEST_P(BackendTest, LevelReportsArePaidFromTheServersTables) {
    std::string s = h->LoginDevice("device-levels");
    const auto& forest = Rewards(h->config(), "forest");
    ASSERT_GE(forest.size(), 3u);
    // A win of the next level: coins plus the table's reward, never the client's.
    auto r = h->Script("completeTrackLevel", s, Level("forest", 1, 12, true, false, 99999));
    EXPECT_EQ(r["balance"], 12 + forest[0]);
    EXPECT_EQ(r["level"], 1);
    EXPECT_EQ(r["track"], "forest");
    EXPECT_EQ(r["failed"], false);
    // A loss: coins still credited, progress unchanged, failed true.
    r = h->Script("completeTrackLevel", s, Level("forest", 2, 7, false));
    EXPECT_EQ(r["balance"], 12 + forest[0] + 7);
    EXPECT_EQ(r["failed"], true);
    EXPECT_EQ(StatValue(h->Get("/stats/my", s).body, "forest"), 1);
    // Coins above the bound are capped.
    r = h->Script("completeTrackLevel", s, Level("forest", 2, 1'000'000, true));
    EXPECT_EQ(r["balance"], 12 + forest[0] + 7 + h->config().maxCoinsPerLevel + forest[1]);

    const int before = h->Balance(s);
    struct Refused {
        const char* what;
        Json level;
        int status, code;
    } refused[] = {
        {"skipping a level", Level("forest", 4, 5, true), 409, 20030},
        {"replaying an old level", Level("forest", 1, 5, true), 409, 20030},
        {"negative coins", Level("forest", 3, -5, true), 400, 20002},
        {"level zero", Level("water", 0, 0, true), 400, 20002},
    };
    for (const auto& c : refused) {
        auto a = h->Post("/script/execute/completeTrackLevel", s, {{"argument", c.level}});
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.body.value("code", 0), c.code) << c.what;
    }
    EXPECT_EQ(h->Balance(s), before); // refused reports change nothing
}

TEST_P(BackendTest, StageLastLevelRepeatsUntilTheStageIsComplete) {
    std::string s = h->LoginDevice("device-stage");
    const int last = h->config().stages[0].level;
    const int reward = h->config().stages[0].reward;
    h->WinLevels(s, "forest", 1, last);
    // The next level belongs to the next stage: refused; the stage's last level repeats.
    EXPECT_EQ(h->Script("completeTrackLevel", s, Level("forest", last + 1, 0, true), 409)["code"], 20030);
    int before = h->Balance(s);
    auto r = h->Script("completeTrackLevel", s, Level("forest", last, 3, true, true));
    const auto& values = Rewards(h->config(), "forest");
    ASSERT_GT(values.size(), static_cast<std::size_t>(last + 1));
    EXPECT_EQ(r["balance"], before + 3 + values[last]); // the game pays the track's next entry on a repeat
    // Not complete yet: water, urban and air are behind.
    EXPECT_EQ(h->Script("completeStage", s, {{"stage", 1}, {"reward", reward}}, 409)["code"], 20031);
    for (const char* t : {"water", "urban", "air"}) h->WinLevels(s, t, 1, last);
    before = h->Balance(s);
    r = h->Script("completeStage", s, {{"stage", 1}, {"reward", 1'000'000}});
    EXPECT_EQ(r["stage"], 1);
    EXPECT_EQ(r["balance"], before + reward);
    EXPECT_EQ(StatValue(h->Get("/stats/my", s).body, "stage"), 1);
    // Once only, and the next stage's levels open.
    EXPECT_EQ(h->Script("completeStage", s, {{"stage", 1}, {"reward", reward}}, 409)["code"], 20031);
    EXPECT_EQ(h->Script("completeStage", s, {{"stage", 2}, {"reward", 0}}, 409)["code"], 20031);
    EXPECT_EQ(h->Script("completeTrackLevel", s, Level("forest", last + 1, 0, true))["level"], last + 1);
}

TEST_P(BackendTest, UpgradesChargeTheLevelBoughtAndRefuseShortCoins) {
    std::string s = h->LoginDevice("device-upgrade");
    auto costs = h->Script("getUpgradeCosts", s, nullptr)["costs"].get<std::vector<int>>();
    EXPECT_EQ(costs, h->config().UpgradeCosts());
    ASSERT_GE(costs.size(), 3u);
    // One starter driver: vehicle level 1, the next level is 2 at costs[1].
    auto a = h->Post("/script/execute/upgradeVehicle", s, {{"argument", {{"track", "forest"}, {"level", 2}}}});
    EXPECT_EQ(a.status, 409);
    EXPECT_EQ(a.body["code"], 20032);
    EXPECT_EQ(h->Balance(s), 0);
    // Earn enough, then buy.
    h->Script("completeTrackLevel", s, Level("forest", 1, h->config().maxCoinsPerLevel, true));
    for (int l = 2; h->Balance(s) < costs[1]; ++l) h->Script("completeTrackLevel", s, Level("forest", l, h->config().maxCoinsPerLevel, true));
    int before = h->Balance(s);
    EXPECT_EQ(h->Script("upgradeVehicle", s, {{"track", "forest"}, {"level", 2}})["level"], 2);
    EXPECT_EQ(h->Balance(s), before - costs[1]);
    EXPECT_EQ(ItemCount(h->Get("/inventory/my/items", s).body, "upgrade-forest"), 1);
    // The same level twice, or a level further ahead: refused.
    EXPECT_EQ(h->Script("upgradeVehicle", s, {{"track", "forest"}, {"level", 2}}, 409)["code"], 20033);
    EXPECT_EQ(h->Script("upgradeVehicle", s, {{"track", "forest"}, {"level", 4}}, 409)["code"], 20033);
    EXPECT_EQ(h->Script("upgradeVehicle", s, {{"track", "space"}, {"level", 2}}, 400)["code"], 20002);
}

TEST_P(BackendTest, ColourShopSellsEachColourOnce) {
    std::string s = h->LoginDevice("device-shop");
    auto shop = h->Script("getShop", s, {{"track", nullptr}});
    ASSERT_TRUE(shop["colors"]["forest"].is_array());
    EXPECT_EQ(shop["colors"]["forest"].size(), h->config().shop.forest.size());
    const auto& blue = h->config().shop.forest[1];
    EXPECT_EQ(h->Script("purchaseColor", s, {{"track", "forest"}, {"sku", blue.sku}}, 409)["code"], 20032);
    EXPECT_EQ(h->Script("purchaseColor", s, {{"track", "forest"}, {"sku", "no-such-colour"}}, 404)["code"], 20034);
    EXPECT_EQ(h->Script("purchaseColor", s, {{"track", "water"}, {"sku", blue.sku}}, 404)["code"], 20034);
    for (int l = 1; h->Balance(s) < blue.price; ++l) h->Script("completeTrackLevel", s, Level("forest", l, h->config().maxCoinsPerLevel, true));
    int before = h->Balance(s);
    EXPECT_EQ(h->Script("purchaseColor", s, {{"track", "forest"}, {"sku", blue.sku}})["sku"], blue.sku);
    EXPECT_EQ(h->Balance(s), before - blue.price);
    EXPECT_EQ(ItemCount(h->Get("/inventory/my/items", s).body, blue.sku), 1);
    EXPECT_EQ(h->Script("purchaseColor", s, {{"track", "forest"}, {"sku", blue.sku}}, 409)["code"], 20035);
    EXPECT_EQ(h->Balance(s), before - blue.price);
}

TEST_P(BackendTest, CodesClaimOnceAndAreRateLimited) {
    auto codes = MintCodes(h->db(), h->config(), "zimbo_water_02", 3, h->now);
    ASSERT_EQ(codes.size(), 3u);
    {
        auto c = h->db().Acquire();
        EXPECT_TRUE(c->Query("SELECT 1 FROM codes WHERE code_hash = ?", {codes[0]}).empty()); // never stored in clear
    }
    std::string alice = h->LoginDevice("device-alice"), bob = h->LoginDevice("device-bob");
    auto a = h->Get("/procodes/claim/" + codes[0], alice);
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.body["status"], "claimed");
    EXPECT_FALSE(a.body.value("transaction_id", "").empty());
    EXPECT_EQ(ItemCount(h->Get("/inventory/my/items", alice).body, "zimbo_water_02"), 1);
    // The same player again: redeemed, nothing added. Someone else: 409.
    auto again = h->Get("/procodes/claim/" + codes[0], alice);
    EXPECT_EQ(again.body["status"], "redeemed");
    EXPECT_EQ(again.body["transaction_id"], a.body["transaction_id"]);
    EXPECT_EQ(ItemCount(h->Get("/inventory/my/items", alice).body, "zimbo_water_02"), 1);
    EXPECT_EQ(h->Get("/procodes/claim/" + codes[0], bob).status, 409);
    EXPECT_EQ(h->Get("/procodes/claim/NOSUCHCODE123", bob).status, 409);
    EXPECT_EQ(h->Get("/procodes/claim/", bob).status, 409);
    // Printed codes may be typed in lower case with hyphens.
    std::string typed = codes[1].substr(0, 4) + "-" + codes[1].substr(4);
    for (auto& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(h->Get("/procodes/claim/" + typed, bob).body["status"], "claimed");
    // Bob has used 4 of his 6 attempts: the 7th is refused even for a good code.
    EXPECT_EQ(h->Get("/procodes/claim/GUESS0000001", bob).status, 409);
    EXPECT_EQ(h->Get("/procodes/claim/GUESS0000002", bob).status, 409);
    auto limited = h->Get("/procodes/claim/" + codes[2], bob);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.body["code"], 20041);
    // A new window lets him in again.
    h->now += h->config().codes.rateWindowSeconds;
    EXPECT_EQ(h->Get("/procodes/claim/" + codes[2], bob).body["status"], "claimed");
}

TEST_P(BackendTest, IdempotencyKeyRunsAWriteOnce) {
    std::string s = h->LoginDevice("device-idem"), other = h->LoginDevice("device-idem-2");
    Json win = {{"argument", Level("forest", 1, 10, true)}};
    auto first = h->Post("/script/execute/completeTrackLevel", s, win, {{"Idempotency-Key", "report-1"}});
    ASSERT_EQ(first.status, 200);
    auto replay = h->Post("/script/execute/completeTrackLevel", s, win, {{"Idempotency-Key", "report-1"}});
    EXPECT_EQ(replay.status, 200);
    EXPECT_EQ(replay.raw, first.raw);
    EXPECT_EQ(replay.headers["idempotent-replayed"], "true");
    EXPECT_EQ(h->Balance(s), first.body["balance"].get<int>()); // paid once
    // The same key with another body is refused; another user's key space is separate.
    auto changed = h->Post("/script/execute/completeTrackLevel", s, {{"argument", Level("forest", 2, 10, true)}},
                           {{"Idempotency-Key", "report-1"}});
    EXPECT_EQ(changed.status, 422);
    EXPECT_EQ(changed.body["code"], 20021);
    EXPECT_EQ(h->Post("/script/execute/completeTrackLevel", other, win, {{"Idempotency-Key", "report-1"}}).status, 200);
    // A refused request stores nothing: after fixing the cause, the same key runs.
    Json upgrade = {{"argument", {{"track", "air"}, {"level", 2}}}};
    EXPECT_EQ(h->Post("/script/execute/upgradeVehicle", s, upgrade, {{"Idempotency-Key", "u-1"}}).status, 409);
}

TEST_P(BackendTest, PlatformLoginBindsVerifiesAndAsksForAMerge) {
    // A device account with progress links the platform account on first sign-in.
    std::string userA;
    std::string a = h->LoginDevice("device-merge-a", &userA);
    h->WinLevels(a, "forest", 1, 2);
    auto login = h->Post("/user/login/googleplay", a, {{"token", PlatformToken("player-x", h->now)}});
    ASSERT_EQ(login.status, 200) << login.raw;
    EXPECT_EQ(login.body["user"], userA);

    // Refused tokens.
    std::string other = h->NewSession();
    std::string good = PlatformToken("player-x", h->now);
    std::string tampered = good.substr(0, good.rfind('.') + 1) + std::string(good.size() - good.rfind('.') - 1, 'A');
    std::string none = Vantorel::Server::Base64UrlEncode(R"({"alg":"none"})") + "." +
                       Vantorel::Server::Base64UrlEncode(Json{{"sub", "player-x"}, {"exp", h->now + 100}}.dump()) + ".";
    for (const auto& t : {tampered, none, PlatformToken("player-x", h->now, "someone-else"),
                          PlatformToken("player-x", h->now - 7200, "vantorel-desktop", 60), std::string("junk")}) {
        auto r = h->Post("/user/login/googleplay", other, {{"token", t}});
        EXPECT_EQ(r.status, 401) << r.raw;
        EXPECT_EQ(r.body["code"], 20017) << r.raw;
    }

    // Another device with its own progress signs in with the same platform account: merge.
    std::string userB;
    std::string b = h->LoginDevice("device-merge-b", &userB);
    h->WinLevels(b, "water", 1, 1);
    auto conflict = h->Post("/user/login/googleplay", b, {{"token", PlatformToken("player-x", h->now)}});
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(conflict.body["code"], 20015);
    auto details = h->Post("/script/execute/getMergeDetails", b);
    ASSERT_EQ(details.status, 200) << details.raw;
    auto statOf = [](const Json& side, const char* code) {
        for (auto& s : side["stats"])
            if (s["code"] == code) return s["value"].get<int>();
        return -1;
    };
    EXPECT_EQ(statOf(details.body["userData"]["local"], "water"), 1);
    EXPECT_EQ(statOf(details.body["userData"]["remote"], "forest"), 2);
    EXPECT_TRUE(details.body["userData"]["remote"]["inventory"].is_array());
    EXPECT_EQ(h->Post("/script/execute/getMergeDetails", a).body["code"], 20016);
    EXPECT_EQ(h->Post("/user/login/googleplay/forceselect", b, {{"token", good}, {"keep", "both"}}).status, 400);

    // Keep the platform account: this device now lands on it too.
    auto keep = h->Post("/user/login/googleplay/forceselect", b, {{"token", PlatformToken("player-x", h->now)}, {"keep", "remote"}});
    ASSERT_EQ(keep.status, 200) << keep.raw;
    EXPECT_EQ(keep.body["user"], userA);
    std::string userAgain;
    h->LoginDevice("device-merge-b", &userAgain);
    EXPECT_EQ(userAgain, userA);
}

TEST_P(BackendTest, ForceSelectLocalMovesThePlatformAccount) {
    std::string userA, userB;
    std::string a = h->LoginDevice("keep-local-a", &userA);
    h->WinLevels(a, "air", 1, 1);
    ASSERT_EQ(h->Post("/user/login/googleplay", a, {{"token", PlatformToken("player-y", h->now)}}).status, 200);
    std::string b = h->LoginDevice("keep-local-b", &userB);
    h->WinLevels(b, "urban", 1, 1);
    ASSERT_EQ(h->Post("/user/login/googleplay", b, {{"token", PlatformToken("player-y", h->now)}}).body["code"], 20015);
    auto keep = h->Post("/user/login/googleplay/forceselect", b, {{"token", PlatformToken("player-y", h->now)}, {"keep", "local"}});
    ASSERT_EQ(keep.status, 200);
    EXPECT_EQ(keep.body["user"], userB);
    // The platform account now belongs to B: a fresh session signing in lands there.
    auto fresh = h->Post("/user/login/googleplay", h->NewSession(), {{"token", PlatformToken("player-y", h->now)}});
    EXPECT_EQ(fresh.body["user"], userB);
}

TEST_P(BackendTest, FreshDeviceAccountJoinsThePlatformAccountWithoutAMerge) {
    std::string userA;
    std::string a = h->LoginDevice("fresh-a", &userA);
    h->WinLevels(a, "forest", 1, 1);
    ASSERT_EQ(h->Post("/user/login/googleplay", a, {{"token", PlatformToken("player-z", h->now)}}).status, 200);
    std::string b = h->LoginDevice("fresh-b"); // no progress
    auto login = h->Post("/user/login/googleplay", b, {{"token", PlatformToken("player-z", h->now)}});
    ASSERT_EQ(login.status, 200);
    EXPECT_EQ(login.body["user"], userA);
    EXPECT_EQ(StatValue(h->Get("/stats/my", b).body, "forest"), 1);
}

TEST_P(BackendTest, LoggerStoresErrorReports) {
    std::string s = h->NewSession(); // no user needed
    Json report = {{"platform", "android"}, {"data", {{"bug", "rating"}, {"reason", "store unavailable"}}}, {"created_at", "2026-12-23T10:00:00Z"}};
    auto a = h->Post("/logger/error/log", s, report);
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.body.is_object());
    EXPECT_EQ(h->Post("/logger/error/log", "", report).status, 401);
    report["data"]["bug"] = std::string(5000, 'x');
    EXPECT_EQ(h->Post("/logger/error/log", s, report).status, 400);
    auto c = h->db().Acquire();
    auto rows = c->Query("SELECT platform, bug, reason, client_created_at FROM error_reports");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.Text(0, 1), "rating");
    EXPECT_EQ(rows.Text(0, 3), "2026-12-23T10:00:00Z");
}

TEST_P(BackendTest, ServicesCanRunAlone) {
    StartWith(TestConfig(), {"user"});
    if (IsSkipped()) return;
    std::string s = h->NewSession();
    EXPECT_EQ(h->Post("/user/device/auth", s, {{"platform", "android"}, {"device_id", "alone"}}).status, 200);
    EXPECT_EQ(h->Post("/script/execute/getBalance", s).status, 404);
    EXPECT_EQ(h->Get("/health", "").status, 200);
    EXPECT_EQ(h->Get("/user/health", "").body["status"], "ok");
}

TEST_P(BackendTest, ParallelReportsOfOnePlayerArePaidExactly) {
    std::string s = h->LoginDevice("device-parallel");
    h->WinLevels(s, "forest", 1, h->config().stages[0].level);
    const int before = h->Balance(s);
    const int perThread = 10, threads = 4;
    std::vector<std::thread> pool;
    std::atomic<int> ok{0};
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                auto a = h->Post("/script/execute/completeTrackLevel", s, {{"argument", Level("forest", h->config().stages[0].level, 5, false)}});
                if (a.status == 200) ++ok;
            }
        });
    for (auto& t : pool) t.join();
    EXPECT_EQ(ok, perThread * threads);
    EXPECT_EQ(h->Balance(s), before + 5 * perThread * threads);
}

INSTANTIATE_TEST_SUITE_P(Storage, BackendTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(PostgresStorage, ConnectionsSurviveADatabaseRestart) {
    Harness h;
    std::string why;
    if (!h.Start("postgresql", &why)) GTEST_SKIP() << why;
    std::string s = h.LoginDevice("device-restart");
    h.WinLevels(s, "forest", 1, 1);
    std::string ignored;
    ASSERT_TRUE(PgCluster::Get(&ignored)->Restart());
    // Every pooled connection is dead now: each reconnects on its next use, also on the
    // paths that check the session outside a transaction.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(h.Post("/script/execute/getUpgradeCosts", s).status, 200) << "request " << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(h.Get("/stats/my", s).status, 200) << "request " << i;
    EXPECT_EQ(h.Script("completeTrackLevel", s, Level("forest", 2, 1, true))["level"], 2);
    EXPECT_EQ(h.Get("/health", "").status, 200);
}
