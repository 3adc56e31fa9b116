// The two volume channels on the real mixer (log scale, mute and restore, stored in the
// preferences), the settings' sliders and mute buttons, and the music player.
#include "test_world.hpp"

#include <audio/audio_clip.hpp>
#include <audio/audio_mixer.hpp>
#include <audio/audio_source.hpp>
#include <audio_localization/music.hpp>
#include <audio_localization/volume.hpp>
#include <foundation/player_preferences.hpp>
#include <level_flow/game_state_machine.hpp>
#include <scene/scene_object.hpp>
#include <ui/button.hpp>
#include <ui/slider.hpp>

#include <cmath>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

// The handlers are borrowed from the container, so a test that releases the container fetches them
// anew instead of using these pointers again. SetUp keeps the order base set-up, Initialize, Get,
// and its assert stops a test before a null handler is dereferenced.
class VolumeTest : public Testing::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        DependencyManager::Initialize();
        music = DependencyManager::Get<MusicVolumeHandler>();
        sound = DependencyManager::Get<SoundVolumeHandler>();
        ASSERT_TRUE(music && sound);
    }
    // Reads through the music handler's mixer for either channel, which works because both volumes
    // are parameters of that one mixer. The result is dereferenced unchecked, so the name must be
    // a parameter the mixer has.
    float MixerDb(const char* parameter) { return *music->audioMixerController.mixer().GetFloat(parameter); }
    MusicVolumeHandler* music = nullptr;
    SoundVolumeHandler* sound = nullptr;
};

TEST_F(VolumeTest, NothingStoredGivesThreeQuartersOnTheLogScale) {
    clock->Step();
    const float sens = music->audioMixerController.sliderSensivity;
    for (BaseVolumeHandler* h : std::initializer_list<BaseVolumeHandler*>{music, sound}) {
        EXPECT_FALSE(h->volumeMuted());
        EXPECT_FLOAT_EQ(h->GetVolumeLevel(), 0.75f);
    }
    EXPECT_NEAR(MixerDb("MusicVolume"), std::log10(0.75f) * sens, 1e-4f);
    EXPECT_NEAR(MixerDb("SoundVolume"), std::log10(0.75f) * sens, 1e-4f);
    // The scale is log10(level) times the sensitivity: 1 gives 0, 0.1 gives -1 times it and 0.0001
    // gives -4 times it. The starting level 0.75 lands at about -0.125 times it.
    struct Case {
        float level, db;
    } cases[] = {{1.0f, 0.0f}, {0.1f, -1.0f * sens}, {0.0001f, -4.0f * sens}};
    for (const Case& c : cases) EXPECT_NEAR(AudioMixerController::Decibels(c.level, sens), c.db, 1e-4f) << c.level;
}

