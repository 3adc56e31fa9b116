#pragma once
// What skills show and sound like: effect templates hung on the vehicle's attach points
// and one-shot sounds by their audio database names. Both come from the object pool; the
// templates carry their own lifetimes that give them back.
#include "skills/skill_model.hpp"

#include <memory>
#include <string>

namespace Vantorel::Engine {
class AudioClip;
class ObjectTemplate;
class SceneObject;
} // namespace Vantorel::Engine

namespace Vantorel::Skills {

// The effect template of that PrefabAssetDatabase name, or nothing (logged once per name).
std::shared_ptr<Engine::ObjectTemplate> SkillEffectTemplate(const std::string& name);
// The clip of that AudioAssetDatabase name, or nothing (logged once per name).
std::shared_ptr<Engine::AudioClip> SkillSoundClip(const std::string& name);

// An instance of the effect under the vehicle's attach point (without a parent, at the
// vehicle, when the vehicle has no such point). Nothing when the template is missing.
Engine::SceneObject* SpawnSkillVfx(const SkillVFXConfig& config, Engine::SceneObject* vehicle);
// Plays the named clip once (a pooled sound object); nothing for an empty name.
void SpawnSkillSfx(const std::string& name);

// While one lives, skills show and sound nothing (a level being torn down).
class ScopedNoSkillEffects {
public:
    ScopedNoSkillEffects();
    ~ScopedNoSkillEffects();
    static bool active();
};

// The vehicle's attach point of that name, or nothing.
Engine::SceneObject* AttachPointOf(Engine::SceneObject* vehicle, const std::string& name);

} // namespace Vantorel::Skills
