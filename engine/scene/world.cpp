/*
 * Owns the scenes and their object trees and drives components through awakening, starting, the
 * frame phases and destruction. Awakening registers a component in index-based lists, RunStarts()
 * gives it its Start, and the phase walks then call it while it is active. Destroy() only queues;
 * EndOfFrame() runs the handlers, frees the memory and closes the gaps left in the lists. Lists
 * that may be walked while handlers run get null entries instead of losing elements. Routines are
 * coroutines owned by the world, stepped once on start and then once per RunRoutines(). Background
 * loads only parse on a worker thread, and PumpAsyncLoads() builds the objects.
 */
#include "scene/world.hpp"

#include "core/log.hpp"
#include "io/resources.hpp"
#include "scene/template.hpp"

#include <algorithm>

namespace Vantorel::Engine {

namespace {
World* g_current = nullptr;
// Marks a component that is in no list. As the largest size_t it also fails the range checks in
// Unregister().
constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);
} // namespace

World::World() {
    _scenes.push_back(std::make_unique<Scene>(*this, "DontDestroyOnLoad", 0));
    _persistent = _scenes.back().get();
    // The persistent scene never becomes the active one here, so a regular scene is made at once
    // to receive new root objects.
    _active = &CreateScene("Main");
    if (!g_current) g_current = this;
}

World::~World() {
    World* before = g_current;
    g_current = this; // handlers that run now see this world
    Clear();
    // A world that was current hands over to the one it replaced; otherwise the world that was
    // current before the destructor ran is put back.
    g_current = before == this ? _previousCurrent : before;
    if (g_current == this) g_current = nullptr;
}

World& World::Current() {
    if (!g_current) {
        static World fallback; // a world for code that runs before the game made one
        g_current = &fallback;
    }
    return *g_current;
}
bool World::HasCurrent() { return g_current != nullptr; }
void World::MakeCurrent() {
    // The check keeps a repeated call from recording this world as its own predecessor.
    if (g_current != this) _previousCurrent = g_current;
    g_current = this;
}

// ---- scenes ----------------------------------------------------------------------------

SceneObject* Scene::FindRoot(std::string_view name) const {
    for (auto& r : _roots)
        if (r->name() == name && !r->destroyed()) return r.get();
    return nullptr;
}

Scene& World::CreateScene(std::string name) {
    TouchHierarchy();
    _scenes.push_back(std::make_unique<Scene>(*this, std::move(name), _nextSceneHandle++));
    return *_scenes.back();
}

std::vector<Scene*> World::loadedScenes() const {
    std::vector<Scene*> out;
    for (auto& s : _scenes)
        if (s->_loaded && s.get() != _persistent) out.push_back(s.get());
    // Added last, so FindObject() searches the regular scenes before the persistent one.
    out.push_back(_persistent);
    return out;
}

Scene* World::FindScene(std::string_view name) const {
    for (auto& s : _scenes)
        if (s->_loaded && s->name() == name) return s.get();
    return nullptr;
}

void World::DontDestroyOnLoad(SceneObject& obj) { MoveObjectToScene(obj, *_persistent); }

void World::MoveObjectToScene(SceneObject& obj, Scene& to) {
    TouchHierarchy();
    // Scenes own only root objects, so asking to move a child moves the whole tree it belongs to.
    SceneObject* root = &obj;
    while (root->parent()) root = root->parent();
    Scene* from = root->scene();
    if (!from || from == &to) return;
    auto it = std::find_if(from->_roots.begin(), from->_roots.end(), [&](auto& p) { return p.get() == root; });
    if (it == from->_roots.end()) return;
    // Ownership is taken out before the slot is erased, otherwise erasing it would free the tree.
    std::unique_ptr<SceneObject> owned = std::move(*it);
    from->_roots.erase(it);
    std::function<void(SceneObject&)> setScene = [&](SceneObject& o) {
        o._scene = &to;
        for (auto& c : o._children) setScene(*c);
    };
    setScene(*owned);
    to._roots.push_back(std::move(owned));
}

