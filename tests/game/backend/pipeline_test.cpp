// Addresses, records, the HTTP request a call becomes, and the pipeline's answers and
// failures against the real server.
#include "backend_fixture.hpp"

#include <backend/device_info.hpp>

#include <time/time.hpp>

namespace Vantorel::Testing {
namespace {

using namespace Vantorel::Backend;
using namespace Vantorel::Backend::URI;

// Follows a call from its address and body to the answer or error its caller sees, mostly against
// a real server. A test starts the services, hands the sender a request made by an Outcome and
// pumps until that Outcome is done. A request that comes too early waits for the session, and for
// a login if its address requires a user; when that step fails, the request fails with it. The
// backend address comes from an environment variable, which several tests change to point the same
// services elsewhere.
class PipelineTest : public BackendTest {};

// The formatting needs the build settings of the container.
TEST_F(PipelineTest, AddressesAndBodies) {
    Start();
    setenv("VANTOREL_BACKEND", "http://h:1/{0}", 1);
    struct Case {
        RequestUriData uri;
        std::string url;
        // An address with false here can be sent with just a session; one with true makes the
        // sender log in first.
        bool userRequired;
    } cases[] = {
        {AssetBundlesURI::Bundles("1.2"), "http://h:1/versioning/latest/bundles?for=1.2", true},
        {AssetBundlesURI::Bundles(""), "http://h:1/versioning/latest/bundles", true},
        {CodesURI::GetClaimCodeUri("AB-c_9"), "http://h:1/procodes/claim/AB-c_9", true},
        {CodesURI::GetClaimCodeUri(""), "http://h:1/procodes/claim/", true},
        {ScriptURI::GetMergeDetailsURI(), "http://h:1/script/execute/getMergeDetails", false},
        {UserURI::AnonymousSession(), "http://h:1/user/session/anonymous/", false},
        {InventoryURI::Inventory(), "http://h:1/inventory/my/items", true},
        {LoggerURI::Error(), "http://h:1/logger/error/log", false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.uri.computedURL(), c.url);
        EXPECT_EQ(c.uri.userRequired, c.userRequired) << c.url;
    }
    // Stored addresses keep three fields; read back, they need a user.
    Json j = Engine::ToJson(ScriptURI::GetMergeDetailsURI());
    EXPECT_EQ(j, Json::parse(R"({"microServiceApi":"script","requestType":1,"endpoint":"/execute/getMergeDetails"})"));
    // The flag was false on the address that was written, but it is not among the stored fields,
    // so reading falls back to true.
    EXPECT_TRUE(Engine::FromJson<RequestUriData>(j).userRequired);
    // Inventory keys are "_id" and "codename"; "id" and "name" are ignored.
    auto inv = Engine::FromJsonText<InventoryResponse>(R"({"items":[{"_id":"a","codename":"zimbo_x","id":"b","name":"c","count":2}]})");
    ASSERT_EQ(inv.items.size(), 1u);
    EXPECT_EQ(inv.items[0].id, "a");
    EXPECT_EQ(inv.items[0].name, "zimbo_x");
    // Level types travel as lower-case names.
    EXPECT_EQ(ArgumentBody(UpgradeRequest{ToLowerString(LevelType::Water), 2}), R"({"argument":{"track":"water","level":2}})");
    // The backend's "code"/"error" stay apart from the HTTP status and the client's text.
    ErrorResponse e = DecodeErrorBody(R"({"code":20015,"error":"merge"})");
    e.ProcessRequestResponse(409, "client text", "body");
    EXPECT_EQ(e.errorCode, 20015);
    EXPECT_EQ(e.error, "merge");
    EXPECT_EQ(e.code, 409);
    EXPECT_EQ(e.clientError(), "client text");
    // Empty text, a web page, JSON that is not an object and a code of the wrong type all decode
    // without throwing. An errorCode of 0 therefore means that the backend gave no usable code.
    for (const char* bad : {"", "<html>x</html>", "[1]", R"({"code":"x"})"}) EXPECT_EQ(DecodeErrorBody(bad).errorCode, 0) << bad;
}

TEST_F(PipelineTest, ConvertedRequestAndHeaders) {
    Start();
    setenv("VANTOREL_BACKEND", "http://h:1/{0}", 1);
    BackendRequest<BalanceResponse> r(ScriptURI::BalanceURI(), std::string(), nullptr, nullptr);
    EXPECT_TRUE(r.AddBearer("s1"));
    EXPECT_FALSE(r.AddBearer("s2")); // one bearer per request
    auto http = RequestConverter().ConvertRequest(r);
    EXPECT_EQ(http.method, "POST");
    EXPECT_FALSE(http.body.has_value()); // an empty body is no body, also for POST
    ASSERT_EQ(http.headers.size(), 3u);
    EXPECT_EQ(http.headers[0], (std::pair<std::string, std::string>{"Platform", "Android"}));
    EXPECT_EQ(http.headers[1], (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
    // Finding s1 here also shows that the refused second bearer did not replace the first.
    EXPECT_EQ(http.headers[2], (std::pair<std::string, std::string>{"Authorization", "Bearer s1"}));
    EXPECT_NE(BaseRequest::NewIdempotencyKey(), BaseRequest::NewIdempotencyKey());
}

TEST_F(PipelineTest, DeviceIdIsMadeOnceAndKept) {
    auto dir = dataDir;
    const std::string id = DeviceInfo::GetDeviceId();
    EXPECT_GE(id.size(), 16u);
    EXPECT_EQ(DeviceInfo::GetDeviceId(), id);
    // The id lives in a file in the data folder, so a device with another folder gets another id.
    EXPECT_TRUE(std::filesystem::exists(dir / "device_id"));
    EXPECT_EQ(DeviceInfo::GetPlatform(), "android");
    // A damaged file is kept aside and a new id made.
    std::ofstream(dir / "device_id") << "not an id!\n";
    const std::string fresh = DeviceInfo::GetDeviceId();
    EXPECT_NE(fresh, id);
    EXPECT_TRUE(std::filesystem::exists(dir / "device_id.corrupt"));
}

TEST_F(PipelineTest, ThreeRequestsBeforeASessionShareOneSessionRequestAndLeaveInOrder) {
    Start();
    std::vector<std::string> sent;
    std::vector<std::string> bearers;
    // Records requests in the order they leave, so the numbered bodies below can prove that
    // waiting did not reorder them.
    handler().Sending.Subscribe([&](const BaseRequest& r) {
        sent.push_back(r.data.value_or(""));
        if (auto* b = r.Header("Authorization")) bearers.push_back(*b);
    });
    // Sized up front, so the outcomes stay in place while their requests are under way.
    std::vector<Outcome<BackendResponse>> results(3);
    for (int i = 0; i < 3; ++i) {
        ErrorRequestData body{"android", {"bug" + std::to_string(i), "reason"}, "2024-01-01T00:00:00Z"};
        sender().SendRequest(results[i].Make(LoggerURI::Error(), Engine::ToJson(body).dump()));
    }
    ASSERT_TRUE(PumpUntil([&] { return results[0].done() && results[1].done() && results[2].done(); }));
    // All three requests found no session, yet the first wait is shared and only one session is
    // asked for.
    EXPECT_EQ(Count("/session/anonymous/"), 1);
    ASSERT_EQ(sent.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(sent[i].find("bug" + std::to_string(i)), std::string::npos);
        EXPECT_TRUE(results[i].answer.has_value()) << "request " << i;
    }
    ASSERT_EQ(bearers.size(), 3u);
    EXPECT_EQ(bearers[0], "Bearer " + session().session);
    EXPECT_EQ(bearers[1], bearers[0]);
    EXPECT_EQ(bearers[2], bearers[0]);
}

TEST_F(PipelineTest, DelayedRequestLeavesAfterOneSecondOfGameTime) {
    Start();
    // With the session already there, the delay is the only thing that can hold the request back.
    ASSERT_TRUE(WaitForSession());
    Outcome<BackendResponse> r;
    auto request = r.Make(LoggerURI::Error(), Engine::ToJson(ErrorRequestData{"android", {"b", "r"}, "x"}).dump());
    sender().SendRequest(request, 1.0f);
    Engine::Time::SetTimeScale(0);
    clock->Step(120); // two seconds of real time, none of game time
    EXPECT_FALSE(request->dispatched);
    Engine::Time::SetTimeScale(1);
    // At 60 steps a second, 55 steps make about 0.92 seconds of game time, just short of the
    // delay. The next 10 bring it to about 1.08, so the request leaves in between.
    clock->Step(55);
    EXPECT_FALSE(request->dispatched);
    clock->Step(10);
    EXPECT_TRUE(request->dispatched);
    ASSERT_TRUE(PumpUntil([&] { return r.done(); }));
    EXPECT_TRUE(r.answer);
}

TEST_F(PipelineTest, UserRequiredRequestStartsASilentLogin) {
    Start();
    Outcome<InventoryResponse> r;
    // Nobody is logged in yet and this address requires a user, so the sender has to log in by
    // itself before the request can go out.
    sender().SendRequest(r.Make(InventoryURI::Inventory()));
    ASSERT_TRUE(PumpUntil([&] { return r.done(); }));
    ASSERT_TRUE(r.answer) << r.error->data;
    EXPECT_TRUE(login().isLoggedIn());
    EXPECT_TRUE(login().isSilent);
    EXPECT_EQ(Count("/user/device/auth"), 1);
    // The server's starter drivers arrive under their item names.
    bool zimbo = false;
    for (auto& item : r.answer->items) zimbo = zimbo || item.name.find("zimbo") != std::string::npos;
    EXPECT_TRUE(zimbo);
}

TEST_F(PipelineTest, UserRequiredRequestFailsWithTheLoginsErrorAndIsNeverSent) {
    // A server of its own, because this test stops it and the shared one must keep running for the
    // others.
    ServerProcess own;
    ASSERT_TRUE(own.Start(prefsDir / "own.sqlite"));
    UsePattern(own.pattern());
    Start();
    // The session is fetched while the server still runs, so that the later failure comes from the
    // login and not from the session.
    ASSERT_TRUE(WaitForSession());
    own.Stop(); // the device login cannot reach the server now
    Engine::Net::Reachability::Invalidate();
    std::optional<ErrorResponse> loginError;
    login().LoginFailed.Subscribe([&](const ErrorResponse& e) { loginError = e; });
    Outcome<InventoryResponse> r;
    auto request = r.Make(InventoryURI::Inventory());
    sender().SendRequest(request);
    ASSERT_TRUE(PumpUntil([&] { return r.done(); }));
    ASSERT_TRUE(r.error);
    ASSERT_TRUE(loginError);
    EXPECT_FALSE(request->dispatched);
    // No HTTP answer exists for a request that never left, hence status 0; the text is the one the
    // login failed with.
    EXPECT_EQ(r.error->code, 0);
    EXPECT_EQ(r.error->clientError(), loginError->clientError());
    EXPECT_FALSE(login().isLoggedIn());
    EXPECT_FALSE(login().IsPlatformAuthEnabled); // no network: straight to the device login
}

// Error answers and answers we cannot read, from the real server and from a plain web
// server standing where a proxy would answer with its own pages.
TEST_F(PipelineTest, UnreadableAnswersTakeTheFailurePathWithTheBodyKept) {
    auto www = prefsDir / "www";
    // The folder stands for the service name in the address pattern, so "/text" of the "user"
    // service is served from user/text.
    std::filesystem::create_directories(www / "user");
    std::ofstream(www / "user" / "text") << "plain words";
    std::ofstream(www / "user" / "shape") << R"({"session": 5})";
    // Well-formed JSON, but the number is beyond the range of a double. The shape file above is
    // different: it parses, and fails because the session is a number.
    std::ofstream(www / "user" / "huge") << R"({"session": 1e999})";
    ChildProcess web;
    // Port 0 lets the system choose a free port. The script prints it as its first line, which
    // Start returns, and an empty line means the script never got that far.
    std::string line = web.Start({"/usr/bin/python3", "-u", "-c",
                                  "import http.server,functools,sys\n"
                                  "h=functools.partial(http.server.SimpleHTTPRequestHandler,directory=sys.argv[1])\n"
                                  "s=http.server.HTTPServer(('127.0.0.1',0),h)\n"
                                  "print(s.server_address[1],flush=True)\n"
                                  "s.serve_forever()\n",
                                  www.string()});
    ASSERT_FALSE(line.empty()) << "python3 http.server did not start";
    const std::string webPattern = "http://127.0.0.1:" + line + "/{0}";

    Start();
    // The session has to come from the real server first, since the web server has only these few
    // files to offer.
    ASSERT_TRUE(WaitForSession());
    struct Case {
        std::string name, pattern;
        RequestUriData uri;
        int status;
        bool bodyEmpty;
    } cases[] = {
        {"empty error body (HEAD)", SharedServer()->pattern(), RequestUriData("user", BackendRequestType::HEAD, "/nothing", false), 404, true},
        {"HTML error page", webPattern, RequestUriData("user", BackendRequestType::GET, "/missing", false), 404, false},
        {"success that is not JSON", webPattern, RequestUriData("user", BackendRequestType::GET, "/text", false), 200, false},
        {"JSON of the wrong shape", webPattern, RequestUriData("user", BackendRequestType::GET, "/shape", false), 200, false},
        {"a number out of range", webPattern, RequestUriData("user", BackendRequestType::GET, "/huge", false), 200, false},
    };
    for (auto& c : cases) {
        // The address is worked out per request, so the running services can be pointed at another
        // server for each case.
        setenv("VANTOREL_BACKEND", c.pattern.c_str(), 1);
        Outcome<SessionResponse> r;
        sender().SendRequest(r.Make(c.uri));
        ASSERT_TRUE(PumpUntil([&] { return r.done(); })) << c.name;
        ASSERT_TRUE(r.error) << c.name;
        // A 200 whose body cannot be read still ends as an error and keeps its status, so the code
        // alone does not tell success from failure.
        EXPECT_EQ(r.error->code, c.status) << c.name;
        EXPECT_EQ(r.error->errorCode, 0) << c.name;
        EXPECT_EQ(r.error->data.empty(), c.bodyEmpty) << c.name;
    }
    web.Stop();
}

TEST_F(PipelineTest, AServerThatNeverAnswersFailsTheRequestAtTheTimeOut) {
    // Accepts the connection but stays silent, so nothing except the time-out can end the wait.
    SilentListener silent;
    UsePattern(silent.pattern());
    // Static defaults, set before Start so that the first session request already runs under them.
    B::RequestHandler::defaultTimeouts = {1.0, 0.5};
    Start();
    std::optional<ErrorResponse> sessionError;
    session().SessionFailed.Subscribe([&](const ErrorResponse& e) { sessionError = e; });
    Outcome<BackendResponse> waiting;
    sender().SendRequest(waiting.Make(LoggerURI::Error(), "{}"));
    ASSERT_TRUE(PumpUntil([&] { return waiting.done(); }, 10));
    ASSERT_TRUE(waiting.error);
    ASSERT_TRUE(sessionError);
    // The log request needs a session, and the session request timed out. No status was ever
    // received, so the code is 0 and the client's own text explains the failure.
    EXPECT_EQ(waiting.error->code, 0);
    EXPECT_FALSE(waiting.error->clientError().empty());
    // The failed wait leaves nothing behind: the service no longer counts as awaiting a session
    // and no transfer is still open.
    EXPECT_FALSE(session().awaitingSession);
    EXPECT_EQ(client().inFlight(), 0u);
}

} // namespace
} // namespace Vantorel::Testing
