/*
 * Shows the player's vehicles and drivers in the garage and handles what can be done with them
 * there. GarageViewController builds one slot per level type, holding a display model and a
 * SpawnPoint for each driver, and slides the slots when the selection steps. When a slide ends it
 * stores the earned stage and raises GarageChanged, which the panel, the arrow hints and the
 * per-type counter follow; the panel passes the change on to the upgrade button. A tap on a locked
 * figure goes out as an event, which GaragePopupController turns into a popup. Slots are found
 * again by object name, so the names given at creation are part of the contract.
 */
#include "front_end/menus/garage.hpp"

#include "audio_localization/localization.hpp"
#include "audio_localization/localized_label.hpp"
#include "backend/account/duplicates_prefs_handler.hpp"
#include "foundation/authored_storages.hpp"
#include "foundation/config_manager.hpp"
#include "foundation/events/driver_events.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/service_container.hpp"
#include "front_end/driver_records.hpp"
#include "front_end/menus/color_shop.hpp"
#include "front_end/menus/driver_selection.hpp"
#include "front_end/menus/menu_screens.hpp"
#include "front_end/popups.hpp"
#include "input_camera/input.hpp"
#include "progression/grand_tour_controller.hpp"
#include "progression/upgrade_interface.hpp"
#include "progression/vehicle_visual_upgrade.hpp"
#include "progression/zimbo_checkers.hpp"
#include "track/coin_service.hpp"

#include <core/log.hpp>
#include <input/input.hpp>
#include <net/reachability.hpp>
#include <render/camera.hpp>
#include <scene/scene_object.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>
#include <anim/animator.hpp>
#include <ui/image.hpp>
#include <ui/text.hpp>

#include <algorithm>
#include <map>
#include <cmath>
#include <cstdio>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(GarageVehicle);
VANTOREL_COMPONENT(SpawnPoint);
VANTOREL_COMPONENT(GarageViewController);
VANTOREL_COMPONENT(GarageUIPanel);
VANTOREL_COMPONENT(UpgradeButton);
VANTOREL_COMPONENT(ZimbosByTypeCounter);
VANTOREL_COMPONENT(AllZimbosCounter);
VANTOREL_COMPONENT(MenuCoinsLabel);
VANTOREL_COMPONENT(GaragePopupController);
VANTOREL_COMPONENT(GarageMoveButtonsHandler);

namespace {

// What a showroom copy keeps of a template: what draws it and what paints it.
bool KeepsForShow(const std::string& type, bool locked) {
    // Filter drops whatever is not accepted here, so a new component type that draws or anchors a
    // model has to be added to this list before it appears in the garage.
    static const char* kept[] = {"PrimitiveVisual", "MeshRenderer", "AttachPoint", "AttachPointsProvider"};
    for (const char* k : kept)
        if (type == k) return true;
    // Unlocked models keep their paint and their poses.
    return !locked && (type == "PaintedPart" || type == "VehicleColorChanger" || type == "Animator");
}

// Takes the weighted brightness of the colour and squeezes it into 0.25 to 0.60, with a slight
// blue tint. White gives 0.60, so 153 and "#9999A1"; black gives 0.25, so 64 and "#404048". Any
// alpha in the input is not carried over, and text that does not parse gives the fixed grey.
std::string Greyed(const std::string& hex) {
    auto c = UI::Color::FromHex(hex);
    if (!c) return "#8A8D93";
    const float l = 0.3f * c->r + 0.59f * c->g + 0.11f * c->b;
    const float v = 0.25f + 0.35f * l; // dim and flat: a figure not yet collected
    char buf[16];
    const int g = int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", g, g, std::min(255, g + 8));
    return buf;
}

// Edits the node in place and then its children, so callers hand in a copy of the template's data.
// A node that loses all its components still stays in the tree, because its position carries its
// children.
void Filter(Json& node, bool locked) {
    if (node.contains("components") && node["components"].is_array()) {
        // The kept entries go into a new array, as erasing from the one being walked would upset
        // the loop.
        Json kept = Json::array();
        for (auto& c : node["components"]) {
            const std::string type = c.value("type", std::string());
            if (!KeepsForShow(type, locked)) continue;
            if (locked && type == "PrimitiveVisual" && c.contains("fields") && c["fields"].contains("color"))
                c["fields"]["color"] = Greyed(c["fields"]["color"].get<std::string>());
            kept.push_back(c);
        }
        node["components"] = kept;
    }
    if (node.contains("children") && node["children"].is_array())
        for (auto& ch : node["children"]) Filter(ch, locked);
}

IZimbosChecker* Checker() { return DependencyManager::Get<IZimbosChecker>(); }
// A missing checker counts as blocked, so without the service the vehicle is shown locked and
// cannot be started or painted.
bool Blocked(LevelType t) {
    auto* v = DependencyManager::Get<IVehicleChecker>();
    return !v || v->IsVehicleBlocked(t);
}
std::vector<const DriverConfig*> DriversOf(LevelType t) {
    std::vector<const DriverConfig*> out;
    if (auto* configs = DependencyManager::Get<ConfigManager>())
        for (const DriverConfig* d : configs->GetAllConfigs<DriverConfig>())
            if (d->type == t) out.push_back(d);
    // Drivers with the same number keep the order in which the configs were listed, so figures do
    // not swap places between rebuilds.
    std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->driverNumber < b->driverNumber; });
    return out;
}
void SetText(const Ref<SceneObject>& o, const std::string& s) {
    if (auto* obj = o.Get())
        if (auto* t = obj->GetComponent<UI::Text>()) t->SetText(s);
}
MenuScreens* Screens() { return World::Current().FindObjectOfType<MenuScreens>(); }

