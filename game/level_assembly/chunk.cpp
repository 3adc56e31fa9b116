/*
 * Fills a chunk's coin and fuel slots from the pool when it is shown and gives the pick-ups back
 * when it is hidden. ChangeVisibility drives this: SpawnCoins and SpawnFuels append to _placed,
 * and each pick-up is then kept in spawnedDestroyable with its Destroyed subscription. A pick-up
 * destroyed meanwhile drops out of that list through its callback, so hiding returns only what is
 * left. The templates must be set before the chunk is shown, or its slots stay empty.
 */
#include "level_assembly/chunk.hpp"
#include "level_assembly/level_generator.hpp"

#include "foundation/service_container.hpp"
#include "track/object_pools.hpp"

#include <core/log.hpp>
#include <render/components.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(CoinPickUp);
VANTOREL_COMPONENT(FuelPickUp);
VANTOREL_COMPONENT(Chunk);
VANTOREL_COMPONENT(DynamicOcclusionObject);

void Chunk::Describe(Fields<Chunk>& f) {
    f.Field("coinSpawnPoints", &Chunk::coinSpawnPoints);
    f.Field("fuelSpawnPoints", &Chunk::fuelSpawnPoints);
    f.Field("pickUpType", &Chunk::pickUpType);
    f.Field("chunkID", &Chunk::chunkID);
    f.Field("_startPoint", &Chunk::_startPoint);
    f.Field("_endPoint", &Chunk::_endPoint);
}

void Chunk::Awake() {
    // A chunk made inside a level takes the id of the slot being laid.
    if (SceneObject* parent = sceneObject().parent())
        if (auto* gen = parent->GetComponent<LevelGenerator>()) chunkID = gen->currentChunkId;
}

// The kinds follow from which lists end up filled: three coin slots and no fuel slot give Coin
// alone, so ContainsPickUps is true for Coin and false for Coin with Fuel.
void Chunk::Bake() {
    coinSpawnPoints.clear();
    fuelSpawnPoints.clear();
    for (auto* c : sceneObject().GetComponentsInChildren<CoinPickUp>(true)) coinSpawnPoints.emplace_back(c);
    for (auto* f : sceneObject().GetComponentsInChildren<FuelPickUp>(true)) fuelSpawnPoints.emplace_back(f);
    pickUpType = PickUpType::None;
    if (!coinSpawnPoints.empty()) pickUpType = pickUpType | PickUpType::Coin;
    if (!fuelSpawnPoints.empty()) pickUpType = pickUpType | PickUpType::Fuel;
}

// Appends without clearing, so coins and fuels can share one list. A null template means this kind
// was not enabled for the chunk.
template <class Slot>
void Chunk::SpawnPickUps(const std::shared_ptr<ObjectTemplate>& t, const std::vector<Ref<Slot>>& slots,
                         std::vector<DestroyableCollidable*>& placed) {
    if (!t) return;
    auto* pool = DependencyManager::Get<PrefabPool>();
    if (!pool) return;
    for (const auto& slotRef : slots) {
        Slot* slot = slotRef.Get();
        // A slot already picked stays empty when the chunk is shown again.
        if (!slot || slot->picked()) continue;
        SceneObject* obj = pool->Spawn(t, slot->sceneObject());
        if (!obj) continue;
        if (auto* d = obj->GetComponent<DestroyableCollidable>()) placed.push_back(d);
    }
}

void Chunk::SpawnCoins(std::vector<DestroyableCollidable*>& placed) { SpawnPickUps(coinPrefab, coinSpawnPoints, placed); }
void Chunk::SpawnFuels(std::vector<DestroyableCollidable*>& placed) { SpawnPickUps(fuelPrefab, fuelSpawnPoints, placed); }
std::vector<DestroyableCollidable*> Chunk::SpawnCoins() {
    std::vector<DestroyableCollidable*> placed;
    SpawnCoins(placed);
    return placed;
}
std::vector<DestroyableCollidable*> Chunk::SpawnFuels() {
    std::vector<DestroyableCollidable*> placed;
    SpawnFuels(placed);
    return placed;
}

// ---- visibility ------------------------------------------------------------------------

void DynamicOcclusionObject::OnEnable() {
    if (!chunk) chunk.Reset(GetComponent<Chunk>());
}

void DynamicOcclusionObject::ChangeVisibility(bool visible) {
    // isVisible starts unset, so the first call goes through whether it shows or hides.
    if (isVisible && *isVisible == visible) return;
    isVisible = visible;
    sceneObject().SetActive(visible);
    // OnEnable may not have run yet, for example when the first call hides the object.
    if (!chunk) chunk.Reset(GetComponent<Chunk>());
    Chunk* c = chunk.Get();
    if (!c) return;
    if (visible) {
        _placed.clear();
        c->SpawnCoins(_placed);
        c->SpawnFuels(_placed);
        for (DestroyableCollidable* d : _placed) {
            Ref<DestroyableCollidable> ref(d);
            auto token = d->Destroyed().Subscribe([this, d](SceneObject*) {
                for (auto it = spawnedDestroyable.begin(); it != spawnedDestroyable.end(); ++it)
                    if (it->first.Get() == d) {
                        // The token is copied out because erase destroys the entry holding it. The
                        // loop must then stop, as its iterator is no longer valid.
                        const auto tok = it->second;
                        spawnedDestroyable.erase(it);
                        d->Destroyed().Unsubscribe(tok);
                        break;
                    }
            });
            spawnedDestroyable.emplace_back(ref, token);
        }
    } else {
        // Giving a pick-up back raises nothing on it, so the list can be walked as it is.
        auto* pool = DependencyManager::Get<PrefabPool>();
        for (auto& [ref, token] : spawnedDestroyable) {
            DestroyableCollidable* d = ref.Get();
            if (!d) continue;
            // Unsubscribed before it goes back, or a later use of the same pooled object would
            // still call this handler.
            d->Destroyed().Unsubscribe(token);
            if (pool) pool->Despawn(&d->sceneObject());
        }
        spawnedDestroyable.clear();
    }
}

void DynamicOcclusionObject::LoadBoundsAutomatically() {
    renderers.clear();
    for (auto* r : sceneObject().GetComponentsInChildren<MeshRenderer>(true)) renderers.emplace_back(r);
    LoadBounds(true);
}

void DynamicOcclusionObject::LoadBounds(bool unloadRenderers) {
    bool any = false;
    glm::vec3 lo(0.0f), hi(0.0f);
    const glm::vec3 origin = transform().position();
    for (auto& ref : renderers) {
        MeshRenderer* r = ref.Get();
        if (!r || !r->mesh) continue;
        const Bounds b = r->worldBounds();
        // From the empty box (zero centre and size): the object's origin is always inside.
        any = true;
        // With the origin at x 10 and a mesh from 12 to 16, lo stays 0 and hi becomes 6, so the
        // centre is 3 and the size 6 times boundsScale.
        lo = glm::min(lo, b.min - origin);
        hi = glm::max(hi, b.max - origin);
    }
    // Without a usable mesh both the old bounds and the renderer list are kept.
    if (!any) return;
    bounds = {(lo + hi) * 0.5f, (hi - lo) * boundsScale};
    if (unloadRenderers) renderers.clear();
    CalculateWorldSpaceBounds();
}

// The callbacks capture this object, so they must not outlive it.
void DynamicOcclusionObject::OnDestroy() {
    for (auto& [ref, token] : spawnedDestroyable)
        if (auto* d = ref.Get()) d->Destroyed().Unsubscribe(token);
    spawnedDestroyable.clear();
}

} // namespace Vantorel
