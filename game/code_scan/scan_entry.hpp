#pragma once
// The way into the code-scanning scene: its button checks the network and the camera
// permission first; the permission popup asks for the permission when it closes. And the
// scan view's content, kept upright when the device is turned upside down.
#include "level_flow/scene_loading.hpp"

#include <core/controls.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <glm/gtc/quaternion.hpp>

#include <functional>

namespace Vantorel {

class LoadQRScanButton : public Engine::Component {
public:
    SceneField scene;
    bool needLoadingScreen = true;
    // Where the two refusals are shown (the front end's popup manager; nothing: logged only).
    static std::function<void()>& ShowInternetPopup();
    static std::function<void()>& ShowCameraPermissionPopup();
    enum class Outcome { None, NoNetwork, NoPermission, Loaded };
    Outcome lastOutcome = Outcome::None;

    void OnClick();
    void Awake() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<LoadQRScanButton>& f);

private:
    Engine::IClickControl* _button = nullptr;
    Engine::SubscriptionToken _token = 0;
};

// On the camera permission popup: when the popup goes away without the permission, ask.
class CameraPermissionPopup : public Engine::Component {
public:
    void OnDestroy() override;
};

class ScreenIndependentRotation : public Engine::Component {
public:
    glm::quat defaultRotaion{1, 0, 0, 0};
    glm::quat invertedRotation{1, 0, 0, 0};
    void Awake() override;
    void Update() override;
};

} // namespace Vantorel
