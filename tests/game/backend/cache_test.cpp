// The offline cache: reports stored while the server is away, replayed in order after the
// next login, each paid once.
#include "backend_fixture.hpp"

namespace Vantorel::Testing {
namespace {

using namespace Vantorel::Backend;
using namespace Vantorel::Backend::URI;

class RequestCacheTest : public BackendTest {
protected:
    std::shared_ptr<BackendRequest<CompleteTrackLevelResponse>> Report(const std::string& track, int level, Outcome<CompleteTrackLevelResponse>& out) {
        CompleteTrackLevelData d;
        d.track = track;
        d.level = level;
        d.coins = 10;
        d.completed = true;
        return out.Make(ScriptURI::CompleteTrackLevelURI(), ArgumentBody(d));
    }
    Json Stored() {
        auto text = PlayerPreferencesExtended::GetString(RequestCacheService::CACHE_KEY);
        return text.empty() ? Json::array() : Json::parse(text);
    }
};

TEST_F(RequestCacheTest, OfflineReportsAreStoredInOrderAndReplayedOncePaidOnce) {
    ServerProcess own;
    ASSERT_TRUE(own.Start(prefsDir / "own.sqlite"));
    UsePattern(own.pattern());
    Start();
    ASSERT_TRUE(LoginNow());
    Outcome<BalanceResponse> before;
    cache().SendRequest(before.Make(ScriptURI::BalanceURI()));
    ASSERT_TRUE(PumpUntil([&] { return before.done(); }));
    ASSERT_TRUE(before.answer);

    // Offline: three reports, the middle one a level the server will refuse.
    own.Stop();
    Engine::Net::Reachability::Invalidate();
    Outcome<CompleteTrackLevelResponse> live[3];
    int cached = 0;
    cache().SendCacheableRequest(Report("forest", 1, live[0]), [&] { ++cached; });
    cache().SendCacheableRequest(Report("forest", 7, live[1]), [&] { ++cached; });
    cache().SendCacheableRequest(Report("forest", 2, live[2]), [&] { ++cached; });
    EXPECT_EQ(cached, 3);
    Json stored = Stored();
    ASSERT_EQ(stored.size(), 3u);
    std::set<std::string> keys;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stored[i]["request"]["uriData"]["endpoint"], "/execute/completeTrackLevel");
        EXPECT_EQ(stored[i]["responseType"], "CompleteTrackLevelResponse");
        keys.insert(stored[i]["idempotencyKey"].get<std::string>());
    }
    EXPECT_NE(stored[1]["request"]["data"].get<std::string>().find("\"level\":7"), std::string::npos);
    EXPECT_EQ(keys.size(), 3u);

    // A purchase queued behind the stored reports starts the replay; the server is still
    // away, so the first report stays stored (not dropped) and the queued call fails.
    Outcome<BalanceResponse> queued;
    cache().SendRequest(queued.Make(ScriptURI::BalanceURI()));
    ASSERT_TRUE(PumpUntil([&] { return queued.done(); }));
    ASSERT_TRUE(queued.error);
    EXPECT_EQ(queued.error->code, 0);
    EXPECT_EQ(Stored(), stored);
    EXPECT_FALSE(cache().uploadingCache);

    // Back online; the next non-silent login replays them in order.
    ASSERT_TRUE(own.Restart());
    Engine::Net::Reachability::Invalidate();
    std::vector<CompleteTrackLevelResponse> uploaded;
    cache().UploadedCacheRequest.Subscribe([&](const BackendResponse& r) {
        uploaded.push_back(dynamic_cast<const CompleteTrackLevelResponse&>(r));
    });
    Outcome<BalanceResponse> after;
    cache().SendRequest(after.Make(ScriptURI::BalanceURI())); // waits for the replay
    ASSERT_TRUE(LoginNow());
    ASSERT_TRUE(PumpUntil([&] { return after.done(); }));
    ASSERT_EQ(uploaded.size(), 2u); // the refused one was dropped
    EXPECT_EQ(uploaded[0].level, 1);
    EXPECT_EQ(uploaded[1].level, 2);
    EXPECT_TRUE(Stored().empty());
    EXPECT_TRUE(cache().finished);
    ASSERT_TRUE(after.answer);
    EXPECT_EQ(after.answer->balance, uploaded[1].balance);
    EXPECT_GT(uploaded[0].balance, before.answer->balance + 10 - 1);

