/*
 * Plays one looping background tune and short one-shot effects, each through the AudioSource on
 * its own object. The tune changes when the game state machine starts a level or a menu trigger
 * wakes, and both ways end in ChangeClip. Effects are found by name in the audio asset database,
 * loaded and passed to Play.
 */
#include "audio_localization/music.hpp"

#include "foundation/service_container.hpp"
#include "level_flow/game_state_machine.hpp"

#include <audio/audio_clip.hpp>
#include <audio/audio_source.hpp>
#include <core/log.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>

namespace Vantorel {

using namespace Engine;

void BackgroundMusicPlayer::Awake() {
    _audioSource = GetComponent<AudioSource>();
    if (!_audioSource) Log::Errorf("BackgroundMusicPlayer on '{}' has no AudioSource; no music plays", sceneObject().name());
    gameStateMachine.Reset(DependencyManager::Get<GameStateMachine>());
    if (gameStateMachine)
        _startedToken = gameStateMachine->MachineStarted.Subscribe([this](LevelType type) {
            // The storage is fetched on each start; without a storage, or an entry for this level
            // type, the current tune goes on.
            if (auto* s = storage())
                if (const auto* clip = s->GetValue(type)) ChangeClip(clip->Get());
        });
}

void BackgroundMusicPlayer::OnDestroy() {
    if (gameStateMachine) gameStateMachine->MachineStarted.Unsubscribe(_startedToken);
}

BackgroundMusicStorage* BackgroundMusicPlayer::storage() { return DependencyManager::Get<BackgroundMusicStorage>(); }

std::shared_ptr<AudioClip> BackgroundMusicPlayer::currentClip() const { return _audioSource ? _audioSource->clip() : nullptr; }

void BackgroundMusicPlayer::ChangeClip(std::shared_ptr<AudioClip> clip) {
    // A clip that is null changes nothing, so the tune already playing is not cut off.
    if (!_audioSource || !clip) return;
    // The same clip is left alone only while it is playing; once stopped, it starts again from
    // here.
    if (_audioSource->clip() == clip && _audioSource->isPlaying()) return;
    _audioSource->Stop();
    _audioSource->SetClip(std::move(clip));
    _audioSource->SetLoop(true);
    _audioSource->Play();
}

void BackgroundMusicPlayer::PlayMainMenuMusic() {
    if (auto* s = storage()) ChangeClip(s->mainMenuBackgroundMusic.Get());
}

void MainMenuMusicTrigger::Awake() {
    if (auto* player = DependencyManager::Get<BackgroundMusicPlayer>()) player->PlayMainMenuMusic();
}

void SFXManager::Awake() {
    _audioSource = GetComponent<AudioSource>();
    if (!_audioSource) Log::Errorf("SFXManager on '{}' has no AudioSource; no sound effects play", sceneObject().name());
}

AudioMixerGroup* SFXManager::audioMixerGroup() const { return _audioSource ? _audioSource->outputAudioMixerGroup() : nullptr; }

void SFXManager::Play(std::shared_ptr<AudioClip> clip) {
    if (_audioSource && clip) _audioSource->PlayOneShot(std::move(clip));
}

void SFXManager::SpawnSfx(const std::string& sfxName) {
    auto* db = DependencyManager::Get<AudioAssetDatabase>();
    // A missing database and an unknown name both give a null path and end in the same warning.
    const std::string* path = db ? db->GetAssetByName(sfxName) : nullptr;
    if (!path) {
        Log::Warningf("No sound named '{}' in the audio asset database", sfxName);
        return;
    }
    Play(Resources::Load<AudioClip>(*path));
}

VANTOREL_COMPONENT(BackgroundMusicPlayer);
VANTOREL_COMPONENT(MainMenuMusicTrigger);
VANTOREL_COMPONENT(SFXManager);

} // namespace Vantorel
