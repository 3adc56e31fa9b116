#pragma once
// Switches the vehicle's sounds and effects and the scenery's dressing off in a level that
// is open: the engine, brake and landing sounds, the trails, bursts and flashes, the blob
// shadows, the parallax background and every particle system. What is left is the game
// as it plays without them, for the benchmarks' "effects off" runs. None of these touch
// the physics, so a run with them off goes the same way as one with them on.
#include <audio/audio_source.hpp>
#include <render/particle_system.hpp>
#include <scene/scene_object.hpp>
#include <scene/world.hpp>
#include <vehicles/common/sfx/engine_sfx.hpp>
#include <vehicles/common/sfx/vehicle_sfx.hpp>
#include <vehicles/common/sfx/vehicle_surface_trigger.hpp>
#include <vehicles/common/vfx/vehicle_vfx.hpp>
#include <visuals/blob_shadow_caster.hpp>
#include <visuals/parallax.hpp>

namespace BenchEffects {

// Returns how many components it switched off.
inline int SwitchOff(Vantorel::Engine::World& world) {
    using namespace Vantorel;
    using namespace Vantorel::Engine;
    int n = 0;
    auto off = [&](Component* c) {
        if (c && c->enabled()) {
            c->SetEnabled(false);
            ++n;
        }
    };
    for (auto* c : world.FindObjectsOfType<Visuals::BlobShadowCaster>(true)) {
        if (auto* s = c->shadow.Get()) s->SetActive(false);
        off(c);
    }
    for (auto* c : world.FindObjectsOfType<Visuals::ParallaxProcessor>(true)) {
        for (auto& layer : c->parallaxObjects)
            if (auto* l = layer.Get()) l->sceneObject().SetActive(false);
        off(c);
    }
    for (auto* c : world.FindObjectsOfType<Vehicle::VFX::VehicleDirectionalVfx>(true)) off(c);
    for (auto* c : world.FindObjectsOfType<Vehicle::VFX::VehicleLandingVfx>(true)) off(c);
    for (auto* c : world.FindObjectsOfType<Vehicle::VFX::VehicleFuelVFXProvider>(true)) off(c);
    for (auto* c : world.FindObjectsOfType<Vehicle::VFX::PooledParticleEffect>(true)) off(c);
    for (auto* c : world.FindObjectsOfType<ParticleSystem>(true)) off(c);
    for (auto* c : world.FindObjectsOfType<Vehicle::SFX::EngineSFXController>(true)) off(c);
    for (auto* c : world.FindObjectsOfType<Vehicle::SFX::BaseVehicleSFX>(true)) {
        if (auto* s = c->audioSource()) s->Stop();
        off(c);
    }
    for (auto* c : world.FindObjectsOfType<Vehicle::SFX::BrakeSFXController>(true)) off(c);
    for (auto* c : world.FindObjectsOfType<Vehicle::SFX::LandingSFXController>(true)) off(c);
    for (auto* c : world.FindObjectsOfType<Vehicle::SFX::VehicleSurfaceTrigger>(true)) off(c);
    return n;
}

} // namespace BenchEffects
