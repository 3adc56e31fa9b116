/*
 * Builds a horizontally scrolling level map, with one row of level buttons per level type and
 * stage markers on a shared strip. Start listens for stage rewards, then Build spawns the buttons,
 * lays them out, adds the markers, measures the strip and scrolls to the current level. Each of
 * those steps reads what the previous ones left behind: button positions first, then the strip
 * width. Afterwards wheel, key and drag input goes through SetStripX, which keeps the strip inside
 * its limits. A button click travels through the button's own event back to the screen, which
 * either opens driver selection or shows the locked message.
 */
#include "front_end/menus/grand_tour_screen.hpp"

#include "foundation/service_container.hpp"
#include "front_end/menus/menu_screens.hpp"
#include "front_end/popups.hpp"
#include "progression/grand_tour_controller.hpp"
#include "progression/zimbo_checkers.hpp"

#include <core/controls.hpp>
#include <core/log.hpp>
#include <input/input.hpp>
#include <scene/scene_object.hpp>
#include <scene/world.hpp>
#include <ui/canvas.hpp>
#include <ui/image.hpp>
#include <ui/rect_transform.hpp>
#include <ui/text.hpp>
#include <time/time.hpp>
#include <anim/animator.hpp>

#include <algorithm>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(GrandTourLevelButton);
VANTOREL_COMPONENT(GrandTourStageView);
VANTOREL_COMPONENT(GrandTourTrackView);
VANTOREL_COMPONENT(GrandTourScreen);

namespace {
// Accepts null, so callers can pass an unset reference or a missing parent straight in and test
// the result once.
UI::RectTransform* RectOf(SceneObject* o) { return o ? o->GetComponent<UI::RectTransform>() : nullptr; }
// An unset reference or an object without a text component is ignored, so a prefab may leave the
// label out.
void SetText(const Ref<SceneObject>& o, const std::string& s) {
    if (auto* obj = o.Get())
        if (auto* t = obj->GetComponent<UI::Text>()) t->SetText(s);
}
void Activate(const Ref<SceneObject>& o, bool on) {
    if (auto* obj = o.Get()) obj->SetActive(on);
}
// The colour stays as it was when the object has no image or the hex string does not parse.
void Tint(SceneObject& o, const char* hex) {
    if (auto* img = o.GetComponent<UI::Image>())
        if (auto c = UI::Color::FromHex(hex)) img->color = *c;
}
} // namespace

// ---- level button ----------------------------------------------------------------------

void GrandTourLevelButton::Describe(Fields<GrandTourLevelButton>& f) {
    f.Field("levellabel", &GrandTourLevelButton::levellabel);
    f.Field("lockIcon", &GrandTourLevelButton::lockIcon);
    f.Field("checkIcon", &GrandTourLevelButton::checkIcon);
}

// The handler reads buttonData at the moment of the click, so data stored after Awake still
// reaches the listeners. The control is kept with the token because OnDestroy needs both to
// unsubscribe.
void GrandTourLevelButton::Awake() {
    _button = GetComponent<IClickControl>();
    if (_button) _token = _button->onClick().Subscribe([this] { ClickButton.Invoke(buttonData); });
}

void GrandTourLevelButton::OnDestroy() {
    if (_button) _button->onClick().Unsubscribe(_token);
}

// Build sets isReady after the first draw, so an enable before that does not draw unfilled data.
// Later enables set the label, trigger, icons and tint again.
void GrandTourLevelButton::OnEnable() {
    if (isReady) UpdateVisual();
}

// Stores the data without redrawing; UpdateVisual must follow. The braces take index, type, state,
// which is not the order of the parameters.
void GrandTourLevelButton::SetButtonData(LevelType type, LevelButtonState state, int levelIndex) {
    buttonData = {levelIndex, type, state};
}

// The index counts from zero and the label from one, so index 0 reads "1". The state's text
// doubles as the animator trigger, so the animator's trigger names must match ToString.
void GrandTourLevelButton::UpdateVisual() {
    SetText(levellabel, std::to_string(buttonData.levelIndex + 1));
    visualState = ToString(buttonData.state);
    if (auto* anim = GetComponent<Animator>()) anim->SetTrigger(visualState);
    const LevelButtonState s = buttonData.state;
    // The click handler tests the same predicate, so the lock icon appears on exactly those
    // buttons that answer with the locked message.
    Activate(lockIcon, ShowsLockedMessage(s));
    Activate(checkIcon, s == LevelButtonState::Complete);
    // The face's tint says the state at a glance: gold for the level to play, dimmed ahead.
    switch (s) {
    case LevelButtonState::Open: Tint(sceneObject(), "#FFD34D"); break;
    case LevelButtonState::CompleteCycled: Tint(sceneObject(), "#FFE9A0"); break;
    case LevelButtonState::Complete: Tint(sceneObject(), "#FFFFFF"); break;
    case LevelButtonState::Locked: Tint(sceneObject(), "#9AA0AA"); break;
    case LevelButtonState::LockedStage: Tint(sceneObject(), "#6C717A"); break;
    }
}