    // A replay after a lost answer carries the same key: the server answers as before and pays nothing.
    Outcome<CompleteTrackLevelResponse> again;
    auto repeat = again.Make(ScriptURI::CompleteTrackLevelURI(), stored[0]["request"]["data"].get<std::string>());
    repeat->AddIdempotencyKey(stored[0]["idempotencyKey"].get<std::string>());
    sender().SendRequest(repeat);
    ASSERT_TRUE(PumpUntil([&] { return again.done(); }));
    ASSERT_TRUE(again.answer) << again.error->data;
    EXPECT_EQ(again.answer->balance, uploaded[0].balance);
    Outcome<BalanceResponse> last;
    cache().SendRequest(last.Make(ScriptURI::BalanceURI()));
    ASSERT_TRUE(PumpUntil([&] { return last.done(); }));
    EXPECT_EQ(last.answer->balance, after.answer->balance);
}

TEST_F(RequestCacheTest, OnlineReportsCarryAnIdempotencyKeyAndAreNotStored) {
    Start();
    ASSERT_TRUE(LoginNow());
    Outcome<CompleteTrackLevelResponse> r;
    auto request = Report("water", 1, r);
    bool cached = false;
    cache().SendCacheableRequest(request, [&] { cached = true; });
    ASSERT_TRUE(PumpUntil([&] { return r.done(); }));
    EXPECT_FALSE(cached);
    ASSERT_TRUE(r.answer) << r.error->data;
    ASSERT_NE(request->Header("Idempotency-Key"), nullptr);
    EXPECT_TRUE(Stored().empty());
}

TEST_F(RequestCacheTest, LoginStatesAndTheFinishedFlag) {
    Start();
    ASSERT_TRUE(LoginNow(true));
    EXPECT_FALSE(cache().finished); // a silent login does not run the replay
    ASSERT_TRUE(LoginNow(false));
    EXPECT_TRUE(cache().finished); // empty cache: finished at once
}

TEST_F(RequestCacheTest, UnreadableCacheCountsAsEmptyAndIsKeptAside) {
    const char* cases[] = {
        "not json at all",
        R"({"request":{}})",
        R"([{"request":5,"responseType":"CompleteTrackLevelResponse"}])",
        R"([{"request":{"uriData":{"microServiceApi":"script","requestType":1e999,"endpoint":"/x"},"data":"{}"},"responseType":"CompleteTrackLevelResponse"}])",
        R"([{"request":{"uriData":{"microServiceApi":"script","requestType":4294967297,"endpoint":"/x"},"data":"{}"},"responseType":"CompleteTrackLevelResponse"}])",
        R"([{"request":{"uriData":{"microServiceApi":"script","requestType":1,"endpoint":"/x"},"data":"{}"},"responseType":"Nothing"}])",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        DependencyManager::Release();
        client().Poll(true);
        PlayerPreferencesExtended::DeleteAll();
        PlayerPreferencesExtended::SetString(RequestCacheService::CACHE_KEY, text);
        Engine::LogCapture capture;
        Start();
        EXPECT_TRUE(cache().cachedRequests().empty());
        EXPECT_TRUE(capture.Contains(Engine::LogLevel::Warning, "kept aside"));
        EXPECT_EQ(PlayerPreferencesExtended::GetString("ProgressCache.unreadable"), text);
        // A new stored report does not overwrite what was kept aside.
        Engine::Net::Reachability::Watch("http://127.0.0.1:1/");
        Outcome<CompleteTrackLevelResponse> r;
        cache().SendCacheableRequest(Report("air", 1, r), nullptr);
        EXPECT_EQ(cache().cachedRequests().size(), 1u);
        EXPECT_EQ(PlayerPreferencesExtended::GetString("ProgressCache.unreadable"), text);
    }
}

} // namespace
} // namespace Vantorel::Testing
