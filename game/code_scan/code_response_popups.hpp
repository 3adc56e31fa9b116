#pragma once
// The result popups of the code scanner: what the scanner wants shown, and a presenter that
// shows it. The game's popup manager is the presenter in a running game; the headless
// scanner and tests watch `shown` instead. Loading screens close by themselves after their
// duration (Update advances them on real time, as a loading screen must not wait on a paused
// game).
#include "backend/backend_request.hpp"

#include <protocol/records.hpp>

#include <functional>
#include <optional>
#include <string>

namespace Vantorel::Engine {
class SceneObject;
}

namespace Vantorel {

using Backend::BackendResponse;
using Backend::InventoryItem;
using Backend::QRCodeResponse;

enum class CodeScanPopup {
    LoadingScreen,
    InternetConnection,
    CameraPermission,
    NoCamera,          // the device has no camera (or it would not start)
    NewZimbo,          // a driver the player did not have
    OneMoreZimbo,      // another copy of a driver the player has
    InventoryProcessing,
    AlreadyScannedCard,
    InvalidCode,
    SomethingWrong,
};
// The popup collection's name of each ("newZimboPopup", ...).
const char* PopupName(CodeScanPopup popup);

// What a popup says beyond its kind.
struct CodeScanPopupContent {
    std::optional<InventoryItem> item;          // the driver, for the two driver popups
    std::optional<QRCodeResponse> codeResponse; // the claim answer, for the claimed ones
    int responseCode = 0;                       // the failure's status, for the error ones
    std::string detail;                         // a reason to show or log (no camera: why)
};

class ICodeScanPopupPresenter {
public:
    virtual ~ICodeScanPopupPresenter() = default;
    // Shows the popup; `onClose` runs once when it closes (the player's button, or CloseAll).
    virtual void Show(CodeScanPopup popup, const CodeScanPopupContent& content, std::function<void()> onClose) = 0;
    virtual void CloseAll() = 0;
    // The object of the popup shown last, while it is open (nothing when there is none).
    virtual Engine::SceneObject* LastShown() const { return nullptr; }
};

class CodeResponsePopupController {
public:
    explicit CodeResponsePopupController(ICodeScanPopupPresenter* presenter = nullptr) : _presenter(presenter) {}

    void ShowLoadingScreen(float duration, std::function<void()> onClose);
    void ShowInternetRequiredPopup(std::function<void()> onClose);
    void ShowCameraPermissionPopup(std::function<void()> onClose);
    void ShowNoCameraPopup(const std::string& why, std::function<void()> onClose);
    // The new-driver popup for a first copy, the one-more-driver popup otherwise.
    void ShowZimboReceivedPopup(const InventoryItem& item, std::function<void()> onClose);
    // "claimed": the inventory-processing popup; "redeemed": the already-scanned-card popup;
    // any other status shows nothing (and onClose runs at once).
    void ShowZimboClaimedPopup(const QRCodeResponse& codeResponse, std::function<void()> onClose);
    // 409: the invalid-code popup; anything else: the something-went-wrong popup.
    void ShowErrorPopup(const BackendResponse& response, std::function<void()> onClose);
    void CloseAll();

    // Closes a loading screen whose time is up.
    void Update(float realDeltaSeconds);

    // The last popup shown and what it said (for the headless scanner and its tests).
    std::optional<CodeScanPopup> shown;
    CodeScanPopupContent shownContent;
    bool loadingScreenOpen() const { return _loadingLeft.has_value(); }
    Engine::SceneObject* shownObject() const { return _presenter ? _presenter->LastShown() : nullptr; }

private:
    void Show(CodeScanPopup popup, CodeScanPopupContent content, std::function<void()> onClose);
    ICodeScanPopupPresenter* _presenter;
    std::optional<float> _loadingLeft;
    std::function<void()> _loadingClosed;
};

} // namespace Vantorel
