// The backend session and the login against the real server.
#include "backend_fixture.hpp"

namespace Vantorel::Testing {
namespace {

using namespace Vantorel::Backend;
using namespace Vantorel::Backend::URI;

class SessionLoginTest : public BackendTest {};

TEST_F(SessionLoginTest, FirstRunMakesAnAnonymousSessionThenTheDeviceLoginAndStoresTheSessionAfterIt) {
    Start();
    ASSERT_TRUE(WaitForSession());
    ASSERT_GE(log.size(), 1u);
    EXPECT_NE(log[0].url.find("/user/session/anonymous/"), std::string::npos);
    EXPECT_EQ(log[0].status, 200);
    EXPECT_EQ(PlayerPreferencesExtended::GetString(SessionService::LAST_SESSION_KEY), ""); // not before a login

    UserIdLabel* label = &world->CreateObject("label").AddComponent<UserIdLabel>();
    EXPECT_EQ(label->text, "Players ID: ");
    ASSERT_TRUE(LoginNow());
    EXPECT_NE(log.back().url.find("/user/device/auth"), std::string::npos);
    EXPECT_FALSE(login().IsPlatformAuthEnabled); // no identity provider: the device login
    EXPECT_EQ(PlayerPreferencesExtended::GetString(SessionService::LAST_SESSION_KEY), session().session);
    EXPECT_FALSE(user().empty());
    EXPECT_EQ(label->text, "Players ID: " + user());

    // The next run refreshes the stored session and keeps the same user.
    const std::string first = session().session, firstUser = user();
    Restart();
    ASSERT_TRUE(WaitForSession());
    EXPECT_EQ(Count("/user/refresh"), 1);
    EXPECT_NE(session().session, first);
    ASSERT_TRUE(LoginNow());
    EXPECT_EQ(user(), firstUser);
    EXPECT_EQ(PlayerPreferencesExtended::GetString(SessionService::LAST_SESSION_KEY), session().session);
}

// A stored session the server calls expired (20020) or already used (20004) is replaced by
// a new anonymous session; what waits for it never sees a failure.
TEST_F(SessionLoginTest, ExpiredOrUsedSessionIsReplacedWithoutFailingWaitingRequests) {
    // A used session: refreshed once already, so the server retires it.
    Start();
    ASSERT_TRUE(WaitForSession());
    ASSERT_TRUE(LoginNow());
    const std::string used = session().session;
    Restart();
    ASSERT_TRUE(WaitForSession());
    ASSERT_NE(session().session, used);

    struct Case {
        const char* name;
        std::string stored;
        int code;
    } cases[] = {{"expired", "no-such-session-0123456789", SESSION_EXPIRED}, {"in use", used, SESSION_IN_USE}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        DependencyManager::Release();
        client().Poll(true);
        PlayerPreferencesExtended::SetString(SessionService::LAST_SESSION_KEY, c.stored);
        log.clear();
        std::optional<ErrorResponse> failed;
        Start();
        session().SessionFailed.Subscribe([&](const ErrorResponse& e) { failed = e; });
        Outcome<BackendResponse> waiting;
        sender().SendRequest(waiting.Make(LoggerURI::Error(), Engine::ToJson(ErrorRequestData{"android", {"b", "r"}, "t"}).dump()));
        ASSERT_TRUE(PumpUntil([&] { return waiting.done(); }));
        EXPECT_TRUE(waiting.answer);
        EXPECT_FALSE(failed);
        ASSERT_GE(log.size(), 3u);
        EXPECT_NE(log[0].url.find("/user/refresh"), std::string::npos);
        EXPECT_EQ(log[0].status, 401);
        EXPECT_NE(log[1].url.find("/user/session/anonymous/"), std::string::npos);
        EXPECT_EQ(PlayerPreferencesExtended::GetString(SessionService::LAST_SESSION_KEY), ""); // cleared, not yet stored again
    }
}

TEST_F(SessionLoginTest, PlatformSignInLogsInWithTheIdentityProvidersToken) {
    UseIdentityProvider();
    Start();
    ASSERT_TRUE(LoginNow());
    EXPECT_TRUE(login().IsPlatformAuthEnabled);
    EXPECT_EQ(Count("/user/login/googleplay"), 1);
    EXPECT_EQ(Count("/user/device/auth"), 0);
    auto* auth = DependencyManager::Get<AuthController>();
    EXPECT_TRUE(auth->isAuthenticated);
    EXPECT_EQ(std::count(auth->IdToken.begin(), auth->IdToken.end(), '.'), 2); // a signed JWT

    // The same platform account on a second run is the same user, without a new sign-in.
    const std::string platformUser = user();
    ASSERT_TRUE(LoginNow(true));
    EXPECT_EQ(user(), platformUser);
    EXPECT_EQ(Count("/token?"), 1);
}

TEST_F(SessionLoginTest, UnreachableIdentityProviderFallsBackToTheDeviceLogin) {
    SilentListener silent; // connects, never answers: the sign-in's own time-out ends it
    setenv("VANTOREL_IDP", silent.address().c_str(), 1);
    Start();
    auto* auth = DependencyManager::Get<AuthController>();
    dynamic_cast<DesktopIdentitySignIn*>(auth->gpgs().bridge())->timeouts = {0.5, 0.5};
    ASSERT_TRUE(LoginNow());
    EXPECT_FALSE(login().IsPlatformAuthEnabled);
    EXPECT_EQ(Count("/user/device/auth"), 1);
}

} // namespace
} // namespace Vantorel::Testing
