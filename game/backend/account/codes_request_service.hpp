#pragma once
// CodesRequestService: claims a toy's printed code from the backend. A claim that adds a
// driver (or another copy of one) ends in onRedeemed with that item; a claim that adds
// no driver ends in onClaimed with the backend's answer.
#include "backend/request_sender.hpp"

#include <core/object.hpp>

#include <functional>
#include <optional>

namespace Vantorel::Backend {

class InventoryService;

class CodesRequestService : public Engine::Object {
public:
    static constexpr const char* CODE_PATTERN = "^[-_a-zA-Z0-9]*$";
    static constexpr float REFRESH_DELAY = 1.0f; // seconds of game time before the inventory is asked again

    using Redeemed = std::function<void(const InventoryItem&)>;
    using Claimed = std::function<void(const QRCodeResponse&)>;
    using Failure = std::function<void(const BackendResponse&)>;

    explicit CodesRequestService(IRequestSender* sender);

    // A code with other characters than letters, digits, "-" and "_" fails at once with 409.
    void ClaimCode(const std::string& code, Redeemed onRedeemed, Claimed onClaimed, Failure onFailure);
    static bool IsWellFormed(const std::string& code);

    std::string currentCode;
    std::optional<QRCodeResponse> codeResponse;

private:
    void OnCodeClaimed(const QRCodeResponse& response);
    void OnInventoryUpdated(const std::optional<InventoryItem>& item);

    IRequestSender* _sender;
    Redeemed _onRedeemed;
    Claimed _onClaimed;
    Failure _onFailure;
    Engine::Ref<InventoryService> inventoryService;
};

} // namespace Vantorel::Backend
