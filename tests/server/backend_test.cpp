// Every operation against the real server on loopback, on SQLite and on PostgreSQL.
#include "support.hpp"

#include "server/crypto.hpp"
#include "server/jwt.hpp"
#include "protocol/errors.hpp"

#include <thread>

using namespace Vantorel::Server;
using namespace Vantorel::Server::Test;
using Vantorel::Engine::Json;
namespace Code = Vantorel::Protocol::ErrorCode;

namespace {

// Plays the game client against a running server: each test sends HTTP requests through the
// harness h and checks the answers, sometimes looking into the database as well. The parameterised
// tests run once for each storage named at the end. Time is h->now, moved by hand, so expiry and
// rate windows pass without waiting, and platform tokens are issued from the same clock. Expected
// payments are looked up in the server's own configuration and not written out. Tests that need
// other limits call StartWith first and must return if that skipped them.
Json Level(const std::string& track, int level, int coins, bool completed, bool cycled = false, int reward = 0) {
    return {{"track", track}, {"level", level}, {"coins", coins}, {"reward", reward}, {"completed", completed}, {"cycled", cycled}};
}

// A missing stat gives -1 and not 0, because 0 is the real value for a new player and the two must
// not be confused.
int StatValue(const Json& stats, const std::string& code) {
    for (auto& s : stats["stats"])
        if (s["stat"]["code"] == code) return s["value"].get<int>();
    return -1;
}

// The result is a reference, so an unknown track needs a static empty list to refer to. Entry 0 is
// the pay for level 1. The reference is good only while the configuration lives.
const std::vector<int>& Rewards(const ServerConfig& cfg, const std::string& track) {
    static const std::vector<int> none;
    for (const auto& l : cfg.levels)
        if (l.levelType == track) return l.value;
    return none;
}

// An item that is not listed counts as 0, the same as owning none.
int ItemCount(const Json& inv, const std::string& name) {
    for (auto& i : inv["items"])
        if (i["codename"] == name) return i["count"].get<int>();
    return 0;
}

// Builds the signed token a platform sign-in would deliver; sub names the platform account. The
// defaults make a valid token, and one changed argument makes one fault: issued at now - 7200 with
// a ttl of 60, it ran out 7140 seconds ago.
std::string PlatformToken(const std::string& sub, long long now, const std::string& aud = "vantorel-desktop",
                          long long ttl = 3600) {
    Json claims = {{"iss", "vantorel-idp"}, {"aud", aud}, {"sub", sub}, {"iat", now}, {"exp", now + ttl}};
    return SignJwtRs256(claims, TestPrivateKey(), "test-1");
}

} // namespace

TEST_P(BackendTest, SessionsNeedTheMasterTokenAndExpire) {
    // Creating: only with the master token.
    EXPECT_EQ(h->Post("/user/session/anonymous/", "").body["code"], Code::MissingBearer);
    EXPECT_EQ(h->Post("/user/session/anonymous/", "not-the-master-token").body["code"], Code::WrongMasterToken);
    std::string s = h->NewSession();
    ASSERT_EQ(s.size(), 64u);

    // Refreshing retires the previous session: presenting it again is "in use".
    auto r = h->Post("/user/refresh", s);
    ASSERT_EQ(r.status, 200) << r.raw;
    std::string fresh = r.body["session"];
    EXPECT_NE(fresh, s);
    // The retired session is remembered and told apart from one that never existed: this answer is
    // "in use", while the made-up session below gets "expired".
    auto again = h->Post("/user/refresh", s);
    EXPECT_EQ(again.status, 401);
    EXPECT_EQ(again.body["code"], Code::SessionInUse);
    EXPECT_EQ(h->Get("/stats/my", s).body["code"], Code::SessionInUse);

    // An unknown session and an expired one both answer "expired".
    EXPECT_EQ(h->Post("/user/refresh", std::string(64, 'a')).body["code"], Code::SessionExpired);
    // One second past the lifetime. Nothing is slept through; the server reads this clock.
    h->now += h->config().sessionTtlSeconds + 1;
    EXPECT_EQ(h->Post("/user/refresh", fresh).body["code"], Code::SessionExpired);
    // The same expired session has another code at the login endpoint than at refresh.
    EXPECT_EQ(h->Post("/user/device/auth", fresh, {{"platform", "android"}, {"device_id", "d"}}).body["code"], Code::SessionUnusable);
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
    // The loop alone would also pass on an empty table; the lookup by hash after it shows that the
    // new session really is stored.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NE(rows.Text(i, 0), s);
        EXPECT_NE(rows.Text(i, 0), fresh);
    }
    EXPECT_EQ(c->Query("SELECT 1 FROM sessions WHERE token_hash = ?", {Sha256Hex(fresh)}).size(), 1u);
}

