/*
 * Carries a backend call over HTTP. SendRequest starts an Exchange routine for the request, which
 * waits out the delay, converts the request, hands it to the client and sleeps until the shared
 * slot is filled, by the client's callback or by a failed start. Only then is the request
 * completed. Exchanges can overlap, since each has its own slot and transfer.
 */
#include "backend/request_handler.hpp"

#include <net/reachability.hpp>

namespace Vantorel::Backend {

Engine::Net::HttpRequest RequestConverter::ConvertRequest(const BaseRequest& request) const {
    Engine::Net::HttpRequest out;
    out.url = request.uriData.computedURL();
    out.method = MethodName(request.uriData.requestType);
    if (request.data && !request.data->empty()) out.body = *request.data;
    out.headers.emplace_back("Platform", "Android");
    out.headers.emplace_back("Content-Type", "application/json");
    for (const auto& h : request.customHeaders()) out.headers.push_back(h);
    return out;
}

Engine::Net::HttpTimeouts RequestHandler::defaultTimeouts{5.0, 20.0};

void RequestHandler::Awake() {
    // Reachability is judged by the backend's own host.
    Engine::Net::Reachability::Watch(URIFormatter::BaseFormat());
}

void RequestHandler::Update() {
    if (client) client->Poll();
}

void RequestHandler::SendRequest(std::shared_ptr<BaseRequest> backendRequest, float delay) {
    if (!backendRequest) return;
    StartRoutine(Exchange(std::move(backendRequest), delay));
}

Engine::Routine RequestHandler::Exchange(std::shared_ptr<BaseRequest> request, float delay) {
    if (delay > 0) co_await Engine::Wait::Seconds(delay);
    // Converted after the wait, so headers or a body changed during the delay still go out.
    auto http = _converter.ConvertRequest(*request);
    http.timeouts = timeouts;
    struct Slot {
        bool done = false;
        Engine::Net::HttpResult result;
    };
    // Shared with the callback, which can then still write to it after this routine is gone.
    auto slot = std::make_shared<Slot>();
    request->dispatched = true;
    Sending.Invoke(*request);
    // The transfer lives in this routine: if the handler goes away, the exchange is cancelled.
    Engine::Net::HttpTransferHandle transfer = client->Send(std::move(http), [slot](const Engine::Net::HttpResult& r) {
        slot->result = r;
        slot->done = true;
    });
    // A transfer that is already over without having called back would leave the wait below
    // hanging, so its failure is filled in here.
    if (transfer->done() && !slot->done) {
        slot->result.outcome = Engine::Net::HttpOutcome::Failed;
        slot->result.error = "the request could not be started";
        slot->done = true;
    }
    auto answered = [slot] { return slot->done; }; // named: see Wait::Until
    co_await Engine::Wait::Until(answered);
    transfer.reset();
    request->Complete(slot->result);
}

} // namespace Vantorel::Backend
