#pragma once
// One call to the backend: its address, its JSON body, its typed answer and the two
// callbacks. Backend results never throw to callers: a call ends either in onSuccess with
// the decoded answer or in onFailure with an ErrorResponse.
#include "protocol/endpoints.hpp"
#include "protocol/records.hpp"

#include <core/object.hpp>
#include <core/reflection.hpp>
#include <foundation/level_type.hpp>
#include <net/http_client.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Vantorel {
class BuildSettings;
}

namespace Vantorel::Backend {

// Written to JSON as its integer; the method sent is the value's name.
enum class BackendRequestType { GET = 0, POST = 1, PUT = 2, DELETE = 3, HEAD = 4, PATCH = 5, CONNECT = 6, OPTIONS = 7, TRACE = 8 };
const char* MethodName(BackendRequestType type);

// The address of one backend operation.
struct RequestUriData {
    std::string microServiceApi;
    BackendRequestType requestType = BackendRequestType::GET;
    std::string endpoint; // starts with "/", may carry a query
    bool userRequired = true; // never stored: a record read back needs a user
    bool keyed = false;       // sent with an Idempotency-Key (moves coins, items or progress); never stored

    RequestUriData() = default;
    RequestUriData(std::string service, BackendRequestType type, std::string path, bool needsUser = true)
        : microServiceApi(std::move(service)), requestType(type), endpoint(std::move(path)), userRequired(needsUser) {}
    // The formatted base address of the micro-service followed by the endpoint.
    std::string computedURL() const;
    std::string ToString() const { return computedURL(); }

    static void Describe(Engine::Fields<RequestUriData>& f) {
        f.OptIn();
        f.Field("microServiceApi", &RequestUriData::microServiceApi).Serialized();
        f.Field("requestType", &RequestUriData::requestType).Serialized();
        f.Field("endpoint", &RequestUriData::endpoint).Serialized();
    }
};

// Formats the base-address pattern of the build settings ("{0}" takes the micro-service).
class URIFormatter {
public:
    static std::string GetFormattedUri(const std::string& microsServiceName);
    static std::string BaseFormat();
};

// ---- answers -----------------------------------------------------------------------------

// The base of every answer record. The three members are never read from a body; they are
// set after the exchange by ProcessRequestResponse.
struct BackendResponse {
    int code = 0;      // HTTP status, 0 when no answer arrived
    std::string error; // the HTTP client's error text; empty on success
    std::string data;  // the raw body

    BackendResponse() = default;
    explicit BackendResponse(int httpCode) : code(httpCode) {}
    virtual ~BackendResponse() = default;
    int httpCode() const { return code; }
    const std::string& clientError() const { return error; }
    void ProcessRequestResponse(int status, std::string clientError, std::string body) {
        code = status;
        error = std::move(clientError);
        data = std::move(body);
    }
    static void Describe(Engine::Fields<BackendResponse>&) {}
};

// The backend's error record. Its "code" and "error" are the backend's; the HTTP status
// and the client's error text stay in the base members (BackendResponse::code, clientError()).
struct ErrorResponse : BackendResponse {
    int errorCode = 0;     // backend error code; 0 when the body held none
    std::string error;     // backend error text
    ErrorResponse() = default;
    explicit ErrorResponse(int httpCode) : BackendResponse(httpCode) {}
    static void Describe(Engine::Fields<ErrorResponse>& f) {
        f.Field("errorCode", &ErrorResponse::errorCode).Key("code");
        f.Field("error", &ErrorResponse::error).Key("error");
    }
};

// Backend error codes the client acts on.
inline constexpr int SESSION_IN_USE = Protocol::ErrorCode::SessionInUse;      // 20004
inline constexpr int SESSION_ERROR = Protocol::ErrorCode::SessionUnusable;    // 20006
inline constexpr int MERGE_REQUIRED = Protocol::ErrorCode::MergeRequired;     // 20015
inline constexpr int SESSION_EXPIRED = Protocol::ErrorCode::SessionExpired;   // 20020

// The shared records, with the exchange's members on top.
#define VANTOREL_BACKEND_ANSWER(Name)                                                                 \
    struct Name : BackendResponse, Protocol::Name {                                                  \
        static void Describe(Engine::Fields<Name>& f) { f.Base<Protocol::Name>(); }                  \
    };
VANTOREL_BACKEND_ANSWER(SessionResponse)
VANTOREL_BACKEND_ANSWER(LoginResponse)
VANTOREL_BACKEND_ANSWER(BalanceResponse)
VANTOREL_BACKEND_ANSWER(CompleteTrackLevelResponse)
VANTOREL_BACKEND_ANSWER(CompleteStageResponse)
VANTOREL_BACKEND_ANSWER(UpgradeResponse)
VANTOREL_BACKEND_ANSWER(UpgradesCostsResponse)
VANTOREL_BACKEND_ANSWER(ColorsResponse)
VANTOREL_BACKEND_ANSWER(PurchaseColorResponse)
VANTOREL_BACKEND_ANSWER(MergeDataResponse)
VANTOREL_BACKEND_ANSWER(InventoryResponse)
VANTOREL_BACKEND_ANSWER(StatsResponse)
VANTOREL_BACKEND_ANSWER(QRCodeResponse)
VANTOREL_BACKEND_ANSWER(BundlesDataResponse)
#undef VANTOREL_BACKEND_ANSWER

// Nested records and request bodies as the server shares them.
using Protocol::AndroidLoginRequestData;
using Protocol::AssetBundleResponse;
using Protocol::ColorsData;
using Protocol::CompleteStageData;
using Protocol::CompleteTrackLevelData;
using Protocol::ErrorData;
using Protocol::ErrorRequestData;
using Protocol::ForceAndroidLoginRequestData;
using Protocol::ForceIOSLoginRequestData;
using Protocol::GetShopRequest;
using Protocol::InventoryItem;
using Protocol::IOSLoginRequestData;
using Protocol::LoginRequestData;
using Protocol::MergeAccountData;
using Protocol::MergeStatData;
using Protocol::MergeUserData;
using Protocol::PurchaseColorRequest;
using Protocol::RequestArgument;
using Protocol::ShopData;
using Protocol::StatConfig;
using Protocol::StatInfo;
using Protocol::UpgradeRequest;

// The shop's list for a level type; an empty list for any other value.
const std::vector<ColorsData>& GetDataByType(const ShopData& shop, LevelType levelType);

// ---- requests ----------------------------------------------------------------------------

// The address and body of a call: what the offline cache stores.
class BaseRequest {
public:
    RequestUriData uriData;
    std::optional<std::string> data; // the body as JSON text; none: no body

