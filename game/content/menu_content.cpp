/*
 * Chooses and shows the menu's banner popup and its decoration. Awake subscribes to the app-loaded
 * event, whose handler starts the ShowBanner routine: it takes the next index, waits, shows the
 * popup and reports a design event. Separately, MenuPresetLoader::Start asks the selector for a
 * preset and instantiates its prefab. The banner's turn is kept in the player preferences, so it
 * carries over from one start to the next.
 */
#include "content/menu_content.hpp"

#include "foundation/events/app_events.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/player_preferences.hpp"
#include "foundation/service_container.hpp"
#include "front_end/driver_records.hpp"
#include "front_end/popups.hpp"

#include <core/log.hpp>

namespace Vantorel {

using namespace Engine;

namespace {
// Seeded once, on the first call, and returned by reference so that later draws continue one
// sequence.
std::mt19937& Random() {
    static std::mt19937 r{std::random_device{}()};
    return r;
}
} // namespace

void Analytics::DesignEvent(const std::string& name) {
    Log::Infof("Analytics: design event {}", name);
    DesignEvents().Invoke(name);
}

// The event is created on first use, so a listener may subscribe before anything has been
// reported.
Event<const std::string&>& Analytics::DesignEvents() {
    static Event<const std::string&> e;
    return e;
}

// ---- banners ----

std::optional<int> MenuBannersLoader::NextBanner(int count, std::mt19937& random) {
    if (count <= 0) return std::nullopt;
    int index;
    if (!PlayerPreferencesExtended::HasKey(LAST_BANNER)) {
        index = std::uniform_int_distribution<int>(0, count - 1)(random);
    } else {
        // With 3 banners, a stored 1 gives 2, a stored 2 wraps to 0, and a stored 7 or -1 also
        // gives 0.
        const int last = PlayerPreferencesExtended::GetInt(LAST_BANNER);
        // A stored index past the list (the list got shorter) starts it again.
        index = (last < 0 || last >= count - 1) ? 0 : last + 1;
    }
    PlayerPreferencesExtended::SetInt(LAST_BANNER, index);
    PlayerPreferencesExtended::Store();
    return index;
}

void MenuBannersLoader::Awake() {
    auto* events = DependencyManager::Get<GlobalEventSystem>();
    _events.Reset(events);
    if (events)
        _token = events->AddEventHandler<EventSystem::AppLoadedEvent>([this](const EventSystem::AppLoadedEvent&) { StartRoutine(ShowBanner()); });
}

void MenuBannersLoader::OnDestroy() {
    // A token of 0 means nothing was subscribed. The cast down is valid because Awake is what
    // fills _events, with a GlobalEventSystem.
    if (_token && _events)
        static_cast<GlobalEventSystem*>(_events.Get())->RemoveEventHandler<EventSystem::AppLoadedEvent>(_token);
    _token = 0;
}

Routine MenuBannersLoader::ShowBanner() {
    auto* collection = DependencyManager::Get<PopupCollection>();
    if (!collection) co_return;
    // The turn is taken and stored before the waits below, so it advances even when the routine
    // ends without a popup.
    const auto index = NextBanner(static_cast<int>(collection->bannersPopups.size()), Random());
    if (!index) co_return;
    co_await Wait::Seconds(popupDelay);
    auto* popups = DependencyManager::Get<PopupManager>();
    if (!popups) co_return;
    // Not over a popup the player opened first (the settings on an early start): the
    // banner waits until it is answered.
    Ref<PopupManager> manager(popups);
    // An empty Ref also ends the wait; the null check after it then ends the routine. Without that
    // case the wait could go on with no manager left to ask.
    auto quiet = [manager] { return !manager || !manager->current(); };
    co_await Wait::Until(quiet);
    popups = manager.Get();
    if (!popups) co_return;
    const BannerPopupWithName& banner = collection->bannersPopups[static_cast<std::size_t>(*index)];
    _shown = *index;
    // A banner of a package not loaded yet cannot be made; the popup manager logs it.
    if (popups->Show(banner.bannerPopup)) Analytics::DesignEvent(std::string(EVENT_PREFIX) + banner.bannerEventName);
}

// ---- presets ----

MenuObjectsPreset MenuPresetSelector::GetPreset() const {
    auto* drivers = DependencyManager::Get<DriversStorage>();
    const DriverConfig* last = drivers ? drivers->GetLastPlayedDriver() : nullptr;
    if (!last) return GetRandomPreset();
    for (const auto& p : presets)
        if (p.type == last->type) return p;
    // The empty prefab in this preset makes MenuPresetLoader::Start create nothing; a driver
    // without a matching preset does not get a random one.
    return {};
}

MenuObjectsPreset MenuPresetSelector::GetRandomPreset() const {
    // Checked first because size() - 1 on an empty list would wrap to a huge upper bound.
    if (presets.empty()) return {};
    return presets[std::uniform_int_distribution<std::size_t>(0, presets.size() - 1)(Random())];
}

void MenuPresetLoader::Start() {
    auto* selector = DependencyManager::Get<MenuPresetSelector>();
    SceneObject* at = spawnPoint ? spawnPoint.Get() : &sceneObject();
    if (!selector || !at) return;
    const MenuObjectsPreset preset = selector->GetPreset();
    if (preset.gameScenePrefab.empty()) return;
    auto tmpl = preset.gameScenePrefab.Get();
    if (!tmpl) {
        Log::Warningf("MenuPresetLoader: the preset {} is not available (its package is not loaded)", preset.gameScenePrefab.path());
        return;
    }
    InstantiateOptions o;
    o.parent = at;
    if (SceneObject* made = Instantiate(*tmpl, o)) {
        // The offset is relative to the parent and replaces the local position the new object came
        // with.
        made->transform().SetLocalPosition(preset.positionOffset);
        _spawned.Reset(made);
    }
}

VANTOREL_COMPONENT(MenuBannersLoader);
VANTOREL_COMPONENT(MenuPresetLoader);

} // namespace Vantorel
