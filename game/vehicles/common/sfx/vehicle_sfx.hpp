#pragma once
// The vehicle's own sounds beside the engine: a squeal when braking starts at speed on the
// ground, and a thud when the vehicle lands after a real jump. BaseVehicleSFX is the
// looping-source start that engine layers share. Every source here goes to the effects
// group of the mixer and obeys effects muting (MuteSfxEvent, raised by skills that play a
// sound of their own).
#include "foundation/events/app_events.hpp"
#include "foundation/global_event_system.hpp"
#include "vehicles/vehicle_interfaces.hpp"

#include <audio/audio_clip.hpp>
#include <core/event.hpp>
#include <core/reflection.hpp>
#include <io/resources.hpp>
#include <physics/physics_types.hpp>
#include <scene/component.hpp>

#include <memory>

namespace Vantorel {
class InputListener;
class SoundVolumeHandler;
namespace Engine {
class AudioSource;
}
} // namespace Vantorel

namespace Vantorel::Vehicle::SFX {

class VehicleSurfaceTrigger;

// Sends a source to the effects group of the game's mixer.
void RouteToEffects(Engine::AudioSource& source);
// True while the player has muted the sound channel (the effects volume).
bool GlobalSoundMuted();

// Mutes a source while effects are muted; subscribes for as long as it lives.
class SfxMuteListener {
public:
    ~SfxMuteListener();
    void Listen(Engine::AudioSource* source);
    bool muted() const { return _muted; }

private:
    Engine::Ref<Engine::AudioSource> _source;
    Engine::Ref<GlobalEventSystem> _events;
    GlobalEventSystem::Token _token{};
    bool _muted = false;
};

class BaseVehicleSFX : public Engine::Component {
public:
    Engine::AudioSource* audioSource() const { return _audioSource.Get(); }
    void SetAudioSource(Engine::AudioSource* source) { _audioSource.Reset(source); }
    // Loops the clip from its start at volume 0: silent until a volume is set.
    void PlayAudio(const std::shared_ptr<Engine::AudioClip>& clip);

protected:
    Engine::Ref<Engine::AudioSource> _audioSource;
};

// The vehicle's revolution ratio, 0..1 (0 without a provider or revolutions).
float RevolutionRatio(const IRPMProvider* rpm);

class BrakeSFXController : public Engine::Component {
public:
    Engine::Ref<Engine::AudioSource> breakAudioSource; // the source on this object (made when missing)
    float rpmThreshold = 0.5f;
    Engine::AssetRef<Engine::AudioClip> breakClip;

    // The decelerate button went down: squeal if grounded at or above the threshold.
    // True when it played.
    bool OnStartedDeceleration();
    bool muted() const { return _mute.muted(); }

    void Awake() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<BrakeSFXController>& f) {
        f.Field("rpmThreshold", &BrakeSFXController::rpmThreshold);
        f.Field("breakClip", &BrakeSFXController::breakClip);
    }

private:
    Engine::Ref<InputListener> _input;
    Engine::SubscriptionToken _token = 0;
    IRPMProvider* _rpm = nullptr;
    IGroundable* _groundable = nullptr;
    SfxMuteListener _mute;
};

class LandingSFXController : public Engine::Component {
public:
    Engine::Ref<Engine::AudioSource> landingAudioSource; // the source on this object (made when missing)
    Engine::AssetRef<Engine::AudioClip> landingClip;
    float minimumAirTime = 0.5f; // s
    Engine::LayerMask layerMask = Engine::kAllLayers;
    float airTime = 0;

    // One frame: grounded or not. True when the thud played.
    bool Step(bool grounded, float deltaTime);
    int plays() const { return _plays; }

    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<LandingSFXController>& f) {
        f.Field("landingClip", &LandingSFXController::landingClip);
        f.Field("minimumAirTime", &LandingSFXController::minimumAirTime);
        f.Field("layerMask", &LandingSFXController::layerMask);
    }

private:
    bool TryPlay();
    IGroundable* _groundable = nullptr;
    Engine::Ref<VehicleSurfaceTrigger> _surfaces;
    SfxMuteListener _mute;
    int _plays = 0;
};

} // namespace Vantorel::Vehicle::SFX
