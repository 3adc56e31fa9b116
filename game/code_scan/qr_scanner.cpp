/*
 * Drives one scan after another as a small state machine. Start wires up the reader, the popups
 * and the scene loader, then shows a loading screen whose callback is ResumeScanning. A decoded
 * text enters at OnScan and goes to the backend, and one of OnRedeemed, OnClaimed or OnFailure
 * shows the popup, plays a sound and reports through Finish. The result popups carry
 * ResumeScanning as their callback, which closes the loop. _code holds the text between the
 * request and its answer.
 */
#include "code_scan/qr_scanner.hpp"

#include "code_scan/qr_code_reader.hpp"
#include "code_scan/scan_feedback.hpp"
#include "code_scan/scan_models.hpp"
#include "foundation/service_container.hpp"
#include "level_flow/scene_loading.hpp"

#include <core/log.hpp>
#include <core/reflection.hpp>
#include <net/reachability.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <time/time.hpp>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(QRScanner);

void QRScanner::Describe(Fields<QRScanner>& f) {
    f.Field("qrController", &QRScanner::qrController);
    f.Field("qRScanSFXController", &QRScanner::qRScanSFXController);
    f.Field("animationController", &QRScanner::animationController);
    f.Field("newZimboModels", &QRScanner::newZimboModels);
}

std::function<ICodeScanPopupPresenter*()>& QRScanner::PresenterFactory() {
    static std::function<ICodeScanPopupPresenter*()> factory = [] { return static_cast<ICodeScanPopupPresenter*>(nullptr); };
    return factory;
}


namespace {
// Finds a component on an authored reference. An unset reference and an object without the
// component both give null, so the callers can treat sounds, animation and models as optional.
template <class T>
T* On(const Ref<SceneObject>& ref) {
    SceneObject* o = ref.Get();
    return o ? o->GetComponent<T>() : nullptr;
}
} // namespace

void QRScanner::Start() {
    _service = std::make_unique<Backend::CodesRequestService>(DependencyManager::Get<Backend::IRequestSender>());
    _popups = std::make_unique<CodeResponsePopupController>(PresenterFactory() ? PresenterFactory()() : nullptr);
    // With qrController unset, the reader is looked for on the scanner's own object.
    SceneObject* decoderObject = qrController.Get() ? qrController.Get() : &sceneObject();
    _reader.Reset(decoderObject->GetComponent<QrCodeReader>());
    if (QrCodeReader* r = reader()) {
        _scanToken = r->onQRScanFinished.Subscribe([this](const std::string& text) { OnScan(text); });
        _cameraToken = r->onCameraFailed.Subscribe([this](const std::string& why) {
            _state = State::ShowingResult;
            QRScanOutcome o;
            o.popup = CodeScanPopup::NoCamera;
            _popups->ShowNoCameraPopup(why, nullptr); // nothing to retry on this device
            Finish(o);
        });
        // The camera stays off during the loading screen; ResumeScanning turns it on when that
        // ends.
        r->StopWork();
    } else {
        Log::Error("QRScanner: no QR decoder (qrController) in the scene");
    }
    if (auto* loader = DependencyManager::Get<SceneLoader>()) {
        _sceneLoader.Reset(loader);
        _sceneToken = loader->SceneChanged.Subscribe([this] { OnSceneChanged(); });
    }
    _state = State::Loading;
    _popups->ShowLoadingScreen(LOADING_TIME, [this] { ResumeScanning(); });
}

void QRScanner::Update() {
    if (_popups) _popups->Update(Time::unscaledDeltaTime());
}

void QRScanner::ResumeScanning() {
    // A popup or loading callback that arrives after leaving has begun must not turn the camera on
    // again.
    if (_state == State::Leaving) return;
    _state = State::Scanning;
    if (QrCodeReader* r = reader()) {
        // After a scan the reader is still working and merely holding, so Reset is what lets it
        // decode again and StartWork returns at once. On the first pass it is StartWork that opens
        // the camera.
        r->Reset();
        r->StartWork();
    }
}

void QRScanner::OnScan(const std::string& dataText) {
    if (_state == State::Leaving) return;
    _code = dataText;
    // Checked before the claim, so without a network no request is sent. The outcome still carries
    // the code that was read.
    if (!Net::Reachability::IsReachable()) {
        _state = State::ShowingResult;
        _popups->ShowInternetRequiredPopup([this] { ResumeScanning(); });
        QRScanOutcome o;
        o.code = dataText;
        o.popup = CodeScanPopup::InternetConnection;
        Finish(o);
        return;
    }
    _state = State::Claiming;
    if (auto* a = On<QRScanAnimationController>(animationController)) a->StartScanAnimation();
    _service->ClaimCode(
        dataText, [this](const InventoryItem& item) { OnRedeemed(item); }, [this](const QRCodeResponse& r) { OnClaimed(r); },
        [this](const BackendResponse& r) { OnFailure(r); });
}