// The lowest point of what a template draws, below its root (roughly: shapes unrotated,
// round ones by their largest size), so a showroom copy can stand on the floor.
float LowestPoint(const Json& node, float parentY) {
    // Only y offsets are added up on the way down. A node at 0.5 with a box of height 0.4 and
    // offset -0.1 reaches down to 0.5 - 0.1 - 0.2 = 0.2.
    float y = parentY;
    if (node.contains("position") && node["position"].is_array() && node["position"].size() == 3) y += node["position"][1].get<float>();
    // This start value comes back unchanged when nothing is drawn; BuildSlot recognises that case
    // by comparing with 1e8.
    float lowest = 1e9f;
    if (node.contains("components"))
        for (const auto& c : node["components"]) {
            if (c.value("type", std::string()) != "PrimitiveVisual" || !c.contains("fields")) continue;
            const Json& f = c["fields"];
            const std::string shape = f.value("shape", std::string("box"));
            float oy = 0, half = 0.5f;
            if (f.contains("offset") && f["offset"].size() == 3) oy = f["offset"][1].get<float>();
            if (f.contains("size") && f["size"].size() == 3) {
                const float sx = f["size"][0].get<float>(), sy = f["size"][1].get<float>(), sz = f["size"][2].get<float>();
                half = shape == "box" ? sy * 0.5f : std::max({sx, sy, sz}) * 0.5f;
            }
            lowest = std::min(lowest, y + oy - half);
        }
    if (node.contains("children"))
        for (const auto& ch : node["children"]) lowest = std::min(lowest, LowestPoint(ch, y));
    return lowest;
}

} // namespace

// Filters a copy of the template's data, so the template itself stays complete for other users.
// The root's own position is replaced by the parent's origin and the whole copy takes the parent's
// layer. Returns null when nothing could be instantiated.
SceneObject* SpawnShowroomCopy(const ObjectTemplate& tmpl, SceneObject& parent, bool locked) {
    Json copy = tmpl.root();
    Filter(copy, locked);
    InstantiateOptions o;
    o.parent = &parent;
    SceneObject* obj = Instantiate(copy, o, tmpl.path());
    if (obj) {
        obj->transform().SetLocalPosition({0, 0, 0});
        obj->SetLayerRecursively(parent.layer());
    }
    return obj;
}

// Builds the filtered template once per source and hands out the same one afterwards. It is
// filtered as unlocked, so paint and animators stay in. The map holds the result strongly but the
// source only weakly, so caching does not keep the source loaded.
std::shared_ptr<ObjectTemplate> ShowroomTemplate(const std::shared_ptr<ObjectTemplate>& tmpl) {
    if (!tmpl) return nullptr;
    static std::map<const ObjectTemplate*, std::pair<std::weak_ptr<ObjectTemplate>, std::shared_ptr<ObjectTemplate>>> made;
    auto& entry = made[tmpl.get()];
    // The key is a bare address, which a later template may reuse after the first is freed. The
    // weak pointer tells the two apart: it no longer locks to the same object, and the entry is
    // built anew.
    if (entry.second && entry.first.lock() == tmpl) return entry.second;
    Json copy = tmpl->root();
    Filter(copy, false);
    entry = {tmpl, std::make_shared<ObjectTemplate>(tmpl->path() + "#show", std::move(copy))};
    return entry.second;
}

std::shared_ptr<ObjectTemplate> GarageStageTemplate(LevelType type, int stage) {
    auto* stages = DependencyManager::Get<UpgradeStagesStorage>();
    if (!stages) return nullptr;
    for (const auto& s : stages->stagesWithTypes)
        if (s.levelType == type && !s.garageStages.empty()) {
            // Stages past the end show the last model and negative ones the first: with three
            // stages, 5 becomes 2 and -1 becomes 0. The list is known not to be empty here, which
            // the clamp needs.
            const int i = std::clamp(stage, 0, int(s.garageStages.size()) - 1);
            return stages->GetGarageStage(type, i);
        }
    return nullptr;
}

// ---- spawn points ----------------------------------------------------------------------

void SpawnPoint::Describe(Fields<SpawnPoint>& f) {
    f.Field("zimboName", &SpawnPoint::zimboName);
    f.Field("pickRadius", &SpawnPoint::pickRadius);
}

// BuildSlot sets zimboName only after AddComponent has returned, so the name is read here and not
// at creation. The lock state is read once, and a new unlock shows only when the slot is rebuilt.
// Without a checker the driver counts as locked.
void SpawnPoint::Start() {
    auto* configs = DependencyManager::Get<ConfigManager>();
    _config = configs ? configs->GetConfig<DriverConfig>(zimboName) : nullptr;
    if (!_config) {
        Log::Warningf("SpawnPoint: no driver '{}'", zimboName);
        return;
    }
    auto* checker = Checker();
    isLocked = !checker || !checker->IsZimboUnlocked(zimboName);
    // driverPrefab may be a name in the asset database; when the database has no entry for it, the
    // text itself is used as the path.
    std::string path = _config->driverPrefab;
    if (auto* db = DependencyManager::Get<PrefabAssetDatabase>())
        if (const std::string* p = db->GetAssetByName(_config->driverPrefab)) path = *p;
    AssetRef<ObjectTemplate> ref(path);
    if (auto tmpl = ref.Get()) SpawnShowroomCopy(*tmpl, sceneObject(), isLocked);
    else Log::Warningf("SpawnPoint: the figure '{}' of '{}' cannot be made", path, zimboName);
}

