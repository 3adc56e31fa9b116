#pragma once
// The main menu's screens and the way back: the garage, the Grand Tour map and driver
// selection live in one scene; one of them shows at a time, and the back button or the
// "Back" key (Escape) closes the top popup or goes back one screen.
#include "foundation/level_type.hpp"

#include <core/controls.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <vector>

namespace Vantorel {

enum class MenuScreen { Garage = 0, GrandTour = 1, DriverSelection = 2 };

class MenuScreens : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> garageScreen, grandTourScreen, driversSelectionScreen;
    Engine::Ref<Engine::SceneObject> showroom; // the garage's 3D objects, shown with the garage
    MenuScreen startScreen = MenuScreen::Garage;
    std::vector<MenuScreen> history; // screens below the current one

    static void Describe(Engine::Fields<MenuScreens>& f);
    void Awake() override;
    void Update() override;

    MenuScreen current() const { return _current; }
    void Open(MenuScreen screen);
    // Driver selection for a level (0-based index) of a type; back returns to `from`.
    void OpenDriverSelection(LevelType type, int levelIndex, MenuScreen from);
    // One screen back (nothing at the garage); a popup open closes first.
    bool Back();

private:
    void Show(MenuScreen screen);
    MenuScreen _current = MenuScreen::Garage;
};

// Goes back one screen when clicked (the screens' back buttons).
class MenuBackButton : public Engine::Component {
public:
    void Awake() override;
    void OnDestroy() override;

private:
    Engine::IClickControl* _button = nullptr;
    Engine::SubscriptionToken _token = 0;
};

} // namespace Vantorel
