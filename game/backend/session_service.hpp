#pragma once
// SessionService: the backend session of this installation. Made anonymously with the
// build's master token, kept across runs under "LastSession" (stored only once a login has
// succeeded with it), refreshed at start-up. Every request carries it as bearer.
#include "backend/backend_request.hpp"

#include <core/event.hpp>
#include <core/object.hpp>

namespace Vantorel {
class BuildSettings;
}

namespace Vantorel::Backend {

class RequestHandler;

class SessionService : public Engine::Object {
public:
    static constexpr const char* LAST_SESSION_KEY = "LastSession";
    static constexpr double NEW_SESSION_DELAY = 1.0; // real seconds before a new session is used

    // Reads "LastSession" and refreshes it, or asks for a new anonymous session.
    SessionService();

    std::string session; // empty until a session answer has been taken
    bool awaitingSession = false;
    Engine::Event<const std::string&> SessionCreated;
    Engine::Event<const ErrorResponse&> SessionFailed;

    void CreateSession();
    void RefreshSession(const std::string& previousSession);
    void ResetSession();
    void SaveSession();

private:
    void SendSessionRequest(const RequestUriData& address, const std::string& token);
    RequestHandler* requestHandler();
    Engine::Ref<RequestHandler> _requestHandler;
};

} // namespace Vantorel::Backend
