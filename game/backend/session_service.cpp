/*
 * Obtains the backend session and announces it. Creating and refreshing both end in
 * SendSessionRequest, which lets one request out at a time by means of awaitingSession. A usable
 * answer goes to TakeSession, which publishes it after a pause. A session reported as expired or
 * in use is dropped and an anonymous one requested, while other failures reach SessionFailed.
 */
#include "backend/session_service.hpp"

#include "backend/endpoints.hpp"
#include "backend/request_handler.hpp"

#include <foundation/authored_storages.hpp>
#include <foundation/player_preferences.hpp>
#include <foundation/service_container.hpp>
#include <time/routine.hpp>

namespace Vantorel::Backend {

SessionService::SessionService() {
    const std::string previous = PlayerPreferencesExtended::GetString(LAST_SESSION_KEY);
    if (previous.empty()) CreateSession();
    else RefreshSession(previous);
}

RequestHandler* SessionService::requestHandler() {
    if (!_requestHandler) _requestHandler.Reset(DependencyManager::Get<RequestHandler>());
    return _requestHandler.Get();
}

void SessionService::CreateSession() {
    auto* settings = DependencyManager::Get<BuildSettings>();
    SendSessionRequest(URI::UserURI::AnonymousSession(), settings ? settings->masterToken() : std::string());
}

void SessionService::RefreshSession(const std::string& previousSession) {
    SendSessionRequest(URI::UserURI::RefreshSession(), previousSession);
}

void SessionService::ResetSession() {
    // The cleared value is stored too, so a restart before the next save asks for an anonymous
    // session instead of refreshing the old one.
    session.clear();
    SaveSession();
    CreateSession();
}

void SessionService::SaveSession() {
    PlayerPreferencesExtended::SetString(LAST_SESSION_KEY, session);
    PlayerPreferencesExtended::Store();
}

namespace {
// The session is passed by value because the answer it came from may be gone when the wait ends.
Engine::Routine TakeSession(Engine::Ref<SessionService> self, std::string session) {
    co_await Engine::Wait::RealSeconds(SessionService::NEW_SESSION_DELAY);
    if (!self) co_return;
    self->session = session;
    self->SessionCreated.Invoke(self->session);
    // Cleared after the event, so a session request made by a listener is ignored. self is tested
    // again because a listener may have destroyed the service.
    if (self) self->awaitingSession = false;
}
} // namespace

void SessionService::SendSessionRequest(const RequestUriData& address, const std::string& token) {
    if (awaitingSession) return; // the outstanding request serves every waiter
    RequestHandler* handler = requestHandler();
    if (!handler) {
        Engine::Log::Error("No RequestHandler: the backend session cannot be requested");
        ErrorResponse e;
        e.BackendResponse::error = "no request handler";
        SessionFailed.Invoke(e);
        return;
    }
    awaitingSession = true;
    Engine::Ref<SessionService> self(this);
    Engine::Ref<RequestHandler> handlerRef(handler);
    // The callbacks hold Refs and not a bare pointer, as an answer can arrive after the service is
    // gone.
    auto request = MakeRequest<SessionResponse>(
        address, std::nullopt,
        [self, handlerRef](const SessionResponse& answer) {
            if (!self) return;
            if (answer.session.empty()) {
                // A success without a session is no session at all.
                self->awaitingSession = false;
                ErrorResponse e(answer.code);
                e.ProcessRequestResponse(answer.code, "the session answer holds no session", answer.data);
                self->SessionFailed.Invoke(e);
                return;
            }
            if (handlerRef) handlerRef->Run(TakeSession(self, answer.session));
        },
        [self](const ErrorResponse& error) {
            if (!self) return;
            // Must come before ResetSession, whose own request would otherwise be turned away by
            // the awaitingSession check.
            self->awaitingSession = false;
            if (error.errorCode == SESSION_IN_USE || error.errorCode == SESSION_EXPIRED) {
                self->ResetSession();
                return;
            }
            self->SessionFailed.Invoke(error);
        });
    request->AddBearer(token);
    handler->SendRequest(request, 0);
}

} // namespace Vantorel::Backend
