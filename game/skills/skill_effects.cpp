/*
 * Turns the effect and sound names of skills into pooled objects in the level. A name is looked up
 * in an asset database, the path found there is loaded as a template or clip, and the PrefabPool
 * makes the instance. A missing database, name, template or pool ends the request without an error
 * for the caller, so the skill itself goes on. Both spawn functions first ask a shared counter
 * whether effects are held back.
 */
#include "skills/skill_effects.hpp"

#include "foundation/authored_storages.hpp"
#include "foundation/service_container.hpp"
#include "input_camera/transform_animators.hpp"
#include "track/object_pools.hpp"

#include <audio/audio_clip.hpp>
#include <audio/audio_mixer.hpp>
#include <audio/audio_source.hpp>
#include <core/log.hpp>
#include <io/resources.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>

#include <set>

namespace Vantorel::Skills {

using namespace Engine;

namespace {
constexpr const char* kSoundTemplate = "Prefabs/Effects/SkillSound";

void WarnOnce(const std::string& what) {
    // The set lives as long as the program, and insert reports true only for a text it hasn't
    // seen, so a skill fired again and again logs its missing asset once.
    static std::set<std::string> told;
    if (told.insert(what).second) Log::Warning(what);
}
} // namespace

std::shared_ptr<ObjectTemplate> SkillEffectTemplate(const std::string& name) {
    // An empty name means that no effect is wanted, so it returns before the lookup and logs no
    // warning.
    if (name.empty()) return nullptr;
    auto* db = DependencyManager::Get<PrefabAssetDatabase>();
    const std::string* path = db ? db->GetAssetByName(name) : nullptr;
    if (!path) {
        WarnOnce("Skill effect: no template named '" + name + "' in the PrefabAssetDatabase");
        return nullptr;
    }
    return Resources::Load<ObjectTemplate>(*path);
}

std::shared_ptr<AudioClip> SkillSoundClip(const std::string& name) {
    if (name.empty()) return nullptr;
    auto* db = DependencyManager::Get<AudioAssetDatabase>();
    const std::string* path = db ? db->GetAssetByName(name) : nullptr;
    if (!path) {
        WarnOnce("Skill sound: no clip named '" + name + "' in the AudioAssetDatabase");
        return nullptr;
    }
    return Resources::Load<AudioClip>(*path);
}

namespace {
// A count and not a flag, so that scopes may overlap: with two alive it is 2, and when one ends it
// is 1 and effects stay off.
int g_noEffects = 0;
}
ScopedNoSkillEffects::ScopedNoSkillEffects() { ++g_noEffects; }
ScopedNoSkillEffects::~ScopedNoSkillEffects() { --g_noEffects; }
bool ScopedNoSkillEffects::active() { return g_noEffects > 0; }

SceneObject* AttachPointOf(SceneObject* vehicle, const std::string& name) {
    if (!vehicle || name.empty()) return nullptr;
    auto* points = vehicle->GetComponent<AttachPointsProvider>();
    if (!points) points = vehicle->GetComponentInChildren<AttachPointsProvider>(true);
    Transform* t = points ? points->GetAttachPoint(name) : nullptr;
    return t ? &t->sceneObject() : nullptr;
}

SceneObject* SpawnSkillVfx(const SkillVFXConfig& config, SceneObject* vehicle) {
    if (ScopedNoSkillEffects::active()) return nullptr;
    auto prefab = SkillEffectTemplate(config.name);
    auto* pool = DependencyManager::Get<PrefabPool>();
    if (!prefab || !pool) return nullptr;
    // With an attach point the instance is spawned on that object. Otherwise it gets a fixed world
    // position and no rotation, and doesn't follow the vehicle.
    if (SceneObject* point = AttachPointOf(vehicle, config.attachPoint)) return pool->Spawn(prefab, *point);
    const glm::vec3 at = vehicle ? vehicle->transform().position() : glm::vec3(0.0f);
    return pool->Spawn(prefab, at, glm::quat(1, 0, 0, 0));
}

void SpawnSkillSfx(const std::string& name) {
    if (ScopedNoSkillEffects::active()) return;
    auto clip = SkillSoundClip(name);
    if (!clip) return;
    auto* pool = DependencyManager::Get<PrefabPool>();
    auto prefab = Resources::Load<ObjectTemplate>(kSoundTemplate);
    if (!pool || !prefab) return;
    SceneObject* instance = pool->Spawn(prefab, glm::vec3(0.0f), glm::quat(1, 0, 0, 0));
    auto* source = instance ? instance->GetComponentInChildren<AudioSource>() : nullptr;
    if (!source) return;
    if (auto mixer = AudioMixer::Main())
        if (auto* sfx = mixer->FindGroup("SFX")) source->SetOutputAudioMixerGroup(sfx);
    // The clip must be set before Play, because the one sound template serves all skill sounds and
    // a pooled instance may have played another clip before.
    source->SetClip(clip);
    source->Play();
}

} // namespace Vantorel::Skills
