#pragma once
// The vehicle's two kinds of progress: its level (answered by the upgrade controller) and
// its visual stage (the model shown, remembered per type).
#include "foundation/level_type.hpp"

#include <core/event.hpp>
#include <core/object.hpp>
#include <core/reflection.hpp>
#include <io/resources.hpp>
#include <scene/template.hpp>

#include <string>
#include <vector>

namespace Vantorel {

class IUpgradeController {
public:
    virtual ~IUpgradeController() = default;
    virtual Engine::Event<LevelType>& Upgraded() = 0;
    virtual Engine::Event<>& UpgradeFailed() = 0;
    virtual int maxLevel() const = 0;
    virtual void UpgradeVehicle(LevelType levelType) = 0;
    virtual bool CanUpgrade(LevelType levelType) const = 0;
    virtual int GetCurrentCost(LevelType levelType) const = 0;
    // Level 1 selects the first entry of every upgradable value.
    virtual int GetVehicleLevel(LevelType levelType) const = 0;
};

// Every vehicle at level 1, nothing for sale: stands in until the account's upgrades are known.
class FirstLevelUpgradeController : public Engine::Object, public IUpgradeController {
public:
    Engine::Event<LevelType>& Upgraded() override { return _upgraded; }
    Engine::Event<>& UpgradeFailed() override { return _failed; }
    int maxLevel() const override { return 1; }
    void UpgradeVehicle(LevelType) override { _failed.Invoke(); }
    bool CanUpgrade(LevelType) const override { return false; }
    int GetCurrentCost(LevelType) const override { return 0; }
    int GetVehicleLevel(LevelType) const override { return 1; }

private:
    Engine::Event<LevelType> _upgraded;
    Engine::Event<> _failed;
};

struct StageWithType {
    LevelType levelType = LevelType::Forest;
    std::vector<Engine::AssetRef<Engine::ObjectTemplate>> garageStages, gameStages, highlightedStages;
    static void Describe(Engine::Fields<StageWithType>& f) {
        f.Field("levelType", &StageWithType::levelType);
        f.Field("garageStages", &StageWithType::garageStages);
        f.Field("gameStages", &StageWithType::gameStages);
        f.Field("highlightedStages", &StageWithType::highlightedStages);
    }
};

struct UpgradeStage {
    LevelType levelType = LevelType::Forest;
    int value = 0;
};

class UpgradeStagesStorage : public Engine::Object {
public:
    std::vector<StageWithType> stagesWithTypes;
    // The template at `stage` of the first entry of that type; nothing if there is none.
    std::shared_ptr<Engine::ObjectTemplate> GetGarageStage(LevelType t, int stage) const;
    std::shared_ptr<Engine::ObjectTemplate> GetGameStage(LevelType t, int stage) const;
    std::shared_ptr<Engine::ObjectTemplate> GetHighlithedStage(LevelType t, int stage) const;
    static void Describe(Engine::Fields<UpgradeStagesStorage>& f) {
        f.Field("stagesWithTypes", &UpgradeStagesStorage::stagesWithTypes);
    }

private:
    std::shared_ptr<Engine::ObjectTemplate> Pick(LevelType t, int stage,
                                                 std::vector<Engine::AssetRef<Engine::ObjectTemplate>> StageWithType::*list) const;
};

// The visual stage last shown to the player, per type ("<Type> upgrade stage").
class VehiclePrefsStageHandler : public Engine::Object {
public:
    int GetStoredStage(LevelType levelType) const;
    void SetStoredStage(LevelType levelType, int stage);
    static std::string Key(LevelType levelType);
};

} // namespace Vantorel