void World::UnloadScene(Scene& scene) {
    TouchHierarchy();
    if (&scene == _persistent || !scene._loaded) return;
    scene._loaded = false;
    // Queuing the roots is enough, as RunDestroy() collects everything below them.
    for (auto& r : scene._roots) Destroy(*r);
    if (_active == &scene) {
        _active = nullptr;
        // There is no break, so the last loaded scene in the list wins: with A, B and C loaded and
        // B unloaded, C becomes active.
        for (auto& s : _scenes)
            if (s->_loaded && s.get() != _persistent) _active = s.get();
        if (!_active) _active = &CreateScene("Main");
    }
    sceneUnloaded.Invoke(scene);
    // The scene object stays until its objects are freed at the end of the frame.
    auto it = std::find_if(_scenes.begin(), _scenes.end(), [&](auto& p) { return p.get() == &scene; });
    if (it != _scenes.end()) {
        // Moving the owning pointer keeps the Scene at its address, so the _scene pointers of its
        // objects still hold until EndOfFrame() has freed them.
        _unloading.push_back(std::move(*it));
        _scenes.erase(it);
    }
}

void World::UnloadAllBut(Scene* keep) {
    // Gathered first, because UnloadScene() erases from _scenes and may add a new scene to it.
    std::vector<Scene*> toUnload;
    for (auto& s : _scenes)
        if (s.get() != _persistent && s.get() != keep && s->_loaded) toUnload.push_back(s.get());
    for (Scene* s : toUnload) UnloadScene(*s);
}

Scene* World::LoadScene(const std::string& name, LoadSceneMode mode) {
    auto text = Resources::LoadText("Scenes/" + name);
    if (!text) {
        Log::Errorf("Scene '{}' could not be loaded: no such scene file", name);
        return nullptr;
    }
    try {
        // Parsing finishes before LoadSceneFromJson() is entered, so a malformed file throws while
        // the present scenes are still loaded.
        return LoadSceneFromJson(name, ParseJson(*text, "Scenes/" + name), mode);
    } catch (const std::exception& e) {
        Log::Errorf("Scene '{}' could not be loaded: {}", name, e.what());
        return nullptr;
    }
}

Scene* World::LoadSceneFromJson(const std::string& name, const Json& data, LoadSceneMode mode) {
    if (mode == LoadSceneMode::Single) UnloadAllBut(nullptr);
    Scene& scene = CreateScene(name);
    // Set before the objects are made, so whatever their Awake creates without a parent lands in
    // the new scene. An additive load leaves a loaded active scene in place.
    if (mode == LoadSceneMode::Single || !_active || !_active->_loaded) _active = &scene;
    // A failure here is only logged: the scene is still announced and returned, with whatever
    // objects it got.
    if (!PopulateScene(*this, scene, data, "Scenes/" + name)) Log::Errorf("Scene '{}' was loaded with errors", name);
    sceneLoaded.Invoke(scene);
    return &scene;
}

std::shared_ptr<AsyncSceneLoad> World::LoadSceneAsync(const std::string& name, LoadSceneMode mode) {
    auto op = std::make_shared<AsyncSceneLoad>();
    op->_name = name;
    op->_mode = mode;
    const std::string path = "Scenes/" + name;
    // The worker captures the path by value and touches no world state. A missing or malformed
    // file comes back as an empty optional, not as an exception from the future.
    op->_parse = std::async(std::launch::async, [path]() -> std::optional<Json> {
        auto text = Resources::LoadText(path, true);
        if (!text) return std::nullopt;
        try {
            return ParseJson(*text, path);
        } catch (const std::exception& e) {
            Log::Errorf("Scene file {} could not be read: {}", path, e.what());
            return std::nullopt;
        }
    });
    _asyncLoads.push_back(op);
    return op;
}

void World::PumpAsyncLoads() {
    for (std::size_t i = 0; i < _asyncLoads.size();) {
        auto op = _asyncLoads[i];
        // A zero wait only polls, so an unfinished load never holds up the frame.
        if (op->_parse.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++i;
            continue;
        }
        // Removed before the scene is built, since handlers run from there on may start further
        // loads. The index stays put because the next entry has moved into this slot.
        _asyncLoads.erase(_asyncLoads.begin() + i);
        op->_parsed = true;
        std::optional<Json> data = op->_parse.get();
        if (!data) {
            Log::Errorf("Scene '{}' could not be loaded in the background", op->_name);
            op->_failed = true;
        } else {
            op->_scene = LoadSceneFromJson(op->_name, *data, op->_mode);
        }
        // Set for failed loads too, and before the handlers run, so they can already read the
        // outcome.
        op->_done = true;
        op->completed.Invoke();
    }
}

