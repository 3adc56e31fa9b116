/*
 * Keeps the tree of scene objects: ownership, active flags, layers, parenting and look-up by path.
 * A parent owns its children and a scene owns its roots, so SetParent moves the owning pointer
 * from one list to another. SetActive and SetParent compare activeInHierarchy before and after the
 * change, and only a difference sends PropagateActivation down the subtree.
 */
#include "scene/scene_object.hpp"

#include "scene/world.hpp"

#include <algorithm>

namespace Vantorel::Engine {

SceneObject::SceneObject(World& world, std::string name) : _world(world), _name(std::move(name)), _transform(*this) {}

// Clearing by hand destroys children and components while _transform still exists; plain member
// destruction would take _transform first, as it is declared after them.
SceneObject::~SceneObject() {
    // Children and components go with their owner; the world has already called their
    // handlers when the object was destroyed through it.
    _children.clear();
    _components.clear();
}

bool SceneObject::activeInHierarchy() const {
    for (const SceneObject* o = this; o; o = o->_parent)
        if (!o->_activeSelf) return false;
    return true;
}

void SceneObject::SetLayer(int layer) {
    _layer = layer;
    _world.TouchHierarchy();
}

void SceneObject::InitActive(bool active) {
    _world.TouchHierarchy();
    const bool rising = active && !_activeSelf;
    _activeSelf = active;
    if (!rising) return;
    // Meant for objects being built; anything already awake below gets its start back.
    std::function<void(SceneObject&)> repeat = [&](SceneObject& o) {
        for (auto& c : o._components)
            if (c->_awakened && !c->_started) _world.RepeatStart(*c);
        for (auto& ch : o._children)
            if (ch->_activeSelf) repeat(*ch);
    };
    repeat(*this);
}

void SceneObject::SetLayerRecursively(int layer) {
    _layer = layer;
    _world.TouchHierarchy();
    for (auto& c : _children) c->SetLayerRecursively(layer);
}

// Under an inactive parent both readings are false, so only the flag changes and the handlers wait
// until the parent is activated.
void SceneObject::SetActive(bool active) {
    if (_activeSelf == active || _destroyState == 2) return;
    _world.TouchHierarchy();
    const bool was = activeInHierarchy();
    _activeSelf = active;
    const bool now = activeInHierarchy();
    if (was != now) PropagateActivation(now);
}

// The loops go by index and reread the size, because a handler may add components or children and
// so reallocate the vector. An object's own components are handled before its children, in both
// directions.
void SceneObject::PropagateActivation(bool nowActive) {
    for (std::size_t i = 0; i < _components.size(); ++i) {
        Component& c = *_components[i];
        if (c.destroyed()) continue;
        if (nowActive) {
            if (!c._awakened) _world.AwakeAndEnable(c);
            else {
                _world.RepeatStart(c);
                if (c._enabled && !c._enabledCalled) _world.CallEnable(c);
            }
        } else {
            if (c._enabledCalled) _world.CallDisable(c);
            _world.StopRoutines(c);
        }
    }
    for (std::size_t i = 0; i < _children.size(); ++i)
        if (_children[i]->_activeSelf) _children[i]->PropagateActivation(nowActive); // inactive subtrees keep their state
}

void SceneObject::SetParent(SceneObject* parent, bool worldPositionStays) {
    if (parent == _parent || parent == this) return;
    if (parent && parent->IsChildOf(*this)) return; // would make a cycle
    _world.TouchHierarchy();
    // The active state and world pose are read before any link changes, since both depend on the
    // old parent.
    const bool wasActive = activeInHierarchy();
    const glm::vec3 pos = _transform.position();
    const glm::quat rot = _transform.rotation();
    const glm::vec3 scale = _transform.lossyScale();

    // Take ownership out of the old place.
    std::unique_ptr<SceneObject> self;
    auto take = [&](std::vector<std::unique_ptr<SceneObject>>& list) {
        auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == this; });
        if (it != list.end()) {
            self = std::move(*it);
            list.erase(it);
        }
    };
    if (_parent) take(_parent->_children);
    else if (_scene) take(_scene->_roots);
    // The object was in neither list, so there is no ownership to move and its links stay as they
    // were.
    if (!self) return;

    _parent = parent;
    if (parent) {
        parent->_children.push_back(std::move(self));
        // The new parent may belong to another scene, so the whole subtree takes over its scene
        // pointer.
        std::function<void(SceneObject&)> setScene = [&](SceneObject& o) {
            o._scene = parent->_scene;
            for (auto& c : o._children) setScene(*c);
        };
        setScene(*this);
    } else {
        _scene->_roots.push_back(std::move(self));
    }
    if (worldPositionStays) {
        _transform.SetPosition(pos);
        _transform.SetRotation(rot);
        const glm::vec3 ps = parent ? parent->transform().lossyScale() : glm::vec3(1.0f);
        _transform.SetLocalScale(scale / glm::max(ps, glm::vec3(1e-6f)));
    } else {
        _transform.SetLocalPosition(_transform.localPosition());
    }
    const bool nowActive = activeInHierarchy();
    if (wasActive != nowActive) PropagateActivation(nowActive);
}

bool SceneObject::IsChildOf(const SceneObject& ancestor) const {
    for (const SceneObject* o = this; o; o = o->_parent)
        if (o == &ancestor) return true;
    return false;
}

// Takes one name per pass: "Body/Wheel FL" steps to "Body", then to "Wheel FL". Empty parts and
// "." are skipped, so "Body//Wheel" works too. The first live child with the name is followed
// without trying later ones of the same name, and a missing name gives nullptr.
SceneObject* SceneObject::Find(std::string_view path) const {
    const SceneObject* cur = this;
    while (!path.empty() && cur) {
        if (path == ".") break;
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        const SceneObject* next = nullptr;
        for (auto& c : cur->_children)
            if (c->_name == part && !c->destroyed()) {
                next = c.get();
                break;
            }
        cur = next;
    }
    return const_cast<SceneObject*>(cur);
}

// The inverse of Find: for Wheel under Body under Car, the path from Car is "Body/Wheel". If root
// is null or not an ancestor, the path starts at the topmost object.
std::string SceneObject::PathFrom(const SceneObject* root) const {
    if (this == root) return "";
    std::string path = _name;
    for (const SceneObject* o = _parent; o && o != root; o = o->_parent) path = o->_name + "/" + path;
    return path;
}

// _object is set before the world sees the component, since handlers reach the object through it.
// With awaken false the component stays asleep, which lets a template fill in its fields first.
Component& SceneObject::AddComponent(std::unique_ptr<Component> component, bool awaken) {
    Component& c = *component;
    c._object = this;
    _world.TouchHierarchy();
    _components.push_back(std::move(component));
    if (awaken && activeInHierarchy() && _destroyState == 0) _world.AwakeAndEnable(c);
    return c;
}

} // namespace Vantorel::Engine
