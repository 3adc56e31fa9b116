/*
 * Spawns pooled particle effects on the vehicle. Trails are judged each frame from ground contact,
 * speed and surface layers, landing bursts answer the Landed event, and fuel flashes answer a
 * trigger contact. All three go through SpawnVehicleVfx with the topmost object, so attach points
 * are searched across the whole vehicle. Stopping a trail only stops its emitters;
 * PooledParticleEffect then notices the quiet and gives the object back to the pool.
 */
#include "vehicles/common/vfx/vehicle_vfx.hpp"

#include "foundation/authored_storages.hpp"
#include "foundation/service_container.hpp"
#include "input_camera/transform_animators.hpp"
#include "track/collidables.hpp"
#include "track/object_pools.hpp"
#include "vehicles/common/sfx/vehicle_surface_trigger.hpp"
#include "vehicles/vehicle_core.hpp"

#include <core/log.hpp>
#include <physics/collider.hpp>
#include <render/particle_system.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <time/time.hpp>

#include <set>

namespace Vantorel::Vehicle::VFX {

using namespace Engine;

VANTOREL_COMPONENT(VehicleDirectionalVfx);
VANTOREL_COMPONENT(VehicleLandingVfx);
VANTOREL_COMPONENT(VehicleFuelVFXProvider);
VANTOREL_COMPONENT(PooledParticleEffect);

static SceneObject& RootOf(SceneObject& o) {
    SceneObject* top = &o;
    while (top->parent()) top = top->parent();
    return *top;
}

SceneObject* SpawnVehicleVfx(const std::string& vfxName, SceneObject& vehicle, const std::string& pointName) {
    static std::set<std::string> warned;
    auto* db = DependencyManager::Get<PrefabAssetDatabase>();
    // A missing database, an unknown name and a failed load all end as a null prefab, so the one
    // test below covers them.
    const std::string* path = db ? db->GetAssetByName(vfxName) : nullptr;
    auto prefab = path ? Resources::Load<ObjectTemplate>(*path) : nullptr;
    auto* pool = DependencyManager::Get<PrefabPool>();
    if (!prefab || !pool) {
        // insert reports true only when the name is new, so a trail retried every frame logs once.
        // A missing pool leads to this same message.
        if (warned.insert(vfxName).second) Log::Warningf("Vehicle effect: no template named '{}' in the PrefabAssetDatabase", vfxName);
        return nullptr;
    }
    auto* points = vehicle.GetComponent<AttachPointsProvider>();
    if (!points) points = vehicle.GetComponentInChildren<AttachPointsProvider>(true);
    if (Transform* t = points ? points->GetAttachPoint(pointName) : nullptr) return pool->Spawn(prefab, t->sceneObject());
    // Without the attach point the effect gets the vehicle's position and the identity rotation,
    // not the vehicle's own.
    return pool->Spawn(prefab, vehicle.transform().position(), glm::quat(1, 0, 0, 0));
}

// ---- trails ------------------------------------------------------------------------------

void VehicleDirectionalVfx::Awake() {
    SceneObject& root = RootOf(sceneObject());
    _surfaces.Reset(root.GetComponentInChildren<SFX::VehicleSurfaceTrigger>(true));
    _groundable = root.GetComponentInChildren<IGroundable>(true);
    _target = root.GetComponentInChildren<ICameraTarget>(true);
}

void VehicleDirectionalVfx::Update() {
    // Without a groundable the vehicle counts as airborne and no trail runs; without a target the
    // speed is 0, which starts none.
    Step(_groundable && _groundable->isGrounded(), _target ? _target->currentSpeed() : 0.0f);
}

void VehicleDirectionalVfx::Step(bool grounded, float speed) {
    if (!grounded) {
        StopAll();
        return;
    }
    if (speed > 0) Handle(forwardDirectionConfigs, speed);
    else if (speed < 0) Handle(backwardDirectionConfigs, speed);
}

void VehicleDirectionalVfx::Handle(const std::vector<DirectionVfxConfig>& configs, float s) {
    auto* trigger = _surfaces.Get();
    if (!trigger) return;
    for (const auto& surface : trigger->Surfaces()) {
        // Surfaces has just dropped the dead references, so this dereference holds.
        const LayerMask bit = LayerBit(surface.Get()->layer());
        for (const auto& c : configs) {
            if (!(c.layer & bit)) continue;
            // The sign of the threshold picks the direction, and the comparison is strict: at 5, a
            // speed of 6 runs the trail and 5 stops it; at -3, -4 runs it and -3 stops it. A
            // threshold of 0 never runs.
            const bool on = (c.speedThreshold > 0 && s > c.speedThreshold) || (c.speedThreshold < 0 && s < c.speedThreshold);
            if (on) Start(c);
            else Stop(c.vfxName);
        }
    }
}

void VehicleDirectionalVfx::Start(const DirectionVfxConfig& c) {
    // Handle asks again every frame while the speed holds; without this test each frame would
    // spawn another copy.
    if (running(c.vfxName)) return;
    SceneObject* o = SpawnVehicleVfx(c.vfxName, RootOf(sceneObject()), c.vfxPointName);
    if (!o) return;
    std::vector<Ref<ParticleSystem>> emitters;
    for (auto* p : o->GetComponentsInChildren<ParticleSystem>()) {
        p->Play();
        emitters.emplace_back(p);
    }
    // Armed at once, so that emitters which fall quiet before CheckDone has seen them play still
    // send the effect back.
    if (auto* life = o->GetComponent<PooledParticleEffect>()) life->Arm();
    vfxesWithNames[c.vfxName].Reset(o);
    particlesWithNames[c.vfxName] = std::move(emitters);
}

// Forgets the effect instead of despawning it, so the particles already out can fade. A Start in
// the meantime spawns a separate object.
void VehicleDirectionalVfx::Stop(const std::string& name) {
    auto it = vfxesWithNames.find(name);
    if (it == vfxesWithNames.end()) return;
    for (auto& p : particlesWithNames[name])
        if (auto* e = p.Get()) e->Stop();
    // `name` may be the key of `it` itself (StopAll): drop the emitters by it first.
    particlesWithNames.erase(name);
    vfxesWithNames.erase(it);
}

void VehicleDirectionalVfx::StopAll() {
    while (!vfxesWithNames.empty()) Stop(vfxesWithNames.begin()->first);
}

// ---- landing burst -----------------------------------------------------------------------

void VehicleLandingVfx::Awake() {
    if (!vehicleAirborneTimeHandler) {
        SceneObject* parent = sceneObject().parent() ? sceneObject().parent() : &sceneObject();
        vehicleAirborneTimeHandler.Reset(parent->GetComponentInChildren<VehicleAirborneTimeHandler>(true));
    }
    // The callback captures this component, so the token is kept for OnDestroy to unsubscribe
    // before the pointer goes stale.
    if (auto* h = vehicleAirborneTimeHandler.Get()) _token = h->Landed.Subscribe([this](float t) { OnLanded(t); });
    else Log::Warningf("VehicleLandingVfx on {}: no VehicleAirborneTimeHandler; no landing bursts", sceneObject().name());
}

void VehicleLandingVfx::OnDestroy() {
    if (auto* h = vehicleAirborneTimeHandler.Get()) h->Landed.Unsubscribe(_token);
}

bool VehicleLandingVfx::OnLanded(float airborneTime) {
    // Strictly longer: with a threshold of 0.5, a flight of 0.5 s shows nothing and one of 0.6 s
    // bursts.
    if (!(airborneTime > airbornTimeThreshold)) return false;
    SpawnVehicleVfx(vfxName, RootOf(sceneObject()), vfxPointName);
    return true;
}

// ---- fuel flash --------------------------------------------------------------------------

void VehicleFuelVFXProvider::OnTriggerEnter(Collider& other) {
    // Contacts without a fuel token are ignored. An unset effect name is turned away here too,
    // before SpawnVehicleVfx would log it as missing.
    if (vehicleVFX.empty() || !other.sceneObject().GetComponent<FuelReplenishToken>()) return;
    SpawnVehicleVfx(vehicleVFX, RootOf(sceneObject()), attachPointName);
}

// ---- pooled effects ----------------------------------------------------------------------

void PooledParticleEffect::OnSpawned() {
    // The object is reused, so the flag is reset for each use. With no play-on-awake emitter it
    // stays unarmed until Arm is called or CheckDone sees something playing.
    _armed = false;
    for (auto* p : sceneObject().GetComponentsInChildren<ParticleSystem>())
        if (p->playOnAwake) {
            p->Play();
            _armed = true;
        }
}

void PooledParticleEffect::OnDespawned() {
    for (auto* p : sceneObject().GetComponentsInChildren<ParticleSystem>()) p->Stop(true);
    _armed = false;
}

void PooledParticleEffect::Update() {
    CheckDone();
}

bool PooledParticleEffect::CheckDone() {
    // Every frame while the effect is out: walked in place, no list built.
    bool playing = false;
    sceneObject().ForEachComponentInChildren<ParticleSystem>([&](ParticleSystem& p) { playing = playing || p.isPlaying(); });
    if (playing) {
        _armed = true;
        return false;
    }
    // Quiet but not yet started is not the same as finished: an unarmed effect stays out.
    if (!_armed) return false;
    // Disarmed before Despawn, so one run of the emitters reports its end once, even when there is
    // no pool to take the object.
    _armed = false;
    if (auto* pool = DependencyManager::Get<PrefabPool>()) pool->Despawn(&sceneObject());
    return true;
}

} // namespace Vantorel::Vehicle::VFX
