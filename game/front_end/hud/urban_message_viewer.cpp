#include "front_end/hud/urban_message_viewer.hpp"

#include "vehicles/urban_car/urban_car.hpp"
#include "vehicles/vehicle_core.hpp"

#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>

namespace Vantorel::UI {

using namespace Engine;

VANTOREL_COMPONENT(TimedMessage);
VANTOREL_COMPONENT(UrbanMessageViewer);

// ---- timed message -------------------------------------------------------------------------

void TimedMessage::Awake() {
    // Starts hidden; the object stays active so that it can count down.
    for (std::size_t i = 0; i < sceneObject().childCount(); ++i) sceneObject().child(i).SetActive(false);
}

void TimedMessage::Show() {
    timeLeft = showTime;
    for (std::size_t i = 0; i < sceneObject().childCount(); ++i) sceneObject().child(i).SetActive(true);
}

void TimedMessage::Hide() {
    timeLeft = 0;
    for (std::size_t i = 0; i < sceneObject().childCount(); ++i) sceneObject().child(i).SetActive(false);
}

bool TimedMessage::shown() const { return timeLeft > 0; }

void TimedMessage::Update() {
    if (timeLeft <= 0) return;
    timeLeft -= Time::deltaTime();
    if (timeLeft <= 0) Hide();
}

// ---- viewer --------------------------------------------------------------------------------

void UrbanMessageViewer::Describe(Fields<UrbanMessageViewer>& f) {
    f.Field("perfectMessage", &UrbanMessageViewer::perfectMessage);
    f.Field("goodMessage", &UrbanMessageViewer::goodMessage);
    f.Field("toSoonMessage", &UrbanMessageViewer::toSoonMessage);
    f.Field("whiteZoneMessage", &UrbanMessageViewer::whiteZoneMessage);
}

void UrbanMessageViewer::Awake() {
    _whiteToken = OnClickWhiteZone.Subscribe([this] {
        if (auto* o = whiteZoneMessage.Get())
            if (auto* m = o->GetComponent<TimedMessage>()) m->Show();
    });
    _spawnToken = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([this](SceneObject* v) { SetCar(v); });
    if (auto* spawner = sceneObject().world().FindObjectOfType<Vehicle::VehicleSpawner>(); spawner && spawner->vehicle())
        SetCar(spawner->vehicle());
}

void UrbanMessageViewer::SetCar(SceneObject* vehicle) {
    DropCar();
    auto* c = vehicle ? vehicle->GetComponent<UrbanCar::UrbanCarMovement>() : nullptr;
    if (!c) return;
    car.Reset(c);
    _boostToken = c->TryBoosted.Subscribe([this](UrbanCar::ZoneType zone) { ShowFor(zone); });
    _destroyToken = c->CarDestroyed.Subscribe([this] { DropCar(); });
}

void UrbanMessageViewer::DropCar() {
    if (auto* c = car.Get()) {
        c->TryBoosted.Unsubscribe(_boostToken);
        c->CarDestroyed.Unsubscribe(_destroyToken);
    }
    _boostToken = _destroyToken = 0;
    car.Reset(nullptr);
}

void UrbanMessageViewer::ShowFor(UrbanCar::ZoneType zone) {
    SceneObject* shown = nullptr;
    switch (zone) {
    case UrbanCar::ZoneType::White: OnClickWhiteZone.Invoke(); return;
    case UrbanCar::ZoneType::Red: shown = toSoonMessage.Get(); break;
    case UrbanCar::ZoneType::Yellow: shown = goodMessage.Get(); break;
    case UrbanCar::ZoneType::Green: shown = perfectMessage.Get(); break;
    }
    // One message at a time: the newest.
    for (auto* o : {perfectMessage.Get(), goodMessage.Get(), toSoonMessage.Get(), whiteZoneMessage.Get()})
        if (o && o != shown)
            if (auto* m = o->GetComponent<TimedMessage>()) m->Hide();
    if (shown)
        if (auto* m = shown->GetComponent<TimedMessage>()) m->Show();
}

void UrbanMessageViewer::OnDestroy() {
    Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(_spawnToken);
    OnClickWhiteZone.Unsubscribe(_whiteToken);
    _spawnToken = _whiteToken = 0;
    DropCar();
}

} // namespace Vantorel::UI
