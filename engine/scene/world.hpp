#pragma once
// World: the loaded scenes, every live object and component, the clock and the routine
// scheduler. There is one current world per process (the game's); tests make their own
// and make it current.
//
// Destruction: Destroy() is carried out at the end of the frame (OnDisable, then
// OnDestroy, children first, then the memory is freed); DestroyImmediate() at once.
// Every Ref to a destroyed object or component reads empty from the moment it is
// destroyed.
#include "core/event.hpp"
#include "core/json.hpp"
#include "scene/scene_object.hpp"
#include "time/clock.hpp"
#include "time/routine.hpp"

#include <future>
#include <memory>
#include <string>
#include <algorithm>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace Vantorel::Engine {

class Scene {
public:
    Scene(World& world, std::string name, int handle) : _world(world), _name(std::move(name)), _handle(handle) {}
    const std::string& name() const { return _name; }
    int handle() const { return _handle; }
    bool isLoaded() const { return _loaded; }
    std::size_t rootCount() const { return _roots.size(); }
    SceneObject& root(std::size_t i) const { return *_roots[i]; }
    SceneObject* FindRoot(std::string_view name) const;

private:
    friend class World;
    friend class SceneObject;
    World& _world;
    std::string _name;
    int _handle;
    bool _loaded = true;
    std::vector<std::unique_ptr<SceneObject>> _roots;
};

enum class LoadSceneMode { Single, Additive };