// Only locked figures react. The release is ignored on other screens and while a popup is open, so
// a tap meant for a popup does not also open the card of a figure behind it.
void SpawnPoint::Update() {
    if (!isLocked || !Input::GetMouseButtonUp(0)) return;
    auto* screens = Screens();
    if (screens && screens->current() != MenuScreen::Garage) return;
    if (auto* popups = DependencyManager::Get<PopupManager>(); popups && popups->current()) return;
    Camera* cam = Camera::main();
    if (!cam) return;
    // Picking compares points on the screen, as the filtered figure keeps no component made for
    // hit tests. The point aimed at lies one unit above the figure's root, and pickRadius is
    // measured in the same units as the mouse position.
    const glm::vec3 head = sceneObject().transform().position() + glm::vec3(0, 1.0f, 0);
    const glm::vec3 p = cam->WorldToScreenPoint(head);
    // A point behind the camera can still project to plausible x and y values, so it is rejected
    // by its depth.
    if (p.z <= 0) return;
    const glm::vec2 mouse = Input::mousePosition();
    if (glm::length(glm::vec2(p.x, p.y) - mouse) <= pickRadius) TriggerPopup();
}

void SpawnPoint::TriggerPopup() {
    if (!isLocked || !_config) return;
    if (auto* bus = DependencyManager::Get<GlobalEventSystem>()) bus->CallEvent(EventSystem::ZimboCardPopupEvent{_config});
}

// ---- carousel --------------------------------------------------------------------------

void GarageViewController::Describe(Fields<GarageViewController>& f) {
    f.Field("vehiclesOffset", &GarageViewController::vehiclesOffset);
    f.Field("moveDuration", &GarageViewController::moveDuration);
    f.Field("driversOrigin", &GarageViewController::driversOrigin);
    f.Field("driversSpacing", &GarageViewController::driversSpacing);
    f.Field("standHeight", &GarageViewController::standHeight);
    f.Field("stageChangeDelay", &GarageViewController::stageChangeDelay);
    f.Field("stageChangeEffect", &GarageViewController::stageChangeEffect);
}

// Creates one slot for each entry of order. The lists vehicles, vehiclesLocationList and
// movementInfoList end up with the same length, and vehicles shares its index with order, which
// Select and currentVehicleType rely on. Without the checker or the stage handler the types keep
// their plain order.
void GarageViewController::Awake() {
    auto* checker = Checker();
    auto* stages = DependencyManager::Get<VehiclePrefsStageHandler>();
    auto* drivers = DependencyManager::Get<DriversStorage>();
    if (checker && stages) order = GetSortedLevelTypes(*checker, *stages, drivers ? drivers->GetLastPlayedDriver() : nullptr);
    else order.assign(kAllLevelTypes.begin(), kAllLevelTypes.end());
    for (LevelType t : order) {
        // RefreshVehicle and VehicleModel look the slot up by exactly this name, so the three
        // places must change together.
        SceneObject& slot = World::Current().CreateObject(std::string("Garage ") + std::string(ToString(t)));
        slot.SetParent(&sceneObject(), false);
        slot.SetLayer(sceneObject().layer());
        BuildSlot(slot, t);
        vehicles.emplace_back(&slot);
    }
    const int n = int(vehicles.size());
    vehiclesLocationList.clear();
    for (int i = 0; i < n; ++i) vehiclesLocationList.push_back(CarouselSlot(i, n, vehiclesOffset));
    movementInfoList.assign(std::size_t(n), MovementInfo{});
    // Vehicle i starts at location i, which is what Select's formula gives while index 0 is
    // selected; location 0 is the centred one.
    for (int i = 0; i < n; ++i) vehicles[std::size_t(i)]->transform().SetLocalPosition(vehiclesLocationList[std::size_t(i)]);
}