    BaseRequest() = default;
    BaseRequest(RequestUriData uri, std::optional<std::string> body) : uriData(std::move(uri)), data(std::move(body)) {}
    virtual ~BaseRequest() = default;

    static void Describe(Engine::Fields<BaseRequest>& f) {
        f.Field("uriData", &BaseRequest::uriData);
        f.Field("data", &BaseRequest::data);
    }

    // Extra headers, in the order added. A name is taken once: a second entry of the same
    // name is refused (false), so a request carries one bearer and is sent once.
    const std::vector<std::pair<std::string, std::string>>& customHeaders() const { return _headers; }
    bool AddHeader(const std::string& name, const std::string& value);
    const std::string* Header(const std::string& name) const;
    // "Authorization: Bearer <value>".
    bool AddBearer(const std::string& value);
    // "Idempotency-Key": the server answers a repeat of the same key with the first answer
    // instead of doing the work twice. Made once per report, when it is built.
    bool AddIdempotencyKey(const std::string& key = NewIdempotencyKey());
    static std::string NewIdempotencyKey();

    // Set once the exchange of this very request has started (it left the device).
    bool dispatched = false;

    // Turns an exchange's result into the typed answer or an ErrorResponse and calls back.
    virtual void Complete(const Engine::Net::HttpResult& result) = 0;
    // Fails the call without an exchange of its own (no session, login failed).
    virtual void Fail(const ErrorResponse& error) = 0;

private:
    std::vector<std::pair<std::string, std::string>> _headers;
};

// Reads an error body: a JSON object with "code" and "error", else an empty record.
ErrorResponse DecodeErrorBody(const std::string& body);
// Reads an answer body into `out`; false (and why) when it is not a JSON object of that shape.
template <class Response>
bool DecodeAnswerBody(const std::string& body, Response& out, std::string& why) {
    try {
        Engine::Json j = Engine::ParseJson(body, "answer");
        if (!j.is_object()) {
            why = std::string("the answer is not a JSON object but ") + Engine::JsonTypeName(j);
            return false;
        }
        Engine::BindContext ctx;
        Engine::FromJson(j, out, ctx);
        return true;
    } catch (const Engine::JsonBindError& e) {
        why = e.what();
        return false;
    }
}

template <class Response>
class BackendRequest : public BaseRequest {
public:
    std::function<void(const Response&)> onSuccess;
    std::function<void(const ErrorResponse&)> onFailure;

    BackendRequest() = default;
    BackendRequest(RequestUriData uri, std::optional<std::string> body, std::function<void(const Response&)> success,
                   std::function<void(const ErrorResponse&)> failure)
        : BaseRequest(std::move(uri), std::move(body)), onSuccess(std::move(success)), onFailure(std::move(failure)) {}

    void Complete(const Engine::Net::HttpResult& result) override {
        if (result.succeeded()) {
            Response answer{};
            std::string why;
            if (DecodeAnswerBody(result.body, answer, why)) {
                answer.ProcessRequestResponse(result.status, {}, result.body);
                if (onSuccess) onSuccess(answer);
                return;
            }
            // A success status with a body we cannot read: the failure path, body kept.
            ErrorResponse e;
            e.ProcessRequestResponse(result.status, "unreadable answer: " + why, result.body);
            if (onFailure) onFailure(e);
            return;
        }
        ErrorResponse e = DecodeErrorBody(result.body);
        e.ProcessRequestResponse(result.status, result.error, result.body);
        if (onFailure) onFailure(e);
    }
    void Fail(const ErrorResponse& error) override {
        if (onFailure) onFailure(error);
    }
};

template <class Response>
std::shared_ptr<BackendRequest<Response>> MakeRequest(RequestUriData uri, std::optional<std::string> body,
                                                       std::function<void(const Response&)> success,
                                                       std::function<void(const ErrorResponse&)> failure) {
    return std::make_shared<BackendRequest<Response>>(std::move(uri), std::move(body), std::move(success), std::move(failure));
}

// Serialises a record as the body of a script call: {"argument": record}.
template <class T>
std::string ArgumentBody(const T& record) {
    return Engine::ToJson(RequestArgument<T>{record}).dump();
}

} // namespace Vantorel::Backend
