#pragma once
// Background music and one-shot sounds. One music player lives with the container: the
// menu tune in the menus, the tune of the level type in a level (two levels of a type in
// a row keep the tune running). The sound-effect manager plays short clips and owns the
// mixer group every other effect source is routed to, so the sound channel controls them.
#include "foundation/authored_storages.hpp"

#include <core/event.hpp>
#include <core/reflection.hpp>
#include <io/resources.hpp>
#include <scene/component.hpp>

#include <memory>
#include <string>

namespace Vantorel::Engine {
class AudioClip;
class AudioSource;
class AudioMixerGroup;
} // namespace Vantorel::Engine

namespace Vantorel {

class GameStateMachine;

class BackgroundMusicStorage : public StorageWithType<Engine::AssetRef<Engine::AudioClip>> {
public:
    Engine::AssetRef<Engine::AudioClip> mainMenuBackgroundMusic;
    static void Describe(Engine::Fields<BackgroundMusicStorage>& f) {
        f.Base<StorageWithType<Engine::AssetRef<Engine::AudioClip>>>();
        f.Field("mainMenuBackgroundMusic", &BackgroundMusicStorage::mainMenuBackgroundMusic);
    }
};

class BackgroundMusicPlayer : public Engine::Component {
public:
    void Awake() override;
    void OnDestroy() override;
    void ChangeClip(std::shared_ptr<Engine::AudioClip> clip);
    void PlayMainMenuMusic();
    Engine::AudioSource* audioSource() const { return _audioSource; }
    // The clip playing now (nothing before the first tune).
    std::shared_ptr<Engine::AudioClip> currentClip() const;

private:
    BackgroundMusicStorage* storage();
    Engine::AudioSource* _audioSource = nullptr;
    Engine::Ref<GameStateMachine> gameStateMachine;
    Engine::SubscriptionToken _startedToken = 0;
};

// In a menu scene: back to the menu tune.
class MainMenuMusicTrigger : public Engine::Component {
public:
    void Awake() override;
};

class SFXManager : public Engine::Component {
public:
    void Awake() override;
    Engine::AudioMixerGroup* audioMixerGroup() const;
    void Play(std::shared_ptr<Engine::AudioClip> clip);
    // A clip of the audio asset database by name ("UIClick"); unknown names are logged.
    void SpawnSfx(const std::string& sfxName);
    Engine::AudioSource* audioSource() const { return _audioSource; }

private:
    Engine::AudioSource* _audioSource = nullptr;
};

} // namespace Vantorel
