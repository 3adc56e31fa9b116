#pragma once
// The rules of the menus, apart from their views: the garage's order of vehicle types and
// its carousel slots, the Grand Tour map's button states and wave, the order of the driver
// cards, the colour shop's button states and the upgrade button's look. Plain functions of
// plain values, so every screen and its tests read the same rules.
#include "foundation/level_type.hpp"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Vantorel {

class DriverConfig;
class IZimbosChecker;
class VehiclePrefsStageHandler;

// ---- garage ----------------------------------------------------------------------------

// The garage's vehicle types, left to right from the centre: the types with the most newly
// unlocked drivers first (owned drivers beyond the visual stage last shown); otherwise the
// last played driver's type first, the others in numeric order.
std::vector<LevelType> GetSortedLevelTypes(const IZimbosChecker& checker, const VehiclePrefsStageHandler& stages,
                                           const DriverConfig* lastPlayed);
// Local position of carousel slot `i` of `n`: 0, +1, ... up to n/2 - 1, then -n/2 ... -1 offsets.
glm::vec3 CarouselSlot(int i, int n, glm::vec3 offset);
// i wrapped into 0..n-1 (n > 0).
int WrapIndex(int i, int n);

// How the upgrade button of the centred vehicle reads.
struct UpgradeButtonView {
    bool interactable = false;
    std::string trigger; // one of the five trigger names
    std::string price;   // the cost, the max-level text or nothing
    std::string level;   // the vehicle level shown
};
struct UpgradeTriggers {
    std::string canUpgrade = "CanUpgrade", noMoney = "NoMoney", maxLevel = "MaxLevel", vehicleLocked = "VehicleLocked",
                processing = "Processing";
};
UpgradeButtonView ComputeUpgradeView(bool blocked, int level, int maxLevel, int cost, std::int64_t coins,
                                     const std::string& maxLevelText, const UpgradeTriggers& triggers = {});

// ---- Grand Tour map --------------------------------------------------------------------

// Also the trigger names of a level button.
enum class LevelButtonState { Open = 0, Locked = 1, Complete = 2, LockedStage = 3, CompleteCycled = 4 };
const char* ToString(LevelButtonState state);
enum class StageViewState { Opened = 0, Locked = 1, Complete = 2 };
const char* ToString(StageViewState state);

struct SpawnParameters {
    LevelType levelType = LevelType::Forest;
    int currentGameLevel = 1; // the track's current level, from 1
    int currentGameStage = 1;
    int maxStageLevel = 0;
    int completedLevel = 0;   // last completed level of the track
    int requiredStageId = 0;  // 0-based stage of the level
    int levelId = 0;          // 0-based level index
    int maxLevelOnTrack = 0;
};
LevelButtonState GetButtonState(const SpawnParameters& p);
// Whether a tap on a button in this state opens driver selection.
inline bool StartsLevel(LevelButtonState s) { return s == LevelButtonState::Open || s == LevelButtonState::CompleteCycled; }
inline bool ShowsLockedMessage(LevelButtonState s) { return s == LevelButtonState::Locked || s == LevelButtonState::LockedStage; }
// Anchored position of the button that is child k (k >= 1) of a track: a sine wave of
// `levelsInPeriod` levels along x.
glm::vec2 WaveButtonPosition(glm::vec2 start, float distanceBetweenLevels, float verticalOffset, int levelsInPeriod, int k);
// Marker of stage j (0-based) while `currentStageNumber` (from 1) runs.
StageViewState StageStateFor(int j, int currentStageNumber);
// The type the map scrolls to: the one with the lowest current level (the first on ties).
LevelType CurrentLevelPointType(const std::array<int, 4>& currentLevels);

// ---- driver selection ------------------------------------------------------------------

// The cards of a type in carousel order: by driver number, started at the type's last
// driver (or the first unlocked one), then that driver, the unlocked drivers numbered
// above it, the locked ones, the unlocked ones numbered below it.
std::vector<const DriverConfig*> OrderDriversForScroll(LevelType type, const std::vector<const DriverConfig*>& all,
                                                       const DriverConfig* lastOfType,
                                                       const std::function<bool(const std::string&)>& unlocked);

// ---- colour shop -----------------------------------------------------------------------

// Also the trigger names of a colour button.
enum class ColorButtonState { Locked = 0, Ready = 1, Equipped = 2 };
const char* ToString(ColorButtonState state);
ColorButtonState ParseColorButtonState(const std::string& name); // Locked when unknown
inline ColorButtonState ColorStateFor(bool owned, bool current) {
    return !owned ? ColorButtonState::Locked : current ? ColorButtonState::Equipped : ColorButtonState::Ready;
}
// The effect text's number: the speed bonus in whole percent (1.05 gives 5), or nothing
// when the bonus is within 0.00001 of none.
std::optional<int> ColorEffectPercent(float maxSpeedBonus);

} // namespace Vantorel
