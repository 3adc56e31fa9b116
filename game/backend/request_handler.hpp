#pragma once
// RequestHandler: performs HTTP exchanges as timed routines on its own scene object, so an
// answer is handled on the main thread in the frame it arrives. RequestConverter builds
// the HTTP request of a backend call.
#include "backend/backend_request.hpp"

#include <net/http_client.hpp>
#include <scene/component.hpp>
#include <time/routine.hpp>

namespace Vantorel::Backend {

class RequestConverter {
public:
    // URL and method from the address; the body as UTF-8 bytes when there is one; headers
    // "Platform: Android", "Content-Type: application/json", then the call's own.
    Engine::Net::HttpRequest ConvertRequest(const BaseRequest& request) const;
};

class RequestHandler : public Engine::Component {
public:
    // Sends at once when `delay` is 0 (within this call), else after `delay` seconds of
    // game time (a pause holds the wait). Never retries.
    void SendRequest(std::shared_ptr<BaseRequest> backendRequest, float delay = 0);
    // Runs `routine` on this handler's object (the session's delayed take-over uses it).
    void Run(Engine::Routine routine) { StartRoutine(std::move(routine)); }

    // Every exchange has both; a server that never answers fails the call after `totalSeconds`.
    static Engine::Net::HttpTimeouts defaultTimeouts; // connect 5 s, whole exchange 20 s
    Engine::Net::HttpTimeouts timeouts = defaultTimeouts;
    // Each request as it leaves (after its delay), for logs and tools.
    Engine::Event<const BaseRequest&> Sending;
    Engine::Net::HttpClient* client = &Engine::Net::HttpClient::Shared();

    void Awake() override;
    // Polls the client in case no frame hook does (at most once per frame either way).
    void Update() override;

private:
    Engine::Routine Exchange(std::shared_ptr<BaseRequest> request, float delay);
    RequestConverter _converter;
};

} // namespace Vantorel::Backend