TEST_P(BackendTest, DeviceLoginGivesStarterDriversAndFindsTheSameUserAgain) {
    std::string user1, user2;
    std::string s1 = h->LoginDevice("device-A", &user1);
    // The same device id a second time: a second session, but the same user.
    std::string s2 = h->LoginDevice("device-A", &user2);
    EXPECT_FALSE(user1.empty());
    EXPECT_EQ(user1, user2);

    auto inv = h->Get("/inventory/my/items", s2);
    ASSERT_EQ(inv.status, 200);
    for (auto& [track, driver] : h->config().starterDrivers) {
        EXPECT_EQ(ItemCount(inv.body, driver), 1) << driver;
        bool typed = false;
        // The item must carry the track as its subtype as well as the driver's name, since one
        // without the other would not place the driver on its track.
        for (auto& i : inv.body["items"]) typed = typed || (i["codename"] == driver && i["subtype"] == track);
        EXPECT_TRUE(typed);
    }
    // Read with the first session on purpose: a second login on the device does not retire the
    // first one, unlike a refresh.
    auto stats = h->Get("/stats/my", s1);
    for (const char* code : {"forest", "water", "urban", "air", "stage"}) EXPECT_EQ(StatValue(stats.body, code), 0) << code;
    EXPECT_EQ(h->Balance(s1), h->config().startBalance);
}

TEST_P(BackendTest, ErrorPathsAnswerTheErrorRecord) {
    std::string anonymous = h->NewSession();
    std::string user = h->LoginDevice("device-errors");
    // Bodies are raw strings so that broken JSON can be sent as it is. The level 4294967297 is
    // 2^32 + 1, which would wrap to a valid level 1 if it were cut to 32 bits, and 1e999 is beyond
    // a double.
    struct Case {
        const char* what;
        std::string method, target, session, body;
        int status, code;
    } cases[] = {
        {"missing bearer", "GET", "/stats/my", "", "", 401, Code::MissingBearer},
        {"wrong bearer", "GET", "/stats/my", std::string(64, 'f'), "", 401, Code::SessionExpired},
        {"user required", "POST", "/script/execute/getBalance", anonymous, "", 401, Code::UserRequired},
        {"user required, inventory", "GET", "/inventory/my/items", anonymous, "", 401, Code::UserRequired},
        {"malformed JSON", "POST", "/script/execute/completeTrackLevel", user, "{\"argument\": {", 400, Code::Malformed},
        {"body not an object", "POST", "/user/device/auth", anonymous, "[1,2]", 400, Code::Malformed},
        {"wrong field type", "POST", "/script/execute/completeTrackLevel", user, R"({"argument":{"track":"forest","level":"one"}})", 400, Code::Malformed},
        {"unknown track", "POST", "/script/execute/completeTrackLevel", user, R"({"argument":{"track":"moon","level":1}})", 400, Code::Malformed},
        {"device login without device", "POST", "/user/device/auth", anonymous, "{}", 400, Code::Malformed},
        {"number out of range", "POST", "/user/device/auth", anonymous, R"({"platform":"android","device_id":"d","x":1e999})", 400, Code::Malformed},
        {"level beyond an int", "POST", "/script/execute/completeTrackLevel", user, R"({"argument":{"track":"forest","level":4294967297}})", 400, Code::Malformed},
        {"level given as 1e10", "POST", "/script/execute/completeTrackLevel", user, R"({"argument":{"track":"forest","level":1e10}})", 400, Code::Malformed},
        {"unknown operation", "POST", "/script/execute/format", user, "", 404, Code::NotFound},
        {"unknown service", "GET", "/nothing/here", user, "", 404, Code::NotFound},
        {"wrong method", "GET", "/script/execute/getBalance", user, "", 404, Code::NotFound},
        {"game center", "POST", "/user/login/gamecenter", anonymous, "{}", 501, Code::NotSupported},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> hd;
        // An empty session means no Authorization header at all, which must be answered
        // differently from a header with a wrong value.
        if (!c.session.empty()) hd["Authorization"] = "Bearer " + c.session;
        auto a = Call(h->port(), c.method, c.target, c.body, hd);
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw;
        // A reply without a code reads as 0 and fails the comparison with the case's name in the
        // message. Several cases share status 401, so only the code tells them apart.
        EXPECT_EQ(a.body.value("code", 0), c.code) << c.what << ": " << a.raw;
        EXPECT_TRUE(a.body.contains("error")) << c.what;
    }
}

