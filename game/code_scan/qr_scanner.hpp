#pragma once
// The code-scanning scene's brain: a loading screen while the camera comes up, then
// scanning; a code read is claimed from the backend and its result shown; when the result
// popup closes the next card can be scanned. Leaving the scene stops the camera.
//
//   loading (3 s) -> scanning -> claiming -> showing a result -> scanning ...
//                                      any time: leaving (1 s loading screen)
#include "backend/account/codes_request_service.hpp"
#include "code_scan/code_response_popups.hpp"
#include "code_scan/qr_code_reader.hpp"

#include <core/event.hpp>
#include <core/object.hpp>
#include <scene/component.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Vantorel {

class QrCodeReader;
class QRScanSFXController;
class QRScanAnimationController;
class QRScanModelsController;
class SceneLoader;

// How one scan ended, for whoever watches (the headless scanner prints it).
struct QRScanOutcome {
    std::string code;             // the text the camera read
    CodeScanPopup popup = CodeScanPopup::SomethingWrong;
    std::optional<InventoryItem> item;
    std::optional<QRCodeResponse> response;
    int failureCode = 0;
};

class QRScanner : public Engine::Component {
public:
    static constexpr float LOADING_TIME = 3.0f;
    static constexpr float EXIT_TIME = 1.0f;
    enum class State { Loading, Scanning, Claiming, ShowingResult, Leaving };

    Engine::Ref<Engine::SceneObject> qrController;          // has the QrCodeReader
    Engine::Ref<Engine::SceneObject> qRScanSFXController;   // has the QRScanSFXController
    Engine::Ref<Engine::SceneObject> animationController;   // has the QRScanAnimationController
    Engine::Ref<Engine::SceneObject> newZimboModels;        // has the new-driver popup's QRScanModelsController

    // Raised when a scan's result is shown.
    Engine::Event<const QRScanOutcome&> ScanFinished;

    State state() const { return _state; }
    CodeResponsePopupController& popups() { return *_popups; }
    const std::optional<QRScanOutcome>& lastOutcome() const { return _last; }

    // Who shows the popups; the front end installs its popup manager here.
    static std::function<ICodeScanPopupPresenter*()>& PresenterFactory();

    void Start() override;
    void Update() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<QRScanner>& f);

private:
    void OnScan(const std::string& dataText);
    void OnRedeemed(const InventoryItem& item);
    void OnClaimed(const QRCodeResponse& response);
    void OnFailure(const BackendResponse& response);
    void OnSceneChanged();
    void ResumeScanning();
    void Finish(QRScanOutcome outcome);
    QrCodeReader* reader() const { return _reader.Get(); }

    std::unique_ptr<Backend::CodesRequestService> _service;
    std::unique_ptr<CodeResponsePopupController> _popups;
    State _state = State::Loading;
    std::string _code;
    std::optional<QRScanOutcome> _last;
    Engine::SubscriptionToken _scanToken = 0, _cameraToken = 0, _sceneToken = 0;
    Engine::Ref<SceneLoader> _sceneLoader;
    Engine::Ref<QrCodeReader> _reader;
};

} // namespace Vantorel
