#pragma once
// The urban car's torque dial: the current gear's zones drawn as stacked radial fills in
// the urban ColorConfig's colours over two thirds of a turn, a needle that follows the
// torque over the gear's ceiling, and the gear number.
#include <core/event.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <vector>

namespace Vantorel::UrbanCar {
class UrbanCarMovement;
struct ZoneConfig;
struct ColorConfig;
} // namespace Vantorel::UrbanCar

namespace Vantorel::UI {

class Speedometer : public Engine::Component {
public:
    static constexpr float FILL_AMOUNT = 0.66f;
    Engine::Ref<UrbanCar::UrbanCarMovement> car;
    Engine::Ref<Engine::SceneObject> arrow;       // the needle, turned about its z axis
    Engine::Ref<Engine::SceneObject> zonePrefab;  // an inactive radial-fill Image, copied once per zone
    Engine::Ref<Engine::SceneObject> zonesParent;
    Engine::Ref<Engine::SceneObject> gearCounter; // a Text
    float maxArrowAngle = 240.0f;                 // degrees from zero to full torque
    const UrbanCar::ColorConfig* colorConfig = nullptr;
    float maxTorque = 0;

    // The needle's z angle in degrees for a torque: +maxArrowAngle/2 at 0, -maxArrowAngle/2 at the ceiling.
    float ArrowAngle(float torque) const;
    // Redraws the zones (the last one first, so the first is on top with the smallest fill)
    // and shows gear + 1.
    void GenerateZones(const std::vector<UrbanCar::ZoneConfig>& zones, float zoneSizeSum, int gear);
    void SetCar(Engine::SceneObject* vehicle);

    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<Speedometer>& f);

private:
    void DropCar();
    Engine::SubscriptionToken _spawnToken = 0, _gearToken = 0, _torqueToken = 0, _destroyToken = 0;
};

} // namespace Vantorel::UI