TEST_P(BackendTest, LevelReportsArePaidFromTheServersTables) {
    std::string s = h->LoginDevice("device-levels");
    const auto& forest = Rewards(h->config(), "forest");
    // The test reads forest[0] and forest[1] and needs level 3 to exist for the refused cases.
    ASSERT_GE(forest.size(), 3u);
    // A win of the next level: coins plus the table's reward, never the client's.
    auto r = h->Script("completeTrackLevel", s, Level("forest", 1, 12, true, false, 99999));
    // The sum leaves no room for a start balance, so the test configuration has to start players
    // at 0. The client's claim of 99999 has no effect.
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
    // The loss before did not advance the player, so level 2 is still the next one and pays
    // forest[1]. Of the million coins only maxCoinsPerLevel is credited.
    EXPECT_EQ(r["balance"], 12 + forest[0] + 7 + h->config().maxCoinsPerLevel + forest[1]);

    const int before = h->Balance(s);
    // Two levels are won by now, so 3 is next: 4 skips one and 1 is old. The negative coins come
    // with level 3, otherwise a valid report, so that the coins alone are the cause.
    struct Refused {
        const char* what;
        Json level;
        int status, code;
    } refused[] = {
        {"skipping a level", Level("forest", 4, 5, true), 409, Code::LevelRefused},
        {"replaying an old level", Level("forest", 1, 5, true), 409, Code::LevelRefused},
        {"negative coins", Level("forest", 3, -5, true), 400, Code::Malformed},
        {"level zero", Level("water", 0, 0, true), 400, Code::Malformed},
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
    // The stage's level is the last one it contains on each track, and the first stage is entry 0.
    const int last = h->config().stages[0].level;
    const int reward = h->config().stages[0].reward;
    h->WinLevels(s, "forest", 1, last);
    // The next level belongs to the next stage: refused; the stage's last level repeats.
    EXPECT_EQ(h->Script("completeTrackLevel", s, Level("forest", last + 1, 0, true), 409)["code"], Code::LevelRefused);
    int before = h->Balance(s);
    auto r = h->Script("completeTrackLevel", s, Level("forest", last, 3, true, true));
    const auto& values = Rewards(h->config(), "forest");
    // values[last] is read below, so the table must reach past the stage's last level.
    ASSERT_GT(values.size(), static_cast<std::size_t>(last + 1));
    // The index is last and not last - 1. With last = 5, winning level 5 the first time pays
    // values[4], and each repeat pays values[5].
    EXPECT_EQ(r["balance"], before + 3 + values[last]); // the game pays the track's next entry on a repeat
    // Not complete yet: water, urban and air are behind.
    EXPECT_EQ(h->Script("completeStage", s, {{"stage", 1}, {"reward", reward}}, 409)["code"], Code::StageRefused);
    for (const char* t : {"water", "urban", "air"}) h->WinLevels(s, t, 1, last);
    before = h->Balance(s);
    // The client claims a million, but the balance below grows by the configured reward only.
    r = h->Script("completeStage", s, {{"stage", 1}, {"reward", 1'000'000}});
    EXPECT_EQ(r["stage"], 1);
    EXPECT_EQ(r["balance"], before + reward);
    EXPECT_EQ(StatValue(h->Get("/stats/my", s).body, "stage"), 1);
    // Once only, and the next stage's levels open.
    EXPECT_EQ(h->Script("completeStage", s, {{"stage", 1}, {"reward", reward}}, 409)["code"], Code::StageRefused);
    // Stage 2 is now the current one, but none of its levels are won, so it is refused for lack of
    // progress and not as a repeat.
    EXPECT_EQ(h->Script("completeStage", s, {{"stage", 2}, {"reward", 0}}, 409)["code"], Code::StageRefused);
    // Level last + 1 was refused at the start of this test; completing the stage is what opens it.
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
    EXPECT_EQ(a.body["code"], Code::CoinsShort);
    // The refused purchase took nothing, and the balance did not go below zero.
    EXPECT_EQ(h->Balance(s), 0);
    // Earn enough, then buy.
    h->Script("completeTrackLevel", s, Level("forest", 1, h->config().maxCoinsPerLevel, true));
    // Wins successive levels at the highest coin count until the upgrade is affordable. The prices
    // in the test configuration must be within reach of the first stage: a later level is refused
    // and adds nothing, so the balance would stop growing.
    for (int l = 2; h->Balance(s) < costs[1]; ++l) h->Script("completeTrackLevel", s, Level("forest", l, h->config().maxCoinsPerLevel, true));
    int before = h->Balance(s);
    EXPECT_EQ(h->Script("upgradeVehicle", s, {{"track", "forest"}, {"level", 2}})["level"], 2);
    EXPECT_EQ(h->Balance(s), before - costs[1]);
    // A bought upgrade is an inventory item of its own. One starter driver and one upgrade make
    // vehicle level 2, so 3 is the only level that can be bought next, and both 2 and 4 below are
    // refused.
    EXPECT_EQ(ItemCount(h->Get("/inventory/my/items", s).body, "upgrade-forest"), 1);
    // The same level twice, or a level further ahead: refused.
    EXPECT_EQ(h->Script("upgradeVehicle", s, {{"track", "forest"}, {"level", 2}}, 409)["code"], Code::UpgradeRefused);
    EXPECT_EQ(h->Script("upgradeVehicle", s, {{"track", "forest"}, {"level", 4}}, 409)["code"], Code::UpgradeRefused);
    EXPECT_EQ(h->Script("upgradeVehicle", s, {{"track", "space"}, {"level", 2}}, 400)["code"], Code::Malformed);
}

TEST_P(BackendTest, ColourShopSellsEachColourOnce) {
    std::string s = h->LoginDevice("device-shop");
    // A null track asks for the colours of all tracks at once.
    auto shop = h->Script("getShop", s, {{"track", nullptr}});
    ASSERT_TRUE(shop["colors"]["forest"].is_array());
    EXPECT_EQ(shop["colors"]["forest"].size(), h->config().shop.forest.size());
    // The second colour is used because it must cost something: a free one could not bring up the
    // refusal for short coins.
    const auto& blue = h->config().shop.forest[1];
    EXPECT_EQ(h->Script("purchaseColor", s, {{"track", "forest"}, {"sku", blue.sku}}, 409)["code"], Code::CoinsShort);
    EXPECT_EQ(h->Script("purchaseColor", s, {{"track", "forest"}, {"sku", "no-such-colour"}}, 404)["code"], Code::UnknownColor);
    // A colour is looked up within its track, so a forest colour asked for under water is as
    // unknown as one that does not exist.
    EXPECT_EQ(h->Script("purchaseColor", s, {{"track", "water"}, {"sku", blue.sku}}, 404)["code"], Code::UnknownColor);
    for (int l = 1; h->Balance(s) < blue.price; ++l) h->Script("completeTrackLevel", s, Level("forest", l, h->config().maxCoinsPerLevel, true));
    int before = h->Balance(s);
    EXPECT_EQ(h->Script("purchaseColor", s, {{"track", "forest"}, {"sku", blue.sku}})["sku"], blue.sku);
    EXPECT_EQ(h->Balance(s), before - blue.price);
    EXPECT_EQ(ItemCount(h->Get("/inventory/my/items", s).body, blue.sku), 1);
    EXPECT_EQ(h->Script("purchaseColor", s, {{"track", "forest"}, {"sku", blue.sku}}, 409)["code"], Code::ColorOwned);
    // The refused second purchase leaves the balance as the first one left it.
    EXPECT_EQ(h->Balance(s), before - blue.price);
}

TEST_P(BackendTest, CodesClaimOnceAndAreRateLimited) {
    // MintCodes returns the codes in clear, and this list is what the test claims with; the table
    // holds hashes.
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
    // The repeat returns the transaction of the first claim, so a client that lost the first
    // answer can still learn its id.
    EXPECT_EQ(again.body["transaction_id"], a.body["transaction_id"]);
    EXPECT_EQ(ItemCount(h->Get("/inventory/my/items", alice).body, "zimbo_water_02"), 1);
    // A code taken by someone else has the same status as one that never existed.
    EXPECT_EQ(h->Get("/procodes/claim/" + codes[0], bob).status, 409);
    EXPECT_EQ(h->Get("/procodes/claim/NOSUCHCODE123", bob).status, 409);
    EXPECT_EQ(h->Get("/procodes/claim/", bob).status, 409);
    // Printed codes may be typed in lower case with hyphens.
    std::string typed = codes[1].substr(0, 4) + "-" + codes[1].substr(4);
    // tolower is undefined for negative values, which a plain char can hold, hence the cast.
    for (auto& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(h->Get("/procodes/claim/" + typed, bob).body["status"], "claimed");
    // Bob has used 4 of his 6 attempts: the 7th is refused even for a good code.
    EXPECT_EQ(h->Get("/procodes/claim/GUESS0000001", bob).status, 409);
    EXPECT_EQ(h->Get("/procodes/claim/GUESS0000002", bob).status, 409);
    // The seventh attempt: a taken code, an unknown one, an empty one, a good one and two guesses
    // came before. Good and failed claims both use up the allowance. This code must stay unclaimed
    // here, since the claim after the window succeeds with it.
    auto limited = h->Get("/procodes/claim/" + codes[2], bob);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.body["code"], Code::RateLimited);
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
    // The stored answer is sent back byte for byte, not worked out again; the header below is what
    // marks it as a replay.
    EXPECT_EQ(replay.raw, first.raw);
    EXPECT_EQ(replay.headers["idempotent-replayed"], "true");
    // The balance is still the one from the first answer, so the replay credited nothing.
    EXPECT_EQ(h->Balance(s), first.body["balance"].get<int>()); // paid once
    // The same key with another body is refused; another user's key space is separate.
    auto changed = h->Post("/script/execute/completeTrackLevel", s, {{"argument", Level("forest", 2, 10, true)}},
                           {{"Idempotency-Key", "report-1"}});
    // A key belongs to the body it was first sent with. Answering with the stored reply would tell
    // the client that a different report had been accepted.
    EXPECT_EQ(changed.status, 422);
    EXPECT_EQ(changed.body["code"], Code::IdempotencyMismatch);
    EXPECT_EQ(h->Post("/script/execute/completeTrackLevel", other, win, {{"Idempotency-Key", "report-1"}}).status, 200);
    // A refused request stores nothing: after fixing the cause, the same key runs.
    Json upgrade = {{"argument", {{"track", "air"}, {"level", 2}}}};
    // A player with the pay of one level cannot have this upgrade, so the keyed request must come
    // back as a plain refusal.
    EXPECT_EQ(h->Post("/script/execute/upgradeVehicle", s, upgrade, {{"Idempotency-Key", "u-1"}}).status, 409);
}

TEST_P(BackendTest, PlatformLoginBindsVerifiesAndAsksForAMerge) {
    // A device account with progress links the platform account on first sign-in.
    std::string userA;
    std::string a = h->LoginDevice("device-merge-a", &userA);
    h->WinLevels(a, "forest", 1, 2);
    auto login = h->Post("/user/login/googleplay", a, {{"token", PlatformToken("player-x", h->now)}});
    ASSERT_EQ(login.status, 200) << login.raw;
    // The first sign-in attaches the platform account to the user already logged in and does not
    // create another one.
    EXPECT_EQ(login.body["user"], userA);

    // Refused tokens.
    std::string other = h->NewSession();
    std::string good = PlatformToken("player-x", h->now);
    // Header and claims stay as they were; only the part after the last dot is replaced, by as
    // many letters A. The length is right, so only checking the signature can refuse it.
    std::string tampered = good.substr(0, good.rfind('.') + 1) + std::string(good.size() - good.rfind('.') - 1, 'A');
    // A token that names no algorithm and ends in an empty signature. Its claims are otherwise
    // believable, so the server must insist on the algorithm and not take it from the token.
    std::string none = Vantorel::Server::Base64UrlEncode(R"({"alg":"none"})") + "." +
                       Vantorel::Server::Base64UrlEncode(Json{{"sub", "player-x"}, {"exp", h->now + 100}}.dump()) + ".";
    for (const auto& t : {tampered, none, PlatformToken("player-x", h->now, "someone-else"),
                          PlatformToken("player-x", h->now - 7200, "vantorel-desktop", 60), std::string("junk")}) {
        auto r = h->Post("/user/login/googleplay", other, {{"token", t}});
        EXPECT_EQ(r.status, 401) << r.raw;
        EXPECT_EQ(r.body["code"], Code::BadPlatformToken) << r.raw;
    }

    // Another device with its own progress signs in with the same platform account: merge.
    std::string userB;
    std::string b = h->LoginDevice("device-merge-b", &userB);
    // Progress on this side matters: without it the device account would simply join the platform
    // account, as a later test shows.
    h->WinLevels(b, "water", 1, 1);
    auto conflict = h->Post("/user/login/googleplay", b, {{"token", PlatformToken("player-x", h->now)}});
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(conflict.body["code"], Code::MergeRequired);
    // The request carries no platform token: the refused sign-in left a pending merge on this
    // session. Session a has none and is refused below.
    auto details = h->Post("/script/execute/getMergeDetails", b);
    ASSERT_EQ(details.status, 200) << details.raw;
    // These stats are flat, with code and value side by side, so StatValue, which looks inside a
    // nested "stat", cannot read them.
    auto statOf = [](const Json& side, const char* code) {
        for (auto& s : side["stats"])
            if (s["code"] == code) return s["value"].get<int>();
        return -1;
    };
    EXPECT_EQ(statOf(details.body["userData"]["local"], "water"), 1);
    EXPECT_EQ(statOf(details.body["userData"]["remote"], "forest"), 2);
    EXPECT_TRUE(details.body["userData"]["remote"]["inventory"].is_array());
    EXPECT_EQ(h->Post("/script/execute/getMergeDetails", a).body["code"], Code::NoMergePending);
    // A choice other than local or remote is refused and leaves the merge pending, so the real
    // choice after it still works.
    EXPECT_EQ(h->Post("/user/login/googleplay/forceselect", b, {{"token", good}, {"keep", "both"}}).status, 400);

    // Keep the platform account: this device now lands on it too.
    auto keep = h->Post("/user/login/googleplay/forceselect", b, {{"token", PlatformToken("player-x", h->now)}, {"keep", "remote"}});
    ASSERT_EQ(keep.status, 200) << keep.raw;
    EXPECT_EQ(keep.body["user"], userA);
    std::string userAgain;
    h->LoginDevice("device-merge-b", &userAgain);
    // The choice moved the device itself and not just this session: a new login with the same
    // device id reaches the platform account's user.
    EXPECT_EQ(userAgain, userA);
}

TEST_P(BackendTest, ForceSelectLocalMovesThePlatformAccount) {
    std::string userA, userB;
    std::string a = h->LoginDevice("keep-local-a", &userA);
    h->WinLevels(a, "air", 1, 1);
    ASSERT_EQ(h->Post("/user/login/googleplay", a, {{"token", PlatformToken("player-y", h->now)}}).status, 200);
    std::string b = h->LoginDevice("keep-local-b", &userB);
    h->WinLevels(b, "urban", 1, 1);
    // The refused sign-in is needed first: it is what opens the choice made on the next line.
    ASSERT_EQ(h->Post("/user/login/googleplay", b, {{"token", PlatformToken("player-y", h->now)}}).body["code"], Code::MergeRequired);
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
    // Session b was opened for another user and now reads A's progress: the sign-in switched the
    // session in place.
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
    // A single field of 5000 characters is refused as malformed. It must not be stored either,
    // which the count of one row below confirms.
    EXPECT_EQ(h->Post("/logger/error/log", s, report).status, 400);
    auto c = h->db().Acquire();
    auto rows = c->Query("SELECT platform, bug, reason, client_created_at FROM error_reports");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.Text(0, 1), "rating");
    // The report's time is kept exactly as the client wrote it.
    EXPECT_EQ(rows.Text(0, 3), "2026-12-23T10:00:00Z");
}

