#pragma once
// The effect and sound a pick-up leaves behind when it is taken.
#include "track/collidable_interfaces.hpp"

#include <core/reflection.hpp>
#include <io/resources.hpp>
#include <scene/component.hpp>

#include <string>

namespace Vantorel {

class PrefabPool;

class CollidableBaseController : public Engine::Component, public IPickUpable {
public:
    Engine::AssetRef<Engine::ObjectTemplate> effectPrefab;
    void Process() override { Spawn(); }
    // Readies `count` instances of the effect (and its sound) before the level runs.
    virtual void Prewarm(PrefabPool& pool, std::size_t count);

protected:
    // An instance of the effect hung on the collidable's parent (the slot), at its origin,
    // so it stays in place after the pick-up has gone back to the pool.
    virtual Engine::SceneObject* Spawn();
};
class CollidablesVFXController : public CollidableBaseController {
public:
    static void Describe(Engine::Fields<CollidablesVFXController>& f) {
        f.Field("effectPrefab", &CollidablesVFXController::effectPrefab);
    }
};
class CollidableSFXController : public CollidableBaseController {
public:
    std::string sfxClip; // a name of the audio asset database
    static void Describe(Engine::Fields<CollidableSFXController>& f) {
        f.Field("effectPrefab", &CollidableSFXController::effectPrefab);
        f.Field("sfxClip", &CollidableSFXController::sfxClip);
    }

    void Prewarm(PrefabPool& pool, std::size_t count) override;

protected:
    Engine::SceneObject* Spawn() override;
};

} // namespace Vantorel
