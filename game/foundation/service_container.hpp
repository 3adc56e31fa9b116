#pragma once
// The service container: one registry per process that maps a type (a class or an
// interface) to a factory, and the factory to the single instance of that type.
// Consumers ask by type (DependencyManager::Get<T>()), usually on first use, and keep the
// reference. The container is a component on a scene object that survives scene loads;
// the scene objects it creates live under it.
#include "foundation/dependency_factories.hpp"

#include <io/resources.hpp>
#include <scene/component.hpp>

#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace Vantorel {

class DependencyManager;

class IDependencyContainer {
public:
    virtual ~IDependencyContainer() = default;
    virtual void SetupDependencies(DependencyManager& manager) = 0;
};

// Finds or creates the one container.
class DependencyManagerLoader {
public:
    Ref<DependencyManager> instance;
    DependencyManager& Get();

private:
    DependencyManager* GetInstance();
    DependencyManager* CreateInstance();
    void Setup(DependencyManager& instance);
};

class DependencyManager : public Engine::Component {
public:
    // The registration list run when the container is created; a new DefaultDependencies
    // unless a program or test puts its own.
    static std::unique_ptr<IDependencyContainer> factories;
    static DependencyManagerLoader loader;

    // Template references set on the container's own template.
    Engine::AssetRef<Engine::ObjectTemplate> _fuelProcessor, _menuBannersLoader, _popupManager, _soundVolumeHandler,
        _musicVolumeHandler, _backgroundMusicPlayer, _sfxManager;
    const std::string& fuelProcessor() const { return _fuelProcessor.path(); }
    const std::string& menuBannersLoader() const { return _menuBannersLoader.path(); }
    const std::string& popupManager() const { return _popupManager.path(); }
    const std::string& soundVolumeHandler() const { return _soundVolumeHandler.path(); }
    const std::string& musicVolumeHandler() const { return _musicVolumeHandler.path(); }
    const std::string& backgroundMusicPlayer() const { return _backgroundMusicPlayer.path(); }
    const std::string& sfxManager() const { return _sfxManager.path(); }

    static void Describe(Engine::Fields<DependencyManager>& f);

    // Creates and fills the container if it does not exist yet.
    static void Initialize();
    // True while the world is being cleared after the container went: nothing is set up
    // again then (a service asked for by an object on its way out is simply not there).
    static bool TornDown();
    // The instance registered under T, or nothing (unregistered, or the factory yields
    // nothing). Throws std::bad_cast if the registration holds something that is not a T.
    template <class T>
    static T* Get() {
        if (TornDown()) return nullptr;
        return loader.Get().GetOwn<T>();
    }
    // Registers under T; a type already registered keeps its first registration.
    template <class T>
    static void Add(std::unique_ptr<IDependencyFactory> config) {
        loader.Get().AddOwn(typeid(T), std::move(config));
    }
    template <class T>
    static void Remove() {
        loader.Get().RemoveOwn(typeid(T));
    }
    template <class T>
    static void Replace(std::unique_ptr<IDependencyFactory> config) {
        Remove<T>();
        Add<T>(std::move(config));
    }
    // Destroys the container's object (and every service under it) at once; the next
    // access makes a new container and runs the registration list again.
    static void Release();

    // For registrations: the container's own scene object, the parent of scene services.
    SceneObject* parentObject() { return &sceneObject(); }

    void Start() override;
    void OnDestroy() override;

private:
    template <class T>
    T* GetOwn() {
        auto it = _index.find(std::type_index(typeid(T)));
        if (it == _index.end()) return nullptr;
        Object* obj = _registrations[it->second].factory->GetInstance();
        if (!obj) return nullptr;
        T* t = dynamic_cast<T*>(obj);
        if (!t) throw std::bad_cast();
        return t;
    }
    void AddOwn(const std::type_info& type, std::unique_ptr<IDependencyFactory> config);
    void RemoveOwn(const std::type_info& type);
    void ReleaseFactories();

    struct Registration {
        std::type_index type;
        std::unique_ptr<IDependencyFactory> factory;
    };
    // The registrations in the order they were made; services go in reverse order.
    std::vector<Registration> _registrations;
    std::map<std::type_index, std::size_t> _index;
};

// Starts routines on its own persistent object, for plain objects and for scene objects
// that may disappear before the routine ends.
class InvokeHelper : public Engine::Component {
public:
    void InvokeCoroutine(Engine::Routine routine) {
        if (routine.valid()) StartRoutine(std::move(routine));
    }
};

} // namespace Vantorel