TEST_P(BackendTest, ServicesCanRunAlone) {
    StartWith(TestConfig(), {"user"});
    // A skip raised inside StartWith ends only that function, so the test has to return by itself
    // or it would go on without a server.
    if (IsSkipped()) return;
    std::string s = h->NewSession();
    EXPECT_EQ(h->Post("/user/device/auth", s, {{"platform", "android"}, {"device_id", "alone"}}).status, 200);
    // With only the user service started, a script path is unknown and gives 404; the session is
    // valid, so it is not a 401.
    EXPECT_EQ(h->Post("/script/execute/getBalance", s).status, 404);
    EXPECT_EQ(h->Get("/health", "").status, 200);
    EXPECT_EQ(h->Get("/user/health", "").body["status"], "ok");
}

TEST_P(BackendTest, ParallelReportsOfOnePlayerArePaidExactly) {
    std::string s = h->LoginDevice("device-parallel");
    // Brings the player to the stage's last level, which stays reportable however often it is
    // sent.
    h->WinLevels(s, "forest", 1, h->config().stages[0].level);
    const int before = h->Balance(s);
    const int perThread = 10, threads = 4;
    std::vector<std::thread> pool;
    std::atomic<int> ok{0};
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                // Losses are used because they pay coins and leave progress alone: all 40 reports
                // are valid in any order, so a refusal or a wrong sum can only come from running
                // at the same time.
                auto a = h->Post("/script/execute/completeTrackLevel", s, {{"argument", Level("forest", h->config().stages[0].level, 5, false)}});
                if (a.status == 200) ++ok;
            }
        });
    for (auto& t : pool) t.join();
    EXPECT_EQ(ok, perThread * threads);
    // 4 threads of 10 reports at 5 coins make 200. Two reports that read the same old balance
    // would lose one payment and fall short.
    EXPECT_EQ(h->Balance(s), before + 5 * perThread * threads);
}

