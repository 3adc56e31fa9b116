/*
 * Reads skill files into SkillConfig objects and runs the Skill built from one. Reading creates
 * each action or activator through a type registry and turns binding errors into a SkillFileError.
 * At run time Activate performs the actions and starts the duration, Update counts it down, and
 * its Finished event leads to Revert and, once the charges are used up, to the cooldown, whose own
 * Finished event refills them. These links exist only between Subscribe and Unsubscribe, and the
 * vehicle has to be set before Initialize or Activate uses it.
 */
#include "skills/skill_model.hpp"

#include <core/log.hpp>

#include <stdexcept>

namespace Vantorel::Skills {

using namespace Engine;

std::optional<SkillType> ParseSkillType(const std::string& name) {
    if (name == "Active") return SkillType::Active;
    if (name == "Passive") return SkillType::Passive;
    return std::nullopt;
}

// With 0.1 seconds left and steps of 0.04 the value goes 0.06, 0.02, -0.02, and the third call
// raises Finished. The next call finds the value no longer above 0 and returns false, so a phase
// with an end finishes once per start.
bool SkillPhase::Update(float deltaTime) {
    if (defaultValue != -1.0f && !(currentValue > 0)) return false;
    currentValue -= deltaTime;
    if (currentValue <= 0) Finished.Invoke();
    return true;
}

namespace Actions {
TypeRegistry<IAction>& ActionTypes() {
    // Built on the first call, so the registry exists whenever a class is registered, whatever the
    // order in which that happens.
    static TypeRegistry<IAction> registry;
    return registry;
}
TypeRegistry<IActivator>& ActivatorTypes() {
    static TypeRegistry<IActivator> registry;
    return registry;
}
} // namespace Actions

void SkillConfig::Describe(Fields<SkillConfig>& f) {
    f.Field("vfxIgnoreDuration", &SkillConfig::vfxIgnoreDuration);
    f.Field("disableEngineSounds", &SkillConfig::disableEngineSounds);
    f.Field("skillName", &SkillConfig::skillName);
    f.Field("skillDescription", &SkillConfig::skillDescription);
    f.Field("iconName", &SkillConfig::iconName);
    f.Field("skillType", &SkillConfig::skillType);
    f.Field("chargesAmount", &SkillConfig::chargesAmount);
    f.Field("duration", &SkillConfig::duration);
    f.Field("skillCooldown", &SkillConfig::skillCooldown);
    f.Field("skillVFXConfig", &SkillConfig::skillVFXConfig);
    f.Field("soundEffectName", &SkillConfig::soundEffectName);
    f.Field("actions", &SkillConfig::actions);
    f.Field("activator", &SkillConfig::activator);
}

namespace {

// Effects and sounds may be left out of an entry; every other key must be given.
bool Cosmetic(const std::string& key) {
    // Compares the end of the key without regard to case, so "landingSfxName" may be missing. A
    // missing duration is accepted as well and keeps the default of its class.
    auto ends = [&](std::string_view tail) {
        return key.size() >= tail.size() && EqualsIgnoreCase(std::string_view(key).substr(key.size() - tail.size()), tail);
    };
    return ends("VfxConfig") || ends("SfxName") || ends("Sfx") || ends(".duration") || key == "duration";
}

template <class Base>
void ReadEntry(const Json& j, std::shared_ptr<Base>& out, BindContext& ctx, TypeRegistry<Base>& registry, const char* kind) {
    if (j.is_null()) {
        out.reset();
        return;
    }
    // The checks rely on Fail throwing: the lines after each one use the value it has just tested.
    if (!j.is_object()) ctx.Fail(std::string("expected an object with a \"Type\", got ") + JsonTypeName(j));
    auto type = j.find("Type");
    if (type == j.end()) ctx.Fail(std::string("the ") + kind + " has no \"Type\"");
    if (!type->is_string()) ctx.Fail("\"Type\" must be a class name");
    const auto* entry = registry.Find(type->template get<std::string>());
    if (!entry) ctx.Fail("\"Type\" '" + type->template get<std::string>() + "' is no " + kind + " of Vantorel.Skills.Actions");
    std::unique_ptr<Base> made = entry->create();
    // The list may already hold missing keys noted by the caller. Remembering its length lets the
    // loop below judge only the keys that this entry adds.
    const std::size_t before = ctx.missing.size();
    const bool report = ctx.reportMissing;
    ctx.reportMissing = true;
    entry->read(j, *made, ctx);
    ctx.reportMissing = report;
    for (std::size_t i = before; i < ctx.missing.size(); ++i) {
        const std::string& key = ctx.missing[i];
        // Keeps the part after the last dot: "actions[0].force" becomes "force", and a key without
        // a dot stays whole.
        const std::string leaf = key.substr(key.rfind('.') == std::string::npos ? 0 : key.rfind('.') + 1);
        if (!Cosmetic(leaf)) {
            // The path is saved first, because it is then replaced by the missing key for the
            // error while the message still names the enclosing place.
            const std::string where = ctx.path;
            ctx.path = key;
            ctx.Fail("missing key '" + leaf + "' of " + type->template get<std::string>() +
                     (where.empty() ? std::string() : " (in " + where + ")"));
        }
    }
    // What remains are keys that may be left out; they are dropped so that the caller doesn't see
    // them as missing.
    ctx.missing.resize(before);
    out = std::shared_ptr<Base>(std::move(made));
}

} // namespace

std::shared_ptr<SkillConfig> ReadSkillConfig(const Json& j, const std::string& fileName) {
    auto config = std::make_shared<SkillConfig>();
    BindContext ctx;
    try {
        if (!j.is_object()) ctx.Fail("a skill file is a JSON object");
        // Tested on the raw JSON, since after binding a missing key can't be told from a field
        // that kept its default.
        if (!j.contains("skillType")) {
            ctx.path = "skillType";
            ctx.Fail("missing key 'skillType'");
        }
        if (!j.contains("actions") && !j.contains("activator")) {
            ctx.path = "actions";
            ctx.Fail("missing key 'actions' (or 'activator'): the skill would do nothing");
        }
        ReadJson(j, *config, ctx);
        if (!ParseSkillType(config->skillType)) {
            ctx.path = "skillType";
            ctx.Fail("'" + config->skillType + "' is neither \"Active\" nor \"Passive\"");
        }
        if (config->chargesAmount < 1) {
            ctx.path = "chargesAmount";
            ctx.Fail("a skill needs at least one charge");
        }
        // ReadEntry turns a JSON null into an empty pointer. That is fine for the activator, where
        // it means there is none, but Execute and Revert call each action without a test.
        for (std::size_t i = 0; i < config->actions.size(); ++i)
            if (!config->actions[i]) {
                ctx.path = "actions[" + std::to_string(i) + "]";
                ctx.Fail("an action is null");
            }
    } catch (const JsonBindError& e) {
        throw SkillFileError((fileName.empty() ? std::string("skill file") : "skill file " + fileName) + ": " + e.what());
    }
    return config;
}

ConfigFileEntry SkillConfigEntry() {
    return {"Skills", true, [](const Json& j, BindContext&) -> std::shared_ptr<INamedConfig> {
                // The classes must be registered before the file is read, or ReadEntry would
                // refuse every "Type" as unknown.
                RegisterSkillConverters();
                return ReadSkillConfig(j, "");
            }};
}

// ---- the run-time skill ------------------------------------------------------------------

namespace {
float DurationOf(const SkillConfig& c, SkillType type) {
    // A passive skill with no duration in its file acts for no time at all.
    if (type == SkillType::Passive && c.duration == 0.1f) return 0.0f;
    return c.duration;
}
SkillType TypeOf(const SkillConfig& c) {
    auto t = ParseSkillType(c.skillType);
    if (!t) throw std::invalid_argument("skill " + c.configName() + ": '" + c.skillType + "' is neither Active nor Passive");
    return *t;
}
} // namespace

// The order of the members matters: skillType is declared before duration, so DurationOf can
// already use it. The phases list points at this object's own members, so a copied Skill would
// count down the original's. The config is kept by reference and must outlive the skill.
Skill::Skill(const SkillConfig& config)
    : actions(config.actions), activator(config.activator), skillType(TypeOf(config)),
      vfxIgnoreDuration(config.vfxIgnoreDuration), charge(config.chargesAmount), duration(DurationOf(config, skillType)),
      cooldown(config.skillCooldown), phases{&duration, &cooldown}, _config(config) {}

// The activator is shared with the config and can outlive this skill, whose pointer it received in
// Initialize, so it has to be deinitialized here at the latest.
Skill::~Skill() { Unsubscribe(); }

void Skill::Subscribe() {
    if (_subscribed) return;
    _subscribed = true;
    _cooldownToken = cooldown.Finished.Subscribe([this] { Recharge(); });
    _durationToken = duration.Finished.Subscribe([this] { OnDurationEnded(); });
}

void Skill::Unsubscribe() {
    // The flag makes a second call harmless, but it also guards Deinitialize: an activator
    // initialized on a skill that was never subscribed isn't shut down here.
    if (!_subscribed) return;
    _subscribed = false;
    cooldown.Finished.Unsubscribe(_cooldownToken);
    duration.Finished.Unsubscribe(_durationToken);
    if (activator) activator->Deinitialize();
}

void Skill::Update(float deltaTime) {
    // The first phase that is running ends the loop, so the cooldown stands still while the
    // duration runs. In the frame in which the duration ends the cooldown is only set; it starts
    // counting with the next call.
    for (SkillPhase* phase : phases)
        if (phase->Update(deltaTime)) break;
}

void Skill::Activate() {
    if (!charge.hasCharges()) return;
    // With two charges and a duration of 5, a second press at 3 seconds left sets it back to 5 and
    // uses the last charge without performing the actions again.
    if (duration.defaultValue != -1.0f && !(duration.currentValue > 0)) Execute();
    duration.currentValue = duration.defaultValue; // a press while acting only restarts it
    charge.Spend();
}

void Skill::Execute() {
    NotePerformed(); // before the actions: a use is measured from what was there before it
    // An activator replaces the actions list completely: when there is one, the list is ignored
    // here and in Revert, even if the activator has no action to offer.
    if (activator) {
        if (auto* a = activator->action()) a->Perform(vehicle, this);
    } else {
        for (auto& a : actions) a->Perform(vehicle, this);
    }
}

void Skill::Revert() {
    if (activator) {
        if (auto* a = activator->action()) a->Revert(vehicle);
    } else {
        for (auto& a : actions) a->Revert(vehicle);
    }
    ++reverted;
    Reverted.Invoke();
}

void Skill::OnDurationEnded() {
    Revert();
    // While charges remain there is no rest and the skill can be used again at once. After the
    // last one the cooldown starts.
    if (!charge.hasCharges()) cooldown.currentValue = cooldown.defaultValue;
}

// Goes through the same event as a normal end, so the actions are reverted first and the cooldown
// starts only if no charges are left. The skill has to be subscribed for this to work.
void Skill::ForceCooldown() { duration.Finish(); }

void Skill::Initialize() {
    if (activator) activator->Initialize(this, vehicle);
}

void Skill::UpdateActivator(float deltaTime) {
    if (activator) activator->Update(deltaTime);
}

} // namespace Vantorel::Skills

