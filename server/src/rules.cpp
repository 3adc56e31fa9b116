/*
 * Decides whether a reported level or stage fits the player's progress and what it earns. Both
 * judges work from the configuration and progress passed in and change neither. A refusal returns
 * early with its reason.
 */
#include "server/rules.hpp"

#include "protocol/endpoints.hpp"

#include <algorithm>

namespace Vantorel::Server {

// The stage field counts completed stages, so as an index it points at the next one. With stage
// levels 5 and 10, stage 0 gives 5 and stage 1 gives 10; past the end the cap stays 10.
int MaxStageLevel(const ServerConfig& cfg, const Progress& p) {
    if (cfg.stages.empty()) return 0;
    if (p.stage >= 0 && p.stage < static_cast<int>(cfg.stages.size())) return cfg.stages[p.stage].level;
    return cfg.stages.back().level;
}

LevelVerdict JudgeLevel(const ServerConfig& cfg, const Progress& p, int track, int level, int coins, bool completed) {
    LevelVerdict v;
    if (track < 0 || track > 3) {
        v.reason = "unknown track";
        return v;
    }
    const int last = p.levels[track];
    const int maxLevel = MaxStageLevel(cfg, p);
    const bool next = level == last + 1 && level <= maxLevel;
    // With the track at the cap, its last level may be replayed; that can earn but does not
    // advance.
    const bool repeat = level == last && last == maxLevel && last > 0;
    if (!next && !repeat) {
        v.reason = "level " + std::to_string(level) + " is not playable now (last completed " + std::to_string(last) +
                   ", stage ends at " + std::to_string(maxLevel) + ")";
        return v;
    }
    v.accepted = true;
    v.coins = std::clamp(coins, 0, cfg.maxCoinsPerLevel);
    v.advances = completed && next;
    if (completed) {
        const int n = last + 1; // the track's next level, as the game counts its reward
        for (const auto& l : cfg.levels) {
            if (Protocol::TrackIndex(l.levelType) != track) continue;
            // Entries count from level 1: a last of 4 makes n 5 and reads value[4]. A negative
            // entry pays 0.
            if (n >= 1 && n < static_cast<int>(l.value.size())) v.reward = std::max(0, l.value[n - 1]);
            break;
        }
    }
    return v;
}

StageVerdict JudgeStage(const ServerConfig& cfg, const Progress& p, int stage) {
    StageVerdict v;
    if (stage != p.stage + 1 || stage < 1 || stage > static_cast<int>(cfg.stages.size())) {
        v.reason = "stage " + std::to_string(stage) + " is not the next stage (completed " + std::to_string(p.stage) + ")";
        return v;
    }
    // Stages are numbered from 1, the list from 0. JudgeLevel stops a track at this same level, so
    // equality is the test for done.
    const int last = cfg.stages[stage - 1].level;
    for (int t = 0; t < 4; ++t)
        if (p.levels[t] != last) {
            v.reason = "stage " + std::to_string(stage) + " is not complete on " + std::string(Protocol::TrackNames[t]);
            return v;
        }
    v.accepted = true;
    v.reward = std::max(0, cfg.stages[stage - 1].reward);
    return v;
}

} // namespace Vantorel::Server
