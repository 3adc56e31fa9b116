#pragma once
// BackendController: the container's IRequestSender. Makes sure a session exists and, for
// calls that need a user, that the player is logged in; then sends with the session as
// bearer. Requests waiting for a session or a login are released, in the order they came,
// by the next matching event.
#include "backend/request_sender.hpp"

#include <core/event.hpp>
#include <core/object.hpp>

#include <vector>

namespace Vantorel::Backend {

class RequestHandler;
class SessionService;
class ILoginController;

class BackendController : public Engine::Object, public IRequestSender {
public:
    BackendController();
    ~BackendController() override;
    void SendRequest(std::shared_ptr<BaseRequest> backendRequest, float delay = 0) override;
    void Unsubscribe();

private:
    void SendAuthenticatedRequest(std::shared_ptr<BaseRequest> request, float delay);
    void SendRequestWithSession(std::shared_ptr<BaseRequest> request, float delay);
    static void FailRequest(BaseRequest& request, const ErrorResponse& error);

    RequestHandler* requestHandler();
    SessionService* sessionService();
    ILoginController* loginController();

    using Waiting = std::vector<std::function<void()>>;
    using WaitingFailure = std::vector<std::function<void(const ErrorResponse&)>>;
    Waiting sessionCreatedCallback, loggedInCallback;
    WaitingFailure sessionFailedCallback, loginFailedCallback;

    Engine::Ref<RequestHandler> _requestHandler;
    Engine::Ref<SessionService> _sessionService;
    ILoginController* _loginController = nullptr;
    Engine::Ref<Engine::Object> _loginLife;
    Engine::SubscriptionToken _loggedIn = 0, _loginFailed = 0, _sessionCreated = 0, _sessionFailed = 0;
};

} // namespace Vantorel::Backend
