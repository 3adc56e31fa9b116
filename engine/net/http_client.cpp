/*
 * Runs HTTP exchanges on one libcurl multi handle. Send() sets up an easy handle, registers the
 * transfer and starts it; Poll() advances all transfers, turns the finished ones into results and
 * calls their callbacks. The caller owns each transfer through its handle while the client keeps
 * raw pointers, so whichever is destroyed first unlinks itself from the other. No lock guards this
 * state, so a client and its transfers belong on one thread.
 */
#include "net/http_client.hpp"

#include "net/reachability.hpp"
#include "core/log.hpp"
#include "scene/world.hpp"
#include "time/frame_loop.hpp"
#include "time/time.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace Vantorel::Engine::Net {

namespace {

using SteadyClock = std::chrono::steady_clock;

void GlobalInit() {
    // libcurl's global set-up has to come before any handle is made, and once is enough for
    // however many clients exist.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl may deliver one body in many pieces, so each is appended. Returning any other count than
// the one received would make it abort the transfer.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

} // namespace

struct TransferImpl;

struct HttpClient::Impl {
    CURLM* multi = nullptr;
    // Not owned. Being in this set is also how Poll() knows that a transfer still exists and is
    // unreported.
    std::set<TransferImpl*> transfers;
    std::uint64_t lastPolledFrame = ~0ull;
    const void* lastPolledWorld = nullptr;
    HttpClient* owner = nullptr;
    void Remove(TransferImpl* t);
};

// libcurl keeps plain pointers to the error buffer and the body strings in here, so a started
// transfer must stay at one address. The client pointer is set only while the transfer is in
// flight.
struct TransferImpl : HttpTransfer {
    HttpClient::Impl* client = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string method, url;
    std::string requestBody;
    std::string responseBody;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::function<void(const HttpResult&)> callback;
    SteadyClock::time_point started;
    bool finished = false;

    ~TransferImpl() override {
        // Leaves the multi handle first, because an easy handle must be removed from it before
        // being cleaned up.
        if (client) client->Remove(this);
        Release();
    }
    void Release() {
        if (easy) curl_easy_cleanup(easy);
        easy = nullptr;
        // Freed after the easy handle, which refers to this list without copying it. Nulling both
        // pointers makes a second Release() harmless.
        if (headers) curl_slist_free_all(headers);
        headers = nullptr;
    }
    bool done() const override { return finished; }
    float progress() const override {
        if (finished) return 1.0f;
        if (!easy) return 0.0f;
        curl_off_t total = -1, got = 0;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &got);
        // The total is -1 when the server gave no length. With 250 of 1000 bytes the result is
        // 0.25.
        if (total <= 0) return 0.0f;
        return std::clamp(float(double(got) / double(total)), 0.0f, 1.0f);
    }
};

void HttpClient::Impl::Remove(TransferImpl* t) {
    if (transfers.erase(t) && t->easy && multi) curl_multi_remove_handle(multi, t->easy);
    t->client = nullptr;
}

HttpClient::HttpClient() : _impl(std::make_unique<Impl>()) {
    GlobalInit();
    _impl->multi = curl_multi_init();
    _impl->owner = this;
}

HttpClient::~HttpClient() {
    // Iterates over a copy because Remove() erases from the set. Callbacks are not called, and
    // handles that outlive the client find their client pointer null.
    for (TransferImpl* t : std::vector<TransferImpl*>(_impl->transfers.begin(), _impl->transfers.end())) {
        _impl->Remove(t);
        t->Release();
        t->finished = true;
    }
    if (_impl->multi) curl_multi_cleanup(_impl->multi);
}

HttpClient& HttpClient::Shared() {
    static HttpClient client;
    return client;
}

std::size_t HttpClient::inFlight() const { return _impl->transfers.size(); }

