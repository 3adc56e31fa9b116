/*
 * Chooses a popup for each scanner result and passes it to the presenter. The public methods fill
 * in the content and meet in the private Show, which records it before presenting it. The loading
 * screen ends differently from the rest: its callback is kept here, and Update runs it when the
 * time is up.
 */
#include "code_scan/code_response_popups.hpp"

#include <core/log.hpp>

namespace Vantorel {

const char* PopupName(CodeScanPopup popup) {
    // There is no default case, so compilers that check enum switches can report an enumerator
    // without a name. A value outside the enumerators falls through to "?".
    switch (popup) {
    case CodeScanPopup::LoadingScreen: return "loadingScreen";
    case CodeScanPopup::InternetConnection: return "internetConnectionPopup";
    case CodeScanPopup::CameraPermission: return "cameraPermissionPopup";
    case CodeScanPopup::NoCamera: return "noCameraPopup";
    case CodeScanPopup::NewZimbo: return "newZimboPopup";
    case CodeScanPopup::OneMoreZimbo: return "oneMoreZimboPopup";
    case CodeScanPopup::InventoryProcessing: return "inventoryProcessingPopup";
    case CodeScanPopup::AlreadyScannedCard: return "alreadyScannedCardPopup";
    case CodeScanPopup::InvalidCode: return "invalidCodePopup";
    case CodeScanPopup::SomethingWrong: return "somethingWrongPopup";
    }
    return "?";
}

void CodeResponsePopupController::Show(CodeScanPopup popup, CodeScanPopupContent content, std::function<void()> onClose) {
    // Recorded before the presenter is asked, so `shown` is right even without one. In that case
    // onClose is dropped and does not run.
    shown = popup;
    shownContent = content;
    Engine::Log::Infof("Code scan: {}{}", PopupName(popup), content.detail.empty() ? "" : " (" + content.detail + ")");
    if (_presenter) _presenter->Show(popup, content, std::move(onClose));
}

void CodeResponsePopupController::ShowLoadingScreen(float duration, std::function<void()> onClose) {
    // A second loading screen replaces the time and callback of a first one still open, whose
    // callback then never runs. A duration of 0 ends at the next Update.
    _loadingLeft = duration;
    _loadingClosed = std::move(onClose);
    Show(CodeScanPopup::LoadingScreen, {}, nullptr); // closes on time, not by a button
}

void CodeResponsePopupController::Update(float dt) {
    if (!_loadingLeft) return;
    *_loadingLeft -= dt;
    if (*_loadingLeft > 0) return;
    // The state is emptied and the popups are closed before the callback runs, because it may open
    // another loading screen or popup, which clearing up afterwards would take away again.
    _loadingLeft.reset();
    auto done = std::move(_loadingClosed);
    _loadingClosed = nullptr;
    if (_presenter) _presenter->CloseAll();
    if (done) done();
}

void CodeResponsePopupController::ShowInternetRequiredPopup(std::function<void()> onClose) {
    Show(CodeScanPopup::InternetConnection, {}, std::move(onClose));
}
void CodeResponsePopupController::ShowCameraPermissionPopup(std::function<void()> onClose) {
    Show(CodeScanPopup::CameraPermission, {}, std::move(onClose));
}
void CodeResponsePopupController::ShowNoCameraPopup(const std::string& why, std::function<void()> onClose) {
    CodeScanPopupContent c;
    c.detail = why;
    Show(CodeScanPopup::NoCamera, c, std::move(onClose));
}

void CodeResponsePopupController::ShowZimboReceivedPopup(const InventoryItem& item, std::function<void()> onClose) {
    CodeScanPopupContent c;
    c.item = item;
    // A count of 0 or 1 is taken as the first copy, 2 or more as another.
    Show(item.count < 2 ? CodeScanPopup::NewZimbo : CodeScanPopup::OneMoreZimbo, c, std::move(onClose));
}

void CodeResponsePopupController::ShowZimboClaimedPopup(const QRCodeResponse& response, std::function<void()> onClose) {
    CodeScanPopupContent c;
    c.codeResponse = response;
    // A status that matches neither leaves `shown` and `shownContent` at the previous popup.
    if (response.status == "claimed") Show(CodeScanPopup::InventoryProcessing, c, std::move(onClose));
    else if (response.status == "redeemed") Show(CodeScanPopup::AlreadyScannedCard, c, std::move(onClose));
    else if (onClose) onClose();
}

void CodeResponsePopupController::ShowErrorPopup(const BackendResponse& response, std::function<void()> onClose) {
    CodeScanPopupContent c;
    c.responseCode = response.code;
    c.detail = response.error;
    Show(response.code == 409 ? CodeScanPopup::InvalidCode : CodeScanPopup::SomethingWrong, c, std::move(onClose));
}

void CodeResponsePopupController::CloseAll() {
    if (_presenter) _presenter->CloseAll();
}

} // namespace Vantorel