// Fills an empty slot, both at start and after RefreshVehicle has cleared it. A type without a
// stage template gets no vehicle holder but still gets its drivers.
void GarageViewController::BuildSlot(SceneObject& slot, LevelType t) {
    const bool locked = Blocked(t);
    // The model of the stage last shown; a newer one arrives when the type is centred.
    auto* stages = DependencyManager::Get<VehiclePrefsStageHandler>();
    const int stage = StageIndex(stages ? stages->GetStoredStage(t) : 0);
    if (auto tmpl = GarageStageTemplate(t, stage)) {
        SceneObject& holder = World::Current().CreateObject("Vehicle");
        holder.SetParent(&slot, false);
        auto& gv = holder.AddComponent<GarageVehicle>();
        gv.levelType = t;
        gv.isLocked = locked;
        if (SceneObject* model = SpawnShowroomCopy(*tmpl, holder, locked)) {
            // Lifts the model so that its lowest drawn point stands at standHeight. For a template
            // root at y 0, a lowest point of -0.4 and a standHeight of 0.1 give 0.5. A template
            // that draws nothing stays at the origin.
            const float lowest = LowestPoint(tmpl->root(), 0.0f);
            if (lowest < 1e8f) model->transform().SetLocalPosition({0, standHeight - lowest, 0});
        }
    }
    const auto drivers = DriversOf(t);
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        SceneObject& p = World::Current().CreateObject("Spawn Point " + drivers[i]->configName());
        p.SetParent(&slot, false);
        // Two rows behind the vehicle, the back row raised on the stand.
        const int row = int(i % 2), col = int(i / 2);
        // Drivers alternate between the rows: index 0 is front column 0, index 1 back column 0,
        // index 2 front column 1. Index 3 therefore stands one spacing plus 0.65 along x, 0.8 up
        // and 1.2 along z from driversOrigin, so the back row shows between the figures in front.
        p.transform().SetLocalPosition(driversOrigin + glm::vec3(driversSpacing * float(col) + 0.65f * float(row), 0.8f * float(row),
                                                                 1.2f * float(row)));
        // Even columns face 165 degrees and odd ones 195, so neighbouring columns are turned
        // opposite ways.
        p.transform().SetLocalRotation(glm::quat(glm::radians(glm::vec3(0, 180 + 15.0f * float(col % 2 ? 1 : -1), 0))));
        auto& sp = p.AddComponent<SpawnPoint>();
        sp.zimboName = drivers[i]->configName();
    }
}

// Empties the slot and builds it again from the current lock state and stored stage. The slot
// object itself survives, so its place in the carousel, its active state and the reference in
// vehicles stay valid.
void GarageViewController::RefreshVehicle(LevelType t) {
    for (auto& v : vehicles) {
        SceneObject* slot = v.Get();
        if (!slot || slot->name() != std::string("Garage ") + std::string(ToString(t))) continue;
        // The children go at once, so that VehicleModel cannot find the old holder beside the new
        // one. Walking from the last child keeps the remaining indices valid as each one
        // disappears.
        for (std::size_t i = slot->childCount(); i-- > 0;) World::Current().DestroyImmediate(slot->child(i));
        BuildSlot(*slot, t);
    }
}

// Finds the slot by name and returns the model below its "Vehicle" holder, or null when the type
// has no model. RefreshVehicle destroys the model, so the pointer must not be kept across it.
SceneObject* GarageViewController::VehicleModel(LevelType t) const {
    for (auto& v : vehicles)
        if (SceneObject* slot = v.Get())
            if (slot->name() == std::string("Garage ") + std::string(ToString(t)))
                if (SceneObject* holder = slot->Find("Vehicle"); holder && holder->childCount() > 0) return &holder->child(0);
    return nullptr;
}

// This first GarageChanged may fire before a listener has subscribed, so the listeners below also
// show the current type once in their own Start.
void GarageViewController::Start() { Settle(); }

LevelType GarageViewController::currentVehicleType() const {
    if (order.empty()) return LevelType::Forest;
    return order[std::size_t(WrapIndex(currentVehicleIndex, int(order.size())))];
}

// Starts a slide by step places. The index changes at once, so currentVehicleType already names
// the new vehicle while the models still move; GarageChanged follows only when the slide has
// ended.
void GarageViewController::Select(int step) {
    const int n = int(vehicles.size());
    // A step during a slide is dropped, so the positions read below are resting places and not
    // points along the way.
    if (isMoving || n == 0) return;
    currentVehicleIndex = WrapIndex(currentVehicleIndex + step, n);
    // Settle has switched off all but the centred vehicle, so the incoming one must be switched on
    // to be seen arriving. The outgoing one stays on until the next Settle.
    if (auto* v = vehicles[std::size_t(currentVehicleIndex)].Get()) v->SetActive(true);
    isMoving = true;
    startMovingTime = Time::time();
    const glm::vec3 lastLeft = vehiclesLocationList[std::size_t(n / 2)];
    const glm::vec3 lastRight = vehiclesLocationList[std::size_t(std::max(0, n / 2 - 1))];
    for (int i = 0; i < n; ++i) {
        SceneObject* v = vehicles[std::size_t(i)].Get();
        if (!v) continue;
        MovementInfo& m = movementInfoList[std::size_t(i)];
        m.fromPosition = v->transform().localPosition();
        // The location is the distance from the selected index, wrapped around. With five vehicles
        // and a step from 0 to 1, vehicle 1 goes to location 0, vehicle 0 to 4 and vehicle 2 to 1.
        m.toPosition = vehiclesLocationList[std::size_t((i + n - currentVehicleIndex) % n)];
        // One vehicle has to change sides, and it is placed at once instead of sliding through the
        // others. With five vehicles that is the one at location 2 on a step forward, or at
        // location 1 on a step back.
        m.needToMove = !(m.fromPosition == (step > 0 ? lastLeft : lastRight));
        if (!m.needToMove) v->transform().SetLocalPosition(m.toPosition);
    }
}

void GarageViewController::Update() {
    if (!isMoving) return;
    // A zero or negative duration counts as finished, which avoids the division and ends the move
    // on the next frame. The clamp below makes a late frame stop at the target instead of
    // overshooting.
    const float t = moveDuration > 0 ? float((Time::time() - startMovingTime) / moveDuration) : 1.0f;
    const float k = std::clamp(t, 0.0f, 1.0f);
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
        SceneObject* v = vehicles[i].Get();
        const MovementInfo& m = movementInfoList[i];
        if (v && m.needToMove) v->transform().SetLocalPosition(m.fromPosition + (m.toPosition - m.fromPosition) * k);
    }
    if (t >= 1.0f) {
        // Cleared before Settle, so a GarageChanged listener already finds the carousel free to
        // move.
        isMoving = false;
        Settle();
    }
}