// ---- objects ---------------------------------------------------------------------------

SceneObject& World::CreateObject(std::string name, SceneObject* parent) {
    TouchHierarchy();
    if (parent) {
        auto obj = std::make_unique<SceneObject>(*this, std::move(name));
        SceneObject& ref = *obj;
        ref._parent = parent;
        ref._scene = parent->_scene;
        // The reference taken above stays valid, as only the owning pointer moves and not the
        // object.
        parent->_children.push_back(std::move(obj));
        return ref;
    }
    return CreateObjectIn(activeScene(), std::move(name));
}

SceneObject& World::CreateObjectIn(Scene& scene, std::string name) {
    TouchHierarchy();
    auto obj = std::make_unique<SceneObject>(*this, std::move(name));
    SceneObject& ref = *obj;
    ref._scene = &scene;
    scene._roots.push_back(std::move(obj));
    return ref;
}

void World::Destroy(SceneObject& obj) {
    TouchHierarchy();
    // State 0 is live, 1 is queued and 2 means destruction has begun. Only live objects are
    // queued, so a second call does nothing.
    if (obj._destroyState != 0) return;
    obj._destroyState = 1;
    _pendingObjects.emplace_back(&obj);
}

void World::Destroy(Component& c) {
    TouchHierarchy();
    if (c._destroyState != 0) return;
    c._destroyState = 1;
    _pendingComponents.emplace_back(&c);
}

void World::DestroyImmediate(SceneObject& obj) {
    TouchHierarchy();
    // A queued object (state 1) may still be destroyed at once. State 2 means an outer call is
    // already at work on it and will free it.
    if (obj._destroyState == 2) return;
    RunDestroy(obj);
    FreeObject(obj);
}

void World::DestroyImmediate(Component& c) {
    TouchHierarchy();
    if (c._destroyState == 2) return;
    RunDestroy(c);
    SceneObject& owner = *c._object;
    auto& list = owner._components;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == &c; });
    if (it != list.end()) list.erase(it);
}

void World::RunDestroy(Component& c) {
    // Set before any handler runs, so a DestroyImmediate() from inside OnDisable or OnDestroy
    // returns at once. OnDisable and OnDestroy run only if OnEnable and Awake had been called.
    c._destroyState = 2;
    StopRoutines(c);
    if (c._enabledCalled) CallDisable(c);
    if (c._awakened) c.OnDestroy();
    Unregister(c);
    c.ExpireRefs();
}

void World::RunDestroy(SceneObject& root) {
    // Collect the subtree first: handlers may change the hierarchy.
    std::vector<SceneObject*> tree;
    std::function<void(SceneObject&)> collect = [&](SceneObject& o) {
        if (o._destroyState == 2) return;
        o._destroyState = 2;
        tree.push_back(&o);
        for (auto& ch : o._children) collect(*ch);
    };
    collect(root);
    // The work goes in passes over the whole tree: every component is disabled before the first
    // OnDestroy, and references expire only after the last one, so handlers meet no half-freed
    // siblings.
    for (SceneObject* o : tree)
        for (auto& c : o->_components) {
            StopRoutines(*c);
            if (c->_enabledCalled) CallDisable(*c);
        }
    for (SceneObject* o : tree)
        for (std::size_t i = 0; i < o->_components.size(); ++i) {
            Component& c = *o->_components[i];
            // Skips a component whose own destruction has already begun, so it gets no second
            // OnDestroy.
            if (c._destroyState == 2) continue;
            c._destroyState = 2;
            if (c._awakened) c.OnDestroy();
        }
    for (SceneObject* o : tree) {
        for (auto& c : o->_components) {
            Unregister(*c);
            c->ExpireRefs();
        }
        o->ExpireRefs();
    }
}

void World::FreeObject(SceneObject& obj) {
    auto erase = [&](std::vector<std::unique_ptr<SceneObject>>& list) {
        auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == &obj; });
        if (it == list.end()) return false;
        // Held in a local so the slot is gone from the list before the object's destructor runs.
        std::unique_ptr<SceneObject> dying = std::move(*it);
        list.erase(it);
        return true;
    };
    if (obj._parent) {
        erase(obj._parent->_children);
        return;
    }
    if (obj._scene && erase(obj._scene->_roots)) return;
    for (auto& s : _unloading)
        if (erase(s->_roots)) return;
}