// Behind a proxy the per-address claim limit read the first X-Forwarded-For entry, which
// the client writes itself: a new made-up address per request and no limit at all.
TEST_P(BackendTest, TheClaimLimitPerAddressCountsTheHopTheProxyAdded) {
    auto cfg = TestConfig();
    cfg.trustForwardedFor = true;
    cfg.codes.claimsPerAddress = 3;
    StartWith(cfg);
    if (IsSkipped()) return;
    int refused = 0;
    for (int i = 0; i < 5; ++i) {
        // A new player for each request keeps the limit per player out of the way, so only the
        // limit per address can refuse.
        std::string s = h->LoginDevice("device-xff-" + std::to_string(i));
        // The client's own entries first, then the one our proxy appended.
        auto a = h->Get("/procodes/claim/GUESS000000" + std::to_string(i), s,
                        {{"X-Forwarded-For", "198.51.100." + std::to_string(i) + ", 10.0.0." + std::to_string(i) + ", 203.0.113.7"}});
        if (a.status == 429) ++refused;
        else EXPECT_EQ(a.status, 409) << a.raw;
    }
    // The claims differ in the entries the client wrote and share the last one. With 3 allowed,
    // five claims leave 2 refused; counting by the first entry would refuse none.
    EXPECT_EQ(refused, 2) << "the fourth and fifth claim from 203.0.113.7";
    // Another client behind the same proxy is counted apart.
    std::string other = h->LoginDevice("device-xff-other");
    EXPECT_EQ(h->Get("/procodes/claim/GUESS0000009", other, {{"X-Forwarded-For", "203.0.113.8"}}).status, 409);
}

