/*
 * Holds the last completed level of each type and the number of completed stages, fed from stored
 * stats, answers to level and stage reports, and answers to cached requests uploaded later. Each
 * change made here is also written to the local stats so that both agree. Level changes then raise
 * the level event, which can lead a listener to complete a stage; reading the stats raises
 * nothing.
 */
#include "progression/progress_controller.hpp"

#include "backend/account/account_services.hpp"
#include "backend/request_cache_service.hpp"
#include "foundation/general_configs.hpp"
#include "foundation/player_preferences.hpp"
#include "foundation/service_container.hpp"
#include "progression/progress_update_service.hpp"

#include <core/log.hpp>

namespace Vantorel {

using namespace Backend;

// Services missing at this point are skipped, and their events are not subscribed to later.
ProgressController::ProgressController() {
    statsService.Reset(DependencyManager::Get<StatsService>());
    if (auto* s = statsService.Get()) _statsUpdated.Subscribe(s, s->StatsUpdated, [this] { OnStatsUpdated(); });
    if (auto* p = DependencyManager::Get<ProgressUpdateService>()) {
        _completedTrack.Subscribe(p, p->CompletedTrack, [this](const CompleteTrackLevelResponse& r) { OnCompletedTrack(r); });
        _completedStage.Subscribe(p, p->CompletedStage, [this](const CompleteStageResponse& r) { OnCompletedStage(r); });
    }
    if (auto* c = DependencyManager::Get<RequestCacheService>())
        _uploaded.Subscribe(c, c->UploadedCacheRequest, [this](const BackendResponse& r) { OnUploadedCacheRequest(r); });
    // Stats read before we were made (a stored copy) count too.
    if (auto* s = statsService.Get(); s && s->finished()) OnStatsUpdated();
}

StatsService* ProgressController::stats() {
    if (!statsService) statsService.Reset(DependencyManager::Get<StatsService>());
    return statsService.Get();
}

// A type with no entry has completed nothing, hence 0.
int ProgressController::GetLastCompletedLevel(LevelType t) const {
    auto it = currentLevels.find(t);
    return it == currentLevels.end() ? 0 : it->second;
}

// Compares the stored name with each type's name; an unset or unknown one falls back to Forest.
LevelType ProgressController::GetCurrentTrack() const {
    const std::string name = PlayerPreferencesExtended::GetString(CURRENT_TRACK_KEY);
    for (LevelType t : kAllLevelTypes)
        if (ToString(t) == name) return t;
    return LevelType::Forest;
}

void ProgressController::SetCurrentTrack(LevelType t) {
    PlayerPreferencesExtended::SetString(CURRENT_TRACK_KEY, std::string(ToString(t)));
    PlayerPreferencesExtended::Store();
}

// Making stage 3 current stores 2, the stages completed before it.
void ProgressController::SetCurrentStage(int stage) {
    // The stat counts the stages completed; the stage shown and written here counts from 1,
    // so a value read and written back changes nothing.
    currentStage = stage - 1;
    if (auto* s = stats()) s->UpdateStatLocally(STAGE_STAT, currentStage);
}

void ProgressController::SetCompletedLevel(LevelType levelType, int level) {
    currentLevels[levelType] = level;
    if (auto* s = stats()) s->UpdateStatLocally(ToLowerString(levelType), level);
    // Raised last, since listeners read the new level back from this object.
    _levelUpdated.Invoke(levelType);
}

// Merges rather than replaces: a type without a stat keeps its level, and stats whose code is no
// level type are skipped.
void ProgressController::OnStatsUpdated() {
    auto* s = stats();
    if (!s) return;
    if (auto stage = s->GetStat(STAGE_STAT)) currentStage = *stage;
    const auto& types = ParsedTypesStorage::Types();
    for (const auto& stat : s->playerStats()) {
        auto it = types.find(stat.stat.code);
        if (it != types.end()) currentLevels[it->second] = stat.value;
    }
}

void ProgressController::OnCompletedTrack(const CompleteTrackLevelResponse& response) {
    // A failed answer must not move the level.
    if (response.failed) return;
    UpdateLevel(response.track, response.level);
}

void ProgressController::UpdateLevel(const std::string& track, int level) {
    const auto& types = ParsedTypesStorage::Types();
    // The lookup comes before any change, so an unknown track leaves levels and stats untouched
    // and raises no event.
    auto it = types.find(track);
    if (it == types.end()) {
        Engine::Log::Errorf("A level report answer names an unknown track '{}'; the progress is unchanged", track);
        return;
    }
    currentLevels[it->second] = level;
    if (auto* s = stats()) s->UpdateStatLocally(track, level);
    _levelUpdated.Invoke(it->second);
}

void ProgressController::OnCompletedStage(const CompleteStageResponse& response) {
    // The answer's stage is stored as it comes, without the subtraction in SetCurrentStage,
    // because it is taken as the count of completed stages: an answer of 3 means three are done.
    currentStage = response.stage;
    if (auto* s = stats()) s->UpdateStatLocally(STAGE_STAT, currentStage);
}

// The event carries only the base type, so the cast finds out which report was answered. It then
// takes the same path as a direct answer; other kinds of response are ignored.
void ProgressController::OnUploadedCacheRequest(const BackendResponse& response) {
    if (auto* track = dynamic_cast<const CompleteTrackLevelResponse*>(&response)) OnCompletedTrack(*track);
    else if (auto* stage = dynamic_cast<const CompleteStageResponse*>(&response)) OnCompletedStage(*stage);
}

} // namespace Vantorel
