#pragma once
// Particle effects the vehicle kicks up. Trails depend on the surface under the wheels, the
// direction and the speed (dust on earth, grit on asphalt, spray on water); a burst shows
// when the vehicle lands after a long flight; a flash when it takes a fuel token. Every
// effect is a pooled template hung on one of the vehicle's attach points; the templates'
// own lifetimes give them back to the pool.
#include "track/object_pools.hpp"
#include "vehicles/vehicle_interfaces.hpp"

#include <core/event.hpp>
#include <core/object.hpp>
#include <core/reflection.hpp>
#include <physics/physics_types.hpp>
#include <scene/component.hpp>

#include <map>
#include <string>
#include <vector>

namespace Vantorel::Engine {
class ParticleSystem;
class SceneObject;
class Collider;
} // namespace Vantorel::Engine

namespace Vantorel::Vehicle {
class VehicleAirborneTimeHandler;
namespace SFX {
class VehicleSurfaceTrigger;
}
} // namespace Vantorel::Vehicle

namespace Vantorel::Vehicle::VFX {

struct DirectionVfxConfig {
    Engine::LayerMask layer = 0;
    std::string vfxName;      // PrefabAssetDatabase name, and the running effect's key
    std::string vfxPointName; // attach point
    float speedThreshold = 0; // > 0: runs above it; < 0: runs below it
    std::string surface;      // a note for the author, not read
    static void Describe(Engine::Fields<DirectionVfxConfig>& f) {
        f.Field("layer", &DirectionVfxConfig::layer);
        f.Field("vfxName", &DirectionVfxConfig::vfxName);
        f.Field("vfxPointName", &DirectionVfxConfig::vfxPointName);
        f.Field("speedThreshold", &DirectionVfxConfig::speedThreshold);
        f.Field("surface", &DirectionVfxConfig::surface);
    }
};

// An effect template of that name from the pool under the vehicle's attach point (at the
// vehicle when it has no such point). Nothing when the template is missing (logged once).
Engine::SceneObject* SpawnVehicleVfx(const std::string& vfxName, Engine::SceneObject& vehicle, const std::string& pointName);

class VehicleDirectionalVfx : public Engine::Component {
public:
    std::vector<DirectionVfxConfig> forwardDirectionConfigs, backwardDirectionConfigs;
    std::map<std::string, Engine::Ref<Engine::SceneObject>> vfxesWithNames;
    std::map<std::string, std::vector<Engine::Ref<Engine::ParticleSystem>>> particlesWithNames;

    // One frame: grounded or not, at this speed.
    void Step(bool grounded, float speed);
    bool running(const std::string& vfxName) const { return vfxesWithNames.count(vfxName) != 0; }

    void Awake() override;
    void Update() override;
    static void Describe(Engine::Fields<VehicleDirectionalVfx>& f) {
        f.Field("forwardDirectionConfigs", &VehicleDirectionalVfx::forwardDirectionConfigs);
        f.Field("backwardDirectionConfigs", &VehicleDirectionalVfx::backwardDirectionConfigs);
    }

private:
    void Handle(const std::vector<DirectionVfxConfig>& configs, float speed);
    void Start(const DirectionVfxConfig& config);
    void Stop(const std::string& vfxName);
    void StopAll();
    Engine::Ref<SFX::VehicleSurfaceTrigger> _surfaces;
    IGroundable* _groundable = nullptr;
    ICameraTarget* _target = nullptr;
};

class VehicleLandingVfx : public Engine::Component {
public:
    float airbornTimeThreshold = 0.5f; // s
    std::string vfxName, vfxPointName;
    Engine::Ref<VehicleAirborneTimeHandler> vehicleAirborneTimeHandler;

    // What Landed calls: a burst when the flight was long enough. True when it showed.
    bool OnLanded(float airborneTime);

    void Awake() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<VehicleLandingVfx>& f) {
        f.Field("airbornTimeThreshold", &VehicleLandingVfx::airbornTimeThreshold);
        f.Field("vfxName", &VehicleLandingVfx::vfxName);
        f.Field("vfxPointName", &VehicleLandingVfx::vfxPointName);
    }

private:
    Engine::SubscriptionToken _token = 0;
};

class VehicleFuelVFXProvider : public Engine::Component {
public:
    std::string vehicleVFX; // PrefabAssetDatabase name of the flash
    std::string attachPointName;
    void OnTriggerEnter(Engine::Collider& other) override;
    static void Describe(Engine::Fields<VehicleFuelVFXProvider>& f) {
        f.Field("vehicleVFX", &VehicleFuelVFXProvider::vehicleVFX);
        f.Field("attachPointName", &VehicleFuelVFXProvider::attachPointName);
    }
};

// The lifetime of a pooled particle effect: each time it is taken from the pool its
// play-on-awake emitters start again; once every emitter has stopped and its last particle
// has faded, the effect goes back to the pool. A trail (emitters started by whoever took
// it) lives until they are stopped.
class PooledParticleEffect : public Engine::Component, public IPoolable {
public:
    void OnSpawned() override;
    void OnDespawned() override;
    void Update() override;
    // What Update does; true when the effect went back (or would have, without a pool).
    bool CheckDone();
    // Started by its taker: from now on, once all is quiet it goes back.
    void Arm() { _armed = true; }

private:
    void Gather();
    bool _armed = false;
    std::vector<Engine::Ref<Engine::ParticleSystem>> _emitters;
};

} // namespace Vantorel::Vehicle::VFX
