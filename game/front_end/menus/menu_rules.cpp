/*
 * Works out orders, states, positions and labels for the garage, the Grand Tour map, driver
 * selection and the colour shop from arguments alone. Nothing here touches a scene object or keeps
 * a value between calls, so equal inputs give equal answers. Both sorts are stable, so entries
 * that compare equal keep the order they came in. An enum value outside its list reads as "Locked"
 * in every ToString, and ParseColorButtonState treats an unknown name the same way.
 */
#include "front_end/menus/menu_rules.hpp"

#include "front_end/driver_records.hpp"
#include "progression/upgrade_interface.hpp"
#include "progression/zimbo_checkers.hpp"

#include <algorithm>
#include <cmath>

namespace Vantorel {

std::vector<LevelType> GetSortedLevelTypes(const IZimbosChecker& checker, const VehiclePrefsStageHandler& stages,
                                           const DriverConfig* lastPlayed) {
    std::vector<LevelType> types(kAllLevelTypes.begin(), kAllLevelTypes.end());
    // Unique amounts 3, 1, 2, 1 with stored stages all 1 give differences 2, 0, 1, 0, so the first
    // type leads, the third follows and the other two keep their order.
    auto upgrades = [&](LevelType t) { return checker.GetUniqueZimbosAmount(t) - stages.GetStoredStage(t); };
    const bool unseen = std::any_of(types.begin(), types.end(), [&](LevelType t) { return upgrades(t) != 0; });
    if (unseen) {
        // A strict order (the larger amount first) with the numeric order kept among equals:
        // a comparison that never says "equal" is no order a sort may be given.
        std::stable_sort(types.begin(), types.end(), [&](LevelType l, LevelType r) { return upgrades(l) > upgrades(r); });
        return types;
    }
    // Reached only when every difference is zero. With no last played driver the numeric order
    // stands.
    if (lastPlayed) {
        auto it = std::find(types.begin(), types.end(), lastPlayed->type);
        if (it != types.end()) std::iter_swap(types.begin(), it);
    }
    return types;
}

glm::vec3 CarouselSlot(int i, int n, glm::vec3 offset) {
    // The second half of the indices wraps to the negative side: for n = 4, slots 0, 1, 2, 3 sit
    // at 0, 1, -2, -1 times the offset.
    const int half = n / 2;
    return offset * float(i < half ? i : i - n);
}

int WrapIndex(int i, int n) {
    if (n <= 0) return 0;
    // In C++ the remainder takes the sign of i, hence the second step: for n = 4, -1 stays -1,
    // becomes 3 after adding n, and remains 3. The check above keeps n = 0 from dividing by zero.
    return ((i % n) + n) % n;
}

UpgradeButtonView ComputeUpgradeView(bool blocked, int level, int maxLevel, int cost, std::int64_t coins,
                                     const std::string& maxLevelText, const UpgradeTriggers& triggers) {
    UpgradeButtonView v;
    // Blocked wins over everything else: level, cost and coins are ignored and the price stays
    // empty.
    if (blocked) {
        v.interactable = false;
        v.trigger = triggers.vehicleLocked;
        v.level = "1";
        return v;
    }
    if (level < maxLevel) {
        // Coins equal to the cost are enough; only fewer give the noMoney trigger.
        v.trigger = coins < cost ? triggers.noMoney : triggers.canUpgrade;
        v.price = std::to_string(cost);
    } else {
        v.trigger = triggers.maxLevel;
        v.price = maxLevelText;
    }
    // The button stays interactable with too few coins and at the maximum level too; only the
    // trigger and the price tell those cases apart.
    v.interactable = true;
    v.level = std::to_string(level);
    return v;
}

const char* ToString(LevelButtonState s) {
    switch (s) {
    case LevelButtonState::Open: return "Open";
    case LevelButtonState::Locked: return "Locked";
    case LevelButtonState::Complete: return "Complete";
    case LevelButtonState::LockedStage: return "LockedStage";
    case LevelButtonState::CompleteCycled: return "CompleteCycled";
    }
    return "Locked";
}

const char* ToString(StageViewState s) {
    switch (s) {
    case StageViewState::Opened: return "Opened";
    case StageViewState::Locked: return "Locked";
    case StageViewState::Complete: return "Complete";
    }
    return "Locked";
}

LevelButtonState GetButtonState(const SpawnParameters& p) {
    // levelId counts from 0 while the current, completed and maximum levels count from 1, so n
    // puts them on one scale. A finished last level reads CompleteCycled whether the current level
    // has moved past it or still equals it.
    const int n = p.levelId + 1, c = p.currentGameLevel;
    if (n < c) return n == p.maxLevelOnTrack ? LevelButtonState::CompleteCycled : LevelButtonState::Complete;
    if (n == c) return n == p.completedLevel ? LevelButtonState::CompleteCycled : LevelButtonState::Open;
    // requiredStageId also counts from 0: an id of 2 means stage 3, so a level ahead reads
    // LockedStage while stage 2 runs and plain Locked from stage 3 on.
    return p.currentGameStage < p.requiredStageId + 1 ? LevelButtonState::LockedStage : LevelButtonState::Locked;
}

glm::vec2 WaveButtonPosition(glm::vec2 s, float d, float verticalOffset, int levelsInPeriod, int k) {
    const float x = d * float(k - 1);
    // With d = 30, four levels per period and an offset of 5, children 1 to 5 sit at x 0, 30, 60,
    // 90, 120 and y 0, +5, 0, -5, 0 from the start. The floor of 1 and the zero test keep the
    // division valid; a distance of 0 puts every button on the start point.
    const float period = d * float(std::max(1, levelsInPeriod));
    const float angle = period != 0 ? x / period * 360.0f * 0.017453292f : 0.0f;
    return {s.x + x, s.y + verticalOffset * std::sin(angle)};
}

StageViewState StageStateFor(int j, int currentStageNumber) {
    if (j + 1 == currentStageNumber) return StageViewState::Opened;
    if (j + 1 < currentStageNumber) return StageViewState::Complete;
    return StageViewState::Locked;
}

LevelType CurrentLevelPointType(const std::array<int, 4>& levels) {
    LevelType best = LevelType::Forest;
    // Each type's numeric value is its index into the levels, so the values must stay within 0 to
    // 3. The strict comparison keeps the earlier type on a tie.
    for (LevelType t : kAllLevelTypes)
        if (levels[std::size_t(t)] < levels[std::size_t(best)]) best = t;
    return best;
}

std::vector<const DriverConfig*> OrderDriversForScroll(LevelType type, const std::vector<const DriverConfig*>& all,
                                                       const DriverConfig* lastOfType,
                                                       const std::function<bool(const std::string&)>& unlocked) {
    std::vector<const DriverConfig*> list;
    for (const DriverConfig* d : all)
        if (d && d->type == type) list.push_back(d);
    std::stable_sort(list.begin(), list.end(), [](const DriverConfig* a, const DriverConfig* b) { return a->driverNumber < b->driverNumber; });
    // Rotate to the start: the last driver of the type, else the first unlocked one.
    auto start = list.end();
    // The last driver is matched by config name, not by pointer, and its lock state is not asked.
    // If no start is found the list is not rotated and begins at the lowest number.
    if (lastOfType)
        start = std::find_if(list.begin(), list.end(), [&](const DriverConfig* d) { return d->configName() == lastOfType->configName(); });
    else
        start = std::find_if(list.begin(), list.end(), [&](const DriverConfig* d) { return unlocked(d->configName()); });
    if (start != list.end()) std::rotate(list.begin(), start, list.end());
    if (list.empty()) return list;
    // Group around the first: unlocked above it, locked, unlocked below it.
    const DriverConfig* head = list.front();
    // The head stays first even when it is locked. Drivers 1 to 5 with 3 as the head and 1 and 4
    // locked rotate to 3, 4, 5, 1, 2 and come out as 3, 5, 4, 1, 2.
    std::vector<const DriverConfig*> a, b, c;
    for (std::size_t i = 1; i < list.size(); ++i) {
        const DriverConfig* d = list[i];
        if (!unlocked(d->configName())) b.push_back(d);
        else if (d->driverNumber >= head->driverNumber) a.push_back(d);
        else c.push_back(d);
    }
    std::vector<const DriverConfig*> out{head};
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

const char* ToString(ColorButtonState s) {
    switch (s) {
    case ColorButtonState::Locked: return "Locked";
    case ColorButtonState::Ready: return "Ready";
    case ColorButtonState::Equipped: return "Equipped";
    }
    return "Locked";
}

ColorButtonState ParseColorButtonState(const std::string& name) {
    if (name == "Ready") return ColorButtonState::Ready;
    if (name == "Equipped") return ColorButtonState::Equipped;
    return ColorButtonState::Locked;
}

std::optional<int> ColorEffectPercent(float maxSpeedBonus) {
    const float e = maxSpeedBonus - 1.0f;
    if (std::fabs(e) < 0.00001f) return std::nullopt;
    // Rounding matters: 1.05 as a float gives slightly less than 5 here, which a plain cast would
    // cut to 4. A small bonus such as 1.002 yields 0, not an empty result, and one below 1 yields
    // a negative number.
    return int(std::lround(e * 100.0f));
}

} // namespace Vantorel
