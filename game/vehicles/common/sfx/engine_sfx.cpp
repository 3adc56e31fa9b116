/*
 * Runs the looping layers of a vehicle's engine sound. The controller finds the revolution
 * provider and the surface trigger, waits for the level to enter play and then makes one source
 * per configured layer. From there two inputs meet in each source: surface changes set its
 * isPlaying flag, and the frame update hands it the revolution ratio, from which it eases its
 * volume and sets pitch and filters. A faded layer is not stopped, only turned down, so it can
 * come back without restarting its clip.
 */
#include "vehicles/common/sfx/engine_sfx.hpp"
#include "visuals/presentation.hpp"

#include "foundation/service_container.hpp"
#include "level_flow/game_state_machine.hpp"
#include "vehicles/common/sfx/vehicle_surface_trigger.hpp"

#include <audio/audio_filters.hpp>
#include <audio/audio_source.hpp>
#include <core/log.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>

#include <algorithm>

namespace Vantorel::Vehicle::SFX {

using namespace Engine;

VANTOREL_COMPONENT(EngineSFXSource);
VANTOREL_COMPONENT(EngineSFXController);

// Puts the keys in time order for Evaluate; the stable sort keeps keys with equal times in the
// order they were written.
static void SortKeys(AnimationCurve& c) {
    std::stable_sort(c.keys.begin(), c.keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

// ---- one layer ---------------------------------------------------------------------------

void EngineSFXSource::Awake() {
    auto* s = GetComponent<AudioSource>();
    if (!s) {
        s = &sceneObject().AddComponent<AudioSource>();
        // A source added here has no clip until SetConfig, which starts it explicitly.
        s->SetPlayOnAwake(false);
    }
    SetAudioSource(s);
    RouteToEffects(*s);
    _lowPass.Reset(GetComponent<AudioLowPassFilter>());
    _highPass.Reset(GetComponent<AudioHighPassFilter>());
    _mute.Listen(s);
}

void EngineSFXSource::SetConfig(const EngineSFXConfig& config) {
    engineSFX = config;
    // Sorts the source's own copy; the controller's list keeps its order.
    for (auto* c : {&engineSFX.volumeParameter, &engineSFX.pitchParameter, &engineSFX.lpfParameter, &engineSFX.hpfParameter}) SortKeys(*c);
    PlayAudio(engineSFX.audioClip.Get());
}

float EngineSFXSource::volume() const { return _audioSource ? _audioSource->volume() : 0.0f; }
float EngineSFXSource::pitch() const { return _audioSource ? _audioSource->pitch() : 1.0f; }

void EngineSFXSource::UpdateValues(float ratio, float dt) {
    // While muted, volume, pitch and filters keep their last values, so a fade resumes where it
    // stopped.
    if (GlobalSoundMuted()) return;
    auto* s = _audioSource.Get();
    if (!s) return;
    const auto& c = engineSFX;
    if (isPlaying || c.isLayerIndependent) {
        // The share of the remaining gap closed this frame. With a fade-in of 4 and dt 0.02 it is
        // 0.08, so a volume of 0 heading for 1 goes to 0.08, then about 0.154. The clamp keeps a
        // long frame from overshooting, and an independent layer jumps straight to its target.
        const float t = c.isLayerIndependent ? 1.0f : std::clamp(c.fadeInValue * dt, 0.0f, 1.0f);
        const float target = c.volumeParameter.keys.empty() ? 1.0f : c.volumeParameter.Evaluate(ratio);
        s->SetVolume(s->volume() + (target - s->volume()) * t);
        // An empty pitch or filter curve leaves that setting alone, whereas an empty volume curve
        // means full volume.
        if (!c.pitchParameter.keys.empty()) s->SetPitch(c.pitchParameter.Evaluate(ratio));
        if (auto* hp = _highPass.Get(); hp && !c.hpfParameter.keys.empty()) hp->SetCutoffFrequency(c.hpfParameter.Evaluate(ratio));
        if (auto* lp = _lowPass.Get(); lp && !c.lpfParameter.keys.empty()) lp->SetCutoffFrequency(c.lpfParameter.Evaluate(ratio));
    } else {
        // Only the volume moves here; pitch and cut-offs stay as last set. A fade-out of 3 at dt
        // 0.02 keeps 94% of the volume each frame.
        const float t = std::clamp(c.fadeOutValue * dt, 0.0f, 1.0f);
        s->SetVolume(s->volume() * (1.0f - t));
    }
}

// ---- the controller ----------------------------------------------------------------------

void EngineSFXController::Awake() {
    _rpm = GetComponentInParent<IRPMProvider>();
    SceneObject* top = &sceneObject();
    while (top->parent()) top = top->parent();
    // The provider may sit on another branch of the vehicle, so the whole tree is searched from
    // its top when no parent has one.
    if (!_rpm) _rpm = top->GetComponentInChildren<IRPMProvider>(true);
    _surfaces.Reset(top->GetComponentInChildren<VehicleSurfaceTrigger>(true));
    if (auto* t = _surfaces.Get()) _layerToken = t->LayerChanged.Subscribe([this] { OnLayerChanged(); });
    // The layers' sounds and their source template load with the vehicle, not in the frame
    // the level starts playing.
    for (const auto& config : engineSFXes) (void)config.audioClip.Get();
    if (!sfxSourcePrefab.empty()) (void)Resources::Load<ObjectTemplate>(sfxSourcePrefab);
}

void EngineSFXController::OnEnable() {
    _machine.Reset(DependencyManager::Get<GameStateMachine>());
    if (auto* m = _machine.Get()) {
        // This subscription lasts from enable to disable, while the surface one lasts from Awake
        // to OnDestroy, so the layer flags stay current even while the component is disabled.
        _stateToken = m->StateChanged.Subscribe([this](IGameState* state) {
            if (!_created && dynamic_cast<PlayGameState*>(state)) CreateSources();
        });
        // Spawned into a level already playing (a vehicle made while the machine runs).
        if (!_created && dynamic_cast<PlayGameState*>(m->currentState())) CreateSources();
    }
}

void EngineSFXController::OnDisable() {
    if (auto* m = _machine.Get()) m->StateChanged.Unsubscribe(_stateToken);
    _stateToken = 0;
}

void EngineSFXController::OnDestroy() {
    if (auto* t = _surfaces.Get()) t->LayerChanged.Unsubscribe(_layerToken);
}

void EngineSFXController::CreateSources() {
    if (_created) return;
    _created = true;
    std::shared_ptr<ObjectTemplate> prefab;
    if (!sfxSourcePrefab.empty()) prefab = Resources::Load<ObjectTemplate>(sfxSourcePrefab);
    int i = 0;
    for (const auto& config : engineSFXes) {
        SceneObject* o = nullptr;
        if (prefab) {
            InstantiateOptions options;
            options.parent = &sceneObject();
            o = Instantiate(*prefab, options);
        }
        // Reached without a template and also when instantiating it gave nothing. The filters go
        // on before EngineSFXSource because its Awake looks them up just once.
        if (!o) {
            o = &world().CreateObject("EngineLayer" + std::to_string(i), &sceneObject());
            o->AddComponent<AudioLowPassFilter>();
            o->AddComponent<AudioHighPassFilter>();
        }
        auto* source = o->GetComponent<EngineSFXSource>();
        if (!source) source = &o->AddComponent<EngineSFXSource>();
        source->SetConfig(config);
        // Raw pointers: the source objects, children of this one, must live as long as the list is
        // used.
        sFXSources.push_back(source);
        ++i;
    }
    // Sources start with isPlaying off and the trigger reports only changes, so the surfaces
    // already under the vehicle have to be applied here.
    OnLayerChanged();
}

void EngineSFXController::OnLayerChanged() {
    auto* t = _surfaces.Get();
    // Without a trigger every flag is off, and only layer-independent sources are heard.
    for (auto* s : sFXSources) s->isPlaying = t && t->AnyOnLayers(s->engineSFX.layerMask);
}

void EngineSFXController::Step(float dt) {
    // Read once per frame so that all layers follow the same revolutions.
    const float ratio = RevolutionRatio(_rpm);
    for (auto* s : sFXSources) s->UpdateValues(ratio, dt);
}

void EngineSFXController::Update() {
    if (Visuals::Presentation::Heard()) Step(Time::deltaTime());
}

} // namespace Vantorel::Vehicle::SFX