void World::Register(Component& c) {
    if (c._liveIndex != kNoIndex) return;
    c._liveIndex = _live.size();
    _live.push_back(&c);
    for (std::size_t p = 0; p < 3; ++p)
        if (c._phases & (1u << p)) {
            c._phaseIndex[p] = _phaseLists[p].size();
            _phaseLists[p].push_back(&c);
        }
    // Serials only grow, so appending keeps the pending list sorted, which RepeatStart() and
    // RunStarts() depend on.
    c._serial = ++_nextSerial;
    c._pendingStart = true;
    _pendingStartList.emplace_back(c._serial, &c);
}

void World::Unregister(Component& c) {
    if (c._liveIndex == kNoIndex) return;
    // The slot is nulled, not erased: a phase may be walking these lists by index, and the stored
    // indexes of later components must stay true until EndOfFrame() compacts.
    if (c._liveIndex < _live.size() && _live[c._liveIndex] == &c) _live[c._liveIndex] = nullptr;
    c._liveIndex = kNoIndex;
    for (std::size_t p = 0; p < 3; ++p) {
        const std::size_t i = c._phaseIndex[p];
        if (i < _phaseLists[p].size() && _phaseLists[p][i] == &c) _phaseLists[p][i] = nullptr;
        c._phaseIndex[p] = kNoIndex;
    }
    _liveDirty = true;
    if (c._pendingStart) {
        c._pendingStart = false;
        for (auto& e : _pendingStartList)
            if (e.second == &c) e.second = nullptr;
    }
}

void World::RepeatStart(Component& c) {
    // Only a live, registered component that was awakened but never started, and is not already
    // waiting, goes back in. With serials 3 and 8 pending, serial 5 is inserted between them.
    if (c._started || c._pendingStart || !c._awakened || c._destroyState != 0 || c._liveIndex == kNoIndex) return;
    c._pendingStart = true;
    // Back in its place by registration order, as if it had never left.
    auto at = std::lower_bound(_pendingStartList.begin(), _pendingStartList.end(), c._serial,
                               [](const auto& e, std::uint64_t serial) { return e.first < serial; });
    _pendingStartList.insert(at, {c._serial, &c});
}

void World::AwakeAndEnable(Component& c) {
    if (c._awakened || c._destroyState != 0) return;
    // Set before Awake runs, so a nested call for the same component returns early and Awake
    // happens once.
    c._awakened = true;
    Register(c);
    c.Awake();
    // Everything is tested again because Awake may have destroyed, disabled or deactivated the
    // component, or have enabled it already.
    if (c._destroyState == 0 && c._enabled && !c._enabledCalled && c._object->activeInHierarchy()) CallEnable(c);
}

void World::CallEnable(Component& c) {
    c._enabledCalled = true;
    // Joined before OnEnable runs, so what it enables in turn finds the groups in order.
    for (auto& [type, group] : _groups) group->Join(c);
    c.OnEnable();
}

void World::CallDisable(Component& c) {
    c._enabledCalled = false;
    // Groups are left before OnDisable runs, so the handler no longer finds this component in
    // them.
    for (auto& [type, group] : _groups) group->Leave(c);
    c.OnDisable();
}

void World::AwakenTree(SceneObject& obj) {
    if (!obj.activeInHierarchy() || obj._destroyState != 0) return;
    // Parents awaken before their children. Both loops use indexes and re-read the size, because
    // Awake may add components or children and so reallocate the vectors.
    for (std::size_t i = 0; i < obj._components.size(); ++i) AwakeAndEnable(*obj._components[i]);
    for (std::size_t i = 0; i < obj._children.size(); ++i) AwakenTree(*obj._children[i]);
}

SceneObject* World::FindObject(std::string_view name) const {
    std::function<SceneObject*(SceneObject&)> find = [&](SceneObject& o) -> SceneObject* {
        if (o.name() == name && !o.destroyed()) return &o;
        // The children of a destroyed object are still searched; only the object itself is passed
        // over.
        for (auto& c : o._children)
            if (auto* f = find(*c)) return f;
        return nullptr;
    };
    for (Scene* s : loadedScenes())
        for (auto& r : s->_roots)
            if (auto* f = find(*r)) return f;
    return nullptr;
}

