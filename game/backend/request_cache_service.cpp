/*
 * Sends requests on to the backend, or stores progress reports while the network is unreachable
 * and replays them later. The replay is a chain with one report in flight, the front of
 * _cachedRequests: its answer removes it, saves the list and sends the next. Requests that arrive
 * while reports remain wait as a pair of callbacks, one for a finished replay and one for a
 * stopped one. uploadingCache keeps a second chain from starting. The list in memory and the text
 * under CACHE_KEY are kept in step by Store after each change.
 */
#include "backend/request_cache_service.hpp"

#include "backend/login_controller.hpp"

#include <foundation/player_preferences.hpp>
#include <foundation/service_container.hpp>
#include <net/reachability.hpp>

namespace Vantorel::Backend {

// Built on first use, so registrations that run during static initialization find the map ready
// whatever their order.
std::map<std::type_index, std::string>& CachedResponseTypes::Names() {
    static std::map<std::type_index, std::string> names;
    return names;
}
std::map<std::string, CachedResponseTypes::Factory>& CachedResponseTypes::Factories() {
    static std::map<std::string, Factory> factories;
    return factories;
}

namespace {
// The only records the cache stores: the two progress reports.
const bool kRegistered = [] {
    // The name is written into the stored entries. Changing it would make Load reject lists saved
    // under the old name.
    CachedResponseTypes::Register<CompleteTrackLevelResponse>("CompleteTrackLevelResponse");
    CachedResponseTypes::Register<CompleteStageResponse>("CompleteStageResponse");
    return true;
}();
} // namespace

RequestCacheService::RequestCacheService() {
    loginController = DependencyManager::Get<ILoginController>();
    // loginController is a bare pointer; this reference tells the destructor whether the login
    // object still exists before it unsubscribes.
    _loginLife.Reset(dynamic_cast<Engine::Object*>(loginController));
    if (loginController) {
        _loggedIn = loginController->LoggedIn.Subscribe([this](bool isSilent) {
            // A silent login starts no replay, and a login during a replay does not start a second
            // one.
            if (!isSilent && !uploadingCache) ProcessCachedRequests();
        });
        _loginFailed = loginController->LoginFailed.Subscribe([this](const ErrorResponse&) { finished = true; });
    }
    Load();
}

RequestCacheService::~RequestCacheService() {
    if (loginController && _loginLife) {
        loginController->LoggedIn.Unsubscribe(_loggedIn);
        loginController->LoginFailed.Unsubscribe(_loginFailed);
    }
}

IRequestSender* RequestCacheService::backend() {
    // Looks the sender up again when the tracked object is gone. A sender that is not an
    // Engine::Object cannot be tracked and is looked up on each call.
    if (!_backend || !_backendLife) {
        _backend = DependencyManager::Get<IRequestSender>();
        _backendLife.Reset(dynamic_cast<Engine::Object*>(_backend));
    }
    return _backend;
}

void RequestCacheService::Load() {
    _cachedRequests.clear();
    const std::string text = PlayerPreferencesExtended::GetString(CACHE_KEY);
    if (text.empty()) return;
    std::string why;
    try {
        auto j = Engine::ParseJson(text, CACHE_KEY);
        if (!j.is_array()) throw Engine::JsonBindError("not a list");
        auto list = Engine::FromJson<std::vector<CachedRequest>>(j);
        // One unknown type rejects the whole list, because SendCached uses the result of Find
        // without a null check.
        for (const auto& e : list)
            if (!CachedResponseTypes::Find(e.responseType)) throw Engine::JsonBindError("unknown answer type '" + e.responseType + "'");
        _cachedRequests = std::move(list);
        return;
    } catch (const Engine::JsonBindError& e) {
        why = e.what();
    }
    // Unreadable: start empty, but keep the text aside so that nothing is lost silently.
    std::string aside = std::string(CACHE_KEY) + ".unreadable";
    // Takes the first free key, so an earlier text is not overwritten: ".unreadable", then
    // ".unreadable.2", ".unreadable.3" and so on.
    for (int i = 2; PlayerPreferencesExtended::HasKey(aside); ++i) aside = std::string(CACHE_KEY) + ".unreadable." + std::to_string(i);
    PlayerPreferencesExtended::SetString(aside, text);
    PlayerPreferencesExtended::DeleteKey(CACHE_KEY);
    PlayerPreferencesExtended::Store();
    Engine::Log::Warningf("The stored offline progress could not be read ({}); it was kept aside under {}", why, aside);
}

void RequestCacheService::Store() {
    PlayerPreferencesExtended::SetString(CACHE_KEY, Engine::ToJson(_cachedRequests).dump());
    PlayerPreferencesExtended::Store();
}

void RequestCacheService::SendRequest(std::shared_ptr<BaseRequest> request, float delay) {
    if (!request) return;
    if (_cachedRequests.empty()) {
        if (auto* b = backend()) b->SendRequest(std::move(request), delay);
        return;
    }
    // One of the two callbacks will serve this request: the first sends it when the replay has
    // emptied the list, the second fails it when the replay stops. Both lists are emptied
    // together.
    uploadCallback.push_back([this, request, delay] {
        if (auto* b = backend()) b->SendRequest(request, delay);
    });
    uploadFailedCallback.push_back([request](const ErrorResponse& e) { request->Fail(e); });
    // A waiting request starts the replay itself if none is running, without a new login event.
    if (!uploadingCache) ProcessCachedRequests();
}

void RequestCacheService::SendCacheable(std::shared_ptr<BaseRequest> request, const std::string& responseType,
                                        std::function<void()> onCached, float delay) {
    if (!request) return;
    // Added before the network check, so a report sent directly and a stored one both carry a key,
    // and the header read below exists.
    request->AddIdempotencyKey();
    if (Engine::Net::Reachability::IsReachable()) {
        SendRequest(std::move(request), delay);
        return;
    }
    // The request's own callbacks are not stored and will not run for this report; `onCached` is
    // what the caller hears instead.
    CachedRequest entry;
    entry.request.uriData = request->uriData;
    entry.request.data = request->data;
    entry.responseType = responseType;
    entry.idempotencyKey = *request->Header("Idempotency-Key");
    _cachedRequests.push_back(std::move(entry));
    // Saved before `onCached`, so the caller is told only after the report has been handed to the
    // preferences store.
    Store();
    if (onCached) onCached();
}

void RequestCacheService::ProcessCachedRequests() {
    if (!_cachedRequests.empty()) {
        uploadingCache = true;
        SendCached(_cachedRequests.front());
        return;
    }
    finished = true;
    uploadingCache = false;
    // The callbacks run from a local list, so one that sends further requests cannot disturb the
    // loop. The cache is empty by now, so they go straight to the backend.
    auto go = std::exchange(uploadCallback, {});
    uploadFailedCallback.clear();
    for (auto& f : go) f();
}

void RequestCacheService::SendCached(const CachedRequest& entry) {
    const auto* factory = CachedResponseTypes::Find(entry.responseType);
    Engine::Ref<RequestCacheService> self(this);
    // The failure callback needs the request, which does not exist until the factory returns. The
    // holder is filled afterwards, and its weak pointer avoids a cycle in which the request would
    // own itself through its callback.
    auto holder = std::make_shared<std::weak_ptr<BaseRequest>>();
    auto request = (*factory)(
        entry.request,
        [self](const BackendResponse& r) {
            if (self) self->OnDataUploaded(r);
        },
        [self, holder](const ErrorResponse& e) {
            auto req = holder->lock();
            if (self && req) self->OnDataUploadFailed(e, *req);
        });
    *holder = request;
    if (!entry.idempotencyKey.empty()) {
        request->AddIdempotencyKey(entry.idempotencyKey);
    } else {
        // Stored before reports carried keys: make one now and keep it for later replays.
        request->AddIdempotencyKey();
        // `entry` is the front element, passed by ProcessCachedRequests as a const reference, so
        // the key is written through the list. It is stored before sending, so that a later replay
        // repeats the same key.
        _cachedRequests.front().idempotencyKey = *request->Header("Idempotency-Key");
        Store();
    }
    if (auto* b = backend()) b->SendRequest(request, 0);
}

void RequestCacheService::SendNextRequest() {
    if (!_cachedRequests.empty()) _cachedRequests.erase(_cachedRequests.begin());
    // Saved before the next report goes out, so a restart does not replay one already answered.
    Store();
    ProcessCachedRequests();
}

void RequestCacheService::OnDataUploaded(const BackendResponse& response) {
    // Runs before the event, so listeners find the answered report already gone from
    // cachedRequests().
    SendNextRequest();
    UploadedCacheRequest.Invoke(response);
}

void RequestCacheService::OnDataUploadFailed(const ErrorResponse& error, const BaseRequest& request) {
    // A 404 with `dispatched` set drops the report; a 503, or a 4xx without `dispatched`, keeps
    // it.
    const bool definiteRejection = request.dispatched && error.code >= 400 && error.code < 500;
    if (definiteRejection) {
        Engine::Log::Warningf("A stored progress report was refused (HTTP {}, code {}) and is dropped", error.code, error.errorCode);
        SendNextRequest();
        return;
    }
    // No definite answer: keep it (its key makes a later replay safe) and stop until the
    // next login. What waited behind the replay fails now rather than wait for ever.
    Engine::Log::Warningf("A stored progress report could not be sent ({}); it stays stored for the next login",
                          error.clientError().empty() ? "HTTP " + std::to_string(error.code) : error.clientError());
    uploadingCache = false;
    finished = true;
    // Flags and both lists are reset before any callback runs. A callback that sends again then
    // queues into fresh lists and starts a new replay, and its entry is not wiped by the clearing.
    auto fail = std::exchange(uploadFailedCallback, {});
    uploadCallback.clear();
    for (auto& f : fail) f(error);
}

} // namespace Vantorel::Backend
