#pragma once
// SkillsController: the level component that builds the driver's skill when the level
// starts, binds it to the spawned vehicle, advances it every frame once play has begun,
// and shows and sounds the skill when it is fired. It also keeps the level's record of
// skill uses (when, what it did) for the run's report.
#include "foundation/level_type.hpp"
#include "skills/skill_model.hpp"

#include <core/event.hpp>
#include <core/json.hpp>
#include <scene/component.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vantorel {
class GameStateMachine;
class IGameState;
class GlobalEventSystem;
namespace Engine {
class AudioClip;
class AudioSource;
class ObjectTemplate;
} // namespace Engine
} // namespace Vantorel

namespace Vantorel::Skills {

// One use of the skill, measured from the moment it acted until its effect was over.
struct SkillUse {
    double time = 0;          // game time of the use
    std::string what;         // the actions' "Type" names
    double endTime = -1;      // when the effect was over (-1 while it lasts)
    int coinsBefore = 0, coinsGained = 0;
    int coinsLastSeen = 0;    // the level's coins on the last frame it was watched
    float fuelBefore = 0;
    float fuelGained = 0;     // against the normal consumption over the same time
    float spendSpeed = 0;     // the consumption rate when it began
    float speedBefore = 0;    // vehicle speed along the track, m/s
    float topSpeed = 0;       // the highest speed while it lasted
    float verticalSpeedChange = 0;
    float xBefore = 0, distance = 0; // metres along the track while it lasted
    float topMaxSpeed = 0, maxSpeedBefore = 0; // the vehicle's speed limit (ICameraTarget)
    Engine::Json ToJson() const;
};

class SkillsController : public Engine::Component {
public:
    Engine::Event<> SkillInitialized;

    std::unique_ptr<Skill> skill;
    const SkillConfig* skillConfig() const { return _skillConfig; }
    std::vector<std::shared_ptr<Engine::ObjectTemplate>> vfxObject;
    std::shared_ptr<Engine::AudioClip> skillAudio;
    bool gameStarted = false;

    // For the skill button.
    const SkillPhase* skillDuration() const { return skill ? &skill->duration : nullptr; }
    const SkillPhase* skillCooldown() const { return skill ? &skill->cooldown : nullptr; }
    const Charge* skillCharges() const { return skill ? &skill->charge : nullptr; }
    bool isSkillClickable() const;

    // The button's command: fires an active skill with charges left.
    void ActivateSkill();

    // The level's skill uses so far; CloseUses() measures one still lasting up to now.
    const std::vector<SkillUse>& uses() const { return _uses; }
    void CloseUses() { TrackUse(true); }
    Engine::SceneObject* vehicle() const { return _vehicle.Get(); }

    void Awake() override;
    void OnDestroy() override;
    void Update() override;

    // The level's start, by hand (tests): builds the skill of the named config.
    void BuildSkill(const SkillConfig* config);
    void OnVehicleSpawned(Engine::SceneObject* vehicle);
    void OnStateChanged(IGameState* state);

private:
    void OnMachineStarted(LevelType levelType);
    void SetMuted(bool muted);
    void OpenUse();
    void TrackUse(bool closeNow);
    Engine::AudioSource* audioSource();

    const SkillConfig* _skillConfig = nullptr;
    Engine::Ref<GameStateMachine> _machine;
    Engine::Ref<Engine::SceneObject> _vehicle;
    Engine::SubscriptionToken _startedToken = 0, _stateToken = 0, _spawnedToken = 0, _performedToken = 0,
                              _revertedToken = 0;
    std::vector<SkillUse> _uses;
    bool _useOpen = false, _closeUse = false;
    bool _muted = false;
};

} // namespace Vantorel::Skills