TEST_F(VolumeTest, SliderToZeroMutesAndTheMuteButtonRestoresTheLevel) {
    SceneObject& o = world->CreateObject("Music Slider");
    // Both objects stay inactive until their components are added and crossImage is set, so
    // activation finds them fully wired.
    o.SetActive(false);
    auto& slider = o.AddComponent<UI::Slider>();
    o.AddComponent<MusicVolumeSlider>();
    SceneObject& b = world->CreateObject("Music Mute");
    SceneObject& cross = world->CreateObject("Cross", &b);
    b.SetActive(false);
    auto& button = b.AddComponent<UI::Button>();
    b.AddComponent<MusicVolumeButton>().crossImage.Reset(&cross);
    o.SetActive(true);
    b.SetActive(true);
    clock->Step();
    EXPECT_FLOAT_EQ(slider.value(), 0.75f);
    EXPECT_FALSE(cross.activeSelf());

    slider.SetValue(0.6f);
    EXPECT_FLOAT_EQ(music->GetVolumeLevel(), 0.6f);
    // Zero counts as muting and not as a new level: the flag turns true while the stored level
    // stays 0.6. The mixer goes to -4 times the sensitivity, the value for level 0.0001, because
    // log10(0) has no finite value.
    slider.SetValue(0.0f);
    EXPECT_TRUE(music->volumeMuted());
    EXPECT_TRUE(PlayerPreferencesExtended::GetBool("MusicStatus"));
    EXPECT_FLOAT_EQ(PlayerPreferencesExtended::GetFloat("MusicVolume"), 0.6f) << "the audible level is kept";
    EXPECT_NEAR(MixerDb("MusicVolume"), -4.0f * music->audioMixerController.sliderSensivity, 1e-3f);
    EXPECT_TRUE(cross.activeSelf());

    button.Click();
    EXPECT_FALSE(music->volumeMuted());
    EXPECT_FLOAT_EQ(music->GetVolumeLevel(), 0.6f);
    EXPECT_FLOAT_EQ(slider.value(), 0.6f);
    EXPECT_FALSE(cross.activeSelf());
    EXPECT_FALSE(PlayerPreferencesExtended::GetBool("MusicStatus"));
    EXPECT_NEAR(MixerDb("MusicVolume"), std::log10(0.6f) * music->audioMixerController.sliderSensivity, 1e-4f);
    EXPECT_FLOAT_EQ(sound->GetVolumeLevel(), 0.75f) << "the other channel is untouched";

    // Muted by its button, the slider shows 0 and the next start stays muted.
    button.Click();
    EXPECT_FLOAT_EQ(slider.value(), 0.0f);
    // A new start is played through in this order: end the services, put a new preference store on
    // the same file, then initialize. The new handler must therefore get its muted state and the
    // level 0.6 from what was saved.
    DependencyManager::Release();
    Engine::PreferenceStore::ResetDefault(prefsDir / "prefs.json");
    DependencyManager::Initialize();
    auto* again = DependencyManager::Get<MusicVolumeHandler>();
    clock->Step();
    EXPECT_TRUE(again->volumeMuted());
    EXPECT_FLOAT_EQ(again->volumeLevel(), 0.6f);
}

TEST_F(VolumeTest, TheLevelTypesTuneKeepsPlayingIntoASecondLevelOfThatType) {
    auto* player = DependencyManager::Get<BackgroundMusicPlayer>();
    auto* machine = DependencyManager::Get<GameStateMachine>();
    auto* storage = DependencyManager::Get<BackgroundMusicStorage>();
    ASSERT_TRUE(player && machine && storage);
    ASSERT_NE(player->audioSource(), nullptr);
    EXPECT_EQ(player->audioSource()->outputAudioMixerGroup()->name(), "Music");

    player->PlayMainMenuMusic();
    EXPECT_EQ(player->currentClip(), storage->mainMenuBackgroundMusic.Get());
    // Only the state machine is told about the level; the player has to change its clip in
    // response.
    machine->Run(LevelType::Forest);
    auto forest = storage->GetValue(LevelType::Forest)->Get();
    ASSERT_NE(forest, nullptr);
    EXPECT_EQ(player->currentClip(), forest);
    EXPECT_TRUE(player->audioSource()->isPlaying());
    EXPECT_TRUE(forest->length() > 10.0f) << "a loop, not a jingle";
    clock->Run(0.5);
    // Half a second of play puts the position well past the start. A restarted clip would be back
    // near zero after the single step below, so a position of at least this value proves it went
    // on.
    const float at = player->audioSource()->time();
    EXPECT_GT(at, 0.3f);
    machine->Run(LevelType::Forest);
    clock->Step();
    EXPECT_GE(player->audioSource()->time(), at) << "not restarted";
    machine->Run(LevelType::Water);
    EXPECT_EQ(player->currentClip(), storage->GetValue(LevelType::Water)->Get());
    // Every type has a tune of its own.
    std::set<AudioClip*> tunes{storage->mainMenuBackgroundMusic.Get().get()};
    for (LevelType t : kAllLevelTypes) tunes.insert(storage->GetValue(t)->Get().get());
    // Five is the main menu clip plus one for each of four level types. Two types sharing a clip
    // would collapse in the set and lower the count; a new level type changes the number.
    EXPECT_EQ(tunes.size(), 5u);
}

} // namespace
