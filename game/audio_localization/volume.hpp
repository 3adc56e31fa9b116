#pragma once
// The two volume channels, music and sound effects: a level between 0 and 1 and a mute
// switch each, remembered in the preferences and applied to the mixer's exposed
// parameter on a log scale (decibels = log10(level) x sliderSensivity). Settings screens
// hold a mute button and a slider per channel.
#include <core/controls.hpp>
#include <core/event.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <memory>
#include <string>

namespace Vantorel::Engine {
class AudioMixer;
namespace UI {
class Slider;
}
} // namespace Vantorel::Engine

namespace Vantorel {

struct AudioMixerController {
    static constexpr const char* MUSIC_PARAMETER = "MusicVolume";
    static constexpr const char* SOUND_PARAMATER = "SoundVolume";
    std::shared_ptr<Engine::AudioMixer> audioMixer; // the game's main mixer unless set
    float sliderSensivity = 20.0f;                  // dB per decade of level: 0.5 -> -6 dB

    static float Decibels(float level, float sensitivity);
    void SetMusicVolume(float level) { Apply(MUSIC_PARAMETER, level); }
    void SetSoundVolume(float level) { Apply(SOUND_PARAMATER, level); }
    void Apply(const char* parameter, float level);
    Engine::AudioMixer& mixer();

    static void Describe(Engine::Fields<AudioMixerController>& f) { f.Field("sliderSensivity", &AudioMixerController::sliderSensivity); }
};

class BaseVolumeHandler : public Engine::Component {
public:
    static constexpr float DEFAULT_MUSIC_VALUE = 0.75f;
    static constexpr float MIN_VOLUME_LEVEL = 0.0001f;

    Engine::Event<bool> VolumeStatusChanged;
    AudioMixerController audioMixerController;

    bool volumeMuted() { EnsureLoaded(); return _volumeMuted; }
    float volumeLevel() { EnsureLoaded(); return _volumeLevel; }
    // 0 while muted.
    float GetVolumeLevel();
    // A level at or below MIN_VOLUME_LEVEL mutes (the audible level is kept).
    void SetVolumeLevel(float sliderValue);
    void ChangeVolumeStatus();

    virtual std::string volumeName() const = 0;
    virtual std::string statusName() const = 0;

    void Start() override { EnsureLoaded(); }

protected:
    virtual void SetMixerVolumeLevel(float level) = 0;

private:
    void EnsureLoaded();
    void SetMuted(bool m);
    float _volumeLevel = DEFAULT_MUSIC_VALUE;
    bool _volumeMuted = false;
    bool _loaded = false;
};

class MusicVolumeHandler : public BaseVolumeHandler {
public:
    std::string volumeName() const override { return "MusicVolume"; }
    std::string statusName() const override { return "MusicStatus"; }
    static void Describe(Engine::Fields<MusicVolumeHandler>& f) { f.Field("audioMixerController", &MusicVolumeHandler::audioMixerController); }

protected:
    void SetMixerVolumeLevel(float level) override { audioMixerController.SetMusicVolume(level); }
};

class SoundVolumeHandler : public BaseVolumeHandler {
public:
    std::string volumeName() const override { return "SoundVolume"; }
    std::string statusName() const override { return "SoundStatus"; }
    static void Describe(Engine::Fields<SoundVolumeHandler>& f) { f.Field("audioMixerController", &SoundVolumeHandler::audioMixerController); }

protected:
    void SetMixerVolumeLevel(float level) override { audioMixerController.SetSoundVolume(level); }
};

// A mute button: toggles its channel; `crossImage` shows while muted.
class BaseVolumeButton : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> crossImage;
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

protected:
    virtual BaseVolumeHandler* volumeHandler() = 0;

private:
    void ShowCross(bool muted);
    Engine::IClickControl* buttonComponent = nullptr;
    Engine::Ref<BaseVolumeHandler> _handler;
    Engine::SubscriptionToken _clickToken = 0, _statusToken = 0;
};

class MusicVolumeButton : public BaseVolumeButton {
public:
    static void Describe(Engine::Fields<MusicVolumeButton>& f) { f.Field("crossImage", &MusicVolumeButton::crossImage); }

protected:
    BaseVolumeHandler* volumeHandler() override;
};
class SoundVolumeButton : public BaseVolumeButton {
public:
    static void Describe(Engine::Fields<SoundVolumeButton>& f) { f.Field("crossImage", &SoundVolumeButton::crossImage); }

protected:
    BaseVolumeHandler* volumeHandler() override;
};

// A slider from 0 to 1 on the same object: dragging sets the level (0 mutes).
class BaseVolumeSlider : public Engine::Component {
public:
    void Awake() override;
    void OnEnable() override;
    void OnDestroy() override;

protected:
    virtual BaseVolumeHandler* volumeHandler() = 0;

private:
    void Show();
    Engine::UI::Slider* sliderComponent = nullptr;
    Engine::Ref<BaseVolumeHandler> _handler;
    Engine::SubscriptionToken _valueToken = 0, _statusToken = 0;
};

class MusicVolumeSlider : public BaseVolumeSlider {
protected:
    BaseVolumeHandler* volumeHandler() override;
};
class SoundVolumeSlider : public BaseVolumeSlider {
protected:
    BaseVolumeHandler* volumeHandler() override;
};

} // namespace Vantorel