// Brings everything in line with the resting selection: visibility first, then the stored stage,
// then the event. It needs currentVehicleIndex to be a plain index into vehicles, otherwise every
// slot would be hidden.
void GarageViewController::Settle() {
    for (std::size_t i = 0; i < vehicles.size(); ++i)
        if (SceneObject* v = vehicles[i].Get()) v->SetActive(int(i) == currentVehicleIndex);
    if (vehicles.empty()) return;
    const LevelType t = currentVehicleType();
    // The centred vehicle shows the stage its drivers earned: from now on the player has seen it.
    auto* checker = Checker();
    auto* stages = DependencyManager::Get<VehiclePrefsStageHandler>();
    if (checker && stages && stages->GetStoredStage(t) != checker->GetUniqueZimbosAmount(t)) {
        // The stored value is a number of drivers, not a model index, so both sides go through
        // StageIndex. Going from 0 to 1 driver is stored without an effect, as both give model 0;
        // going from 1 to 2 changes the model and plays it.
        const int before = StageIndex(stages->GetStoredStage(t));
        // Stored before the routine starts, because RefreshVehicle reads the stored value to
        // choose the new model.
        stages->SetStoredStage(t, checker->GetUniqueZimbosAmount(t));
        if (StageIndex(stages->GetStoredStage(t)) != before) StartRoutine(PlayStageChange(t));
    }
    GarageChanged.Invoke(t);
}

// No driver and one driver both give the first model, and three drivers give index 2. The upper
// end is limited in GarageStageTemplate.
int GarageViewController::StageIndex(int drivers) { return std::max(0, drivers - 1); }

// The type is fixed when the routine starts, so the right slot is rebuilt even if the player has
// moved on to another vehicle during the delay.
Routine GarageViewController::PlayStageChange(LevelType t) {
    // A moment to look at the old model, a burst of stars, and the new model stands there.
    co_await Wait::Seconds(stageChangeDelay);
    // The effect needs the old model to be placed on, so it comes before RefreshVehicle destroys
    // that model.
    if (SceneObject* model = VehicleModel(t)) SpawnEffect(stageChangeEffect, *model);
    RefreshVehicle(t);
    ++stageChanges;
}

// ---- controls --------------------------------------------------------------------------

void GarageUIPanel::Describe(Fields<GarageUIPanel>& f) {
    f.Field("typeLabel", &GarageUIPanel::typeLabel);
    f.Field("startButton", &GarageUIPanel::startButton);
    f.Field("paintButton", &GarageUIPanel::paintButton);
    f.Field("mapButton", &GarageUIPanel::mapButton);
    f.Field("nextButton", &GarageUIPanel::nextButton);
    f.Field("previousButton", &GarageUIPanel::previousButton);
    f.Field("upgradeButton", &GarageUIPanel::upgradeButton);
}

// Looks the controller up on first need and keeps it; a search that found nothing is repeated on
// the next call. The cast is there because filling the cache does not change the panel as callers
// see it.
GarageViewController* GarageUIPanel::garage() const {
    if (!_garage) const_cast<GarageUIPanel*>(this)->_garage.Reset(World::Current().FindObjectOfType<GarageViewController>(true));
    return _garage.Get();
}

// Each bound button is kept with its token so that OnDestroy can undo the subscription. A
// reference that is unset or has no click control is skipped, and the panel works without that
// button.
void GarageUIPanel::Awake() {
    auto bind = [this](const Ref<SceneObject>& o, std::function<void()> fn) {
        if (auto* obj = o.Get())
            if (auto* b = obj->GetComponent<IClickControl>()) _clicks.emplace_back(b, b->onClick().Subscribe(std::move(fn)));
    };
    bind(startButton, [this] { StartGame(); });
    bind(paintButton, [this] { ShowColorPopup(); });
    bind(mapButton, [this] { OpenMap(); });
    bind(nextButton, [this] { NextVehicle(); });
    bind(previousButton, [this] { PreviousVehicle(); });
    if (auto* input = DependencyManager::Get<InputListener>()) {
        // This subscription lasts until OnDestroy, so swipes also arrive while the panel is
        // hidden, and the handler has to check for that itself. A swipe towards positive x brings
        // the previous vehicle, as if the row were pulled along.
        _swipeToken = input->touchInput.Swiped.Subscribe([this](glm::vec2 d) {
            if (!sceneObject().activeInHierarchy()) return;
            if (auto* popups = DependencyManager::Get<PopupManager>(); popups && popups->current()) return;
            if (d.x > 0) PreviousVehicle();
            else if (d.x < 0) NextVehicle();
        });
        _swipeSubscribed = true;
    }
}

void GarageUIPanel::Start() {
    if (auto* g = garage()) _changedToken = g->GarageChanged.Subscribe([this](LevelType) { UpdateState(); });
    UpdateState();
}

