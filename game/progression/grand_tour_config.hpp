#pragma once
// The Grand Tour's authored data: a hash per level of every type, the stages and the
// per-level rewards.
#include "foundation/config_manager.hpp"
#include "foundation/level_type.hpp"

#include <core/object.hpp>
#include <core/reflection.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Vantorel {

struct LevelTypeHashes {
    LevelType levelType = LevelType::Forest;
    std::vector<std::string> levelHashes;
    static void Describe(Engine::Fields<LevelTypeHashes>& f) {
        f.Field("levelType", &LevelTypeHashes::levelType);
        f.Field("levelHashes", &LevelTypeHashes::levelHashes);
    }
};

class GrandTourConfig : public Engine::Object {
public:
    std::vector<LevelTypeHashes> levelHashes;
    // Entry `index` (level index + 1 is the level number); nothing past the list.
    std::optional<std::string> GetHash(LevelType t, int index) const;
    int GetLevelsCount(LevelType t) const;
    static void Describe(Engine::Fields<GrandTourConfig>& f) { f.Field("levelHashes", &GrandTourConfig::levelHashes); }
};

struct LevelData {
    int level = 0;  // the stage's last level number
    int reward = 0; // coins for completing the stage
    static void Describe(Engine::Fields<LevelData>& f) {
        f.Field("level", &LevelData::level);
        f.Field("reward", &LevelData::reward);
    }
};

struct Stages : INamedConfig {
    std::vector<LevelData> stages;
    static void Describe(Engine::Fields<Stages>& f) { f.Field("stages", &Stages::stages); }
};

struct Levels {
    std::string levelType; // a level type's name
    std::vector<int> value; // coins for completing level n at n - 1
    static void Describe(Engine::Fields<Levels>& f) {
        f.Field("levelType", &Levels::levelType);
        f.Field("value", &Levels::value);
    }
};

struct LevelConfigs : INamedConfig {
    std::vector<Levels> levels;
    static void Describe(Engine::Fields<LevelConfigs>& f) { f.Field("levels", &LevelConfigs::levels); }
};

} // namespace Vantorel
