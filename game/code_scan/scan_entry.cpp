/*
 * Guards the way into the scanning scene and keeps its view upright. A click on LoadQRScanButton
 * passes a network check and then a camera permission check before SceneLoader is asked for the
 * scene; a refusal runs a replaceable function instead and is noted in lastOutcome.
 * ScreenIndependentRotation works apart from this, computing two rotations in Awake and picking
 * one in each Update.
 */
#include "code_scan/scan_entry.hpp"

#include "foundation/player_preferences.hpp"
#include "foundation/service_container.hpp"

#include <camera/camera_permission.hpp>
#include <core/log.hpp>
#include <net/reachability.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>

#include <glm/gtc/constants.hpp>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(LoadQRScanButton);
VANTOREL_COMPONENT(CameraPermissionPopup);
VANTOREL_COMPONENT(ScreenIndependentRotation);

void LoadQRScanButton::Describe(Fields<LoadQRScanButton>& f) {
    f.Field("scene", &LoadQRScanButton::scene);
    f.Field("needLoadingScreen", &LoadQRScanButton::needLoadingScreen);
}

std::function<void()>& LoadQRScanButton::ShowInternetPopup() {
    static std::function<void()> show = [] { Log::Warning("Code scan: no network; the scanner needs the backend"); };
    return show;
}
std::function<void()>& LoadQRScanButton::ShowCameraPermissionPopup() {
    static std::function<void()> show = [] {
        Log::Warning("Code scan: the camera permission is not granted; asking");
        Camera::CameraPermission::Request();
    };
    return show;
}

void LoadQRScanButton::Awake() {
    _button = GetComponent<IClickControl>();
    if (_button) _token = _button->onClick().Subscribe([this] { OnClick(); });
}
void LoadQRScanButton::OnDestroy() {
    if (_button) _button->onClick().Unsubscribe(_token);
}

void LoadQRScanButton::OnClick() {
    // The network comes first, so an offline player is not asked for the camera. An empty popup
    // function is allowed: the click is then refused without a message.
    if (!Net::Reachability::IsReachable()) {
        lastOutcome = Outcome::NoNetwork;
        if (ShowInternetPopup()) ShowInternetPopup()();
        return;
    }
    if (!Camera::CameraPermission::IsGranted()) {
        lastOutcome = Outcome::NoPermission;
        if (ShowCameraPermissionPopup()) ShowCameraPermissionPopup()();
        return;
    }
    lastOutcome = Outcome::Loaded;
    auto* loader = DependencyManager::Get<SceneLoader>();
    if (!loader) return;
    if (needLoadingScreen) loader->LoadSceneDelayed(scene);
    else loader->LoadScene(scene);
}

void CameraPermissionPopup::OnDestroy() {
    if (!Camera::CameraPermission::IsGranted()) Camera::CameraPermission::Request();
}

void ScreenIndependentRotation::Awake() {
    defaultRotaion = transform().localRotation();
    const glm::vec3 euler = glm::eulerAngles(defaultRotaion);
    // Half turns about x and y together equal a half turn about z, so this is the starting z angle
    // plus 180 degrees: 0 becomes 180 and 90 becomes 270. A starting tilt about x or y is not
    // carried over.
    invertedRotation = glm::quat(glm::vec3(glm::pi<float>(), glm::pi<float>(), euler.z));
}

void ScreenIndependentRotation::Update() {
    auto* storage = DependencyManager::Get<ScreenOrientationStorage>();
    if (!storage || !ScreenOrientationStorage::currentOrientation) return;
    // Only equality with the default orientation counts, so whatever other orientation is reported
    // gets the inverted rotation.
    const bool asAtStart = ScreenOrientationStorage::currentOrientation() == storage->defaultOrientation();
    transform().SetLocalRotation(asAtStart ? defaultRotaion : invertedRotation);
}

} // namespace Vantorel