// Uses the stored reference and not garage(), which could start a search through the world during
// teardown. The services are asked only while the container still exists, as it may go first at
// shutdown.
void GarageUIPanel::OnDestroy() {
    for (auto& [b, token] : _clicks) b->onClick().Unsubscribe(token);
    if (_swipeSubscribed && DependencyManager::loader.instance)
        if (auto* input = DependencyManager::Get<InputListener>()) input->touchInput.Swiped.Unsubscribe(_swipeToken);
    if (auto* g = _garage.Get()) g->GarageChanged.Unsubscribe(_changedToken);
}

// The else chain allows one action per frame, so a step and a start pressed together cannot both
// run.
void GarageUIPanel::Update() {
    if (auto* popups = DependencyManager::Get<PopupManager>(); popups && popups->current()) return;
    if (Input::GetButtonDown("MenuNext")) NextVehicle();
    else if (Input::GetButtonDown("MenuPrevious")) PreviousVehicle();
    else if (Input::GetButtonDown("Confirm")) StartGame();
}

LevelType GarageUIPanel::currentLevelType() const {
    auto* g = garage();
    return g ? g->currentVehicleType() : LevelType::Forest;
}

// The selection has already changed when the call returns, so the label and buttons switch at the
// start of the slide. UpdateState runs again through GarageChanged at its end.
void GarageUIPanel::NextVehicle() {
    if (auto* g = garage()) g->SelectNextVehicle();
    UpdateState();
}

void GarageUIPanel::PreviousVehicle() {
    if (auto* g = garage()) g->SelectPreviousVehicle();
    UpdateState();
}

void GarageUIPanel::UpdateState() {
    const LevelType t = currentLevelType();
    if (auto* o = typeLabel.Get())
        if (auto* l = o->GetComponent<LocalizedLabel>()) l->SetLocalizationKey(std::string(LOCALIZATION_PREFIX) + std::string(ToString(t)));
    // The upgrade button does not listen to GarageChanged itself, so without this call it would
    // keep showing the previous vehicle.
    if (auto* o = upgradeButton.Get())
        if (auto* u = o->GetComponent<UpgradeButton>()) u->UpdateView();
    const bool blocked = Blocked(t);
    if (auto* o = startButton.Get()) o->SetActive(!blocked);
    if (auto* o = paintButton.Get()) o->SetActive(!blocked);
}

void GarageUIPanel::StartGame() {
    const LevelType t = currentLevelType();
    // Hiding the start button is not enough, because the Confirm key calls this method directly.
    if (Blocked(t)) return;
    auto* tour = DependencyManager::Get<GrandTourController>();
    // The tour counts levels from 1 and the driver selection takes an index from 0, so level 1 is
    // passed as 0. Without a tour the first level is used.
    const int level = tour ? tour->GetCurrentLevel(t) : 1;
    if (auto* s = Screens()) s->OpenDriverSelection(t, level - 1, MenuScreen::Garage);
}

void GarageUIPanel::OpenMap() {
    if (auto* s = Screens()) s->Open(MenuScreen::GrandTour);
}

void GarageUIPanel::ShowColorPopup() {
    const LevelType t = currentLevelType();
    if (Blocked(t)) return;
    auto* popups = DependencyManager::Get<PopupManager>();
    auto* collection = DependencyManager::Get<PopupCollection>();
    if (!popups || !collection) return;
    // Painting needs a connection; offline the player gets the connection popup instead of the
    // colours.
    if (!Net::Reachability::IsReachable()) {
        popups->Show(collection->internetConnectionPopup);
        return;
    }
    if (auto* p = popups->Show<ChangeColorPopup>(collection->changeColorPopup)) p->InitializePopup(t);
}

// ---- upgrade button --------------------------------------------------------------------

void UpgradeButton::Describe(Fields<UpgradeButton>& f) {
    f.Field("icon", &UpgradeButton::icon);
    f.Field("levelLabel", &UpgradeButton::levelLabel);
    f.Field("priceLabel", &UpgradeButton::priceLabel);
    f.Field("coinIcon", &UpgradeButton::coinIcon);
}

IClickControl* UpgradeButton::button() { return GetComponent<IClickControl>(); }

// Subscriptions follow the enabled state and are undone in OnDisable. The view is refreshed first,
// because the vehicle or the balance may have changed while the button was not listening.
void UpgradeButton::OnEnable() {
    UpdateView();
    if (auto* b = button()) _click = b->onClick().Subscribe([this] { OnClick(); });
    if (auto* u = DependencyManager::Get<IUpgradeController>()) {
        _upgraded = u->Upgraded().Subscribe([this](LevelType t) {
            // The slot is rebuilt for the type named by the event, which need not be the centred
            // one.
            if (auto* g = World::Current().FindObjectOfType<GarageViewController>(true)) g->RefreshVehicle(t);
            UpdateView();
        });
        _failed = u->UpgradeFailed().Subscribe([this] { UpdateView(); });
    }
    if (auto* coins = DependencyManager::Get<CoinService>()) _balance = coins->BalanceChanged.Subscribe([this](std::int64_t) { UpdateView(); });
    _listening = true;
}

// The flag makes a call without a matching OnEnable harmless. The click control is released before
// the container check because it is no service and does not depend on the container.
void UpgradeButton::OnDisable() {
    if (!_listening) return;
    _listening = false;
    if (auto* b = button()) b->onClick().Unsubscribe(_click);
    if (!DependencyManager::loader.instance) return;
    if (auto* u = DependencyManager::Get<IUpgradeController>()) {
        u->Upgraded().Unsubscribe(_upgraded);
        u->UpgradeFailed().Unsubscribe(_failed);
    }
    if (auto* coins = DependencyManager::Get<CoinService>()) coins->BalanceChanged.Unsubscribe(_balance);
}

