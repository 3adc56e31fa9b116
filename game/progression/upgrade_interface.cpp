/*
 * Finds the vehicle template for a type and stage, and keeps the last shown stage of each type in
 * the player preferences. The three public getters share one lookup and differ only in the list
 * they pass to it.
 */
#include "progression/upgrade_interface.hpp"

#include "foundation/player_preferences.hpp"

#include <core/log.hpp>

namespace Vantorel {

// The member pointer selects which list of the entry is searched. The first entry of the type
// decides: if its list holds 3 templates, stage 3 logs an error and returns null, even if a later
// entry has more.
std::shared_ptr<Engine::ObjectTemplate> UpgradeStagesStorage::Pick(
    LevelType t, int stage, std::vector<Engine::AssetRef<Engine::ObjectTemplate>> StageWithType::*list) const {
    for (const auto& s : stagesWithTypes) {
        if (s.levelType != t) continue;
        const auto& l = s.*list;
        if (stage < 0 || stage >= static_cast<int>(l.size())) {
            Engine::Log::Errorf("No vehicle stage {} for {}", stage, ToString(t));
            return nullptr;
        }
        return l[static_cast<std::size_t>(stage)].Get();
    }
    Engine::Log::Errorf("No vehicle stages for {}", ToString(t));
    return nullptr;
}
std::shared_ptr<Engine::ObjectTemplate> UpgradeStagesStorage::GetGarageStage(LevelType t, int s) const {
    return Pick(t, s, &StageWithType::garageStages);
}
std::shared_ptr<Engine::ObjectTemplate> UpgradeStagesStorage::GetGameStage(LevelType t, int s) const {
    return Pick(t, s, &StageWithType::gameStages);
}
std::shared_ptr<Engine::ObjectTemplate> UpgradeStagesStorage::GetHighlithedStage(LevelType t, int s) const {
    return Pick(t, s, &StageWithType::highlightedStages);
}

// Reading and writing both build the key here; changing its text would orphan the stages already
// stored.
std::string VehiclePrefsStageHandler::Key(LevelType t) { return std::string(ToString(t)) + " upgrade stage"; }
int VehiclePrefsStageHandler::GetStoredStage(LevelType t) const { return PlayerPreferencesExtended::GetInt(Key(t), 0); }
void VehiclePrefsStageHandler::SetStoredStage(LevelType t, int stage) {
    PlayerPreferencesExtended::SetInt(Key(t), stage);
    PlayerPreferencesExtended::Store();
}

} // namespace Vantorel
