#pragma once
// The layered engine sound. Each layer (EngineSFXConfig) loops one clip; its loudness,
// pitch and filter cut-offs follow the revolution ratio through curves, and it sounds only
// while a surface of its layer mask is under the vehicle (a layer-independent one always
// does). Moving from one surface kind to another fades the old set out and the new one in,
// each at its own rate, while both keep following the revolutions.
//
// The sources are made the first time the level enters play, so a pause and resume keeps
// exactly one set.
#include "vehicles/common/sfx/vehicle_sfx.hpp"

#include <anim/animation_clip.hpp>
#include <audio/audio_clip.hpp>
#include <core/reflection.hpp>
#include <io/resources.hpp>
#include <physics/physics_types.hpp>
#include <scene/component.hpp>

#include <string>
#include <vector>

namespace Vantorel {
class GameStateMachine;
class IGameState;
namespace Engine {
class AudioLowPassFilter;
class AudioHighPassFilter;
} // namespace Engine
} // namespace Vantorel

namespace Vantorel::Vehicle::SFX {

struct EngineSFXConfig {
    Engine::AssetRef<Engine::AudioClip> audioClip;
    Engine::LayerMask layerMask = 0;
    float fadeInValue = 4.0f;  // per second
    float fadeOutValue = 3.0f; // per second
    bool isLayerIndependent = false;
    Engine::AnimationCurve volumeParameter, pitchParameter, lpfParameter, hpfParameter;
    static void Describe(Engine::Fields<EngineSFXConfig>& f) {
        f.Field("audioClip", &EngineSFXConfig::audioClip);
        f.Field("layerMask", &EngineSFXConfig::layerMask);
        f.Field("fadeInValue", &EngineSFXConfig::fadeInValue);
        f.Field("fadeOutValue", &EngineSFXConfig::fadeOutValue);
        f.Field("isLayerIndependent", &EngineSFXConfig::isLayerIndependent);
        f.Field("volumeParameter", &EngineSFXConfig::volumeParameter);
        f.Field("pitchParameter", &EngineSFXConfig::pitchParameter);
        f.Field("lpfParameter", &EngineSFXConfig::lpfParameter);
        f.Field("hpfParameter", &EngineSFXConfig::hpfParameter);
    }
};

class EngineSFXSource : public BaseVehicleSFX {
public:
    EngineSFXConfig engineSFX;
    bool isPlaying = false; // a surface of its mask is under the vehicle

    void SetConfig(const EngineSFXConfig& config);
    // One frame at this revolution ratio (skipped while the sound channel is muted).
    void UpdateValues(float ratio, float deltaTime);
    float volume() const;
    float pitch() const;
    bool muted() const { return _mute.muted(); }

    void Awake() override;

private:
    Engine::Ref<Engine::AudioLowPassFilter> _lowPass;
    Engine::Ref<Engine::AudioHighPassFilter> _highPass;
    SfxMuteListener _mute;
};

class EngineSFXController : public Engine::Component {
public:
    std::string sfxSourcePrefab; // template of a source object (empty: a plain one is made)
    std::vector<EngineSFXConfig> engineSFXes;
    std::vector<EngineSFXSource*> sFXSources;

    // Makes the sources once (what entering play does).
    void CreateSources();
    void OnLayerChanged();
    // One frame: every source follows the ratio.
    void Step(float deltaTime);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Update() override;
    static void Describe(Engine::Fields<EngineSFXController>& f) {
        f.Field("sfxSourcePrefab", &EngineSFXController::sfxSourcePrefab);
        f.Field("engineSFXes", &EngineSFXController::engineSFXes);
    }

private:
    IRPMProvider* _rpm = nullptr;
    Engine::Ref<VehicleSurfaceTrigger> _surfaces;
    Engine::SubscriptionToken _layerToken = 0;
    Engine::Ref<GameStateMachine> _machine;
    Engine::SubscriptionToken _stateToken = 0;
    bool _created = false;
};

} // namespace Vantorel::Vehicle::SFX
