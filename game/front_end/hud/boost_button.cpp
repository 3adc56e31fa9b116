/*
 * Ties the button's look to the spawned car, polled each frame. A vehicle arrives by the spawner's
 * event or, if already there, by the search in Awake; both ways end in SetVehicle. Start hands the
 * button to the input listener, whose Boosted event the key raises directly, and OnDestroy undoes
 * both ties.
 */
#include "front_end/hud/boost_button.hpp"

#include "foundation/service_container.hpp"
#include "vehicles/urban_car/urban_car.hpp"
#include "vehicles/vehicle_core.hpp"

#include <anim/animator.hpp>
#include <input/input.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <ui/button.hpp>

namespace Vantorel::Buttons {

using namespace Engine;

VANTOREL_COMPONENT(BoostButton);

void BoostButton::Awake() {
    ClickableButton::Awake();
    animator.Reset(GetComponent<Animator>());
    _spawnToken = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([this](SceneObject* v) { SetVehicle(v); });
    // A car spawned before the HUD came.
    if (auto* spawner = sceneObject().world().FindObjectOfType<Vehicle::VehicleSpawner>(); spawner && spawner->vehicle())
        SetVehicle(spawner->vehicle());
}

// A vehicle without UrbanCarMovement clears the reference, which leaves the button disabled and
// the key without effect.
void BoostButton::SetVehicle(SceneObject* v) { vehicle.Reset(v ? v->GetComponent<UrbanCar::UrbanCarMovement>() : nullptr); }

void BoostButton::Start() {
    if (auto* in = input.Get()) {
        in->SetBoostButton(this);
        _registered = true;
    }
}

bool BoostButton::interactable() const {
    const auto* car = vehicle.Get();
    return car && car->canBoost();
}

void BoostButton::Update() {
    const bool on = interactable();
    if (auto* b = buttonComponent.Get()) b->SetInteractableFlag(on);
    if (auto* a = animator.Get()) a->SetBool(DISABLE_TRIGGER, !on);
    // The key is a source of boosts of its own: in the White zone too (the car tells it).
    if (!keyAction.empty() && vehicle && Input::GetButtonDown(keyAction))
        if (auto* in = input.Get()) in->Boosted.Invoke();
}

void BoostButton::OnDestroy() {
    // Clears the listener's slot only while it still holds this button, so one registered later is
    // not thrown out.
    if (auto* in = input.Get(); in && _registered && in->boostButton == this) in->SetBoostButton(nullptr);
    _registered = false;
    ResetOnClick();
    // The lambda captures this; left subscribed, it would run on a destroyed button.
    Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(_spawnToken);
    _spawnToken = 0;
}

} // namespace Vantorel::Buttons
