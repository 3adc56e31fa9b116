// Backend answers: each input is the body of an answer, with a success and with an error
// status, for every answer record the client asks for. Whatever the body, the request
// ends by calling exactly one of its two callbacks.
#include "fuzz_support.hpp"

#include <backend/backend_request.hpp>
#include <net/http_client.hpp>

using namespace Vantorel;
using namespace Vantorel::Backend;

namespace {
template <class Response>
void Exchange(int status, const std::string& body) {
    int calls = 0;
    auto request = MakeRequest<Response>(RequestUriData{}, std::nullopt, [&](const Response&) { ++calls; },
                                         [&](const ErrorResponse&) { ++calls; });
    Engine::Net::HttpResult result;
    result.outcome = Engine::Net::HttpOutcome::Completed;
    result.status = status;
    result.body = body;
    request->Complete(result);
    if (calls != 1) Fuzz::Finding();
}

template <class... Responses>
void ExchangeAll(int status, const std::string& body) {
    (Exchange<Responses>(status, body), ...);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietLog();
    const std::string body(Fuzz::Text(data, size));
    for (int status : {200, 400}) {
        ExchangeAll<BackendResponse, SessionResponse, LoginResponse, BalanceResponse, CompleteTrackLevelResponse,
                    CompleteStageResponse, UpgradeResponse, UpgradesCostsResponse, ColorsResponse, PurchaseColorResponse,
                    MergeDataResponse, InventoryResponse, StatsResponse, QRCodeResponse, BundlesDataResponse>(status, body);
    }
    return 0;
}
