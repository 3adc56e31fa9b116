/*
 * Holds what the vehicle's sounds share (mixer routing, mute handling, the revolution ratio,
 * starting a loop) and the two one-shot sounds built on it. The brake sound is driven by an input
 * event and checks ground contact and revolutions at that moment. The landing sound is polled each
 * frame: time off the ground adds up, is tested on the first grounded frame and is then cleared.
 * Both set up their source first, as the mute listener needs it.
 */
#include "vehicles/common/sfx/vehicle_sfx.hpp"

#include "audio_localization/volume.hpp"
#include "foundation/events/app_events.hpp"
#include "foundation/service_container.hpp"
#include "input_camera/input.hpp"
#include "vehicles/common/sfx/vehicle_surface_trigger.hpp"

#include <audio/audio_mixer.hpp>
#include <audio/audio_source.hpp>
#include <core/log.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <time/time.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel::Vehicle::SFX {

using namespace Engine;

VANTOREL_COMPONENT(BrakeSFXController);
VANTOREL_COMPONENT(LandingSFXController);

// Without a main mixer or an "SFX" group the source keeps the output it had.
void RouteToEffects(AudioSource& source) {
    if (auto mixer = AudioMixer::Main())
        if (auto* group = mixer->FindGroup("SFX")) source.SetOutputAudioMixerGroup(group);
}

// With no volume handler registered, sound counts as not muted.
bool GlobalSoundMuted() {
    auto* handler = DependencyManager::Get<SoundVolumeHandler>();
    return handler && handler->volumeMuted();
}

float RevolutionRatio(const IRPMProvider* rpm) {
    if (!rpm) return 0;
    const float max = rpm->maxRPM();
    // Written as a negated comparison so that a NaN maximum is turned away along with zero.
    if (!(std::abs(max) > 0)) return 0;
    const float r = std::abs(rpm->currentRPM() / max);
    // The sign is dropped, so -3000 of 6000 gives 0.5. The finite check comes first because clamp
    // would let a NaN through; an infinite reading gives 0, not 1.
    return std::isfinite(r) ? std::clamp(r, 0.0f, 1.0f) : 0.0f;
}

// ---- muting ------------------------------------------------------------------------------

SfxMuteListener::~SfxMuteListener() {
    // The handler captures this object, so it must be removed before the object goes.
    if (auto* events = _events.Get()) events->RemoveEventHandler<EventSystem::MuteSfxEvent>(_token);
}

void SfxMuteListener::Listen(AudioSource* source) {
    _source.Reset(source);
    // A repeated call only swaps the source: the existing handler looks up _source when the event
    // arrives, and a second subscription would lose the first token.
    if (_events) return;
    _events.Reset(DependencyManager::Get<GlobalEventSystem>());
    if (auto* events = _events.Get())
        _token = events->AddEventHandler<EventSystem::MuteSfxEvent>([this](const EventSystem::MuteSfxEvent& e) {
            _muted = e.isMuted;
            if (auto* s = _source.Get()) s->SetMute(e.isMuted);
        });
}

// ---- base --------------------------------------------------------------------------------

void BaseVehicleSFX::PlayAudio(const std::shared_ptr<AudioClip>& clip) {
    auto* s = _audioSource.Get();
    if (!s) return;
    if (!clip) Log::Warningf("{} on {}: no clip to loop", typeName(), sceneObject().name());
    s->SetClip(clip);
    s->SetLoop(true);
    s->Play();
    // The loop starts silent; EngineSFXSource::UpdateValues raises the volume from here.
    s->SetVolume(0);
}

// A source on the component's own object, made when the template has none.
static AudioSource& OwnSource(Component& c) {
    auto* s = c.GetComponent<AudioSource>();
    if (!s) {
        s = &c.sceneObject().AddComponent<AudioSource>();
        s->SetPlayOnAwake(false);
    }
    // Loop is turned off even on a source from the template, since these sources play single
    // sounds.
    s->SetLoop(false);
    RouteToEffects(*s);
    return *s;
}

// ---- brake -------------------------------------------------------------------------------

void BrakeSFXController::Awake() {
    breakAudioSource.Reset(&OwnSource(*this));
    _mute.Listen(breakAudioSource.Get());
    _rpm = GetComponentInParent<IRPMProvider>();
    _groundable = GetComponentInParent<IGroundable>();
    _input.Reset(DependencyManager::Get<InputListener>());
    if (auto* in = _input.Get()) _token = in->StartedDeceleration.Subscribe([this] { OnStartedDeceleration(); });
    (void)breakClip.Get(); // loaded with the vehicle, not in the frame of the first brake
}

void BrakeSFXController::OnDestroy() {
    if (auto* in = _input.Get()) in->StartedDeceleration.Unsubscribe(_token);
}

// Returns whether a sound was started. A missing revolution provider counts as ratio 0, so any
// positive threshold then keeps the brake silent; a ratio equal to the threshold passes.
bool BrakeSFXController::OnStartedDeceleration() {
    if (!_groundable || !_groundable->isGrounded()) return false;
    if (RevolutionRatio(_rpm) < rpmThreshold) return false;
    auto* s = breakAudioSource.Get();
    auto clip = breakClip.Get();
    if (!s || !clip) return false;
    s->PlayOneShot(clip);
    return true;
}

// ---- landing -----------------------------------------------------------------------------

void LandingSFXController::Awake() {
    landingAudioSource.Reset(&OwnSource(*this));
    _mute.Listen(landingAudioSource.Get());
    _groundable = GetComponentInParent<IGroundable>();
    if (auto* root = &sceneObject(); root) {
        SceneObject* top = root;
        while (top->parent()) top = top->parent();
        _surfaces.Reset(top->GetComponentInChildren<VehicleSurfaceTrigger>(true));
    }
    (void)landingClip.Get(); // loaded with the vehicle, not in the frame of the first landing
}

void LandingSFXController::OnDestroy() {}

void LandingSFXController::Update() {
    if (_groundable) Step(_groundable->isGrounded(), Time::deltaTime());
}

// Returns whether this frame counted as a landing. With a minimum of 0.5 s, 30 airborne frames of
// 0.02 s add up to about 0.6 and the next grounded frame qualifies.
bool LandingSFXController::Step(bool grounded, float dt) {
    if (!grounded) {
        airTime += dt;
        return false;
    }
    bool played = false;
    auto* surfaces = _surfaces.Get();
    // With no surface to test against the mask, air time alone decides.
    if (!surfaces || surfaces->Surfaces().empty()) {
        played = TryPlay();
    } else {
        for (auto& o : surfaces->Surfaces())
            if (auto* obj = o.Get(); obj && (layerMask & LayerBit(obj->layer()))) {
                played = TryPlay();
                // One match is enough: airTime is not cleared until after the loop, so a second
                // matching surface would play the sound again.
                break;
            }
    }
    // Cleared even if no surface matched, so this flight is not added to the next one.
    airTime = 0;
    return played;
}

bool LandingSFXController::TryPlay() {
    if (!(airTime > minimumAirTime)) return false;
    // Counts qualifying landings, including those with no clip or source to play, and the result
    // is true for them too.
    ++_plays;
    auto* s = landingAudioSource.Get();
    if (auto clip = landingClip.Get(); s && clip) s->PlayOneShot(clip);
    return true;
}

} // namespace Vantorel::Vehicle::SFX
