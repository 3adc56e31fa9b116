/*
 * Hands out scene objects built from templates and takes them back for reuse. PrefabPool keeps one
 * SceneObjectPool per template. A spawn takes an instance from that pool, records it in `used`,
 * places it and only then tells its IPoolable components. Despawn finds the record, tells the
 * components and returns the instance to the pool named there, which switches it off and queues
 * it. Instances are held through Refs, so one destroyed elsewhere is noticed and skipped.
 */
#include "track/object_pools.hpp"

#include <core/log.hpp>
#include <io/resources.hpp>
#include <scene/world.hpp>

namespace Vantorel {

using namespace Engine;

SceneObjectPool::Handle SceneObjectPool::CreateInstance() {
    SceneObject* p = parent.Get();
    SceneObject* obj = prefab ? Instantiate(*prefab, {.parent = p, .awaken = false}) : nullptr;
    if (!obj) {
        // A template that cannot be built still gives the caller an object to hold.
        obj = &World::Current().CreateObject(prefab ? prefab->name() : "Missing", p);
    }
    // Switched off before the tree is awakened, so a preloaded instance stays dormant until its
    // first spawn.
    obj->SetActive(false);
    World::Current().AwakenTreePublic(*obj); // nothing awakes while inactive; activation does it
    return Handle(obj);
}

void SceneObjectPool::DestroyInstance(Handle instance) {
    if (SceneObject* o = instance.Get()) World::Current().Destroy(*o);
}

void SceneObjectPool::OnSpawned(Handle instance) {
    SceneObject* o = instance.Get();
    if (!o) return;
    // Taken out of its holder first, since the holder hangs under a root that is kept across scene
    // loads.
    o->SetParent(nullptr, true);
    World& world = World::Current();
    world.MoveObjectToScene(*o, world.activeScene()); // it belongs to the scene active now
    // This activation happens before PrefabPool::Spawn sets the position, so code that needs the
    // final pose belongs in IPoolable::OnSpawned.
    o->SetActive(true);
}

// When the instance is already gone this only warns, and BasePool::Despawn then leaves it out of
// the queue because StillExists fails.
void SceneObjectPool::OnDespawned(Handle instance) {
    SceneObject* o = instance.Get();
    if (!o) {
        Log::Warning("Trying to despawn null object!");
        return;
    }
    o->SetActive(false);
    if (SceneObject* p = parent.Get()) o->SetParent(p, true);
}

// ---- PrefabPool ------------------------------------------------------------------------

PrefabPool::PrefabPool() {
    World& world = World::Current();
    SceneObject& root = world.CreateObject("Prefab Pool");
    world.DontDestroyOnLoad(root);
    parent.Reset(&root);
}

// Clear destroys the instances waiting in the queues; those still in use stay in the world.
PrefabPool::~PrefabPool() {
    for (auto& [t, pool] : pools) pool->Clear();
}

// Pools are keyed by the template's address. Each pool holds a shared_ptr to its template, so that
// address cannot pass to another template while the pool exists. The pools sit behind unique_ptr,
// which keeps the pool pointers in `used` valid as the map grows.
SceneObjectPool& PrefabPool::GetPool(const std::shared_ptr<ObjectTemplate>& prefab) {
    auto it = pools.find(prefab.get());
    if (it != pools.end()) return *it->second;
    if (!parent) { // the root went with a world that was cleared: make a new one
        SceneObject& root = World::Current().CreateObject("Prefab Pool");
        World::Current().DontDestroyOnLoad(root);
        parent.Reset(&root);
    }
    SceneObject& holder = World::Current().CreateObject(prefab->name() + " Pool", parent.Get());
    auto pool = std::make_unique<SceneObjectPool>(prefab, holder);
    auto& ref = *pool;
    pools[prefab.get()] = std::move(pool);
    return ref;
}

// Tops up the waiting instances without counting those in use: asking for 5 with 3 waiting makes 2
// more.
void PrefabPool::Preload(const std::shared_ptr<ObjectTemplate>& prefab, std::size_t count, bool) {
    if (!prefab) return;
    GetPool(prefab).Preload(count);
}

SceneObject* PrefabPool::TakeFrom(const std::shared_ptr<ObjectTemplate>& prefab) {
    if (!prefab) {
        Log::Error("PrefabPool: no template to spawn");
        return nullptr;
    }
    SceneObjectPool& pool = GetPool(prefab);
    SceneObject* obj = pool.Spawn().Get();
    if (obj) {
        if (_spareRecords.empty()) {
            used[obj] = {Ref<SceneObject>(obj), &pool};
        } else { // no allocation once the pool has warmed up
            // The record is a map node extracted by Despawn; outside the map its key may be
            // changed.
            auto record = std::move(_spareRecords.back());
            _spareRecords.pop_back();
            record.key() = obj;
            record.mapped() = {Ref<SceneObject>(obj), &pool};
            auto result = used.insert(std::move(record));
            // The insert fails when a destroyed object left a record under the same address; that
            // record is overwritten with the new instance.
            if (!result.inserted) result.position->second = {Ref<SceneObject>(obj), &pool};
        }
    }
    return obj;
}

SceneObject* PrefabPool::Spawn(const std::shared_ptr<ObjectTemplate>& prefab, const glm::vec3& position, const glm::quat& rotation) {
    SceneObject* obj = TakeFrom(prefab);
    if (!obj) return nullptr;
    obj->transform().SetPositionAndRotation(position, rotation);
    // Comes after placement, so OnSpawned sees the final pose.
    NotifySpawned(*obj);
    return obj;
}

SceneObject* PrefabPool::Spawn(const std::shared_ptr<ObjectTemplate>& prefab, SceneObject& parentObject) {
    SceneObject* obj = TakeFrom(prefab);
    if (!obj) return nullptr;
    // The parent is set first because the local values below are relative to it.
    obj->SetParent(&parentObject, false);
    obj->transform().SetLocalPosition(glm::vec3(0.0f));
    obj->transform().SetLocalRotation(glm::quat(1, 0, 0, 0));
    obj->transform().SetLocalScale(glm::vec3(1.0f));
    NotifySpawned(*obj);
    return obj;
}

SceneObject* PrefabPool::Spawn(const std::string& prefabPath, SceneObject& parentObject) {
    auto prefab = Resources::Load<ObjectTemplate>(prefabPath);
    return prefab ? Spawn(prefab, parentObject) : nullptr;
}

void PrefabPool::Despawn(SceneObject* instance) {
    if (!instance) {
        Log::Warning("Trying to despawn null object!");
        return;
    }
    auto it = used.find(instance);
    // A new object can get the address of a destroyed one, so a matching key is not enough; the
    // Ref must still lead to this instance.
    if (it != used.end() && it->second.first.Get() != instance) { // a stale record of a destroyed instance
        used.erase(it);
        it = used.end();
    }
    if (it == used.end()) {
        Log::Warningf("{} is not spawned from the pool, object will be destroyed", instance->name());
        World::Current().Destroy(*instance);
        return;
    }
    SceneObjectPool* pool = it->second.second;
    // The record leaves `used` before the callbacks run, so giving the same instance back again
    // finds no record and destroys it instead of queueing it twice.
    _spareRecords.push_back(used.extract(it));
    // Runs while the instance is still active and in place; the pool switches it off afterwards.
    NotifyDespawned(*instance);
    pool->Despawn(SceneObjectPool::Handle(instance));
}

// Counts waiting instances, not those in use, and makes no pool for an unknown template.
std::size_t PrefabPool::GetCount(const std::shared_ptr<ObjectTemplate>& prefab) const {
    auto it = pools.find(prefab.get());
    return it == pools.end() ? 0 : it->second->count();
}

void PrefabPool::NotifySpawned(SceneObject& instance) {
    instance.ForEachComponentInChildren<IPoolable>([](IPoolable& p) { p.OnSpawned(); }, false);
}
void PrefabPool::NotifyDespawned(SceneObject& instance) {
    instance.ForEachComponentInChildren<IPoolable>([](IPoolable& p) { p.OnDespawned(); }, true);
}

} // namespace Vantorel
