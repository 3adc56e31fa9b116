/*
 * Connects the mute buttons and sliders of a settings screen to the mixer and the saved
 * preferences. A control never updates its channel by itself: it calls the handler, which stores
 * the state, sets the mixer and fires VolumeStatusChanged, and the controls redraw from that
 * event. This keeps a button and a slider of one channel in agreement. Saved values are read on
 * first use, whichever control asks first.
 */
#include "audio_localization/volume.hpp"

#include "foundation/player_preferences.hpp"
#include "foundation/service_container.hpp"

#include <audio/audio_mixer.hpp>
#include <core/log.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <ui/slider.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel {

using namespace Engine;

float AudioMixerController::Decibels(float level, float sensitivity) {
    // The floor keeps log10 away from zero: level 0 counts as 0.0001, which at a sensitivity of 20
    // is -80 dB, and level 1 is 0 dB.
    return std::log10(std::max(level, BaseVolumeHandler::MIN_VOLUME_LEVEL)) * sensitivity;
}

AudioMixer& AudioMixerController::mixer() {
    if (!audioMixer) audioMixer = AudioMixer::Main();
    return *audioMixer;
}

void AudioMixerController::Apply(const char* parameter, float level) { mixer().SetFloat(parameter, Decibels(level, sliderSensivity)); }

// ---- handlers ----------------------------------------------------------------------------

void BaseVolumeHandler::EnsureLoaded() {
    if (_loaded) return;
    // Set before SetMuted, which fires an event whose listeners call GetVolumeLevel and so come
    // back here; set later, it would recurse.
    _loaded = true;
    _volumeLevel = std::clamp(PlayerPreferencesExtended::GetFloat(volumeName(), DEFAULT_MUSIC_VALUE), MIN_VOLUME_LEVEL, 1.0f);
    SetMuted(PlayerPreferencesExtended::GetBool(statusName(), false));
}

float BaseVolumeHandler::GetVolumeLevel() {
    EnsureLoaded();
    return _volumeMuted ? 0.0f : _volumeLevel;
}

void BaseVolumeHandler::SetMuted(bool m) {
    _volumeMuted = m;
    VolumeStatusChanged.Invoke(m);
    // Only the mixer gets the minimum; _volumeLevel stays. Muting at 0.6 and unmuting again sends
    // 0.6 back to the mixer.
    if (m) SetMixerVolumeLevel(MIN_VOLUME_LEVEL);
    else {
        SetMixerVolumeLevel(_volumeLevel);
        PlayerPreferencesExtended::SetFloat(volumeName(), _volumeLevel);
    }
    PlayerPreferencesExtended::SetBool(statusName(), m);
    PlayerPreferencesExtended::Store();
}

void BaseVolumeHandler::SetVolumeLevel(float v) {
    EnsureLoaded();
    // Written as a negation so that NaN, which fails every comparison, mutes as well instead of
    // being stored as a level.
    if (!(v > MIN_VOLUME_LEVEL)) {
        SetMuted(true);
        return;
    }
    // Must precede SetMuted(false), which sends this field to the mixer and saves it.
    _volumeLevel = std::min(v, 1.0f);
    SetMuted(false);
}

void BaseVolumeHandler::ChangeVolumeStatus() {
    // Without the load first, the flip would start from the default false and not from the saved
    // status.
    EnsureLoaded();
    SetMuted(!_volumeMuted);
}

// ---- mute buttons ------------------------------------------------------------------------

void BaseVolumeButton::Awake() {
    _handler.Reset(volumeHandler());
    buttonComponent = GetComponent<IClickControl>();
    if (buttonComponent) _clickToken = buttonComponent->onClick().Subscribe([this] {
        if (_handler) _handler->ChangeVolumeStatus();
    });
    if (_handler) _statusToken = _handler->VolumeStatusChanged.Subscribe([this](bool m) { ShowCross(m); });
    else Log::Warningf("{} on '{}': no volume handler", ComponentRegistry::NameOf(*this), sceneObject().name());
}

void BaseVolumeButton::Start() {
    // Draws the first state, since the event reports only later changes.
    if (_handler) ShowCross(_handler->volumeMuted());
}

void BaseVolumeButton::ShowCross(bool muted) {
    if (SceneObject* c = crossImage.Get()) c->SetActive(muted);
}

void BaseVolumeButton::OnDestroy() {
    if (buttonComponent) buttonComponent->onClick().Unsubscribe(_clickToken);
    if (_handler) _handler->VolumeStatusChanged.Unsubscribe(_statusToken);
}

BaseVolumeHandler* MusicVolumeButton::volumeHandler() { return DependencyManager::Get<MusicVolumeHandler>(); }
BaseVolumeHandler* SoundVolumeButton::volumeHandler() { return DependencyManager::Get<SoundVolumeHandler>(); }
BaseVolumeHandler* MusicVolumeSlider::volumeHandler() { return DependencyManager::Get<MusicVolumeHandler>(); }
BaseVolumeHandler* SoundVolumeSlider::volumeHandler() { return DependencyManager::Get<SoundVolumeHandler>(); }

// ---- sliders -----------------------------------------------------------------------------

void BaseVolumeSlider::Awake() {
    _handler.Reset(volumeHandler());
    sliderComponent = GetComponent<UI::Slider>();
    if (!sliderComponent || !_handler) {
        Log::Warningf("{} on '{}' needs a Slider and its volume handler", ComponentRegistry::NameOf(*this), sceneObject().name());
        return;
    }
    _valueToken = sliderComponent->onValueChanged().Subscribe([this](float v) {
        if (_handler) _handler->SetVolumeLevel(v);
    });
    _statusToken = _handler->VolumeStatusChanged.Subscribe([this](bool muted) {
        // Sets the slider without notifying, or muting would move it to 0 and come back as
        // SetVolumeLevel(0).
        if (sliderComponent) sliderComponent->SetValueWithoutNotify(muted ? 0.0f : _handler->GetVolumeLevel());
    });
}

void BaseVolumeSlider::OnEnable() { Show(); }

void BaseVolumeSlider::Show() {
    if (sliderComponent && _handler) sliderComponent->SetValueWithoutNotify(_handler->volumeMuted() ? 0.0f : _handler->volumeLevel());
}

void BaseVolumeSlider::OnDestroy() {
    if (sliderComponent) sliderComponent->onValueChanged().Unsubscribe(_valueToken);
    if (_handler) _handler->VolumeStatusChanged.Unsubscribe(_statusToken);
}

// The three base classes have pure virtual members and cannot be created, so only the concrete
// ones are registered.
VANTOREL_COMPONENT(MusicVolumeHandler);
VANTOREL_COMPONENT(SoundVolumeHandler);
VANTOREL_COMPONENT(MusicVolumeButton);
VANTOREL_COMPONENT(SoundVolumeButton);
VANTOREL_COMPONENT(MusicVolumeSlider);
VANTOREL_COMPONENT(SoundVolumeSlider);

} // namespace Vantorel