// A scene load running in the background: the file is read and parsed off the main
// thread; the objects are made on the main thread in a later frame, then isDone is set.
class AsyncSceneLoad {
public:
    bool isDone() const { return _done; }
    float progress() const { return _done ? 1.0f : (_parsed ? 0.9f : 0.1f); }
    bool failed() const { return _failed; }
    Scene* scene() const { return _scene; }
    Event<> completed;

private:
    friend class World;
    std::string _name;
    LoadSceneMode _mode = LoadSceneMode::Single;
    std::future<std::optional<Json>> _parse;
    bool _parsed = false, _done = false, _failed = false;
    Scene* _scene = nullptr;
};

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    static World& Current();
    static bool HasCurrent();
    // Makes this world the one that Time, DependencyManager and the rest use.
    void MakeCurrent();

    Clock& clock() { return _clock; }

    // --- scenes ---
    Scene& activeScene() { return *_active; }
    void SetActiveScene(Scene& s) { _active = &s; }
    Scene& CreateScene(std::string name);
    // The scene of objects that survive scene loads.
    Scene& persistentScene() { return *_persistent; }
    void DontDestroyOnLoad(SceneObject& obj);
    // Moves the root of `obj`'s tree (with everything below it) into another scene.
    void MoveObjectToScene(SceneObject& obj, Scene& scene);
    std::vector<Scene*> loadedScenes() const;
    Scene* FindScene(std::string_view name) const;

    // Loads "Scenes/<name>" from the resources at once. Single mode unloads every other
    // scene first (except the persistent one). Returns nothing, with a logged error, if
    // the scene file is missing or broken.
    Scene* LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    // Loads a scene from data already in memory (tests, tools).
    Scene* LoadSceneFromJson(const std::string& name, const Json& data, LoadSceneMode mode = LoadSceneMode::Single);
    std::shared_ptr<AsyncSceneLoad> LoadSceneAsync(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    void UnloadScene(Scene& scene);
    Event<Scene&> sceneLoaded;
    Event<Scene&> sceneUnloaded;

    // --- objects ---
    // A new empty object, a root of the active scene or a child of `parent`.
    SceneObject& CreateObject(std::string name, SceneObject* parent = nullptr);
    // Awakens every component of an active tree that is not awake yet (templates call
    // this once all fields are set).
    void AwakenTreePublic(SceneObject& obj) { AwakenTree(obj); }
    // A new root object of a given scene.
    SceneObject& CreateObjectIn(Scene& scene, std::string name);
    void Destroy(SceneObject& obj);
    void Destroy(Component& c);
    void DestroyImmediate(SceneObject& obj);
    void DestroyImmediate(Component& c);

    // Components of type T (an interface too) in every loaded scene, in scene order, depth first.
    template <class T> std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (Scene* s : loadedScenes())
            for (auto& r : s->_roots) {
                auto part = r->GetComponentsInChildren<T>(includeInactive);
                out.insert(out.end(), part.begin(), part.end());
            }
        return out;
    }
    template <class T> T* FindObjectOfType(bool includeInactive = false) const {
        for (Scene* s : loadedScenes())
            for (auto& r : s->_roots)
                if (auto* t = r->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    SceneObject* FindObject(std::string_view name) const; // a root or descendant by name

    // The enabled components of type T (an interface too), kept up to date as components
    // are enabled and disabled, so a per-frame reader (the renderer, the cameras) never
    // walks the scene tree. The first call for a type gathers what is enabled already.
    // They come in order of registration (not scene order: readers for whom the tree's
    // order means something, such as UI drawing, walk the tree); an object destroyed this
    // frame is still listed until the end of the frame (readers check isActiveAndEnabled()).
    template <class T> const std::vector<T*>& Enabled() {
        const std::type_index key(typeid(T));
        auto it = _groups.find(key);
        if (it == _groups.end()) {
            auto group = std::make_unique<Group<T>>();
            for (Component* c : _live)
                if (c && c->_enabledCalled) group->Join(*c);
            it = _groups.emplace(key, std::move(group)).first;
        }
        return static_cast<Group<T>&>(*it->second).members;
    }
    // Goes up whenever Enabled<T>() changes (a member joins or leaves), so a reader can keep
    // what it worked out from the list until it moves.
    template <class T> std::uint64_t EnabledVersion() {
        Enabled<T>();
        return _groups.find(std::type_index(typeid(T)))->second->version;
    }

    // --- frame phases (the frame loop calls these) ---
    void RunFixedUpdate();
    void RunUpdate();
    void RunRoutines();
    void RunLateUpdate();
    void EndOfFrame();

    // --- routines ---
    RoutineId StartRoutine(Component& owner, Routine routine);
    void StopRoutine(RoutineId id);
    void StopRoutines(const Component& owner);
    std::size_t routineCount() const;

    // Destroys every object of every scene (the persistent one included).
    void Clear();
    // True while Clear runs: what is destroyed then must not set new things up.
    bool clearing() const { return _clearing; }

    std::size_t liveComponentCount() const;

    // Goes up whenever scenes, objects, components, parents, activity or layers change, so
    // a look-up over the whole world (FindObjectsOfType) can be kept until it moves.
    std::uint64_t hierarchyVersion() const { return _hierarchyVersion; }
    void TouchHierarchy() { ++_hierarchyVersion; }

private:
    friend class SceneObject;
    friend class Component;
    struct GroupBase {
        virtual ~GroupBase() = default;
        virtual void Join(Component& c) = 0;
        virtual void Leave(Component& c) = 0;
        std::uint64_t version = 0;
    };
    // Members in order of registration with the world (the order in which objects were
    // made and awakened), so readers see the same order in every run.
    template <class T> struct Group final : GroupBase {
        std::vector<T*> members;
        std::vector<std::uint64_t> serials;
        void Join(Component& c) override {
            auto* t = dynamic_cast<T*>(&c);
            if (!t) return;
            auto at = std::lower_bound(serials.begin(), serials.end(), c._serial);
            if (at != serials.end() && *at == c._serial) return;
            members.insert(members.begin() + (at - serials.begin()), t);
            serials.insert(at, c._serial);
            ++this->version;
        }
        void Leave(Component& c) override {
            if (!dynamic_cast<T*>(&c)) return;
            auto at = std::lower_bound(serials.begin(), serials.end(), c._serial);
            if (at == serials.end() || *at != c._serial) return;
            members.erase(members.begin() + (at - serials.begin()));
            serials.erase(at);
            ++this->version;
        }
    };
    // Every OnEnable and OnDisable goes through these two (they keep the groups).
    void CallEnable(Component& c);
    void Register(Component& c);
    void Unregister(Component& c);
    void AwakenTree(SceneObject& obj);
    void AwakeAndEnable(Component& c);
    void CallDisable(Component& c);
    void RunDestroy(SceneObject& obj);
    void RunDestroy(Component& c);
    void FreeObject(SceneObject& obj);
    void EnsureStarted(Component& c);
    void RunStarts();
    // Puts an awakened component that has not started back among the pending starts.
    void RepeatStart(Component& c);
    template <std::size_t Phase, class F> void RunPhase(F&& call);
    void PumpAsyncLoads();
    void UnloadAllBut(Scene* keep);
    template <class F> void ForEachLive(F&& f);

    Clock _clock;
    std::vector<std::unique_ptr<Scene>> _scenes;
    Scene* _active = nullptr;
    Scene* _persistent = nullptr;
    int _nextSceneHandle = 1;

    // Awakened components that have not started and may start now, in order of
    // registration (the serial); entries of components that went away are null. One that
    // is not active and enabled when the starts run leaves the list and comes back when it
    // is enabled or its object activated (RepeatStart), so a level full of hidden pieces
    // costs nothing per frame.
    std::vector<std::pair<std::uint64_t, Component*>> _pendingStartList;
    std::uint64_t _nextSerial = 0;
    std::uint64_t _hierarchyVersion = 0;
    // Per phase, the awakened components whose type overrides it, in order of awakening.
    std::vector<Component*> _phaseLists[3];
    std::vector<std::unique_ptr<Scene>> _unloading;
    RoutineId _steppingRoutine = 0;
    bool _stopStepping = false;
    bool _clearing = false;
    std::vector<Component*> _live; // awakened components, in order of awakening; holes are null
    std::unordered_map<std::type_index, std::unique_ptr<GroupBase>> _groups;
    bool _liveDirty = false;
    std::vector<Ref<SceneObject>> _pendingObjects;
    std::vector<Ref<Component>> _pendingComponents;
    std::vector<std::shared_ptr<AsyncSceneLoad>> _asyncLoads;

    struct RoutineEntry {
        RoutineId id;
        Ref<Component> owner;
        Routine::Handle handle;
    };
    std::vector<RoutineEntry> _routines;
    RoutineId _lastRoutine = 0;
    World* _previousCurrent = nullptr;
};

} // namespace Vantorel::Engine
