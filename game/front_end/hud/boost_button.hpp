#pragma once
// The urban car's boost button: it registers with the input listener while it exists,
// and is interactable only while the spawned urban car can boost (its needle stands in a
// coloured zone). On a desktop the "Boost" key (Space) boosts too, in any zone, so that a
// shift tried in the White zone is told as the button never can.
#include "input_camera/buttons.hpp"

#include <core/event.hpp>
#include <core/reflection.hpp>

namespace Vantorel::UrbanCar {
class UrbanCarMovement;
}
namespace Vantorel::Engine {
class Animator;
}

namespace Vantorel::Buttons {

class BoostButton : public ClickableButton {
public:
    static constexpr const char* DISABLE_TRIGGER = "Disabled";
    Engine::Ref<UrbanCar::UrbanCarMovement> vehicle;
    Engine::Ref<Engine::Animator> animator;
    std::string keyAction = "Boost";

    bool interactable() const;
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<BoostButton>& f) { f.Field("keyAction", &BoostButton::keyAction); }

private:
    void SetVehicle(Engine::SceneObject* vehicle);
    Engine::SubscriptionToken _spawnToken = 0;
    bool _registered = false;
};

} // namespace Vantorel::Buttons