// Anonymous callers could fill the disk: error reports (9 MB/s from one session) and
// sessions (1,900/s) had no limit and were kept for ever.
TEST_P(BackendTest, AnonymousSessionsAndErrorReportsAreLimitedAndExpire) {
    auto cfg = TestConfig();
    cfg.anonymous.windowSeconds = 60;
    cfg.anonymous.sessionsPerAddress = 4;
    cfg.anonymous.reportsPerSession = 2;
    cfg.anonymous.reportsPerAddress = 4; // refused attempts count too
    cfg.anonymous.maxReportBytes = 2048;
    cfg.anonymous.unusedSessionTtlSeconds = 3600;
    cfg.anonymous.reportRetentionSeconds = 7200;
    StartWith(cfg);
    if (IsSkipped()) return;
    std::string user;
    // This login opens a session too, so with the three on the next line the address has used its
    // 4.
    std::string player = h->LoginDevice("device-limits", &user); // one session, logged in
    std::string a = h->NewSession(), b = h->NewSession(), c = h->NewSession();
    auto fifth = h->Post("/user/session/anonymous/", h->config().masterToken);
    EXPECT_EQ(fifth.status, 429) << fifth.raw;
    EXPECT_EQ(fifth.body["code"], Code::TooManyRequests);
    // The clock has not moved since the window began, so the wait is the full 60 seconds.
    EXPECT_EQ(fifth.headers["retry-after"], "60");

    Json report = {{"platform", "android"}, {"data", {{"bug", "b"}, {"reason", "r"}}}, {"created_at", "2026-12-24T10:00:00Z"}};
    // The order of the rows is the test. The third attempt of a is refused by its own limit of 2
    // but still counts for the address, b's first makes 4, and everything after that is over the
    // address limit, even c's very first.
    struct Case {
        const char* what;
        std::string session;
        int status;
    } reports[] = {
        {"a's first", a, 200}, {"a's second", a, 200}, {"a's third: per session", a, 429},
        {"b's first", b, 200}, {"b's second: per address", b, 429}, {"c's first: per address", c, 429},
    };
    for (const auto& r : reports) EXPECT_EQ(h->Post("/logger/error/log", r.session, report).status, r.status) << r.what;
    Json big = report;
    big["data"]["reason"] = std::string(3000, 'x');
    // The answer is 413 and not 429 although the address is over its limit: the size is judged
    // before the limits.
    EXPECT_EQ(h->Post("/logger/error/log", c, big).status, 413);

    // A new window opens the doors again.
    h->now += 60;
    EXPECT_EQ(h->Post("/logger/error/log", c, report).status, 200);
    // Unused anonymous sessions and old reports go; the logged-in player's session stays.
    h->now += 7300;
    // 7300 seconds exceed both the 3600 for unused sessions and the 7200 for reports. Expired rows
    // go when a new session is made, so this request has to come before the counts.
    EXPECT_EQ(h->Post("/user/session/anonymous/", h->config().masterToken).status, 200); // runs the purge
    auto conn = h->db().Acquire();
    EXPECT_EQ(conn->Query("SELECT COUNT(*) FROM error_reports").Int(0, 0), 0);
    EXPECT_EQ(conn->Query("SELECT COUNT(*) FROM sessions WHERE user_id IS NULL").Int(0, 0), 1) << "only the one just made";
    // The player's session is as old as the purged ones; having a user is what keeps it. The
    // normal session lifetime in the configuration must be longer than the time moved here.
    EXPECT_EQ(h->Get("/stats/my", player).status, 200);
}

