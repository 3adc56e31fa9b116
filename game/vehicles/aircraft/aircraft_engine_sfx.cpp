/*
 * Drives the engine sound from a single time value: Update reduces the button and the tank to one
 * flag, and Step moves currentTime by it and evaluates the curves there. Awake has to come first,
 * since it finds the source and filters, sorts the curves and sets maxTime. Mute events arrive
 * outside the frame path and change the source's mute, not its volume.
 */
#include "vehicles/aircraft/aircraft_engine_sfx.hpp"

#include "foundation/events/app_events.hpp"
#include "foundation/service_container.hpp"
#include "input_camera/input.hpp"
#include "track/fuel.hpp"

#include <audio/audio_filters.hpp>
#include <audio/audio_source.hpp>
#include <core/log.hpp>
#include <scene/scene_object.hpp>
#include <time/time.hpp>

#include <algorithm>

namespace Vantorel::Aircraft {

using namespace Engine;

VANTOREL_COMPONENT(AircraftEngineSFX);

void AircraftEngineSFX::Awake() {
    _source.Reset(GetComponentInChildren<AudioSource>(true));
    _lowPass.Reset(GetComponentInChildren<AudioLowPassFilter>(true));
    _highPass.Reset(GetComponentInChildren<AudioHighPassFilter>(true));
    _input.Reset(DependencyManager::Get<InputListener>());
    _fuel.Reset(DependencyManager::Get<FuelProcessor>());
    // Sorted before endTime is read, so that maxTime is the latest key's time. The stable sort
    // keeps keys that share a time in their given order, which preserves the direction of a jump
    // between them.
    for (auto* curve : {&volumeCurve, &pitchCurve, &lpfCurve, &hpfCurve})
        std::stable_sort(curve->keys.begin(), curve->keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    maxTime = volumeCurve.endTime();
    if (!_source) {
        Log::Errorf("AircraftEngineSFX on {}: no AudioSource in its hierarchy; the engine stays silent", sceneObject().name());
        return;
    }
    PlayAudio(clip.Get());
    if (_events) return; // subscribed already
    _events.Reset(DependencyManager::Get<GlobalEventSystem>());
    if (auto* events = _events.Get())
        _muteToken = events->AddEventHandler<EventSystem::MuteSfxEvent>([this](const EventSystem::MuteSfxEvent& e) {
            _muted = e.isMuted;
            if (auto* s = _source.Get()) s->SetMute(e.isMuted);
        });
}

void AircraftEngineSFX::OnDestroy() {
    // The handler captures this, so it must be gone before the component is.
    if (auto* events = _events.Get()) events->RemoveEventHandler<EventSystem::MuteSfxEvent>(_muteToken);
}

void AircraftEngineSFX::PlayAudio(const std::shared_ptr<AudioClip>& audioClip) {
    auto* s = _source.Get();
    if (!audioClip) Log::Warningf("AircraftEngineSFX on {}: no engine clip", sceneObject().name());
    s->SetClip(audioClip);
    s->SetLoop(true);
    s->Play();
    s->SetVolume(0);
}

void AircraftEngineSFX::Update() {
    auto* input = _input.Get();
    auto* fuel = _fuel.Get();
    // Without a fuel processor the tank counts as full; without a listener the button counts as
    // released.
    Step(input && input->isAccelerating() && (!fuel || fuel->hasFuel()), Time::deltaTime());
}

void AircraftEngineSFX::Step(bool climbing, float dt) {
    if (climbing) {
        // The limit is tested before the move, so the value can pass it by up to one step: at 1.99
        // of 2 with speed 1 and dt 0.02 it reaches 2.01 and holds. The way down likewise ends
        // slightly below 0.
        if (currentTime < maxTime) currentTime += increaseSpeed * dt;
    } else if (currentTime >= 0) {
        currentTime -= decreaseSpeed * dt;
    }
    auto* s = _source.Get();
    if (!s) return;
    s->SetVolume(volumeCurve.Evaluate(currentTime));
    // An empty pitch or filter curve leaves that setting untouched.
    if (!pitchCurve.keys.empty()) s->SetPitch(pitchCurve.Evaluate(currentTime));
    if (auto* hp = _highPass.Get(); hp && !hpfCurve.keys.empty()) hp->SetCutoffFrequency(hpfCurve.Evaluate(currentTime));
    if (auto* lp = _lowPass.Get(); lp && !lpfCurve.keys.empty()) lp->SetCutoffFrequency(lpfCurve.Evaluate(currentTime));
}

} // namespace Vantorel::Aircraft