HttpTransferHandle HttpClient::Send(HttpRequest request, std::function<void(const HttpResult&)> done) {
    auto t = std::make_unique<TransferImpl>();
    t->method = request.method;
    t->url = request.url;
    t->callback = std::move(done);
    t->started = SteadyClock::now();
    t->easy = curl_easy_init();
    const HttpTimeouts to = request.timeouts.value_or(defaultTimeouts);
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t->responseBody);
    // At least 1 ms, since libcurl reads 0 as its own default here and as no limit at all for the
    // total below. 2.5 seconds becomes 2500.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1.0, to.connectSeconds * 1000)));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(1.0, to.totalSeconds * 1000)));
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    const bool hasBody = request.body.has_value();
    if (hasBody) t->requestBody = std::move(*request.body);
    if (t->method == "GET" && !hasBody) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (t->method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        // POST and the rest: the body as raw bytes, or an empty one.
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // The explicit size lets the body contain zero bytes; otherwise libcurl would measure it
        // as a C string. The body is not copied, which is why it was moved into the transfer
        // first.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->requestBody.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->requestBody.c_str());
        // Changes only the method word: a PUT is sent just like a POST under another name, and so
        // is a GET that has a body.
        if (t->method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t->method.c_str());
    }
    for (const auto& [name, value] : request.headers) t->headers = curl_slist_append(t->headers, (name + ": " + value).c_str());
    // A name without a value removes the header libcurl may add to larger uploads, which would
    // make it wait for the server's go-ahead before sending the body.
    t->headers = curl_slist_append(t->headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    // Lets Poll() get from a finished easy handle back to its transfer.
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    if (CURLMcode mc = curl_multi_add_handle(_impl->multi, e); mc != CURLM_OK) {
        Log::Errorf("HTTP request to {} could not start: {}", t->url, curl_multi_strerror(mc));
        t->Release();
        t->finished = true;
        return t;
    }
    t->client = _impl.get();
    _impl->transfers.insert(t.get());
    int running = 0;
    // Starts the work now instead of at the next poll. A transfer that ends already here is still
    // reported by Poll(), so the callback never runs inside Send().
    curl_multi_perform(_impl->multi, &running);
    return t;
}

void HttpClient::Poll(bool force) {
    if (!force && World::HasCurrent()) {
        const void* world = &World::Current();
        const std::uint64_t frame = Time::frameCount();
        // The world is compared too, as another world may show the same frame number. Without a
        // current world every call polls.
        if (world == _impl->lastPolledWorld && frame == _impl->lastPolledFrame) return;
        _impl->lastPolledWorld = world;
        _impl->lastPolledFrame = frame;
    }
    if (_impl->transfers.empty()) return;
    int running = 0;
    curl_multi_perform(_impl->multi, &running);
    struct Finished {
        TransferImpl* t;
        CURLcode code;
    };
    // Collected before any callback runs: callbacks may send or drop transfers, and a message from
    // libcurl does not survive the removal of its handle.
    std::vector<Finished> finished;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(_impl->multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        void* priv = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
        finished.push_back({static_cast<TransferImpl*>(priv), msg->data.result});
    }
    for (auto& f : finished) {
        TransferImpl* t = f.t;
        if (!_impl->transfers.count(t)) continue; // dropped by an earlier callback
        HttpResult r;
        r.seconds = std::chrono::duration<double>(SteadyClock::now() - t->started).count();
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t connectTime = 0;
        curl_easy_getinfo(t->easy, CURLINFO_CONNECT_TIME_T, &connectTime);
        switch (f.code) {
        case CURLE_OK: r.outcome = HttpOutcome::Completed; break;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: r.outcome = HttpOutcome::ConnectFailed; break;
        // The connect time stays 0 until a connection is made, which tells a time-out while
        // connecting from one while waiting for the answer.
        case CURLE_OPERATION_TIMEDOUT: r.outcome = connectTime == 0 ? HttpOutcome::ConnectFailed : HttpOutcome::TimedOut; break;
        default: r.outcome = HttpOutcome::Failed; break;
        }
        if (r.outcome == HttpOutcome::Completed) {
            r.status = static_cast<int>(status);
        } else {
            r.error = t->errorBuffer[0] ? std::string(t->errorBuffer) : std::string(curl_easy_strerror(f.code));
        }
        r.body = std::move(t->responseBody);
        // Unlinked before anything is reported, so inFlight() no longer counts it and the callback
        // may drop the handle.
        _impl->Remove(t);
        t->finished = true;
        Reachability::Report(t->url, r.outcome != HttpOutcome::ConnectFailed);
        Exchanged.Invoke(HttpExchangeRecord{t->method, t->url, r.outcome, r.status, r.seconds});
        // Moved to a local because the callback may destroy its own transfer, and with it the
        // function being run. The transfer must not be touched after this call.
        if (auto cb = std::move(t->callback)) cb(r);
    }
}

void HttpClient::WaitAndPoll(double seconds) {
    if (!_impl->transfers.empty() && seconds > 0) {
        int fds = 0;
        curl_multi_poll(_impl->multi, nullptr, 0, static_cast<int>(seconds * 1000), &fds);
    }
    // Forced, so that several waits within one frame each make progress.
    Poll(true);
}

std::unique_ptr<ScopedSubscription<>> HttpClient::AttachTo(FrameLoop& loop) {
    // The hook captures this client, so the token must be dropped before the client goes.
    return std::make_unique<ScopedSubscription<>>(loop.inputHooks, [this] { Poll(); });
}

std::string UrlEncode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so bytes from 0x80 up index the hex table correctly. A space gives %20, and the
    // UTF-8 bytes C3 A9 give %C3%A9.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

} // namespace Vantorel::Engine::Net
