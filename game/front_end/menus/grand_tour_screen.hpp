#pragma once
// The Grand Tour map: one wavy track of numbered level buttons per level type, a vehicle
// marker on each track's current level, stage markers along the top and a horizontally
// scrolling strip that holds them all. A type with no owned driver shows its locked
// track. An open level opens driver selection; a locked one shows a short message. Stage
// rewards are shown here, also those of stages completed while the map was closed.
#include "foundation/level_type.hpp"
#include "front_end/menus/menu_rules.hpp"

#include <core/event.hpp>
#include <core/controls.hpp>
#include <core/reflection.hpp>
#include <io/resources.hpp>
#include <scene/component.hpp>
#include <scene/template.hpp>
#include <ui/event_system.hpp>

#include <map>
#include <vector>

namespace Vantorel {

struct LevelButtonData {
    int levelIndex = 0;
    LevelType levelType = LevelType::Forest;
    LevelButtonState state = LevelButtonState::Locked;
};

class GrandTourLevelButton : public Engine::Component {
public:
    Engine::Event<const LevelButtonData&> ClickButton;
    LevelButtonData buttonData;
    Engine::Ref<Engine::SceneObject> levellabel, lockIcon, checkIcon;
    bool isReady = false;
    static void Describe(Engine::Fields<GrandTourLevelButton>& f);
    void Awake() override;
    void OnEnable() override;
    void OnDestroy() override;
    void SetButtonData(LevelType type, LevelButtonState state, int levelIndex);
    void UpdateVisual();
    std::string visualState; // the trigger last applied

private:
    Engine::IClickControl* _button = nullptr;
    Engine::SubscriptionToken _token = 0;
};

class GrandTourStageView : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> levelLabel;
    std::string visualState;
    static void Describe(Engine::Fields<GrandTourStageView>& f) { f.Field("levelLabel", &GrandTourStageView::levelLabel); }
    void SetData(StageViewState state, int level);
};

class GrandTourTrackView : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> normalTrack, lockedTrack, tracker, levelButtonStartPoint;
    float distanceBetweenLevels = 30;
    float verticalOffset = 5;
    int levelsInPeriod = 4;
    glm::vec2 trackerOffset{0, 95};
    static void Describe(Engine::Fields<GrandTourTrackView>& f);
    void LockTrack();
    void UnlockTrack();
    void NormalizeChildTransform();
    void MoveVehicleToPoint(int pointId);
};

class GrandTourScreen : public Engine::Component, public Engine::UI::IDragHandler {
public:
    static constexpr float SHOW_LOCKED_MESSAGE_DURATION = 2;
    Engine::Ref<Engine::SceneObject> tracks, viewport, forestTrack, airTrack, urbanTrack, waterTrack, lockedMessage, allLevelsCompleted;
    Engine::AssetRef<Engine::ObjectTemplate> forestButtonPrefab, airButtonPrefab, urbanButtonPrefab, waterButtonPrefab, stagePrefab;
    float canvasHalfWidth = 960;
    std::map<LevelType, std::vector<GrandTourLevelButton*>> createdButtons;
    std::vector<GrandTourStageView*> stageViews;
    Engine::Event<> onScreenGenerated;
    bool generated = false;

    static void Describe(Engine::Fields<GrandTourScreen>& f);
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void OnDrag(Engine::UI::PointerEventData& e) override;

    void Build();
    void CompleteCreation();
    void OnLevelButtonClick(const LevelButtonData& data);
    void OnGetReward(int stage, int reward);
    GrandTourTrackView* TrackOf(LevelType type) const;
    float StripX() const;
    void SetStripX(float x);

private:
    void CreateStages();
    void ClampTracksSize();
    void ScrollToCurLevel();
    float _stripWidth = 0;
    Engine::SubscriptionToken _rewardToken = 0;
    bool _subscribed = false;
};

} // namespace Vantorel
