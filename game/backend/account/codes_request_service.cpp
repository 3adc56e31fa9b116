/*
 * Redeems a code in two requests: the claim itself, then an inventory refresh that shows whether a
 * driver was added. ClaimCode keeps the three callbacks as members, OnCodeClaimed starts the
 * refresh, and OnInventoryUpdated chooses the callback that ends the claim. There is room for one
 * claim at a time, since a new one overwrites the callbacks and the code.
 */
#include "backend/account/codes_request_service.hpp"

#include "backend/account/account_services.hpp"
#include "backend/endpoints.hpp"

#include <foundation/service_container.hpp>

#include <cctype>

namespace Vantorel::Backend {

CodesRequestService::CodesRequestService(IRequestSender* sender) : _sender(sender) {}

// "AB-12_x" passes, "AB 12" fails at the space, and an empty code passes, as the pattern's `*`
// allows.
bool CodesRequestService::IsWellFormed(const std::string& code) {
    // CODE_PATTERN, checked by hand: a camera may read any text at all out of a QR code
    // (thousands of characters, control bytes), and a regex engine recurses per character.
    for (const unsigned char c : code)
        if (!(std::isalnum(c) && c < 0x80) && c != '-' && c != '_') return false;
    return true;
}

void CodesRequestService::ClaimCode(const std::string& code, Redeemed onRedeemed, Claimed onClaimed, Failure onFailure) {
    if (!IsWellFormed(code)) {
        // Refused before any member changes, so a claim still under way keeps its callbacks.
        if (onFailure) onFailure(BackendResponse(409));
        return;
    }
    currentCode = code;
    _onRedeemed = std::move(onRedeemed);
    _onClaimed = std::move(onClaimed);
    _onFailure = std::move(onFailure);
    codeResponse.reset();
    Engine::Ref<CodesRequestService> self(this);
    auto request = MakeRequest<QRCodeResponse>(
        URI::CodesURI::GetClaimCodeUri(code), std::nullopt,
        [self](const QRCodeResponse& r) {
            if (self) self->OnCodeClaimed(r);
        },
        [self](const ErrorResponse& e) {
            if (self && self->_onFailure) self->_onFailure(e);
        });
    if (_sender) _sender->SendRequest(request, 0);
    else if (_onFailure) _onFailure(ErrorResponse{});
}

void CodesRequestService::OnCodeClaimed(const QRCodeResponse& response) {
    codeResponse = response;
    if (!inventoryService) inventoryService.Reset(DependencyManager::Get<InventoryService>());
    // Without an inventory nobody can tell whether a driver was added, so the claim ends with the
    // backend's answer.
    if (!inventoryService) {
        if (_onClaimed) _onClaimed(response);
        return;
    }
    Engine::Ref<CodesRequestService> self(this);
    inventoryService->RefreshUserInventory(
        [self](const std::optional<InventoryItem>& item) {
            if (self) self->OnInventoryUpdated(item);
        },
        [self](const BackendResponse& e) {
            // The code has been accepted by now; this failure concerns the refresh alone.
            if (self && self->_onFailure) self->_onFailure(e);
        },
        REFRESH_DELAY);
}

void CodesRequestService::OnInventoryUpdated(const std::optional<InventoryItem>& item) {
    if (item) {
        if (_onRedeemed) _onRedeemed(*item);
    } else if (_onClaimed && codeResponse) {
        _onClaimed(*codeResponse);
    }
}

} // namespace Vantorel::Backend
