#pragma once
// GrandTourController: the stage rules of the Grand Tour. Decides which level of a type is
// played next (a type that reached the end of the running stage plays that level again
// until the other types catch up), what a level pays, and completes a stage once all four
// types stand at its last level.
#include "foundation/level_type.hpp"
#include "progression/grand_tour_config.hpp"

#include <core/event.hpp>
#include <scene/component.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace Vantorel {

class IProgressController;
class CoinService;
class ProgressUpdateService;

class GrandTourController : public Engine::Component {
public:
    static constexpr const char* STAGE_LEVEL_ERROR =
        "Some current level is bigger than max level of current stage! Please checkout saving current level process";
    static constexpr const char* STAGE_BUSY_ERROR = "You try to complete stage, but the previous one wasn't completed yet!";

    void Awake() override;
    void OnDestroy() override;

    // No stage report outstanding; setting it raises CompleteStageStatusChanged.
    bool CompleteStageSucceeded() const { return _completeStageSucceeded; }
    void SetCompleteStageSucceeded(bool value);
    Engine::Event<bool> CompleteStageStatusChanged;
    // A stage was completed and paid: (stage counted from 1, reward). Raised when someone
    // listens; otherwise the reward joins the unshown ones.
    Engine::Event<int, int> stageRewardGained;
    // Rewards of stages completed while no one listened, oldest first; taking them empties the list.
    std::vector<std::pair<int, int>> TakeUnshownRewards();
    std::size_t unshownRewards() const { return _unshownRewards.size(); }

    int currentStageNumber() const;
    // The running stage; nothing once the tour is finished.
    const LevelData* CurrentStage() const;
    int maxStageLevel() const;
    LevelType currentTrack() const;

    int GetCurrentLevel(LevelType levelType) const;
    bool RepeatingStageLevel(LevelType levelType) const;
    int GetLastCompletedLevel(LevelType levelType) const;
    int GetRewardForLevel(LevelType levelType) const;
    const LevelData* GetStage(int id) const;
    int GetStageForLevel(int levelId) const;
    int GetStagesCount() const;
    int GetLevelsCount(LevelType levelType) const;
    bool HasCompletedStage() const;
    bool IsAllLevelsCompleted() const;

    void CompleteStage();
    bool completingStage() const { return completeStageRoutine.has_value(); }

private:
    void OnLevelUpdated(LevelType levelType);
    Engine::Routine CompleteStageRoutine();
    IProgressController* progress() const;
    const Stages* stages() const;
    const LevelConfigs* levels() const;

    bool _completeStageSucceeded = true;
    std::vector<std::pair<int, int>> _unshownRewards;
    std::optional<Engine::RoutineId> completeStageRoutine;
    mutable IProgressController* progressController = nullptr;
    mutable Engine::Ref<Engine::Object> _progressLife;
    Engine::SubscriptionToken _levelToken = 0;
    Engine::Ref<Engine::Object> _subscribedTo;
};

} // namespace Vantorel
