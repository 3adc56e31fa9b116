// Backend answers: each input is an answer, a success or an error, for one of the answer
// records the client asks for. Whatever the body, the request ends by calling exactly
// one of its two callbacks.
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
void ExchangeOne(std::size_t which, int status, const std::string& body) {
    std::size_t i = 0;
    ((i++ == which ? Exchange<Responses>(status, body) : void()), ...);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietLog();
    if (size == 0) return 0;
    // The first byte picks the answer record and the status; the rest is the body.
    constexpr std::size_t kinds = 15;
    const std::size_t which = data[0] % kinds;
    const int status = (data[0] / kinds) % 2 ? 400 : 200;
    const std::string body(Fuzz::Text(data + 1, size - 1));
    ExchangeOne<BackendResponse, SessionResponse, LoginResponse, BalanceResponse, CompleteTrackLevelResponse,
                CompleteStageResponse, UpgradeResponse, UpgradesCostsResponse, ColorsResponse, PurchaseColorResponse,
                MergeDataResponse, InventoryResponse, StatsResponse, QRCodeResponse, BundlesDataResponse>(which, status, body);
    return 0;
}
