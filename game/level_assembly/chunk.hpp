#pragma once
// Chunk: one track piece, laid end point to start point with its neighbours; its coin
// and fuel slots are filled from the pool while it is shown.
#include "level_assembly/level_hash.hpp"
#include "track/collidables.hpp"
#include "visuals/dynamic_occlusion.hpp"

#include <core/event.hpp>
#include <scene/component.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Vantorel {

class PrefabPool;

class PickUpSlot : public Engine::Component, public IPickUp {
public:
    bool _picked = false;
    Engine::Transform& slotTransform() override { return transform(); }
    bool picked() const override { return _picked; }
    void SetPicked(bool p) override { _picked = p; }
};
class CoinPickUp : public PickUpSlot {};
class FuelPickUp : public PickUpSlot {};

class Chunk : public Engine::Component {
public:
    static constexpr const char* LABEL_PART = "Chunk:";
    std::vector<Engine::Ref<CoinPickUp>> coinSpawnPoints;
    std::vector<Engine::Ref<FuelPickUp>> fuelSpawnPoints;
    PickUpType pickUpType = PickUpType::None;
    std::string chunkID;
    std::shared_ptr<Engine::ObjectTemplate> coinPrefab, fuelPrefab;
    Engine::Ref<Engine::SceneObject> _startPoint, _endPoint;

    Engine::SceneObject* startPoint() const { return _startPoint.Get(); }
    Engine::SceneObject* endPoint() const { return _endPoint.Get(); }
    int coinsCount() const { return static_cast<int>(coinSpawnPoints.size()); }

    std::vector<DestroyableCollidable*> SpawnCoins();
    std::vector<DestroyableCollidable*> SpawnFuels();
    // The same, appending to a list the caller keeps (no allocation once it has grown).
    void SpawnCoins(std::vector<DestroyableCollidable*>& placed);
    void SpawnFuels(std::vector<DestroyableCollidable*>& placed);
    bool ContainsPickUps(PickUpType kinds) const { return (kinds & ~pickUpType) == PickUpType::None; }
    void EnableCoinPickUps(std::shared_ptr<Engine::ObjectTemplate> t) { coinPrefab = std::move(t); }
    void EnableFuelPickUps(std::shared_ptr<Engine::ObjectTemplate> t) { fuelPrefab = std::move(t); }
    std::string GetChunkIdLabel() const { return std::string(LABEL_PART) + chunkID; }
    // Authoring: every slot below the chunk, and the kinds they make.
    void Bake();

    void Awake() override;
    static void Describe(Engine::Fields<Chunk>& f);


private:
    template <class Slot>
    void SpawnPickUps(const std::shared_ptr<Engine::ObjectTemplate>& t, const std::vector<Engine::Ref<Slot>>& slots,
                      std::vector<DestroyableCollidable*>& placed);
};

// Shows and hides a large scene object: a chunk (through the level's chunk window), or
// anything with bounds through the camera's view (DynamicOcclusion). A shown chunk places
// its pick-ups, a hidden one returns them.
class DynamicOcclusionObject : public Visuals::BaseDynamicOcclusionObject {
public:
    std::vector<Engine::Ref<Engine::MeshRenderer>> renderers; // authoring: what the bounds enclose
    std::vector<std::pair<Engine::Ref<DestroyableCollidable>, Engine::SubscriptionToken>> spawnedDestroyable;
    Engine::Ref<Chunk> chunk;
    std::optional<bool> isVisible;

    // Does nothing when already so.
    void ChangeVisibility(bool visible) override;
    // Fixed where it was made.
    void OnPreProcessCullling() override {}
    // Authoring: the bounds from every renderer below the object (the list is emptied).
    void LoadBoundsAutomatically();
    // The smallest box around the listed renderers (relative to the object), its size
    // times boundsScale; nothing without renderers.
    void LoadBounds(bool unloadRenderers);
    void ClearBounds() { bounds = emptyBounds; }
    void ClearRenderers() { renderers.clear(); }
    // Room for `count` pick-ups shown at once, so that showing the chunk allocates nothing.
    void ReservePickUps(std::size_t count) {
        spawnedDestroyable.reserve(count);
        _placed.reserve(count);
    }

    void OnEnable() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<DynamicOcclusionObject>& f) { f.Base<Visuals::BaseDynamicOcclusionObject>(); }

private:
    std::vector<DestroyableCollidable*> _placed; // kept between shows
};

} // namespace Vantorel
