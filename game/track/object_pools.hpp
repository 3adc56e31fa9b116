#pragma once
// Object pools: one pool per object template; instances are reused instead of made and
// destroyed. PrefabPool is the single entry point: take an instance of a template, give
// it back; it tells the instance's poolable components when they are taken and returned.
#include <core/object.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>

#include <deque>
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <string>

namespace Vantorel {

class IPoolable {
public:
    virtual ~IPoolable() = default;
    virtual void OnSpawned() = 0;
    virtual void OnDespawned() = 0;
};

template <class T>
class IPool {
public:
    virtual ~IPool() = default;
    virtual std::size_t count() const = 0;
    virtual void Preload(std::size_t count) = 0;
    virtual T Spawn() = 0;
    virtual void Despawn(T instance) = 0;
    virtual void Clear() = 0;
};

// Free instances wait in a first-in first-out queue.
template <class T>
class BasePool : public IPool<T> {
public:
    std::size_t count() const override { return free.size(); }
    void Preload(std::size_t n) override {
        while (free.size() < n) free.push_back(CreateInstance());
    }
    T Spawn() override {
        while (!free.empty()) {
            T instance = free.front();
            free.pop_front();
            if (StillExists(instance)) {
                OnSpawned(instance);
                return instance;
            }
        }
        T instance = CreateInstance();
        OnSpawned(instance);
        return instance;
    }
    void Despawn(T instance) override {
        OnDespawned(instance);
        if (StillExists(instance)) free.push_back(instance);
    }
    void Clear() override {
        while (!free.empty()) {
            T instance = free.front();
            free.pop_front();
            if (StillExists(instance)) DestroyInstance(instance);
        }
    }

protected:
    virtual T CreateInstance() = 0;
    virtual void DestroyInstance(T instance) = 0;
    virtual void OnSpawned(T) {}
    virtual void OnDespawned(T) {}
    virtual bool StillExists(const T&) const { return true; }
    std::deque<T> free;
};

// Pools scene objects of one template; free instances wait, inactive, under `parent`.
class SceneObjectPool : public BasePool<Engine::Ref<Engine::SceneObject>> {
public:
    using Handle = Engine::Ref<Engine::SceneObject>;
    SceneObjectPool(std::shared_ptr<Engine::ObjectTemplate> prefab, Engine::SceneObject& parent)
        : prefab(std::move(prefab)), parent(&parent) {}
    std::shared_ptr<Engine::ObjectTemplate> prefab;
    Engine::Ref<Engine::SceneObject> parent;

protected:
    Handle CreateInstance() override;
    void DestroyInstance(Handle instance) override;
    void OnSpawned(Handle instance) override;
    void OnDespawned(Handle instance) override;
    bool StillExists(const Handle& h) const override { return static_cast<bool>(h); }
};

class PrefabPool : public Engine::Object {
public:
    PrefabPool();
    ~PrefabPool() override;

    // Makes the template's pool hold at least `count` free instances.
    void Preload(const std::shared_ptr<Engine::ObjectTemplate>& prefab, std::size_t count, bool hiddenVisual = false);
    // An instance at a world position and rotation.
    Engine::SceneObject* Spawn(const std::shared_ptr<Engine::ObjectTemplate>& prefab, const glm::vec3& position,
                               const glm::quat& rotation);
    // An instance as a child of `parent`, at its origin with no local rotation and unit scale.
    Engine::SceneObject* Spawn(const std::shared_ptr<Engine::ObjectTemplate>& prefab, Engine::SceneObject& parent);
    // Gives an instance back; one that did not come from the pool is destroyed with a warning.
    void Despawn(Engine::SceneObject* instance);
    std::size_t GetCount(const std::shared_ptr<Engine::ObjectTemplate>& prefab) const;

    Engine::SceneObject* root() const { return parent.Get(); }
    // Convenience: templates by resource path.
    Engine::SceneObject* Spawn(const std::string& prefabPath, Engine::SceneObject& parentObject);

    std::map<const Engine::ObjectTemplate*, std::unique_ptr<SceneObjectPool>> pools;
    using UsedMap = std::map<const Engine::SceneObject*, std::pair<Engine::Ref<Engine::SceneObject>, SceneObjectPool*>>;
    UsedMap used;
    Engine::Ref<Engine::SceneObject> parent;

private:
    SceneObjectPool& GetPool(const std::shared_ptr<Engine::ObjectTemplate>& prefab);
    Engine::SceneObject* TakeFrom(const std::shared_ptr<Engine::ObjectTemplate>& prefab);
    static void NotifySpawned(Engine::SceneObject& instance);
    std::vector<UsedMap::node_type> _spareRecords; // records of given-back instances, reused
    static void NotifyDespawned(Engine::SceneObject& instance);
};

} // namespace Vantorel
