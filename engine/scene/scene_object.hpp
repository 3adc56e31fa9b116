#pragma once
// SceneObject: a named node of a scene with a layer, an active flag, a Transform, children
// and the components it owns. Objects are made through World::CreateObject or by
// instantiating a template, and end through World::Destroy (deferred to the end of the
// frame) or World::DestroyImmediate.
#include "core/object.hpp"
#include "scene/component.hpp"
#include "scene/transform.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Vantorel::Engine {

class Scene;
class World;

class SceneObject final : public Object {
public:
    SceneObject(World& world, std::string name);
    ~SceneObject() override;
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    const std::string& name() const { return _name; }
    void SetName(std::string n) { _name = std::move(n); }
    int layer() const { return _layer; }
    void SetLayer(int layer);
    // Sets the layer of this object and everything below it.
    void SetLayerRecursively(int layer);
    const std::string& tag() const { return _tag; }
    void SetTag(std::string t) { _tag = std::move(t); }

    bool activeSelf() const { return _activeSelf; }
    bool activeInHierarchy() const;
    void SetActive(bool active);
    // Sets the flag without calling handlers: for objects being built, before anything
    // below them is awake.
    void InitActive(bool active);

    Transform& transform() { return _transform; }
    const Transform& transform() const { return _transform; }
    World& world() const { return _world; }
    Scene* scene() const { return _scene; }
    bool destroyed() const { return _destroyState != 0; }

    SceneObject* parent() const { return _parent; }
    std::size_t childCount() const { return _children.size(); }
    SceneObject& child(std::size_t i) const { return *_children[i]; }
    // Reparents; with worldPositionStays the world pose is kept. nullptr makes it a root
    // of its scene.
    void SetParent(SceneObject* parent, bool worldPositionStays = true);
    // Room for this many children, so that parenting them later allocates nothing.
    void ReserveChildren(std::size_t count) { _children.reserve(count); }
    bool IsChildOf(const SceneObject& ancestor) const;
    // Finds a descendant by a path of names ("Body/Wheel FL"); "" or "." is this object.
    SceneObject* Find(std::string_view path) const;
    // The path from `root` down to this object, for messages and templates.
    std::string PathFrom(const SceneObject* root = nullptr) const;

    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        return static_cast<T&>(AddComponent(Component::Make<T>(std::forward<Args>(args)...)));
    }
    // Takes ownership; Awake and OnEnable run at once when the object is active.
    Component& AddComponent(std::unique_ptr<Component> component, bool awaken = true);

    std::size_t componentCount() const { return _components.size(); }
    Component& component(std::size_t i) const { return *_components[i]; }

    // Look-ups by type; T may be an interface. Components being destroyed are skipped.
    template <class T> T* GetComponent() const {
        for (auto& c : _components)
            if (!c->destroyed())
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T> std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : _components)
            if (!c->destroyed())
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    // This object first, then depth first below it.
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (auto& ch : _children)
            if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    // Calls f(T&) for every T here and below, depth first, without building a list.
    template <class T, class F> void ForEachComponentInChildren(F&& f, bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return;
        for (std::size_t i = 0; i < _components.size(); ++i)
            if (!_components[i]->destroyed())
                if (auto* t = dynamic_cast<T*>(_components[i].get())) f(*t);
        for (std::size_t i = 0; i < _children.size(); ++i) _children[i]->ForEachComponentInChildren<T>(f, includeInactive);
    }
    // This object first, then up the parent chain.
    template <class T> T* GetComponentInParent() const {
        for (const SceneObject* o = this; o; o = o->_parent)
            if (auto* t = o->GetComponent<T>()) return t;
        return nullptr;
    }

private:
    friend class World;
    friend class Scene;
    friend class Component;
    template <class T> void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !activeInHierarchy()) return;
        for (auto& c : _components)
            if (!c->destroyed())
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        for (auto& ch : _children) ch->CollectInChildren<T>(out, includeInactive);
    }
    void PropagateActivation(bool nowActive);

    World& _world;
    std::string _name;
    std::string _tag;
    int _layer = 0;
    bool _activeSelf = true;
    Scene* _scene = nullptr;
    SceneObject* _parent = nullptr;
    std::vector<std::unique_ptr<SceneObject>> _children;
    std::vector<std::unique_ptr<Component>> _components;
    Transform _transform;
    int _destroyState = 0;
};

template <class T> T* Component::GetComponent() const { return sceneObject().GetComponent<T>(); }
template <class T> T* Component::GetComponentInChildren(bool inc) const { return sceneObject().GetComponentInChildren<T>(inc); }
template <class T> T* Component::GetComponentInParent() const { return sceneObject().GetComponentInParent<T>(); }

} // namespace Vantorel::Engine