// Here level is the zero-based stage number: stage 0 is labelled "1". Opened is gold, Complete is
// green and every other state is grey.
void GrandTourStageView::SetData(StageViewState state, int level) {
    visualState = ToString(state);
    if (auto* anim = GetComponent<Animator>()) anim->SetTrigger(visualState);
    SetText(levelLabel, std::to_string(level + 1));
    Tint(sceneObject(), state == StageViewState::Opened ? "#FFD34D" : state == StageViewState::Complete ? "#7BD17B" : "#8A8F99");
}

// ---- track -----------------------------------------------------------------------------

void GrandTourTrackView::Describe(Fields<GrandTourTrackView>& f) {
    f.Field("normalTrack", &GrandTourTrackView::normalTrack);
    f.Field("lockedTrack", &GrandTourTrackView::lockedTrack);
    f.Field("tracker", &GrandTourTrackView::tracker);
    f.Field("levelButtonStartPoint", &GrandTourTrackView::levelButtonStartPoint);
    f.Field("distanceBetweenLevels", &GrandTourTrackView::distanceBetweenLevels);
    f.Field("verticalOffset", &GrandTourTrackView::verticalOffset);
    f.Field("levelsInPeriod", &GrandTourTrackView::levelsInPeriod);
    f.Field("trackerOffset", &GrandTourTrackView::trackerOffset);
}

// Besides hiding the buttons and the marker, this leaves normalTrack inactive, which
// ScrollToCurLevel later reads as the sign that the type is locked.
void GrandTourTrackView::LockTrack() {
    Activate(normalTrack, false);
    Activate(tracker, false);
    Activate(lockedTrack, true);
}

void GrandTourTrackView::UnlockTrack() {
    Activate(normalTrack, true);
    Activate(tracker, true);
    Activate(lockedTrack, false);
}

// A child's place in the list decides its position: child k gets the wave position for k, measured
// from the start point. Child 0 is not moved. Adding or reordering children under normalTrack
// therefore shifts the layout.
void GrandTourTrackView::NormalizeChildTransform() {
    SceneObject* track = normalTrack.Get();
    auto* start = RectOf(levelButtonStartPoint.Get());
    if (!track || !start) return;
    for (std::size_t k = 1; k < track->childCount(); ++k)
        if (auto* r = RectOf(&track->child(k)))
            r->anchoredPosition = WaveButtonPosition(start->anchoredPosition, distanceBetweenLevels, verticalOffset, levelsInPeriod, int(k));
}

// Out of range points land on the nearest end: with 5 children, 7 becomes 4 and -1 becomes 0. The
// child's position is copied as it is now, so NormalizeChildTransform has to run first.
void GrandTourTrackView::MoveVehicleToPoint(int p) {
    SceneObject* track = normalTrack.Get();
    auto* marker = RectOf(tracker.Get());
    if (!track || !marker || track->childCount() == 0) return;
    const std::size_t i = std::size_t(std::clamp(p, 0, int(track->childCount()) - 1));
    if (auto* r = RectOf(&track->child(i))) marker->anchoredPosition = r->anchoredPosition + trackerOffset;
}

// ---- screen ----------------------------------------------------------------------------

void GrandTourScreen::Describe(Fields<GrandTourScreen>& f) {
    f.Field("tracks", &GrandTourScreen::tracks);
    f.Field("viewport", &GrandTourScreen::viewport);
    f.Field("forestTrack", &GrandTourScreen::forestTrack);
    f.Field("airTrack", &GrandTourScreen::airTrack);
    f.Field("urbanTrack", &GrandTourScreen::urbanTrack);
    f.Field("waterTrack", &GrandTourScreen::waterTrack);
    f.Field("lockedMessage", &GrandTourScreen::lockedMessage);
    f.Field("allLevelsCompleted", &GrandTourScreen::allLevelsCompleted);
    f.Field("forestButtonPrefab", &GrandTourScreen::forestButtonPrefab);
    f.Field("airButtonPrefab", &GrandTourScreen::airButtonPrefab);
    f.Field("urbanButtonPrefab", &GrandTourScreen::urbanButtonPrefab);
    f.Field("waterButtonPrefab", &GrandTourScreen::waterButtonPrefab);
    f.Field("stagePrefab", &GrandTourScreen::stagePrefab);
    f.Field("canvasHalfWidth", &GrandTourScreen::canvasHalfWidth);
}

