#pragma once
// ProgressController: the player's Grand Tour progress (the last completed level per level
// type and the number of completed stages), taken from the backend stats and from the
// answers to level and stage reports. Only the track last chosen is stored here.
#include "backend/account/guarded_subscription.hpp"
#include "backend/request_sender.hpp"
#include "foundation/level_type.hpp"

#include <core/event.hpp>
#include <core/object.hpp>

#include <map>

namespace Vantorel {

class ProgressUpdateService;
namespace Backend {
class StatsService;
class RequestCacheService;
} // namespace Backend

class IProgressController {
public:
    virtual ~IProgressController() = default;
    virtual Engine::Event<LevelType>& LevelUpdated() = 0;
    // The stage being played, counted from 1.
    virtual int GetCurrentStage() const = 0;
    // The level to play next: last completed + 1.
    virtual int GetCurrentLevel(LevelType levelType) const = 0;
    virtual int GetLastCompletedLevel(LevelType levelType) const = 0;
    virtual LevelType GetCurrentTrack() const = 0;
    // Counted from 1, as GetCurrentStage shows it.
    virtual void SetCurrentStage(int stage) = 0;
    // The developer panel's overrides: written into the local copy of the stats, as a level
    // report's answer would write them; the backend's next stats replace them.
    virtual void SetCurrentLevel(LevelType levelType, int level) = 0;
    virtual void SetCompletedLevel(LevelType levelType, int level) = 0;
    virtual void SetCurrentTrack(LevelType levelType) = 0;
};

class ProgressController : public Engine::Object, public IProgressController {
public:
    static constexpr const char* STAGE_STAT = "stage";
    static constexpr const char* CURRENT_TRACK_KEY = "CurrentTrackKey";

    // Subscribes to the stats, the report answers and the replayed reports.
    ProgressController();

    Engine::Event<LevelType>& LevelUpdated() override { return _levelUpdated; }
    int GetCurrentStage() const override { return currentStage + 1; }
    int GetCurrentLevel(LevelType t) const override { return GetLastCompletedLevel(t) + 1; }
    int GetLastCompletedLevel(LevelType t) const override;
    LevelType GetCurrentTrack() const override;
    void SetCurrentStage(int stage) override;
    void SetCurrentLevel(LevelType levelType, int level) override { SetCompletedLevel(levelType, level - 1); }
    void SetCompletedLevel(LevelType levelType, int level) override;
    void SetCurrentTrack(LevelType levelType) override;

    int completedStages() const { return currentStage; }

private:
    void OnStatsUpdated();
    void OnCompletedTrack(const Backend::CompleteTrackLevelResponse& response);
    void OnCompletedStage(const Backend::CompleteStageResponse& response);
    void OnUploadedCacheRequest(const Backend::BackendResponse& response);
    void UpdateLevel(const std::string& track, int level);
    Backend::StatsService* stats();

    int currentStage = 0;
    std::map<LevelType, int> currentLevels{{LevelType::Forest, 0}, {LevelType::Water, 0}, {LevelType::Urban, 0}, {LevelType::Air, 0}};
    Engine::Event<LevelType> _levelUpdated;
    Engine::Ref<Backend::StatsService> statsService;
    Backend::GuardedSubscription<> _statsUpdated;
    Backend::GuardedSubscription<const Backend::CompleteTrackLevelResponse&> _completedTrack;
    Backend::GuardedSubscription<const Backend::CompleteStageResponse&> _completedStage;
    Backend::GuardedSubscription<const Backend::BackendResponse&> _uploaded;
};

} // namespace Vantorel