namespace Vantorel::Engine {

using Skills::Actions::IAction;
using Skills::Actions::IActivator;

void JsonConverter<std::shared_ptr<IAction>>::Read(const Json& j, std::shared_ptr<IAction>& out, BindContext& ctx) {
    Skills::ReadEntry(j, out, ctx, Skills::Actions::ActionTypes(), "action");
}
Json JsonConverter<std::shared_ptr<IAction>>::Write(const std::shared_ptr<IAction>& v) {
    // An empty pointer becomes JSON null, which ReadEntry reads back as an empty pointer.
    if (!v) return nullptr;
    auto& reg = Skills::Actions::ActionTypes();
    const std::string name = reg.NameOf(*v);
    Json j = reg.Find(name) ? reg.Find(name)->write(*v) : Json::object();
    // Added after the fields are written, because write returns a new object that would replace
    // it. ReadEntry needs this name to find the class again.
    j["Type"] = name;
    return j;
}
void JsonConverter<std::shared_ptr<IActivator>>::Read(const Json& j, std::shared_ptr<IActivator>& out, BindContext& ctx) {
    Skills::ReadEntry(j, out, ctx, Skills::Actions::ActivatorTypes(), "activator");
}
Json JsonConverter<std::shared_ptr<IActivator>>::Write(const std::shared_ptr<IActivator>& v) {
    if (!v) return nullptr;
    auto& reg = Skills::Actions::ActivatorTypes();
    const std::string name = reg.NameOf(*v);
    Json j = reg.Find(name) ? reg.Find(name)->write(*v) : Json::object();
    j["Type"] = name;
    return j;
}

} // namespace Vantorel::Engine