// Returns null for an unset reference or an object without the track component; callers treat that
// as a type that has no row.
GrandTourTrackView* GrandTourScreen::TrackOf(LevelType t) const {
    const Ref<SceneObject>* o = nullptr;
    switch (t) {
    case LevelType::Forest: o = &forestTrack; break;
    case LevelType::Water: o = &waterTrack; break;
    case LevelType::Urban: o = &urbanTrack; break;
    case LevelType::Air: o = &airTrack; break;
    }
    return o && *o ? (*o)->GetComponent<GrandTourTrackView>() : nullptr;
}

// Pending rewards are taken after Build, so their popups open over a screen that already has its
// levels. The subscription handles those that arrive later.
void GrandTourScreen::Start() {
    if (auto* tour = DependencyManager::Get<GrandTourController>()) {
        _rewardToken = tour->stageRewardGained.Subscribe([this](int stage, int reward) { OnGetReward(stage, reward); });
        _subscribed = true;
    }
    Build();
    if (auto* tour = DependencyManager::Get<GrandTourController>())
        for (auto [stage, reward] : tour->TakeUnshownRewards()) OnGetReward(stage, reward);
}

void GrandTourScreen::OnDestroy() {
    // The container may already be gone at shutdown, so its instance is tested before asking it
    // for the tour. The flag prevents unsubscribing a token that was never handed out.
    if (_subscribed && DependencyManager::loader.instance)
        if (auto* tour = DependencyManager::Get<GrandTourController>()) tour->stageRewardGained.Unsubscribe(_rewardToken);
}

// Without a tour nothing is built, generated stays false and onScreenGenerated does not fire. With
// one, both happen even if no button was created.
void GrandTourScreen::Build() {
    auto* tour = DependencyManager::Get<GrandTourController>();
    auto* checker = DependencyManager::Get<IZimbosChecker>();
    if (!tour) return;
    // One parameter set is reused for all types: the stage is set once, the type's values in the
    // outer loop, the level's values in the inner one. A field added to it must be set at the
    // right depth or it carries over from the previous level or type.
    SpawnParameters p;
    p.currentGameStage = tour->currentStageNumber();
    bool any = false;
    for (LevelType t : kAllLevelTypes) {
        GrandTourTrackView* track = TrackOf(t);
        if (!track) continue;
        // A missing checker counts as owning no drivers, so every track is locked. Locked tracks
        // get no buttons and no entry in createdButtons.
        if (!checker || checker->GetUniqueZimbosAmount(t) <= 0) {
            track->LockTrack();
            continue;
        }
        track->UnlockTrack();
        p.levelType = t;
        p.maxLevelOnTrack = tour->GetLevelsCount(t);
        p.currentGameLevel = tour->GetCurrentLevel(t);
        p.maxStageLevel = tour->maxStageLevel();
        p.completedLevel = tour->GetLastCompletedLevel(t);
        const AssetRef<ObjectTemplate>& prefab = t == LevelType::Forest ? forestButtonPrefab
                                                 : t == LevelType::Water ? waterButtonPrefab
                                                 : t == LevelType::Urban ? urbanButtonPrefab
                                                                         : airButtonPrefab;
        auto tmpl = prefab.Get();
        SceneObject* parent = track->normalTrack.Get();
        if (!tmpl || !parent) continue;
        for (int i = 0; i < p.maxLevelOnTrack; ++i) {
            p.levelId = i;
            p.requiredStageId = tour->GetStageForLevel(i);
            InstantiateOptions o;
            o.parent = parent;
            SceneObject* obj = Instantiate(*tmpl, o);
            auto* b = obj ? obj->GetComponent<GrandTourLevelButton>() : nullptr;
            if (!b) continue;
            // The data must be stored before the draw reads it, and isReady comes last so that
            // OnEnable redraws finished buttons.
            b->SetButtonData(t, GetButtonState(p), i);
            b->UpdateVisual();
            b->isReady = true;
            b->ClickButton.Subscribe([this](const LevelButtonData& d) { OnLevelButtonClick(d); });
            // The list is filled in level order, and CreateStages relies on this to find a level's
            // button by its index. The pointers are not owning; the buttons live as children of
            // the track.
            createdButtons[t].push_back(b);
            any = true;
        }
    }
    Activate(allLevelsCompleted, tour->IsAllLevelsCompleted());
    if (any) {
        // The order matters: CreateStages and ClampTracksSize read the positions set by
        // CompleteCreation, and ScrollToCurLevel is clamped by the strip width that
        // ClampTracksSize computes.
        CompleteCreation();
        CreateStages();
        ClampTracksSize();
        ScrollToCurLevel();
    }
    generated = true;
    onScreenGenerated.Invoke();
}

