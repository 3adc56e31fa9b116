/*
 * Turns the car's torque into a needle angle and its gear into a number and a set of coloured
 * zones. Awake finds the colours and waits for a vehicle; SetCar ties the dial to one car at a
 * time and DropCar unties it. From then on the car's events redraw the zones and update maxTorque,
 * while Update only turns the needle. The zones are clones of one prefab, made anew for each gear
 * event.
 */
#include "front_end/hud/speedometer.hpp"

#include "foundation/config_manager.hpp"
#include "foundation/service_container.hpp"
#include "vehicles/urban_car/urban_car.hpp"
#include "vehicles/vehicle_core.hpp"

#include <core/log.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <ui/image.hpp>
#include <ui/text.hpp>

namespace Vantorel::UI {

using namespace Engine;

VANTOREL_COMPONENT(Speedometer);

void Speedometer::Describe(Fields<Speedometer>& f) {
    f.Field("arrow", &Speedometer::arrow);
    f.Field("zonePrefab", &Speedometer::zonePrefab);
    f.Field("zonesParent", &Speedometer::zonesParent);
    f.Field("gearCounter", &Speedometer::gearCounter);
    f.Field("maxArrowAngle", &Speedometer::maxArrowAngle);
}

void Speedometer::Awake() {
    if (auto* configs = DependencyManager::Get<ConfigManager>()) colorConfig = configs->GetConfig<UrbanCar::ColorConfig>();
    if (!colorConfig) Log::Error("Speedometer: the urban ColorConfig is missing; the dial draws no zones");
    _spawnToken = Vehicle::VehicleSpawner::VehicleSpawned.Subscribe([this](SceneObject* v) { SetCar(v); });
    // The vehicle may have spawned before this subscription, so one that is already there is taken
    // over directly.
    if (auto* spawner = sceneObject().world().FindObjectOfType<Vehicle::VehicleSpawner>(); spawner && spawner->vehicle())
        SetCar(spawner->vehicle());
}

void Speedometer::SetCar(SceneObject* vehicle) {
    // The tokens hold one car's subscriptions, so the old car is released before they are
    // overwritten. A vehicle without UrbanCarMovement leaves the dial with no car.
    DropCar();
    auto* c = vehicle ? vehicle->GetComponent<UrbanCar::UrbanCarMovement>() : nullptr;
    if (!c) return;
    car.Reset(c);
    maxTorque = c->maxTorque();
    _gearToken = c->GearChanged.Subscribe([this](const std::vector<UrbanCar::ZoneConfig>& zones, float sum, int gear) {
        GenerateZones(zones, sum, gear);
    });
    _torqueToken = c->MaxTorqueChanged.Subscribe([this](float t) { maxTorque = t; });
    _destroyToken = c->CarDestroyed.Subscribe([this] { DropCar(); });
    // A car whose first gear is already set up (the HUD came later): draw it now.
    if (c->gearReady()) GenerateZones(c->gearZones.zoneConfigs, c->gearZones.GetZoneSizeSum(), c->currentGear);
}

void Speedometer::DropCar() {
    if (auto* c = car.Get()) {
        c->GearChanged.Unsubscribe(_gearToken);
        c->MaxTorqueChanged.Unsubscribe(_torqueToken);
        c->CarDestroyed.Unsubscribe(_destroyToken);
    }
    // Cleared even if the car is already gone, so no stale token is carried over to the next car.
    _gearToken = _torqueToken = _destroyToken = 0;
    car.Reset(nullptr);
}

void Speedometer::OnDestroy() {
    Vehicle::VehicleSpawner::VehicleSpawned.Unsubscribe(_spawnToken);
    _spawnToken = 0;
    DropCar();
}

float Speedometer::ArrowAngle(float torque) const {
    // Without a positive maximum the share is 0, which rests the needle at the start of the dial
    // and avoids a division by zero.
    const float share = maxTorque > 0 ? torque / maxTorque : 0.0f;
    // Centres the sweep on angle 0. With maxArrowAngle 180 and maxTorque 400, torque 0 gives 90,
    // 200 gives 0 and 400 gives -90. The share is not clamped, so torque above the maximum turns
    // the needle past the end.
    return -(share * maxArrowAngle - maxArrowAngle * 0.5f);
}

void Speedometer::Update() {
    auto* c = car.Get();
    auto* needle = arrow.Get();
    if (!c || !needle) return;
    needle->transform().SetLocalEulerAngles({0, 0, ArrowAngle(c->currentTorque)});
}

void Speedometer::GenerateZones(const std::vector<UrbanCar::ZoneConfig>& zones, float zoneSizeSum, int gear) {
    if (auto* c = car.Get()) maxTorque = c->maxTorque();
    // Gears count from 0, so gear 0 reads "1". The label comes before the checks on parent and
    // prefab, so it works without zones.
    if (auto* label = gearCounter.Get())
        if (auto* t = label->GetComponent<Engine::UI::Text>()) t->SetText(std::to_string(gear + 1));
    SceneObject* parent = zonesParent.Get();
    SceneObject* prefab = zonePrefab.Get();
    if (!parent || !prefab) return;
    // Runs backwards because destroying a child shifts those after it. The prefab may itself sit
    // under this parent and must survive as the source of the clones.
    for (std::size_t i = parent->childCount(); i-- > 0;) {
        SceneObject& child = parent->child(i);
        if (&child != prefab) sceneObject().world().DestroyImmediate(child);
    }
    // The old zones are gone by now, so a sum of zero or NaN leaves an empty dial rather than
    // dividing by it.
    if (!(zoneSizeSum > 0)) return;
    float fill = FILL_AMOUNT;
    // Goes from the last zone to the first with a shrinking fill, so a zone's own band is the part
    // by which it exceeds the next copy.
    for (std::size_t i = zones.size(); i-- > 0;) {
        const auto& zone = zones[i];
        InstantiateOptions options;
        options.parent = parent;
        SceneObject* copy = Clone(*prefab, options);
        if (!copy) break;
        copy->SetName(std::string(UrbanCar::ToString(zone.zoneType)) + " Zone");
        // A clone may start inactive if the prefab is kept hidden as a pattern.
        copy->SetActive(true);
        if (auto* image = copy->GetComponent<Engine::UI::Image>()) {
            // Without a colour for this zone type the clone keeps the prefab's colour.
            if (const auto* color = colorConfig ? colorConfig->FindColorConfigOfType(zone.zoneType) : nullptr)
                image->color = Engine::UI::Color(color->zoneColor.r, color->zoneColor.g, color->zoneColor.b, color->zoneColor.a);
            image->SetFillAmount(fill);
        }
        // The zones share two thirds of the full circle by size. Sizes 1, 2, 3 with sum 6 take off
        // 1/3 after the last zone, 2/9 after the middle one and 1/9 after the first: 2/3 in all.
        fill -= zone.zoneSize / zoneSizeSum * 2.0f / 3.0f;
    }
}

} // namespace Vantorel::UI
