#pragma once
// The colour shop: a popup opened from the garage's paint button for the centred vehicle's
// type. Each colour of the backend's shop is locked (bought with coins through the
// backend, which keeps the price and the balance), ready (owned or free) or equipped.
// Selecting a colour previews it on the popup's own model of the vehicle (at its visual
// stage, turning in a frame of the popup) and shows its speed effect; the equipped colour
// is stored per type and announced with ChangeColorEvent, which paints the garage's
// vehicle and the vehicle of a level.
#include "backend/request_sender.hpp"
#include "foundation/level_type.hpp"
#include "front_end/menus/menu_rules.hpp"
#include "front_end/popups.hpp"
#include "vehicles/vehicle_colors.hpp"

#include <core/object.hpp>
#include <core/reflection.hpp>
#include <ui/color.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Vantorel {

namespace Vehicle {
class VehicleColorChanger;
}

class ColorButton : public ButtonWithState {
public:
    Engine::Event<ColorButton*> Clicked;
    Engine::Ref<Engine::SceneObject> currentArrow, swatch, lockIcon, checkIcon;
    std::string state;
    static void Describe(Engine::Fields<ColorButton>& f);
    void Init() override;
    void OnDestroy() override;
    const std::string& colorId() const { return _colorId; }
    void SetColor(const std::string& colorId);
    void SetState(const std::string& state);
    ColorButtonState GetState() const { return ParseColorButtonState(state); }
    void ShowCurrentArrow();
    void HideCurrentArrow();

private:
    std::string _colorId;
    Engine::SubscriptionToken _token = 0;
};

class ChangeColorPopup : public Popup {
public:
    static constexpr int UI_LAYER = 5;
    static constexpr float FLOAT_TOLERANCE = 0.00001f;
    static constexpr const char* COLOR_EFFECT_KEY = "Popup:ColorEffect";
    static constexpr const char* DEFAULT_COLOR_KEY = "Popup:DefaultColor";

    Engine::Ref<Engine::SceneObject> readyButton, equippedButton, purchaseButton, purchasePriceLabel, effectLabel;
    // Where the preview model stands (a model slot: the model is drawn in its frame).
    Engine::Ref<Engine::SceneObject> vehiclePoint;
    Engine::Ref<Engine::SceneObject> previewModel;
    Engine::Ref<Vehicle::VehicleColorChanger> colorChanger;
    std::vector<Engine::Ref<Engine::SceneObject>> colorButtonObjects;
    std::vector<ColorButton*> colorButtons;
    ColorButton* currentColorButton = nullptr;
    LevelType levelType = LevelType::Forest;
    std::vector<Backend::ColorsData> colorSet;
    bool isBusy = false;
    bool initialized = false;

    static void Describe(Engine::Fields<ChangeColorPopup>& f);
    void Awake() override;
    void OnDestroy() override;

    void InitializePopup(LevelType type);
    void OnColorButtonSelected(ColorButton* button);
    void EquipColor();
    void PurchaseColor();
    // The selected colour's price (0 when none is selected).
    int SelectedPrice() const;

private:
    void ShowPopup();
    void Refresh();
    void SpawnPreview();
    void Preview(const std::string& colorId);
    std::vector<std::pair<ColorButton*, Engine::SubscriptionToken>> _selected;
    Engine::SubscriptionToken _equipToken = 0, _purchaseToken = 0;
};

} // namespace Vantorel