void GrandTourScreen::CompleteCreation() {
    auto* tour = DependencyManager::Get<GrandTourController>();
    for (LevelType t : {LevelType::Forest, LevelType::Air, LevelType::Urban, LevelType::Water})
        if (GrandTourTrackView* track = TrackOf(t)) {
            track->NormalizeChildTransform();
            track->MoveVehicleToPoint(tour ? tour->GetCurrentLevel(t) : 1);
        }
}

void GrandTourScreen::CreateStages() {
    auto* tour = DependencyManager::Get<GrandTourController>();
    auto tmpl = stagePrefab.Get();
    SceneObject* strip = tracks.Get();
    if (!tour || !tmpl || !strip) return;
    // The row with the most buttons serves as the ruler for the stage markers, as it reaches the
    // furthest level. On equal sizes the later type wins.
    const std::vector<GrandTourLevelButton*>* longest = nullptr;
    for (LevelType t : kAllLevelTypes)
        if (auto it = createdButtons.find(t); it != createdButtons.end() && (!longest || it->second.size() >= longest->size()))
            longest = &it->second;
    if (!longest) return;
    for (int j = 0; j < tour->GetStagesCount(); ++j) {
        const LevelData* stage = tour->GetStage(j);
        // A stage's level counts from one, so level 5 stands at button index 4. A missing stage
        // gives 0, which the next check rejects.
        const int v = stage ? stage->level : 0;
        if (int(longest->size()) < v || v < 1) {
            Log::Error("Stages>levels");
            // Stops at the first stage that does not fit. Markers already placed stay, and Build
            // carries on with the width and the scroll.
            return;
        }
        InstantiateOptions o;
        o.parent = strip;
        SceneObject* obj = Instantiate(*tmpl, o);
        auto* view = obj ? obj->GetComponent<GrandTourStageView>() : nullptr;
        if (!view) continue;
        auto* br = RectOf(&(*longest)[std::size_t(v - 1)]->sceneObject());
        auto* trackRect = RectOf((*longest)[std::size_t(v - 1)]->sceneObject().parent());
        // The button's x is relative to its parent while the marker hangs on the strip, so the
        // parent's x is added: a button at 900 under a parent at 200 puts the marker at 1100. The
        // marker's y stays as the prefab has it.
        if (auto* r = RectOf(obj); r && br) r->anchoredPosition.x = br->anchoredPosition.x + (trackRect ? trackRect->anchoredPosition.x : 0);
        view->SetData(StageStateFor(j, tour->currentStageNumber()), j);
        stageViews.push_back(view);
    }
}

// The strip's width follows the last button of the longest row, so the buttons must already be in
// place. With that button at 3000 and a completion panel 600 wide, the strip becomes 4000.
void GrandTourScreen::ClampTracksSize() {
    const std::vector<GrandTourLevelButton*>* longest = nullptr;
    for (auto& [t, list] : createdButtons)
        if (!longest || list.size() >= longest->size()) longest = &list;
    if (!longest || longest->empty()) return;
    auto* last = RectOf(&longest->back()->sceneObject());
    float width = last ? last->anchoredPosition.x : 0;
    auto* tour = DependencyManager::Get<GrandTourController>();
    if (tour && tour->IsAllLevelsCompleted())
        if (auto* r = RectOf(allLevelsCompleted.Get())) width += r->sizeDelta.x;
    _stripWidth = width + 400; // the margins before the first and after the last level
    if (auto* r = RectOf(tracks.Get())) r->sizeDelta.x = _stripWidth;
}

