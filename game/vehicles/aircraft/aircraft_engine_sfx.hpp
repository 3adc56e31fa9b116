#pragma once
// The aircraft's engine sound. It follows how long the climb is held, not revolutions: a
// time value runs up at `increaseSpeed` while the button is held with fuel in the tank (to
// the last key of the volume curve) and down at `decreaseSpeed` otherwise; the curves map
// it to the volume, pitch and the two filters' cutoffs of one looping clip. Effects muting
// (MuteSfxEvent, raised by skills that play their own sound) mutes the source.
#include <anim/animation_clip.hpp>
#include <audio/audio_clip.hpp>
#include <core/reflection.hpp>
#include <foundation/events/app_events.hpp>
#include <foundation/global_event_system.hpp>
#include <io/resources.hpp>
#include <scene/component.hpp>

namespace Vantorel {
class InputListener;
class FuelProcessor;
namespace Engine {
class AudioSource;
class AudioLowPassFilter;
class AudioHighPassFilter;
} // namespace Engine
} // namespace Vantorel

namespace Vantorel::Aircraft {

class AircraftEngineSFX : public Engine::Component {
public:
    Engine::AssetRef<Engine::AudioClip> clip;
    float increaseSpeed = 1.0f; // time units per second while climbing
    float decreaseSpeed = 0.6f; // and while not
    Engine::AnimationCurve volumeCurve, pitchCurve, lpfCurve, hpfCurve;
    float currentTime = 0;
    float maxTime = 0; // the last key of volumeCurve

    // One frame of `deltaTime` with the climb button held (and fuel) or not: moves the
    // time value and applies the curves. Update passes the listener's and the tank's state.
    void Step(bool climbing, float deltaTime);

    Engine::AudioSource* audioSource() const { return _source.Get(); }
    bool muted() const { return _muted; }

    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<AircraftEngineSFX>& f) {
        f.Field("clip", &AircraftEngineSFX::clip);
        f.Field("increaseSpeed", &AircraftEngineSFX::increaseSpeed);
        f.Field("decreaseSpeed", &AircraftEngineSFX::decreaseSpeed);
        f.Field("volumeCurve", &AircraftEngineSFX::volumeCurve);
        f.Field("pitchCurve", &AircraftEngineSFX::pitchCurve);
        f.Field("lpfCurve", &AircraftEngineSFX::lpfCurve);
        f.Field("hpfCurve", &AircraftEngineSFX::hpfCurve);
    }

private:
    // Starts the clip looping at volume 0: silent until the first frame sets a volume.
    void PlayAudio(const std::shared_ptr<Engine::AudioClip>& audioClip);
    Engine::Ref<Engine::AudioSource> _source;
    Engine::Ref<Engine::AudioLowPassFilter> _lowPass;
    Engine::Ref<Engine::AudioHighPassFilter> _highPass;
    Engine::Ref<InputListener> _input;
    Engine::Ref<FuelProcessor> _fuel;
    Engine::Ref<GlobalEventSystem> _events;
    GlobalEventSystem::Token _muteToken{};
    bool _muted = false;
};

} // namespace Vantorel::Aircraft
