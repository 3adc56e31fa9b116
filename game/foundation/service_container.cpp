/*
 * Finds or builds the one DependencyManager, runs the registration list on it and takes its
 * services down again. The loader's instance handle is the shared state: Get sets it, Start checks
 * against it, and Release and OnDestroy clear it. Registrations sit in a vector in the order they
 * were made, and _index maps each type to its position there, so the two must change together.
 */
#include "foundation/service_container.hpp"


#include <scene/template.hpp>
#include <scene/world.hpp>

#include <algorithm>

namespace Vantorel {

using namespace Engine;

// Set by the composition root (composition/default_dependencies.cpp) when the library loads.
std::unique_ptr<IDependencyContainer> DependencyManager::factories;
DependencyManagerLoader DependencyManager::loader;

VANTOREL_COMPONENT(DependencyManager);
VANTOREL_COMPONENT(InvokeHelper);

void DependencyManager::Describe(Fields<DependencyManager>& f) {
    f.Field("_fuelProcessor", &DependencyManager::_fuelProcessor);
    f.Field("_menuBannersLoader", &DependencyManager::_menuBannersLoader);
    f.Field("_popupManager", &DependencyManager::_popupManager);
    f.Field("_soundVolumeHandler", &DependencyManager::_soundVolumeHandler);
    f.Field("_musicVolumeHandler", &DependencyManager::_musicVolumeHandler);
    f.Field("_backgroundMusicPlayer", &DependencyManager::_backgroundMusicPlayer);
    f.Field("_sfxManager", &DependencyManager::_sfxManager);
}

// ---- loader ----------------------------------------------------------------------------

DependencyManager& DependencyManagerLoader::Get() {
    if (!instance) {
        DependencyManager* dm = GetInstance();
        // Stored before the registration list runs, so that everything asked for during it
        // reaches this same container.
        instance.Reset(dm);
        Setup(*dm);
    }
    return *instance;
}

DependencyManager* DependencyManagerLoader::GetInstance() {
    auto& world = World::Current();
    // A container already placed in the world is preferred to a new one. If three are found, those
    // at 1 and 2 are destroyed at once and the one at 0 is used.
    auto found = world.FindObjectsOfType<DependencyManager>();
    if (found.empty()) return CreateInstance();
    if (found.size() > 1) {
        Log::Warning("Multiple instances of DependencyManager found; destroying all but the first.");
        for (std::size_t i = 1; i < found.size(); ++i) world.DestroyImmediate(found[i]->sceneObject());
    }
    return found.front();
}

DependencyManager* DependencyManagerLoader::CreateInstance() {
    auto& world = World::Current();
    if (SceneObject* obj = InstantiateTemplate("DependencyManager"))
        if (auto* dm = obj->GetComponent<DependencyManager>()) return dm;
    // The fallback container has no template references set, but Get still runs the registration
    // list on it.
    Log::Error("The DependencyManager template is missing or has no DependencyManager; using an empty container");
    return &world.CreateObject("DependencyManager").AddComponent<DependencyManager>();
}

void DependencyManagerLoader::Setup(DependencyManager& dm) {
    if (DependencyManager::factories) DependencyManager::factories->SetupDependencies(dm);
    // The registration list may have released this container, so its address is compared before dm
    // is touched again.
    if (instance.Get() == &dm) World::Current().DontDestroyOnLoad(dm.sceneObject());
}

// ---- container -------------------------------------------------------------------------

void DependencyManager::Initialize() { loader.Get(); }

bool DependencyManager::TornDown() {
    // A container that still exists keeps serving while the world clears. HasCurrent comes first
    // because Current needs a world.
    return !loader.instance && World::HasCurrent() && World::Current().clearing();
}

void DependencyManager::AddOwn(const std::type_info& type, std::unique_ptr<IDependencyFactory> config) {
    const std::type_index key(type);
    // A null factory is never stored, so GetOwn can call the factory without a test. Since a
    // second registration is dropped, Replace has to remove the old one first.
    if (_index.count(key) || !config) return; // the first registration stays
    _index[key] = _registrations.size();
    _registrations.push_back({key, std::move(config)});
}

void DependencyManager::RemoveOwn(const std::type_info& type) {
    auto it = _index.find(std::type_index(type));
    if (it == _index.end()) return;
    const std::size_t at = it->second;
    std::unique_ptr<IDependencyFactory> dying = std::move(_registrations[at].factory);
    _registrations.erase(_registrations.begin() + static_cast<std::ptrdiff_t>(at));
    _index.clear();
    // Erasing shifts every later position: with three entries, removing position 1 moves the last
    // from 2 to 1, so the index is rebuilt in full.
    for (std::size_t i = 0; i < _registrations.size(); ++i) _index[_registrations[i].type] = i;
    dying.reset(); // after the tables are consistent: its instance may ask the container on the way out
}

void DependencyManager::ReleaseFactories() {
    // Services go in the reverse order of registration: later ones may use earlier ones.
    while (!_registrations.empty()) {
        // The entry leaves both tables before its factory dies, so a service asking for its own
        // type on the way out finds nothing. Removing from the back leaves the other positions
        // valid, and the loop tests again each time, so anything registered here meanwhile is
        // released too.
        std::unique_ptr<IDependencyFactory> last = std::move(_registrations.back().factory);
        _index.erase(_registrations.back().type);
        _registrations.pop_back();
        last.reset();
    }
}

void DependencyManager::Release() {
    if (DependencyManager* dm = loader.instance.Get()) World::Current().DestroyImmediate(dm->sceneObject());
    // Cleared here as well, so the next access builds a new container.
    loader.instance.Reset();
}

void DependencyManager::Start() {
    // A copy of the container placed in a later scene removes itself.
    if (loader.instance.Get() != this) world().Destroy(sceneObject());
}

void DependencyManager::OnDestroy() {
    // The handle is cleared after the factories: with it empty, a dying service that asks for
    // another could make the loader build a new container. The comparison keeps a surplus copy
    // from clearing the handle of the one in use.
    ReleaseFactories();
    if (loader.instance.Get() == this) loader.instance.Reset();
}

} // namespace Vantorel
