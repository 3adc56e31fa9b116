#pragma once
// IRequestSender: the only way callers reach the backend.
#include "backend/backend_request.hpp"

namespace Vantorel::Backend {

class IRequestSender {
public:
    virtual ~IRequestSender() = default;
    // `delay`: seconds of game time before the request leaves (0: at once).
    virtual void SendRequest(std::shared_ptr<BaseRequest> backendRequest, float delay = 0) = 0;
};

// Wraps calls whose body is a RequestArgument<TRequest>. One call at a time: the callbacks
// live on the service, so a second call before the first answer takes both answers.
template <class TRequest, class TResponse>
class BackendService {
public:
    explicit BackendService(IRequestSender* sender) : _sender(sender) {}

    void SendRequest(const TRequest& requestData, const RequestUriData& Uri,
                     std::function<void(const TResponse&)> successCallback = nullptr,
                     std::function<void(const BackendResponse&)> failureCallback = nullptr) {
        _success = std::move(successCallback);
        _failure = std::move(failureCallback);
        auto request = MakeRequest<TResponse>(
            Uri, ArgumentBody(requestData), [this](const TResponse& r) { CallSuccess(r); },
            [this](const ErrorResponse& e) { CallFailure(e); });
        if (_sender) _sender->SendRequest(request, 0);
    }
    void CallSuccess(const TResponse& response) {
        if (_success) _success(response);
    }
    void CallFailure(const BackendResponse& response) {
        if (_failure) _failure(response);
    }

private:
    IRequestSender* _sender;
    std::function<void(const TResponse&)> _success;
    std::function<void(const BackendResponse&)> _failure;
};

} // namespace Vantorel::Backend
