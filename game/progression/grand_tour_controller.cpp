/*
 * Applies the stage rules to the player's progress and the authored stages, keeping no copy of the
 * levels or stages themselves. Awake listens for level updates; one that takes a type past the
 * running stage's end makes OnLevelUpdated compare the types, and when they all stand at that end
 * CompleteStage starts the routine that reports the stage and announces its reward.
 * completeStageRoutine lets one such routine run at a time.
 */
#include "progression/grand_tour_controller.hpp"

#include "foundation/config_manager.hpp"
#include "foundation/service_container.hpp"
#include "progression/progress_controller.hpp"
#include "progression/progress_update_service.hpp"
#include "track/coin_service.hpp"

#include <core/log.hpp>
#include <scene/template.hpp>

namespace Vantorel {

VANTOREL_COMPONENT(GrandTourController);

// Subscribes just once, so level updates arrive only if the progress service already exists here.
void GrandTourController::Awake() {
    if (auto* p = progress()) {
        _subscribedTo = _progressLife;
        _levelToken = p->LevelUpdated().Subscribe([this](LevelType t) { OnLevelUpdated(t); });
    }
}

void GrandTourController::OnDestroy() {
    // _subscribedTo is empty once the subscribed object is gone, and the raw pointer must not be
    // used then. While it lives, progress() has no reason to look up another, so
    // progressController still points to the object that issued the token.
    if (_subscribedTo && progressController) progressController->LevelUpdated().Unsubscribe(_levelToken);
    _subscribedTo.Reset();
}

// The interface pointer can't tell when its object dies, so a Ref to the same object watches it;
// once that is empty the next call asks the container again. A service that isn't an
// Engine::Object counts as none.
IProgressController* GrandTourController::progress() const {
    if (!progressController || !_progressLife) {
        progressController = DependencyManager::Get<IProgressController>();
        _progressLife.Reset(dynamic_cast<Engine::Object*>(progressController));
        if (!_progressLife) progressController = nullptr;
    }
    return progressController;
}

const Stages* GrandTourController::stages() const {
    auto* c = DependencyManager::Get<ConfigManager>();
    return c ? c->GetConfig<Stages>() : nullptr;
}
const LevelConfigs* GrandTourController::levels() const {
    auto* c = DependencyManager::Get<ConfigManager>();
    return c ? c->GetConfig<LevelConfigs>() : nullptr;
}

void GrandTourController::SetCompleteStageSucceeded(bool value) {
    _completeStageSucceeded = value;
    CompleteStageStatusChanged.Invoke(value);
}

int GrandTourController::currentStageNumber() const {
    auto* p = progress();
    return p ? p->GetCurrentStage() : 1;
}

// Stage numbers count from 1 and the list from 0: stage 1 reads index 0, and a number past the
// last stage gives null.
const LevelData* GrandTourController::CurrentStage() const { return GetStage(currentStageNumber() - 1); }

// With no running stage the limit stays at the last stage's final level, or 0 when no stages are
// configured.
int GrandTourController::maxStageLevel() const {
    if (const LevelData* s = CurrentStage()) return s->level;
    auto* st = stages();
    return st && !st->stages.empty() ? st->stages.back().level : 0;
}

LevelType GrandTourController::currentTrack() const {
    auto* p = progress();
    return p ? p->GetCurrentTrack() : LevelType::Forest;
}

int GrandTourController::GetCurrentLevel(LevelType t) const {
    auto* p = progress();
    if (!p) return 1;
    const int level = p->GetCurrentLevel(t);
    // With a stage ending at level 5, a type whose current level is 6 and last completed level is
    // 5 gets 5 again until the stage moves on.
    return level > maxStageLevel() ? p->GetLastCompletedLevel(t) : level;
}

bool GrandTourController::RepeatingStageLevel(LevelType t) const { return GetLastCompletedLevel(t) == maxStageLevel(); }

int GrandTourController::GetLastCompletedLevel(LevelType t) const {
    auto* p = progress();
    return p ? p->GetLastCompletedLevel(t) : 0;
}

int GrandTourController::GetRewardForLevel(LevelType t) const {
    auto* p = progress();
    auto* l = levels();
    if (!p || !l) return 0;
    const int n = p->GetCurrentLevel(t);
    for (const auto& entry : l->levels) {
        if (ParseLevelType(entry.levelType) != t) continue;
        if (n < 1 || n >= static_cast<int>(entry.value.size())) return 0;
        return entry.value[static_cast<std::size_t>(n - 1)];
    }
    return 0;
}

const LevelData* GrandTourController::GetStage(int id) const {
    auto* st = stages();
    if (!st || id < 0 || id >= static_cast<int>(st->stages.size())) return nullptr;
    return &st->stages[static_cast<std::size_t>(id)];
}

// Returns the index of the first stage whose last level is above levelId, so a levelId equal to
// that level gives the next index. With stages ending at 5 and 10, 4 gives 0, 5 gives 1 and 10
// gives -1.
int GrandTourController::GetStageForLevel(int levelId) const {
    auto* st = stages();
    if (!st) return -1;
    for (std::size_t i = 0; i < st->stages.size(); ++i)
        if (st->stages[i].level > levelId) return static_cast<int>(i);
    return -1;
}

int GrandTourController::GetStagesCount() const {
    auto* st = stages();
    return st ? static_cast<int>(st->stages.size()) : 0;
}

int GrandTourController::GetLevelsCount(LevelType t) const {
    auto* g = DependencyManager::Get<GrandTourConfig>();
    return g ? g->GetLevelsCount(t) : 0;
}

bool GrandTourController::HasCompletedStage() const {
    const LevelData* s = CurrentStage();
    if (!s) return false;
    for (LevelType t : kAllLevelTypes)
        if (GetLastCompletedLevel(t) != s->level) return false;
    return true;
}

bool GrandTourController::IsAllLevelsCompleted() const {
    auto* st = stages();
    if (!st || st->stages.empty()) return false;
    for (LevelType t : kAllLevelTypes)
        if (GetLastCompletedLevel(t) != st->stages.back().level) return false;
    return true;
}

void GrandTourController::OnLevelUpdated(LevelType levelType) {
    auto* p = progress();
    const LevelData* stage = CurrentStage();
    if (!p || !stage) return;
    // The updated type still has levels to play in this stage, so the stage can't be complete yet.
    if (p->GetCurrentLevel(levelType) <= stage->level) return;
    bool allAtEnd = true;
    // For a stage ending at 5, last levels of 5, 5, 4, 5 leave it running and 5, 5, 5, 5 complete
    // it. A 6 anywhere means progress ran ahead of the stage, so nothing is completed.
    for (LevelType t : {LevelType::Forest, LevelType::Air, LevelType::Urban, LevelType::Water}) {
        const int last = p->GetLastCompletedLevel(t);
        if (last > stage->level) {
            Engine::Log::Error(STAGE_LEVEL_ERROR);
            return;
        }
        allAtEnd = allAtEnd && last == stage->level;
    }
    if (allAtEnd) CompleteStage();
}

void GrandTourController::CompleteStage() {
    if (completeStageRoutine) {
        Engine::Log::Error(STAGE_BUSY_ERROR);
        return;
    }
    // Marked before the routine starts: it runs at once up to its first wait.
    completeStageRoutine = 0;
    const Engine::RoutineId id = StartRoutine(CompleteStageRoutine());
    // Stores the id only while the routine is still marked as running. Had it ended inside
    // StartRoutine, writing the id would mark it busy for good and refuse every later stage.
    if (completeStageRoutine) completeStageRoutine = id;
}

Engine::Routine GrandTourController::CompleteStageRoutine() {
    // Stage and reward are read before the wait and the report, because the report's answer moves
    // the current stage on; the reward raised at the end must belong to the stage just completed.
    const int stage = currentStageNumber();
    const LevelData* current = CurrentStage();
    const int reward = current ? current->reward : 0;
    SetCompleteStageSucceeded(false);
    // The stage is completed from inside the answer to the level report that finished it;
    // wait for that answer's own handlers (the level's balance) before reporting the stage,
    // so that an answer made on the device adds the reward to the balance after the level.
    co_await Engine::Wait::NextFrame();
    if (auto* updates = DependencyManager::Get<ProgressUpdateService>()) {
        // The answer may come after this controller is destroyed, so the handlers hold a Ref and
        // test it; the balance is updated either way.
        Engine::Ref<GrandTourController> self(this);
        Backend::CompleteStageData data{stage, reward};
        updates->SendCompleteStageData(
            data,
            [self](const Backend::CompleteStageResponse& r) {
                if (auto* coins = DependencyManager::Get<CoinService>()) coins->UpdateBalanceLocal(r.balance);
                if (self) self->SetCompleteStageSucceeded(true);
            },
            [self](const Backend::BackendResponse& e) {
                Engine::Log::Warningf("The stage report failed (HTTP {}); the tour goes on", e.code);
                // A failed report also sets the flag to true: it says that no report is
                // outstanding, not that the backend accepted it.
                if (self) self->SetCompleteStageSucceeded(true);
            });
    } else {
        SetCompleteStageSucceeded(true);
    }
    // The reward is shown by whoever listens (the map); with no one listening it waits in
    // the list of unshown rewards, and the routine ends so the next stage can complete.
    completeStageRoutine.reset();
    // Reached without waiting for the report's answer, so a listener may be told of the reward
    // while CompleteStageSucceeded is still false.
    if (stageRewardGained.empty()) _unshownRewards.emplace_back(stage, reward);
    else stageRewardGained.Invoke(stage, reward);
}

std::vector<std::pair<int, int>> GrandTourController::TakeUnshownRewards() {
    std::vector<std::pair<int, int>> out;
    // The swap empties the member in the same step, so each reward is handed out once.
    out.swap(_unshownRewards);
    return out;
}

} // namespace Vantorel