// Text that PostgreSQL would cut at NUL (two device ids became one account), keys that are
// not printable ASCII (answered 503), and a missing field read as its default (a missing
// "completed" became a loss): all refused with 400, nothing stored.
TEST_P(BackendTest, HostileTextAndMissingFieldsAreRefused) {
    std::string anonymous = h->NewSession();
    std::string s = h->LoginDevice("device-hostile");
    // Put together in pieces because a literal converted to a string ends at its first NUL. The
    // track below gives its length, 8, for the same reason.
    const std::string nul = std::string("dev") + '\0' + "ice-a";
    auto device = h->Post("/user/device/auth", anonymous, {{"platform", "android"}, {"device_id", nul}});
    EXPECT_EQ(device.status, 400) << device.raw;
    // Apart from the named fault, the level reports are valid for a new player: level 1 with 5
    // coins. If a fault were overlooked, the report would be paid and the balance check after the
    // loop would notice.
    struct Case {
        const char* what;
        std::string op;
        Json argument;
        std::map<std::string, std::string> headers;
    } cases[] = {
        {"no completed", "completeTrackLevel", {{"track", "forest"}, {"level", 1}, {"coins", 5}}, {}},
        {"no coins", "completeTrackLevel", {{"track", "forest"}, {"level", 1}, {"completed", true}}, {}},
        {"no level", "upgradeVehicle", {{"track", "forest"}}, {}},
        {"no stage", "completeStage", Json::object(), {}},
        {"no sku", "purchaseColor", {{"track", "forest"}}, {}},
        {"NUL in a track", "completeTrackLevel", {{"track", std::string("forest\0x", 8)}, {"level", 1}, {"coins", 5}, {"completed", true}}, {}},
        {"key not UTF-8", "completeTrackLevel", {{"track", "forest"}, {"level", 1}, {"coins", 5}, {"completed", true}},
         {{"Idempotency-Key", "k\xff\xfe"}}},
        {"key with a space", "completeTrackLevel", {{"track", "forest"}, {"level", 1}, {"coins", 5}, {"completed", true}},
         {{"Idempotency-Key", "two words"}}},
    };
    for (const auto& c : cases) {
        auto a = h->Post("/script/execute/" + c.op, s, {{"argument", c.argument}}, c.headers);
        EXPECT_EQ(a.status, 400) << c.what << ": " << a.raw;
        EXPECT_EQ(a.body["code"], Code::Malformed) << c.what;
    }
    // Nothing was credited, and the forest stat below is still 0, so no case was half carried out.
    EXPECT_EQ(h->Balance(s), 0);
    EXPECT_EQ(StatValue(h->Get("/stats/my", s).body, "forest"), 0);
}