std::size_t World::liveComponentCount() const {
    return std::count_if(_live.begin(), _live.end(), [](Component* c) { return c != nullptr; });
}

// ---- frame phases ----------------------------------------------------------------------

void World::EnsureStarted(Component& c) {
    if (c._started || !c.isActiveAndEnabled()) return;
    // Set before Start, so a nested call cannot start the component twice.
    c._started = true;
    c._pendingStart = false;
    c.Start();
}

void World::RunStarts() {
    // Start may add components, enable or activate others (and so add pending entries,
    // possibly before the one running): walk by registration order, each entry once.
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < _pendingStartList.size(); ++i) {
        const auto [serial, c] = _pendingStartList[i];
        // Suppose 5 and 8 are pending and the Start of 5 puts 3 in front. The next index meets 5
        // again and skips it, then 8 runs. Entry 3 stays in the list for the next call.
        if (serial <= done) continue;
        done = serial;
        if (c) EnsureStarted(*c);
    }
    // What cannot start now waits outside the list until it is enabled or activated.
    std::erase_if(_pendingStartList, [](const auto& e) {
        Component* c = e.second;
        if (!c || c->_started) return true;
        if (c->isActiveAndEnabled()) return false;
        c->_pendingStart = false;
        return true;
    });
}

template <std::size_t Phase, class F> void World::RunPhase(F&& call) {
    auto& list = _phaseLists[Phase];
    const std::size_t count = list.size(); // what awakes during the walk waits for the next one
    for (std::size_t i = 0; i < count; ++i) {
        // Read afresh at each step, as an earlier call may have nulled this slot or made the list
        // reallocate.
        Component* c = list[i];
        if (c && c->_started && c->isActiveAndEnabled()) call(*c);
    }
}

void World::RunFixedUpdate() {
    RunStarts();
    RunPhase<0>([](Component& c) { c.FixedUpdate(); });
}

void World::RunUpdate() {
    // Loads come first, so the components of a scene finished in the background can get their
    // Start and first Update in this same call.
    PumpAsyncLoads();
    RunStarts();
    RunPhase<1>([](Component& c) { c.Update(); });
}

void World::RunLateUpdate() {
    // No starts run here: a component awakened during Update is skipped by the _started check
    // until a later RunStarts().
    RunPhase<2>([](Component& c) { c.LateUpdate(); });
}

void World::EndOfFrame() {
    // Handlers may destroy more: repeat until nothing is pending.
    while (!_pendingObjects.empty() || !_pendingComponents.empty()) {
        // The queue is taken into a local, because handlers may add to the member while this batch
        // is walked. References whose target is already gone give null and are skipped.
        auto components = std::move(_pendingComponents);
        _pendingComponents.clear();
        for (auto& r : components)
            if (Component* c = r.Get()) DestroyImmediate(*c);
        auto objects = std::move(_pendingObjects);
        _pendingObjects.clear();
        for (auto& r : objects)
            if (SceneObject* o = r.Get()) DestroyImmediate(*o);
    }
    std::erase_if(_unloading, [](auto& s) { return s->_roots.empty(); });
    if (_liveDirty) {
        std::erase(_live, nullptr);
        // Each stored index must follow its component: when [A, null, C] shrinks to [A, C], C's
        // index goes from 2 to 1.
        for (std::size_t i = 0; i < _live.size(); ++i) _live[i]->_liveIndex = i;
        for (std::size_t p = 0; p < 3; ++p) {
            auto& list = _phaseLists[p];
            std::erase(list, nullptr);
            for (std::size_t i = 0; i < list.size(); ++i) list[i]->_phaseIndex[p] = i;
        }
        _liveDirty = false;
    }
}