// Works out the whole look of the button afresh from the services, so it can be called at any time
// and in any order. Without a garage it falls back to Forest.
void UpgradeButton::UpdateView() {
    if (!_garage) _garage.Reset(World::Current().FindObjectOfType<GarageViewController>(true));
    const LevelType t = _garage ? _garage->currentVehicleType() : LevelType::Forest;
    if (auto* o = icon.Get())
        if (auto* img = o->GetComponent<UI::Image>())
            if (auto* sprites = DependencyManager::Get<SpriteByTypeStorage>())
                if (const std::string* s = sprites->GetValue(t)) img->sprite = AssetRef<UI::Sprite>(*s);
    auto* u = DependencyManager::Get<IUpgradeController>();
    auto* coins = DependencyManager::Get<CoinService>();
    const std::string maxText = Localization::Localize(MAX_LEVEL);
    // Without an upgrade controller the vehicle is passed as blocked, with level 1 of 1 and cost
    // 0; without a coin service the balance counts as 0.
    UpgradeButtonView v = ComputeUpgradeView(Blocked(t) || !u, u ? u->GetVehicleLevel(t) : 1, u ? u->maxLevel() : 1,
                                             u ? u->GetCurrentCost(t) : 0, coins ? coins->currentCoinsAmount() : 0, maxText, triggers);
    state = v.trigger;
    if (auto* b = button()) b->SetInteractable(v.interactable);
    SetText(priceLabel, v.price);
    SetText(levelLabel, v.level);
    // The coin belongs to a price, so it shows only in the two states that have one: affordable
    // and too expensive.
    if (auto* o = coinIcon.Get()) o->SetActive(v.trigger == triggers.canUpgrade || v.trigger == triggers.noMoney);
    if (auto* img = GetComponent<UI::Image>()) {
        const char* hex = v.trigger == triggers.canUpgrade ? "#2E9E4F" : v.trigger == triggers.noMoney ? "#B0563A"
                          : v.trigger == triggers.maxLevel ? "#C9A227" : "#56606E";
        if (auto c = UI::Color::FromHex(hex)) img->color = *c;
    }
}

// Checks the connection first, then asks the controller again whether the upgrade is possible, as
// the view may be older than the state behind it.
void UpgradeButton::OnClick() {
    if (!Net::Reachability::IsReachable()) {
        auto* popups = DependencyManager::Get<PopupManager>();
        auto* collection = DependencyManager::Get<PopupCollection>();
        if (popups && collection) popups->Show(collection->internetConnectionPopup);
        return;
    }
    auto* u = DependencyManager::Get<IUpgradeController>();
    if (!_garage || !u) return;
    const LevelType t = _garage->currentVehicleType();
    if (!u->CanUpgrade(t)) return;
    // The button is locked before the request goes out. If the answer came during the call,
    // locking it afterwards would overwrite the refreshed view and leave the button dead.
    if (auto* b = button()) b->SetInteractable(false);
    state = triggers.processing;
    u->UpgradeVehicle(t);
}

// ---- move-button hints -----------------------------------------------------------------

void GarageMoveButtonsHandler::Describe(Fields<GarageMoveButtonsHandler>& f) { f.Field("moveButtons", &GarageMoveButtonsHandler::moveButtons); }

// The handler for AllZimbosSeenEvent goes in before the first OnGarageChanged, so an event raised
// during that call is not missed.
void GarageMoveButtonsHandler::Start() {
    if (auto* bus = DependencyManager::Get<GlobalEventSystem>()) {
        _seen = bus->AddEventHandler<EventSystem::AllZimbosSeenEvent>([this](const EventSystem::AllZimbosSeenEvent&) { DeactivateAnimations(); });
        _seenSubscribed = true;
    }
    _garage.Reset(World::Current().FindObjectOfType<GarageViewController>(true));
    if (auto* g = _garage.Get()) {
        _changed = g->GarageChanged.Subscribe([this](LevelType t) { OnGarageChanged(t); });
        OnGarageChanged(g->currentVehicleType());
    }
}

void GarageMoveButtonsHandler::OnDestroy() {
    if (auto* g = _garage.Get()) g->GarageChanged.Unsubscribe(_changed);
    if (_seenSubscribed && DependencyManager::loader.instance)
        if (auto* bus = DependencyManager::Get<GlobalEventSystem>()) bus->RemoveEventHandler<EventSystem::AllZimbosSeenEvent>(_seen);
}

// Coming to a type marks its new driver as seen. The hint is only ever switched on here;
// AllZimbosSeenEvent switches it off. SetHint comes before SeeZimbo, so an event raised by
// SeeZimbo has the last word.
void GarageMoveButtonsHandler::OnGarageChanged(LevelType t) {
    auto* duplicates = DependencyManager::Get<Backend::DuplicatesPrefsHandler>();
    if (!duplicates) return;
    if (duplicates->HasUnseenZimbos()) SetHint(true);
    if (duplicates->HasUnseenZimbo(t)) duplicates->SeeZimbo(t);
}