// Balances travelled as 32-bit integers: past 2^31 the answer turned negative.
TEST_P(BackendTest, BalancesPast32BitsAreAnsweredWhole) {
    std::string user;
    std::string s = h->LoginDevice("device-rich", &user);
    // This is 2147483653; cut to 32 bits it would read as -2147483643. The shift needs a 64-bit 1,
    // since an int cannot hold 2^31.
    const long long rich = (1LL << 31) + 5;
    {
        auto c = h->db().Acquire();
        // Written straight into the table, as no number of wins in a test could earn this much.
        // The block ends here so that the connection goes back before the next request.
        c->Exec("UPDATE users SET balance = ? WHERE id = ?", {rich, user});
    }
    // Read as a 64-bit number: asking the JSON for an int would cut the value in the test itself.
    EXPECT_EQ(h->Script("getBalance", s, nullptr)["balance"].get<long long>(), rich);
    auto r = h->Script("completeTrackLevel", s, Level("forest", 1, 7, true));
    const long long paid = rich + 7 + Rewards(h->config(), "forest").at(0);
    EXPECT_EQ(r["balance"].get<long long>(), paid);
    EXPECT_EQ(h->Script("getBalance", s, nullptr)["balance"].get<long long>(), paid);
}

// The parameter becomes the last part of each test's name, so a failure shows which storage it
// happened on. Such names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Storage, BackendTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// Stands apart from the parameterised suite because only PostgreSQL has a server to restart. It
// starts its own harness and skips with the reason where that cannot be done.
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
    // Eight requests in a row, so that more than one pooled connection gets its turn.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(h.Get("/stats/my", s).status, 200) << "request " << i;
    // Level 2 is accepted only if the win of level 1 from before the restart is still stored, so
    // this checks both the write path and the data.
    EXPECT_EQ(h.Script("completeTrackLevel", s, Level("forest", 2, 1, true))["level"], 2);
    EXPECT_EQ(h.Get("/health", "").status, 200);
}