void World::Clear() {
    // Puts the former value back on every way out, so a nested Clear() leaves the flag set for the
    // outer one.
    struct Clearing {
        bool& flag;
        bool was;
        explicit Clearing(bool& f) : flag(f), was(f) { flag = true; }
        ~Clearing() { flag = was; }
    } clearingNow(_clearing);
    for (auto& op : _asyncLoads)
        if (op->_parse.valid()) op->_parse.wait();
    _asyncLoads.clear();
    auto destroyAll = [&](Scene& s) {
        while (!s._roots.empty()) DestroyImmediate(*s._roots.back());
    };
    for (auto& s : _unloading) destroyAll(*s);
    _unloading.clear();
    for (auto& s : _scenes)
        if (s.get() != _persistent) destroyAll(*s);
    // Emptied last, so handlers of ordinary objects can still reach the persistent ones. The
    // scenes themselves stay in the list, which keeps the active scene pointer valid.
    destroyAll(*_persistent);
    _pendingObjects.clear();
    _pendingComponents.clear();
    for (auto& r : _routines)
        if (r.handle) r.handle.destroy();
    _routines.clear();
    EndOfFrame();
}

// ---- routines --------------------------------------------------------------------------

RoutineId World::StartRoutine(Component& owner, Routine routine) {
    // Id 0 means no routine, and StopRoutine() ignores it.
    if (!routine.valid()) return 0;
    if (owner.destroyed() || !owner.sceneObject().activeInHierarchy()) {
        Log::Warningf("Routine not started: '{}' is inactive or destroyed", owner.sceneObject().name());
        return 0;
    }
    const RoutineId id = ++_lastRoutine;
    // The entry now owns the coroutine, so each path that ends it must destroy the handle and then
    // clear it.
    Routine::Handle h = routine.release();
    _routines.push_back({id, Ref<Component>(&owner), h});
    // A routine may start another in the middle of its own step. If 4 starts 5, the id and stop
    // flag of 4 are saved here and restored once the first step of 5 has suspended or finished.
    const RoutineId outer = _steppingRoutine;
    const bool outerStop = _stopStepping;
    _steppingRoutine = id;
    _stopStepping = false;
    const bool finished = StepRoutine(h);
    const bool stop = _stopStepping;
    _steppingRoutine = outer;
    _stopStepping = outerStop;
    if (finished || stop) {
        for (auto& e : _routines)
            if (e.id == id && e.handle) {
                e.handle.destroy();
                e.handle = {};
            }
    }
    return id;
}

void World::StopRoutine(RoutineId id) {
    if (id == 0) return;
    if (id == _steppingRoutine) {
        _stopStepping = true; // a routine stopping itself ends once it suspends
        return;
    }
    for (auto& e : _routines)
        if (e.id == id && e.handle) {
            e.handle.destroy();
            // The emptied entry stays, so a walk in RunRoutines() keeps its indexes; that method
            // removes it at its end.
            e.handle = {};
        }
}

void World::StopRoutines(const Component& owner) {
    for (auto& e : _routines) {
        if (!e.handle || e.owner.Get() != &owner) continue;
        // A coroutine must not be destroyed while it is running, so the one being stepped is only
        // flagged and is destroyed after it suspends.
        if (e.id == _steppingRoutine) _stopStepping = true;
        else {
            e.handle.destroy();
            e.handle = {};
        }
    }
}

std::size_t World::routineCount() const {
    return std::count_if(_routines.begin(), _routines.end(), [](auto& e) { return static_cast<bool>(e.handle); });
}

void World::RunRoutines() {
    // Routines added during the walk already had their first step in StartRoutine(), so they wait
    // for the next call.
    const std::size_t count = _routines.size();
    for (std::size_t i = 0; i < count; ++i) {
        RoutineEntry e = _routines[i]; // copy: the list may grow while the routine runs
        if (!e.handle) continue;
        Component* owner = e.owner.Get();
        // Deactivating the owner's object ends its routines for good instead of pausing them.
        // Merely disabling the component is not tested here.
        if (!owner || owner->destroyed() || !owner->sceneObject().activeInHierarchy()) {
            e.handle.destroy();
            _routines[i].handle = {};
            continue;
        }
        _steppingRoutine = e.id;
        _stopStepping = false;
        const bool finished = StepRoutine(e.handle);
        _steppingRoutine = 0;
        if (finished || _stopStepping) {
            // The entry may have moved if the list grew; find it by id.
            for (auto& x : _routines)
                if (x.id == e.id && x.handle) {
                    x.handle.destroy();
                    x.handle = {};
                }
        }
        _stopStepping = false;
    }
    std::erase_if(_routines, [](auto& e) { return !e.handle; });
}

} // namespace Vantorel::Engine