void GarageMoveButtonsHandler::DeactivateAnimations() { SetHint(false); }

void GarageMoveButtonsHandler::SetHint(bool on) {
    newZimbo = on;
    for (auto& b : moveButtons)
        if (SceneObject* o = b.Get()) {
            if (auto* anim = o->GetComponent<Animator>()) anim->SetBool(NEW_ZIMBO, on);
            if (auto* img = o->GetComponent<UI::Image>()) img->color = *UI::Color::FromHex(on ? "#C99400E0" : "#10141ACC");
            // Update stops scaling as soon as the hint is off, so without this reset the arrows
            // would stay at whatever size the glow had reached.
            if (!on) o->transform().SetLocalScale(glm::vec3(1.0f));
        }
}

void GarageMoveButtonsHandler::Update() {
    if (!newZimbo) return;
    // A slow glow on the arrows while the hint is on.
    const float k = 0.5f + 0.5f * std::sin(float(Time::unscaledTime()) * 4.0f);
    // k runs between 0 and 1, so the arrows grow from 1.00 to 1.08 and back in about 1.6 seconds.
    // Unscaled time keeps the glow going even when the game's time is slowed or stopped.
    for (auto& b : moveButtons)
        if (SceneObject* o = b.Get()) o->transform().SetLocalScale(glm::vec3(1.0f + 0.08f * k, 1.0f + 0.08f * k, 1.0f));
}

// ---- counters --------------------------------------------------------------------------

void ZimbosByTypeCounter::Describe(Fields<ZimbosByTypeCounter>& f) {
    f.Field("typeImage", &ZimbosByTypeCounter::typeImage);
    f.Field("countLabel", &ZimbosByTypeCounter::countLabel);
}

// Subscribes and then shows the current type at once, so the label is filled even if the first
// GarageChanged has already passed.
void ZimbosByTypeCounter::Start() {
    _garage.Reset(World::Current().FindObjectOfType<GarageViewController>(true));
    if (auto* g = _garage.Get()) {
        _token = g->GarageChanged.Subscribe([this](LevelType t) { Show(t); });
        Show(g->currentVehicleType());
    }
}

void ZimbosByTypeCounter::OnDestroy() {
    if (auto* g = _garage.Get()) g->GarageChanged.Unsubscribe(_token);
}

void ZimbosByTypeCounter::Show(LevelType t) {
    if (auto* o = typeImage.Get())
        if (auto* img = o->GetComponent<UI::Image>())
            if (auto* sprites = DependencyManager::Get<SpriteByTypeStorage>())
                if (const std::string* s = sprites->GetValue(t)) img->sprite = AssetRef<UI::Sprite>(*s);
    auto* checker = Checker();
    // Owned drivers over all configured ones of the type, such as "2/6". Without a checker the
    // first number is 0.
    SetText(countLabel, std::to_string(checker ? checker->GetUniqueZimbosAmount(t) : 0) + "/" + std::to_string(DriversOf(t).size()));
}

void AllZimbosCounter::Describe(Fields<AllZimbosCounter>& f) { f.Field("countLabel", &AllZimbosCounter::countLabel); }

// Polls every frame, so a newly won driver appears without a subscription. The sums run over all
// level types: 2 of 6 in one and 3 of 5 in another add 5 and 11 to the totals.
void AllZimbosCounter::Update() {
    auto* checker = Checker();
    int owned = 0;
    std::size_t all = 0;
    for (LevelType t : kAllLevelTypes) {
        owned += checker ? checker->GetUniqueZimbosAmount(t) : 0;
        all += DriversOf(t).size();
    }
    SetText(countLabel, std::to_string(owned) + "/" + std::to_string(all));
}

// Reads the balance every frame and needs no subscription; without a coin service it shows 0.
void MenuCoinsLabel::Update() {
    auto* coins = DependencyManager::Get<CoinService>();
    if (auto* t = GetComponent<UI::Text>()) t->SetText(std::to_string(coins ? coins->currentCoinsAmount() : 0));
}

// ---- locked driver popup ---------------------------------------------------------------

void GaragePopupController::Awake() {
    // Turns the event sent by SpawnPoint::TriggerPopup into a popup, so the figures need to know
    // nothing about popups. Without a bus nothing is registered, and _subscribed stays as it was
    // for OnDestroy to check.
    auto* bus = DependencyManager::Get<GlobalEventSystem>();
    if (!bus) return;
    _token = bus->AddEventHandler<EventSystem::ZimboCardPopupEvent>([](const EventSystem::ZimboCardPopupEvent& e) {
        auto* popups = DependencyManager::Get<PopupManager>();
        auto* collection = DependencyManager::Get<PopupCollection>();
        if (!popups || !collection || !e.driverConfig) return;
        // The card is filled in only after Show has returned the popup, since AssembleCard works
        // on that instance.
        if (auto* p = popups->Show<LockedZimboPopup>(collection->lockedZimboPopup)) p->AssembleCard(*e.driverConfig);
    });
    _subscribed = true;
}

// A handler left on the bus would outlive this component, and the next garage would then answer
// each event twice.
void GaragePopupController::OnDestroy() {
    if (_subscribed && DependencyManager::loader.instance)
        if (auto* bus = DependencyManager::Get<GlobalEventSystem>()) bus->RemoveEventHandler<EventSystem::ZimboCardPopupEvent>(_token);
}

} // namespace Vantorel
