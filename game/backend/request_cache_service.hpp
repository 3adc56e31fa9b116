#pragma once
// RequestCacheService: an IRequestSender in front of BackendController that keeps progress
// reports made offline in the preferences store ("ProgressCache") and replays them, in
// order, after the next non-silent login. Everything sent through it while stored reports
// remain waits for the replay, so the backend sees the offline progress first.
//
// Every report carries an "Idempotency-Key" made when the report is built and stored with
// it, so a replay after a lost answer is never paid twice. A replayed report is dropped
// only on a definite rejection (a 4xx answer to its own exchange); when the exchange ends
// without a definite answer (no answer, time-out, 5xx, no session, the login failing) it
// stays stored and the replay stops until the next login.
#include "backend/request_sender.hpp"

#include <core/event.hpp>
#include <core/log.hpp>
#include <core/object.hpp>

#include <functional>
#include <map>
#include <typeindex>
#include <vector>

namespace Vantorel::Backend {

class ILoginController;

// The address and body of a stored request (no callbacks, no headers, no userRequired).
struct StoredRequest {
    RequestUriData uriData;
    std::optional<std::string> data;
    static void Describe(Engine::Fields<StoredRequest>& f) {
        f.Field("uriData", &StoredRequest::uriData);
        f.Field("data", &StoredRequest::data);
    }
};

struct CachedRequest {
    StoredRequest request;
    std::string responseType;   // the answer record's name, e.g. "CompleteTrackLevelResponse"
    std::string idempotencyKey; // sent again with every replay
    static void Describe(Engine::Fields<CachedRequest>& f) {
        f.Field("request", &CachedRequest::request);
        f.Field("responseType", &CachedRequest::responseType);
        f.Field("idempotencyKey", &CachedRequest::idempotencyKey);
    }
};

// The answer records a stored request may expect, by stable name.
class CachedResponseTypes {
public:
    using Success = std::function<void(const BackendResponse&)>;
    using Failure = std::function<void(const ErrorResponse&)>;
    using Factory = std::function<std::shared_ptr<BaseRequest>(const StoredRequest&, Success, Failure)>;
    template <class Response>
    static void Register(const std::string& name) {
        Names()[std::type_index(typeid(Response))] = name;
        Factories()[name] = [](const StoredRequest& r, Success s, Failure f) -> std::shared_ptr<BaseRequest> {
            return MakeRequest<Response>(r.uriData, r.data, [s](const Response& a) { s(a); }, std::move(f));
        };
    }
    template <class Response>
    static const std::string* NameOf() {
        auto it = Names().find(std::type_index(typeid(Response)));
        return it == Names().end() ? nullptr : &it->second;
    }
    static const Factory* Find(const std::string& name) {
        auto it = Factories().find(name);
        return it == Factories().end() ? nullptr : &it->second;
    }

private:
    static std::map<std::type_index, std::string>& Names();
    static std::map<std::string, Factory>& Factories();
};

class RequestCacheService : public Engine::Object, public IRequestSender {
public:
    static constexpr const char* CACHE_KEY = "ProgressCache";

    // Takes ILoginController from the container and reads the stored cache.
    RequestCacheService();
    ~RequestCacheService() override;

    // Now when nothing is stored, else after the replay.
    void SendRequest(std::shared_ptr<BaseRequest> backendRequest, float delay = 0) override;
    // As SendRequest while the network is reachable; otherwise stores the request and
    // calls `onCached`. The request gets its Idempotency-Key here unless it has one.
    template <class Response>
    void SendCacheableRequest(std::shared_ptr<BackendRequest<Response>> backendRequest, std::function<void()> onCached, float delay = 0) {
        const std::string* name = CachedResponseTypes::NameOf<Response>();
        if (!name) {
            Engine::Log::Error("This answer type cannot be cached; the request is sent without the cache");
            SendRequest(std::move(backendRequest), delay);
            return;
        }
        SendCacheable(std::move(backendRequest), *name, std::move(onCached), delay);
    }

    bool finished = false;
    bool uploadingCache = false;
    const std::vector<CachedRequest>& cachedRequests() const { return _cachedRequests; }
    Engine::Event<const BackendResponse&> UploadedCacheRequest;

private:
    void SendCacheable(std::shared_ptr<BaseRequest> request, const std::string& responseType, std::function<void()> onCached,
                       float delay);
    void Load();
    void Store();
    void ProcessCachedRequests();
    void SendCached(const CachedRequest& entry);
    void SendNextRequest();
    void OnDataUploaded(const BackendResponse& response);
    void OnDataUploadFailed(const ErrorResponse& error, const BaseRequest& request);
    IRequestSender* backend();

    std::vector<CachedRequest> _cachedRequests;
    std::vector<std::function<void()>> uploadCallback;
    std::vector<std::function<void(const ErrorResponse&)>> uploadFailedCallback;
    ILoginController* loginController = nullptr;
    Engine::Ref<Engine::Object> _loginLife;
    IRequestSender* _backend = nullptr;
    Engine::Ref<Engine::Object> _backendLife;
    Engine::SubscriptionToken _loggedIn = 0, _loginFailed = 0;
};

} // namespace Vantorel::Backend