void QRScanner::OnRedeemed(const InventoryItem& item) {
    if (auto* a = On<QRScanAnimationController>(animationController)) a->StopScanAnimation();
    _popups->CloseAll();
    _state = State::ShowingResult;
    _popups->ShowZimboReceivedPopup(item, [this] { ResumeScanning(); });
    // The count decides between two popups: 1 means a new driver, with models to set up, and 2 or
    // more means one more of a driver already owned. This has to follow ShowZimboReceivedPopup,
    // because the models controller is looked for on the popup now shown.
    if (item.count < 2) {
        // The new-driver popup carries its models controller; a scene may author one too.
        SceneObject* popup = _popups->shownObject();
        auto* models = popup ? popup->GetComponent<QRScanModelsController>() : nullptr;
        if (!models) models = On<QRScanModelsController>(newZimboModels);
        if (models) models->Initialize(item);
    }
    if (auto* sfx = On<QRScanSFXController>(qRScanSFXController)) sfx->PlayRedeemedSFX();
    QRScanOutcome o;
    o.code = _code;
    o.popup = item.count < 2 ? CodeScanPopup::NewZimbo : CodeScanPopup::OneMoreZimbo;
    o.item = item;
    Finish(o);
}

void QRScanner::OnClaimed(const QRCodeResponse& response) {
    if (auto* a = On<QRScanAnimationController>(animationController)) a->StopScanAnimation();
    _popups->CloseAll();
    _state = State::ShowingResult;
    _popups->ShowZimboClaimedPopup(response, [this] { ResumeScanning(); });
    if (auto* sfx = On<QRScanSFXController>(qRScanSFXController)) sfx->PlayClaimedSFX();
    QRScanOutcome o;
    o.code = _code;
    // The match is exact, and a status other than these two counts as SomethingWrong. This value
    // only goes into the outcome; the popup call above gets the whole response.
    o.popup = response.status == "claimed" ? CodeScanPopup::InventoryProcessing
              : response.status == "redeemed" ? CodeScanPopup::AlreadyScannedCard
                                              : CodeScanPopup::SomethingWrong;
    o.response = response;
    Finish(o);
}

void QRScanner::OnFailure(const BackendResponse& response) {
    if (auto* a = On<QRScanAnimationController>(animationController)) a->StopScanAnimation();
    _popups->CloseAll();
    _state = State::ShowingResult;
    _popups->ShowErrorPopup(response, [this] { ResumeScanning(); });
    if (auto* sfx = On<QRScanSFXController>(qRScanSFXController)) sfx->PlayFailureSFX();
    QRScanOutcome o;
    o.code = _code;
    // Code 409 is reported as InvalidCode and other codes, such as 500, as SomethingWrong;
    // failureCode keeps the number itself.
    o.popup = response.code == 409 ? CodeScanPopup::InvalidCode : CodeScanPopup::SomethingWrong;
    o.failureCode = response.code;
    Finish(o);
}

void QRScanner::Finish(QRScanOutcome outcome) {
    // Stored before the event, so a listener that reads lastOutcome() finds the outcome it is
    // being told about.
    _last = outcome;
    ScanFinished.Invoke(*_last);
}

void QRScanner::OnSceneChanged() {
    // Set first, so a ResumeScanning called by the steps below does nothing.
    _state = State::Leaving;
    if (QrCodeReader* r = reader()) {
        r->StopWork();
        r->onQRScanFinished.Unsubscribe(_scanToken);
        r->onCameraFailed.Unsubscribe(_cameraToken);
        // Zero marks the reader as already let go, and OnDestroy then skips unsubscribing a second
        // time.
        _scanToken = _cameraToken = 0;
    }
    _popups->ShowLoadingScreen(EXIT_TIME, nullptr);
}

void QRScanner::OnDestroy() {
    if (_popups) _popups->CloseAll();
    if (auto* loader = _sceneLoader.Get()) loader->SceneChanged.Unsubscribe(_sceneToken);
    if (QrCodeReader* r = reader(); r && _scanToken) {
        r->onQRScanFinished.Unsubscribe(_scanToken);
        r->onCameraFailed.Unsubscribe(_cameraToken);
    }
}

} // namespace Vantorel
