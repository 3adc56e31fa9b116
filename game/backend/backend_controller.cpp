/*
 * Takes a request through up to three stages: a session, then a login, then the bearer header and
 * the hand-over to the request handler. A request that finds a stage unmet is parked as two
 * closures, one to resume it and one to fail it. The constructor's event subscriptions run one
 * list of a pair and drop the other. A request released by a new session still passes the login
 * check, so one call may wait twice.
 */
#include "backend/backend_controller.hpp"

#include "backend/login_controller.hpp"
#include "backend/request_handler.hpp"
#include "backend/session_service.hpp"

#include <foundation/service_container.hpp>

namespace Vantorel::Backend {

BackendController::BackendController() {
    if (auto* login = loginController()) {
        _loggedIn = login->LoggedIn.Subscribe([this](bool) {
            // The list is moved out before its closures run, so a callback that sends another
            // request appends to the emptied member and not to the vector being looped over. The
            // failure list holds the other half of the same requests; left in place, a later
            // LoginFailed would fail calls already released.
            Waiting go = std::exchange(loggedInCallback, {});
            loginFailedCallback.clear();
            for (auto& f : go) f();
        });
        _loginFailed = login->LoginFailed.Subscribe([this](const ErrorResponse& e) {
            WaitingFailure fail = std::exchange(loginFailedCallback, {});
            loggedInCallback.clear();
            for (auto& f : fail) f(e);
        });
    }
    if (auto* session = sessionService()) {
        _sessionCreated = session->SessionCreated.Subscribe([this](const std::string&) {
            Waiting go = std::exchange(sessionCreatedCallback, {});
            sessionFailedCallback.clear();
            for (auto& f : go) f();
        });
        _sessionFailed = session->SessionFailed.Subscribe([this](const ErrorResponse& e) {
            WaitingFailure fail = std::exchange(sessionFailedCallback, {});
            sessionCreatedCallback.clear();
            for (auto& f : fail) f(e);
        });
    }
}

// The subscribed lambdas capture this, so they have to go before the members do.
BackendController::~BackendController() { Unsubscribe(); }

void BackendController::Unsubscribe() {
    if (_loginController && _loginLife) {
        _loginController->LoggedIn.Unsubscribe(_loggedIn);
        _loginController->LoginFailed.Unsubscribe(_loginFailed);
    }
    if (_sessionService) {
        _sessionService->SessionCreated.Unsubscribe(_sessionCreated);
        _sessionService->SessionFailed.Unsubscribe(_sessionFailed);
    }
    _loginController = nullptr;
}

RequestHandler* BackendController::requestHandler() {
    if (!_requestHandler) _requestHandler.Reset(DependencyManager::Get<RequestHandler>());
    return _requestHandler.Get();
}

SessionService* BackendController::sessionService() {
    if (!_sessionService) _sessionService.Reset(DependencyManager::Get<SessionService>());
    return _sessionService.Get();
}

ILoginController* BackendController::loginController() {
    if (!_loginController || !_loginLife) {
        _loginController = DependencyManager::Get<ILoginController>();
        // The interface is held as a plain pointer, so this cast gives _loginLife an
        // Engine::Object to track. A controller that is not one casts to null and counts as no
        // controller.
        _loginLife.Reset(dynamic_cast<Engine::Object*>(_loginController));
        if (!_loginLife) _loginController = nullptr;
    }
    return _loginController;
}

void BackendController::FailRequest(BaseRequest& request, const ErrorResponse& error) { request.Fail(error); }

void BackendController::SendRequest(std::shared_ptr<BaseRequest> request, float delay) {
    if (!request) return;
    // A write that moves coins, items or progress keeps one key over all its sends (the
    // offline cache gives its reports theirs before this).
    if (request->uriData.keyed && !request->Header("Idempotency-Key")) request->AddIdempotencyKey();
    SessionService* session = sessionService();
    if (!session) {
        ErrorResponse e;
        // ErrorResponse has its own error member hiding the base one, hence the qualified name.
        // Only the client's text is set; the HTTP status and the backend's code stay 0.
        e.BackendResponse::error = "no session service";
        FailRequest(*request, e);
        return;
    }
    if (!session->session.empty()) {
        SendAuthenticatedRequest(std::move(request), delay);
        return;
    }
    // Both closures are queued before CreateSession, so an event raised during that call already
    // finds them. Their shared_ptr copies keep the request alive while it waits.
    sessionCreatedCallback.push_back([this, request, delay] { SendAuthenticatedRequest(request, delay); });
    sessionFailedCallback.push_back([request](const ErrorResponse& e) { FailRequest(*request, e); });
    session->CreateSession();
}

void BackendController::SendAuthenticatedRequest(std::shared_ptr<BaseRequest> request, float delay) {
    ILoginController* login = loginController();
    if (!request->uriData.userRequired || (login && login->isLoggedIn())) {
        SendRequestWithSession(std::move(request), delay);
        return;
    }
    if (!login) {
        ErrorResponse e;
        e.BackendResponse::error = "no login controller";
        FailRequest(*request, e);
        return;
    }
    loggedInCallback.push_back([this, request, delay] { SendRequestWithSession(request, delay); });
    loginFailedCallback.push_back([request](const ErrorResponse& e) { FailRequest(*request, e); });
    login->Login(true);
}

void BackendController::SendRequestWithSession(std::shared_ptr<BaseRequest> request, float delay) {
    SessionService* session = sessionService();
    // The session is read at send time, not when the request was queued, so a call that waited for
    // a login carries the value current now.
    request->AddBearer(session ? session->session : std::string());
    if (RequestHandler* handler = requestHandler()) {
        handler->SendRequest(std::move(request), delay);
        return;
    }
    // The request is moved from only in the branch that returns, so it is still intact here.
    ErrorResponse e;
    e.BackendResponse::error = "no request handler";
    FailRequest(*request, e);
}

} // namespace Vantorel::Backend