void GrandTourScreen::ScrollToCurLevel() {
    auto* tour = DependencyManager::Get<GrandTourController>();
    if (!tour) return;
    // Indexed by the enum's numeric value, so the level types must stay within 0 to 3.
    std::array<int, 4> levels{};
    for (LevelType t : kAllLevelTypes) {
        // Locked tracks have no point to scroll to.
        GrandTourTrackView* track = TrackOf(t);
        // A locked or absent track gets 1048576, far above a real level index, in place of its
        // current level.
        levels[std::size_t(t)] = track && track->normalTrack && track->normalTrack->activeSelf() ? tour->GetCurrentLevel(t) : 1 << 20;
    }
    const LevelType type = CurrentLevelPointType(levels);
    GrandTourTrackView* track = TrackOf(type);
    SceneObject* nt = track ? track->normalTrack.Get() : nullptr;
    if (!nt || nt->childCount() == 0) return;
    const int i = std::clamp(tour->GetCurrentLevel(type), 0, int(nt->childCount()) - 1);
    auto* r = RectOf(&nt->child(std::size_t(i)));
    if (!r) return;
    // Brings the current level to the middle of the view: a button at 2500 with a half width of
    // 960 gives 1540, so the strip moves to -1540. A button within the first half width gives zero
    // or less and the strip stays put.
    const float x = r->anchoredPosition.x - canvasHalfWidth;
    if (x > 0) SetStripX(-x);
}

float GrandTourScreen::StripX() const {
    auto* r = RectOf(tracks.Get());
    return r ? r->anchoredPosition.x : 0;
}

// Zero shows the start of the strip and negative values move towards later levels. A strip of 4000
// in a view of 1920 may go down to -2080, so -2500 becomes -2080. ClampTracksSize must have set
// _stripWidth before this is useful.
void GrandTourScreen::SetStripX(float x) {
    auto* r = RectOf(tracks.Get());
    if (!r) return;
    auto* vp = RectOf(viewport.Get());
    const float visible = vp ? vp->rect().width : 1920;
    // For a strip shorter than the view the negated difference is positive; taking the minimum
    // with zero pins the strip at 0 and keeps the lower bound of std::clamp from exceeding the
    // upper, which would be undefined behaviour.
    const float minX = std::min(0.0f, -(_stripWidth - visible));
    r->anchoredPosition.x = std::clamp(x, minX, 0.0f);
}

// Dividing by the canvas scale keeps the strip under the pointer: 30 pixels at a scale of 1.5 are
// 20 canvas units. Without a canvas or with a scale of zero, pixels are used directly.
void GrandTourScreen::OnDrag(UI::PointerEventData& e) {
    auto* r = RectOf(&sceneObject());
    auto* canvas = r ? r->canvas() : nullptr;
    const float scale = canvas && canvas->scaleFactor() > 0 ? canvas->scaleFactor() : 1.0f;
    SetStripX(StripX() + e.delta.x / scale);
}

// An open popup stops wheel and key scrolling. The keys move 900 units a second, about 15 per
// frame at 60 frames a second, and use unscaled time so a changed time scale does not affect them.
void GrandTourScreen::Update() {
    if (auto* popups = DependencyManager::Get<PopupManager>(); popups && popups->current()) return;
    if (const float wheel = Input::mouseScrollDelta(); wheel != 0) SetStripX(StripX() + wheel * 120.0f);
    if (Input::GetButton("MenuNext")) SetStripX(StripX() - 900.0f * Time::unscaledDeltaTime());
    if (Input::GetButton("MenuPrevious")) SetStripX(StripX() + 900.0f * Time::unscaledDeltaTime());
}

// A state that neither starts a level nor shows the locked message makes the click do nothing.
void GrandTourScreen::OnLevelButtonClick(const LevelButtonData& d) {
    if (StartsLevel(d.state)) {
        if (auto* s = World::Current().FindObjectOfType<MenuScreens>()) s->OpenDriverSelection(d.levelType, d.levelIndex, MenuScreen::GrandTour);
    } else if (ShowsLockedMessage(d.state)) {
        if (auto* o = lockedMessage.Get())
            if (auto* h = o->GetComponent<AutoHiddenObject>()) h->ShowObject(SHOW_LOCKED_MESSAGE_DURATION);
    }
}

// Serves both live rewards and those taken in Start. The popup is given the amount; the stage
// number is not used.
void GrandTourScreen::OnGetReward(int, int reward) {
    auto* popups = DependencyManager::Get<PopupManager>();
    auto* collection = DependencyManager::Get<PopupCollection>();
    if (!popups || !collection) return;
    if (auto* p = popups->Show<PopupWithReward>(collection->stageCompletedPopup)) p->SetReward(reward);
}

} // namespace Vantorel
