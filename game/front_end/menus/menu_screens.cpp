/*
 * Switches between the menu's screens and keeps a stack of those to return to. Open and
 * OpenDriverSelection push an entry and then call Show; Back pops one and calls Show, which never
 * touches the history itself. The key and the back buttons both end in Back, so they behave alike.
 */
#include "front_end/menus/menu_screens.hpp"

#include "foundation/service_container.hpp"
#include "front_end/menus/driver_selection.hpp"
#include "front_end/popups.hpp"

#include <core/controls.hpp>
#include <input/input.hpp>
#include <scene/scene_object.hpp>
#include <scene/world.hpp>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(MenuScreens);
VANTOREL_COMPONENT(MenuBackButton);

void MenuScreens::Describe(Fields<MenuScreens>& f) {
    f.Field("garageScreen", &MenuScreens::garageScreen);
    f.Field("grandTourScreen", &MenuScreens::grandTourScreen);
    f.Field("driversSelectionScreen", &MenuScreens::driversSelectionScreen);
    f.Field("showroom", &MenuScreens::showroom);
    f.Field("startScreen", &MenuScreens::startScreen);
}

void MenuScreens::Awake() {
    history.clear();
    // Starting on another screen puts the garage beneath it, so the first Back has somewhere to
    // go.
    if (startScreen != MenuScreen::Garage) history.push_back(MenuScreen::Garage);
    Show(startScreen);
}

void MenuScreens::Show(MenuScreen s) {
    // Set before the objects are switched, so code that runs during SetActive already reads the
    // new screen from current().
    _current = s;
    // The driver selection's carousel empties when it hides (the screen is rebuilt on every opening).
    if (auto* o = driversSelectionScreen.Get()) o->SetActive(s == MenuScreen::DriverSelection);
    if (auto* o = grandTourScreen.Get()) o->SetActive(s == MenuScreen::GrandTour);
    if (auto* o = garageScreen.Get()) o->SetActive(s == MenuScreen::Garage);
    if (auto* o = showroom.Get()) o->SetActive(s == MenuScreen::Garage);
}

void MenuScreens::Open(MenuScreen s) {
    // Opening the screen already shown would otherwise push it onto its own history.
    if (s == _current) return;
    history.push_back(_current);
    Show(s);
}

void MenuScreens::OpenDriverSelection(LevelType type, int levelIndex, MenuScreen from) {
    // When driver selection is already showing, only its cards are configured anew and the earlier
    // way back is kept.
    if (_current != MenuScreen::DriverSelection) history.push_back(from);
    Show(MenuScreen::DriverSelection);
    if (auto* o = driversSelectionScreen.Get())
        if (auto* h = o->GetComponent<DriverScrollHandler>()) h->ConfigureScroll(type, levelIndex);
}

bool MenuScreens::Back() {
    // Closing a popup counts as handled, so the history stays as it is. False comes back only with
    // no popup open and an empty history.
    if (auto* popups = DependencyManager::Get<PopupManager>(); popups && popups->current()) {
        popups->Close();
        return true;
    }
    if (history.empty()) return false;
    const MenuScreen to = history.back();
    history.pop_back();
    Show(to);
    return true;
}

void MenuScreens::Update() {
    if (Input::GetButtonDown("Back")) Back();
}

void MenuBackButton::Awake() {
    _button = GetComponent<IClickControl>();
    if (_button) _token = _button->onClick().Subscribe([] {
        if (auto* s = World::Current().FindObjectOfType<MenuScreens>()) s->Back();
    });
}

void MenuBackButton::OnDestroy() {
    if (_button) _button->onClick().Unsubscribe(_token);
}

} // namespace Vantorel
