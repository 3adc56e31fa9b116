// A device login the server refuses with "session unusable" (20006) is retried with a fresh
// session a couple of times, then reported as failed: never asked again for ever.
#include "backend_fixture.hpp"

#include <core/log.hpp>

namespace Vantorel::Testing {
namespace {

// Answers every request, when told to, as a server whose sessions can never be used for a
// login: a fault a real server cannot be made to show (a session lives at least a second).
class RefusingSender : public Engine::Object, public B::IRequestSender {
public:
    std::vector<std::shared_ptr<B::BaseRequest>> waiting;
    int answered = 0;
    void SendRequest(std::shared_ptr<B::BaseRequest> request, float) override { waiting.push_back(std::move(request)); }
    void AnswerAll() {
        auto batch = std::move(waiting);
        waiting.clear();
        for (auto& r : batch) {
            Engine::Net::HttpResult result;
            result.outcome = Engine::Net::HttpOutcome::Completed;
            result.status = 401;
            result.body = R"({"code":20006,"error":"the session cannot be used for a login"})";
            ++answered;
            r->Complete(result);
        }
    }
};

class RefusingBackend : public IDependencyContainer {
public:
    void SetupDependencies(DependencyManager&) override {
        using DM = DependencyManager;
        DM::Add<B::UserDataStorage>(std::make_unique<LazyLoadFactory<B::UserDataStorage>>());
        DM::Add<B::IRequestSender>(std::make_unique<ImmediateFactory>(std::make_unique<RefusingSender>()));
        DM::Add<B::ILoginController>(std::make_unique<ImmediateFactory>(std::make_unique<B::LoginController>()));
    }
};

class LoginRetryTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        DependencyManager::factories = std::make_unique<RefusingBackend>();
        DependencyManager::Initialize();
    }
    void TearDown() override {
        GameTest::TearDown();
        DependencyManager::factories.reset();
    }
};

TEST_F(LoginRetryTest, AnUnusableSessionIsReplacedTwiceThenTheLoginFails) {
    auto* sender = dynamic_cast<RefusingSender*>(DependencyManager::Get<B::IRequestSender>());
    auto* login = DependencyManager::Get<B::ILoginController>();
    ASSERT_NE(sender, nullptr);
    ASSERT_NE(login, nullptr);
    int failed = 0;
    int lastCode = 0;
    login->LoginFailed.Subscribe([&](const B::ErrorResponse& e) {
        ++failed;
        lastCode = e.errorCode;
    });
    Engine::LogCapture logs(true);
    for (int round = 1; round <= 2; ++round) {
        login->Login(false);
        for (int i = 0; i < 20 && !sender->waiting.empty(); ++i) sender->AnswerAll();
        EXPECT_TRUE(sender->waiting.empty()) << "still asking after 20 answers";
        EXPECT_EQ(sender->answered, 3 * round) << "the first login and two with fresh sessions";
        EXPECT_EQ(failed, round);
        EXPECT_EQ(lastCode, B::SESSION_ERROR);
        EXPECT_FALSE(login->isLoggedIn());
    }
    EXPECT_TRUE(logs.Contains(Engine::LogLevel::Warning, "fresh sessions"));
}

} // namespace
} // namespace Vantorel::Testing
