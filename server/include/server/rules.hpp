#pragma once
// The game's rules as the server applies them: which level a player may report, what it
// pays, when a stage is complete. Pure functions over the configured tables.
#include "server/config.hpp"

#include <array>
#include <string>

namespace Vantorel::Server {

struct Progress {
    int stage = 0;                   // completed stages
    std::array<int, 4> levels{};     // last completed level per track, in the game's order
};

// The last level of the stage being played; after the last stage, the last stage's level.
int MaxStageLevel(const ServerConfig& cfg, const Progress& p);

struct LevelVerdict {
    bool accepted = false;
    std::string reason;  // why not, for the error answer
    int reward = 0;      // level reward (0 on a loss)
    int coins = 0;       // collected coins after the cap
    bool advances = false; // the track's last completed level becomes the reported level
};

// A level report is accepted when it names the player's next level of its track (within
// the running stage) or a repeat of the stage's last level once the track has reached it.
// The reward follows the game's table: for a track whose next level is n, entry n - 1 of
// the track's list, and nothing once n reaches the list's length.
LevelVerdict JudgeLevel(const ServerConfig& cfg, const Progress& p, int track, int level, int coins, bool completed);

struct StageVerdict {
    bool accepted = false;
    std::string reason;
    int reward = 0;
};
// A stage report (counted from 1) is accepted when it is the next stage and every track
// has completed the stage's last level.
StageVerdict JudgeStage(const ServerConfig& cfg, const Progress& p, int stage);

} // namespace Vantorel::Server
