#pragma once
// A driver's skill: a file in "Configs/Skills" that says whether the player fires it (Active)
// or the game does (Passive), how many charges it has, how long it acts and then rests,
// what it shows and sounds like, and what it does: a list of actions, or one activator that
// owns its action and fires it by itself. The run-time Skill counts its two phases
// (duration, then cooldown) and its charges; the actions and activators are the file's own
// objects, shared by every level that uses the file.
#include "foundation/config_loader.hpp"
#include "foundation/config_manager.hpp"

#include <core/event.hpp>
#include <core/reflection.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vantorel::Engine {
class SceneObject;
}

namespace Vantorel::Skills {

enum class SkillType { Active = 0, Passive = 1 };
// "Active" / "Passive", matched exactly.
std::optional<SkillType> ParseSkillType(const std::string& name);

// An effect template (a name of the PrefabAssetDatabase) hung on one of the vehicle's
// attach points.
struct SkillVFXConfig {
    std::string name;
    std::string attachPoint;
    static void Describe(Engine::Fields<SkillVFXConfig>& f) {
        f.Field("name", &SkillVFXConfig::name);
        f.Field("attachPoint", &SkillVFXConfig::attachPoint);
    }
};

class Charge {
public:
    explicit Charge(int count) : currentValue(count), defaultValue(count) {}
    int currentValue;
    int defaultValue;
    bool hasCharges() const { return currentValue > 0; }
    void Spend() { --currentValue; } // callers check hasCharges first
    void Recharge() { currentValue = defaultValue; }
};

// A count-down in seconds; -1 as the default means a phase without end.
class SkillPhase {
public:
    explicit SkillPhase(float defaultValue) : defaultValue(defaultValue) {}
    float defaultValue;
    float currentValue = 0;
    Engine::Event<> Finished;

    bool isExecuting() const { return defaultValue == -1.0f || currentValue > 0; }
    void Reset() { currentValue = defaultValue; }
    void Finish() {
        currentValue = 0;
        Finished.Invoke();
    }
    // False, untouched, when not running; otherwise counts down, raises Finished at 0 or
    // below (a phase without end does so on every call once it is there), true.
    bool Update(float deltaTime);
};

class Skill;

namespace Actions {

class IAction {
public:
    virtual ~IAction() = default;
    virtual void Perform(Engine::SceneObject* vehicle, Skill* skill) = 0;
    virtual void Revert(Engine::SceneObject* vehicle) = 0;
};

class IActivator {
public:
    virtual ~IActivator() = default;
    virtual IAction* action() = 0;
    virtual void Initialize(Skill* skill, Engine::SceneObject* vehicle) = 0;
    virtual void Deinitialize() = 0;
    virtual void Update(float deltaTime) = 0;
};

// The "Type" names of the skill files: each registers its class here (RegisterSkillConverters).
Engine::TypeRegistry<IAction>& ActionTypes();
Engine::TypeRegistry<IActivator>& ActivatorTypes();

} // namespace Actions

class SkillConfig : public INamedConfig {
public:
    bool vfxIgnoreDuration = false;
    bool disableEngineSounds = false;
    std::string skillName;        // localization key
    std::string skillDescription; // localization key
    std::string iconName;         // sprite name
    std::string skillType;        // "Active" or "Passive"
    int chargesAmount = 1;
    float duration = 0.1f;        // seconds; -1 without end
    float skillCooldown = 0;      // seconds
    std::vector<SkillVFXConfig> skillVFXConfig;
    std::string soundEffectName;  // audio database name
    std::vector<std::shared_ptr<Actions::IAction>> actions;
    std::shared_ptr<Actions::IActivator> activator;
    static void Describe(Engine::Fields<SkillConfig>& f);
};

// Reads a skill file, refusing (SkillFileError naming the file and key) an unknown "Type",
// a missing key the file must have or a value of the wrong type.
class SkillFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
std::shared_ptr<SkillConfig> ReadSkillConfig(const Engine::Json& j, const std::string& fileName);

// Registers the action and activator classes with the skill file reader (once).
void RegisterSkillConverters();

// The row of the configuration table for the "Skills" folder: each file read polymorphically.
ConfigFileEntry SkillConfigEntry();

class Skill {
public:
    // Throws std::invalid_argument when the config's skillType is not a SkillType name.
    explicit Skill(const SkillConfig& config);
    ~Skill();

    std::vector<std::shared_ptr<Actions::IAction>> actions;
    std::shared_ptr<Actions::IActivator> activator;
    Engine::SceneObject* vehicle = nullptr;
    SkillType skillType;
    bool vfxIgnoreDuration;
    Charge charge;
    SkillPhase duration;
    SkillPhase cooldown;
    std::vector<SkillPhase*> phases; // duration, cooldown
    bool hasActivator() const { return activator != nullptr; }
    const SkillConfig& config() const { return _config; }

    void Subscribe();
    void Unsubscribe();
    void Activate();
    void Execute();
    void Revert();
    void Update(float deltaTime);
    void SetVehicle(Engine::SceneObject* v) { vehicle = v; }
    void ForceCooldown();
    void Recharge() { charge.Recharge(); }
    void OnDurationEnded();
    void Initialize();
    void UpdateActivator(float deltaTime);

    // Counts for the run's report: how often the skill acted and was reverted. Performed
    // comes just before the actions run; an activator that performs its action without
    // an activation notes it here too.
    int performed = 0, reverted = 0;
    Engine::Event<> Performed, Reverted;
    void NotePerformed() {
        ++performed;
        Performed.Invoke();
    }

private:
    const SkillConfig& _config;
    Engine::SubscriptionToken _cooldownToken = 0, _durationToken = 0;
    bool _subscribed = false;
};

} // namespace Vantorel::Skills

// The polymorphic entries of a skill file: {"Type": "ClassName", ...its fields}.
namespace Vantorel::Engine {
template <>
struct JsonConverter<std::shared_ptr<Skills::Actions::IAction>> {
    static void Read(const Json& j, std::shared_ptr<Skills::Actions::IAction>& out, BindContext& ctx);
    static Json Write(const std::shared_ptr<Skills::Actions::IAction>& v);
};
template <>
struct JsonConverter<std::shared_ptr<Skills::Actions::IActivator>> {
    static void Read(const Json& j, std::shared_ptr<Skills::Actions::IActivator>& out, BindContext& ctx);
    static Json Write(const std::shared_ptr<Skills::Actions::IActivator>& v);
};
} // namespace Vantorel::Engine
