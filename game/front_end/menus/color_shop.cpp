#include "front_end/menus/color_shop.hpp"

#include "audio_localization/localization.hpp"
#include "audio_localization/localized_label.hpp"
#include "backend/account/account_services.hpp"
#include "backend/endpoints.hpp"
#include "backend/request_cache_service.hpp"
#include "foundation/config_manager.hpp"
#include "foundation/events/app_events.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/service_container.hpp"
#include "front_end/menus/garage.hpp"
#include "front_end/model_slot.hpp"
#include "progression/upgrade_interface.hpp"
#include "track/coin_service.hpp"
#include "vehicles/vehicle_core.hpp"
#include "vehicles/vehicle_interfaces.hpp"

#include <anim/animator.hpp>
#include <core/log.hpp>
#include <net/reachability.hpp>
#include <scene/scene_object.hpp>
#include <scene/world.hpp>
#include <ui/image.hpp>
#include <ui/text.hpp>

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cctype>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(ColorButton);
VANTOREL_COMPONENT(ChangeColorPopup);

namespace {
std::string LowerTypeName(LevelType t) {
    std::string s(ToString(t));
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
const Vehicle::VehicleColorConfig* ColorConfigFor(const std::string& id) {
    auto* configs = DependencyManager::Get<ConfigManager>();
    if (!configs) return nullptr;
    if (auto* c = configs->GetConfig<Vehicle::VehicleColorConfig>(id)) return c;
    if (auto* colors = DependencyManager::Get<VehicleColors>())
        if (const VehicleColor* v = colors->Find(id); v && !v->paint.empty()) return configs->GetConfig<Vehicle::VehicleColorConfig>(v->paint);
    return nullptr;
}
void SetText(const Ref<SceneObject>& o, const std::string& s) {
    if (auto* obj = o.Get())
        if (auto* t = obj->GetComponent<UI::Text>()) t->SetText(s);
}
void Activate(const Ref<SceneObject>& o, bool on) {
    if (auto* obj = o.Get()) obj->SetActive(on);
}
IClickControl* ClickOf(const Ref<SceneObject>& o) { return o ? o->GetComponent<IClickControl>() : nullptr; }

using PurchaseService = Backend::BackendService<Backend::PurchaseColorRequest, Backend::PurchaseColorResponse>;
// One purchase service for every popup, outliving them: an answer that arrives after its
// popup closed still lands in the inventory and the balance.
PurchaseService& SharedPurchaseService() {
    static std::unique_ptr<PurchaseService> service;
    static Backend::IRequestSender* sender = nullptr;
    auto* now = DependencyManager::Get<Backend::RequestCacheService>();
    if (!service || sender != now) {
        service = std::make_unique<PurchaseService>(now);
        sender = now;
    }
    return *service;
}

std::string EffectText(int percent) {
    const std::string format = Localization::Localize(ChangeColorPopup::COLOR_EFFECT_KEY);
    try {
        return fmt::format(fmt::runtime(format), percent);
    } catch (const fmt::format_error&) {
        return format; // a translation with a broken placeholder shows as written
    }
}
} // namespace

// ---- colour button -----------------------------------------------------------------------

void ColorButton::Describe(Fields<ColorButton>& f) {
    f.Field("currentArrow", &ColorButton::currentArrow);
    f.Field("swatch", &ColorButton::swatch);
    f.Field("lockIcon", &ColorButton::lockIcon);
    f.Field("checkIcon", &ColorButton::checkIcon);
}

void ColorButton::Init() {
    ButtonWithState::Init();
    _token = AddListener([this] { Clicked.Invoke(this); });
}

void ColorButton::OnDestroy() { RemoveListener(_token); }

void ColorButton::SetColor(const std::string& id) {
    _colorId = id;
    auto* colors = DependencyManager::Get<VehicleColors>();
    const UI::Color c = colors ? colors->GetColor(id) : UI::Color::White();
    SceneObject* target = swatch ? swatch.Get() : &sceneObject();
    if (auto* img = target->GetComponent<UI::Image>()) img->color = c;
}

void ColorButton::SetState(const std::string& s) {
    const bool changed = s != state;
    state = s;
    if (anim) {
        // The animator shows the state; a trigger left unused would send it back later.
        if (!changed) return;
        for (ColorButtonState st : {ColorButtonState::Locked, ColorButtonState::Ready, ColorButtonState::Equipped})
            anim->ResetTrigger(ToString(st));
        ButtonWithState::SetState(s);
        return;
    }
    const ColorButtonState st = GetState();
    Activate(lockIcon, st == ColorButtonState::Locked);
    Activate(checkIcon, st == ColorButtonState::Equipped);
}

void ColorButton::ShowCurrentArrow() { Activate(currentArrow, true); }
void ColorButton::HideCurrentArrow() { Activate(currentArrow, false); }

// ---- popup -------------------------------------------------------------------------------

void ChangeColorPopup::Describe(Fields<ChangeColorPopup>& f) {
    f.Base<Popup>();
    f.Field("readyButton", &ChangeColorPopup::readyButton);
    f.Field("equippedButton", &ChangeColorPopup::equippedButton);
    f.Field("purchaseButton", &ChangeColorPopup::purchaseButton);
    f.Field("purchasePriceLabel", &ChangeColorPopup::purchasePriceLabel);
    f.Field("effectLabel", &ChangeColorPopup::effectLabel);
    f.Field("vehiclePoint", &ChangeColorPopup::vehiclePoint);
    f.Field("colorButtons", &ChangeColorPopup::colorButtonObjects);
}

void ChangeColorPopup::Awake() {
    for (auto& o : colorButtonObjects)
        if (auto* b = o ? o->GetComponent<ColorButton>() : nullptr) {
            colorButtons.push_back(b);
            _selected.emplace_back(b, b->Clicked.Subscribe([this](ColorButton* c) { OnColorButtonSelected(c); }));
        }
    if (auto* b = ClickOf(readyButton)) _equipToken = b->onClick().Subscribe([this] { EquipColor(); });
    if (auto* b = ClickOf(purchaseButton)) _purchaseToken = b->onClick().Subscribe([this] { PurchaseColor(); });
}

void ChangeColorPopup::OnDestroy() {
    for (auto& [b, t] : _selected) b->Clicked.Unsubscribe(t);
    if (auto* b = ClickOf(readyButton)) b->onClick().Unsubscribe(_equipToken);
    if (auto* b = ClickOf(purchaseButton)) b->onClick().Unsubscribe(_purchaseToken);
    if (SceneObject* m = previewModel.Get()) world().Destroy(*m);
}

void ChangeColorPopup::InitializePopup(LevelType type) {
    if (isBusy) return;
    levelType = type;
    colorSet.clear();
    if (auto* colors = DependencyManager::Get<Backend::ColorsService>()) colorSet = colors->GetColorsByType(type);
    isBusy = false;
    initialized = true;
    if (Vehicle::ColorController::GetCurrentColor(type).empty())
        for (const auto& c : colorSet)
            if (c.price == 0) {
                Vehicle::ColorController::SetCurrentColor(type, c.sku);
                break;
            }
    SpawnPreview();
    ShowPopup();
}

void ChangeColorPopup::SpawnPreview() {
    if (SceneObject* old = previewModel.Get()) world().DestroyImmediate(*old);
    previewModel.Reset(nullptr);
    colorChanger.Reset(nullptr);
    SceneObject* point = ModelSlot::SpawnParentFor(vehiclePoint.Get());
    if (!point) return;
    auto* stages = DependencyManager::Get<VehiclePrefsStageHandler>();
    const int stage = GarageViewController::StageIndex(stages ? stages->GetStoredStage(levelType) : 0);
    auto tmpl = GarageStageTemplate(levelType, stage);
    if (!tmpl) {
        Log::Warningf("The colour shop has no {} vehicle to show", ToString(levelType));
        return;
    }
    // A showroom copy: what draws and paints it, nothing that drives.
    SceneObject* model = SpawnShowroomCopy(*tmpl, *point, false);
    if (!model) return;
    ModelSlot::Place(*model);
    previewModel.Reset(model);
    colorChanger.Reset(model->GetComponent<Vehicle::VehicleColorChanger>());
}

void ChangeColorPopup::ShowPopup() {
    sceneObject().SetActive(true);
    for (std::size_t i = 0; i < colorButtons.size(); ++i) {
        const bool used = i < colorSet.size();
        colorButtons[i]->sceneObject().SetActive(used);
        if (used) colorButtons[i]->SetColor(colorSet[i].sku);
        colorButtons[i]->HideCurrentArrow();
    }
    const std::string current = Vehicle::ColorController::GetCurrentColor(levelType);
    currentColorButton = nullptr;
    for (ColorButton* b : colorButtons)
        if (b->sceneObject().activeSelf() && b->colorId() == current) {
            OnColorButtonSelected(b);
            return;
        }
    Refresh();
}

void ChangeColorPopup::OnColorButtonSelected(ColorButton* button) {
    if (isBusy || !button) return;
    if (currentColorButton) currentColorButton->HideCurrentArrow();
    currentColorButton = button;
    button->ShowCurrentArrow();
    Refresh();
}

int ChangeColorPopup::SelectedPrice() const {
    if (!currentColorButton) return 0;
    for (const auto& c : colorSet)
        if (c.sku == currentColorButton->colorId()) return c.price;
    return 0;
}

void ChangeColorPopup::Refresh() {
    auto* inventory = DependencyManager::Get<Backend::InventoryService>();
    const std::string current = Vehicle::ColorController::GetCurrentColor(levelType);
    for (std::size_t i = 0; i < colorButtons.size() && i < colorSet.size(); ++i) {
        const auto& c = colorSet[i];
        bool owned = c.price == 0;
        if (inventory)
            for (const auto& item : inventory->currentItems) owned = owned || item.name == c.sku;
        colorButtons[i]->SetState(ToString(ColorStateFor(owned, c.sku == current)));
    }
    const ColorButtonState st = currentColorButton ? currentColorButton->GetState() : ColorButtonState::Equipped;
    Activate(purchaseButton, st == ColorButtonState::Locked);
    Activate(readyButton, st == ColorButtonState::Ready);
    Activate(equippedButton, st == ColorButtonState::Equipped);
    if (st == ColorButtonState::Locked) {
        const int price = SelectedPrice();
        SetText(purchasePriceLabel, std::to_string(price));
        auto* coins = DependencyManager::Get<CoinService>();
        if (auto* b = ClickOf(purchaseButton)) b->SetInteractable(coins && coins->currentCoinsAmount() >= price);
    }
    if (!currentColorButton) return;
    const auto* config = ColorConfigFor(currentColorButton->colorId());
    const auto percent = ColorEffectPercent(config ? config->maxSpeedBonus : 1.0f);
    if (auto* o = effectLabel.Get()) {
        const std::string text = percent ? EffectText(*percent)
                                         : Localization::Localize(DEFAULT_COLOR_KEY);
        if (auto* l = o->GetComponent<LocalizedLabel>()) l->SetEnabled(false);
        if (auto* t = o->GetComponent<UI::Text>()) t->SetText(text);
    }
    Preview(currentColorButton->colorId());
}

void ChangeColorPopup::Preview(const std::string& id) {
    if (auto* changer = colorChanger.Get()) changer->ChangeColorTo(id);
}

void ChangeColorPopup::EquipColor() {
    if (isBusy || !currentColorButton) return;
    const std::string id = currentColorButton->colorId();
    Vehicle::ColorController::SetCurrentColor(levelType, id);
    if (auto* bus = DependencyManager::Get<GlobalEventSystem>()) bus->CallEvent(EventSystem::ChangeColorEvent{levelType, id});
    Refresh();
}

void ChangeColorPopup::PurchaseColor() {
    if (!currentColorButton) return;
    if (!Net::Reachability::IsReachable()) {
        auto* popups = DependencyManager::Get<PopupManager>();
        auto* collection = DependencyManager::Get<PopupCollection>();
        if (!popups || !collection) return;
        Ref<ChangeColorPopup> self(this);
        sceneObject().SetActive(false);
        popups->Show(collection->internetConnectionPopup, [self] {
            if (auto* p = self.Get()) p->ShowPopup();
        });
        return;
    }
    if (isBusy) return;
    const std::string sku = currentColorButton->colorId();
    const int price = SelectedPrice();
    isBusy = true;
    Ref<ChangeColorPopup> self(this);
    SharedPurchaseService().SendRequest(
        Backend::PurchaseColorRequest{LowerTypeName(levelType), sku}, Backend::URI::ScriptURI::PurchaseColorURI(),
        [self, price](const Backend::PurchaseColorResponse& r) {
            auto* p = self.Get();
            if (auto* inventory = DependencyManager::Get<Backend::InventoryService>()) {
                Backend::InventoryItem item;
                item.name = r.sku;
                item.count = 1;
                item.subtype = "color";
                inventory->AddToInventory(item);
                inventory->SaveInventory();
            }
            if (p) {
                p->isBusy = false;
                p->EquipColor();
            }
            if (auto* coins = DependencyManager::Get<CoinService>()) coins->UpdateBalanceLocal(coins->currentCoinsAmount() - price);
            if (p) p->Refresh();
        },
        [self](const Backend::BackendResponse& e) {
            Log::Warningf("The colour could not be bought (HTTP {})", e.code);
            if (auto* p = self.Get()) {
                p->isBusy = false;
                p->Refresh();
            }
        });
}

} // namespace Vantorel
