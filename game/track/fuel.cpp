/*
 * Gives the vehicle a fresh fuel tank at each level start, drains it frame by frame and shows what
 * is left. The state machine's start signal leads the processor to read limits and spend speed by
 * level type and vehicle level, and its update then burns fuel through the tank, which clamps the
 * amount. The fuel bar polls that processor each frame, while freeze, fuel-up and large-tank
 * changes reach it as bus events. The token tracker works apart from the tank: it asks the
 * trackable container for the next token and places an indicator for it. Handlers capture their
 * object, so each subscription is undone on disable or destroy.
 */
#include "track/fuel.hpp"

#include "foundation/config_manager.hpp"
#include "foundation/events/fuel_tank_events.hpp"
#include "foundation/events/track_events.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/service_container.hpp"
#include "dev_tools/dev_tool.hpp"
#include "dev_tools/field_text.hpp"
#include "level_flow/game_state_machine.hpp"
#include "progression/upgrade_interface.hpp"
#include "track/collidables.hpp"

#include <anim/animator.hpp>
#include <render/camera.hpp>
#include <core/log.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>
#include <ui/image.hpp>
#include <ui/rect_transform.hpp>
#include <ui/text.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(FuelProcessor);
VANTOREL_COMPONENT(FuelTokenEventTrigger);
VANTOREL_COMPONENT(FuelUI);
VANTOREL_COMPONENT(FuelTokenTracker);

// ---- tank ------------------------------------------------------------------------------

FuelTank::FuelTank(float lowerLimit, float upperLimit) : _fuelAmount(upperLimit), _lowerLimit(lowerLimit), _upperLimit(upperLimit) {
    // Written as a negation so that equal limits and NaN are refused too. OnGameStarted catches
    // the exception.
    if (!(lowerLimit < upperLimit)) throw std::invalid_argument("Lower limit can't be bigger than upper one");
}
// std::clamp needs its low bound not above its high one, and the limit setters are unchecked. With
// a lower limit of 10 and an upper one set to 5, the max makes both bounds 10.
void FuelTank::SetFuelAmount(float v) { _fuelAmount = std::clamp(v, _lowerLimit, std::max(_lowerLimit, _upperLimit)); }
void FuelTank::ReduceFuel(float value) {
    if (_fuelAmount > _lowerLimit) SetFuelAmount(_fuelAmount - value);
}
// Lowering the upper limit does not touch the amount, so the amount can stand above it; a refill
// then does nothing instead of cutting the amount down.
void FuelTank::RefillFuel(float value) {
    if (_fuelAmount < _upperLimit) SetFuelAmount(_fuelAmount + value);
}

// FuelProcessor::AddFields builds its save paths from the names "upperLimit" and "spendSpeed", so
// renaming a field here means changing it there as well.
void FuelParamsWithType::Describe(Fields<FuelParamsWithType>& f) {
    f.Field("levelType", &FuelParamsWithType::levelType);
    f.Field("lowerLimit", &FuelParamsWithType::lowerLimit);
    f.Field("upperLimit", &FuelParamsWithType::upperLimit);
    f.Field("spendSpeed", &FuelParamsWithType::spendSpeed);
}
void FuelProcessorConfig::Describe(Fields<FuelProcessorConfig>& f) {
    f.Field("fuelParamsWithType", &FuelProcessorConfig::fuelParamsWithType);
}
// The first entry wins if a level type is listed twice, and AddFields searches in the same order,
// so tuning is saved to the entry in use. The result points into the vector and lasts only as long
// as its elements stay put.
const FuelParamsWithType* FuelProcessorConfig::GetFuelParamsByType(LevelType t) const {
    for (const auto& p : fuelParamsWithType)
        if (p.levelType == t) return &p;
    return nullptr;
}

// ---- processor -------------------------------------------------------------------------

bool FuelProcessor::hasFuel() const {
    // A zero spend speed counts as having fuel even without a tank; this is how a level without
    // parameters stays playable.
    if (_spendSpeed == 0) return true;
    return fuelTank && fuelTank->fuelAmount() > fuelTank->lowerLimit();
}

void FuelProcessor::ReplenishFuel(float refillValue) {
    if (fuelTank) fuelTank->RefillFuel(refillValue);
}
void FuelProcessor::ReduceFuel(float reduceValue) {
    if (fuelTank) fuelTank->ReduceFuel(reduceValue);
}
// Asks for more than fits and leaves the cut to the tank's clamp: with limits 0 and 100 and 40
// left, 140 is requested and 100 is stored.
void FuelProcessor::FullyReplenishFuel() {
    if (fuelTank && fuelTank->fuelAmount() < fuelTank->upperLimit())
        fuelTank->SetFuelAmount(fuelTank->upperLimit() + fuelTank->fuelAmount());
}
// A speed of 2 over a frame time of 0.5 takes 1 unit. The arguments are checked before the tank,
// so negative input throws even when there is no tank; the tank's clamp stops the last step at the
// lower limit.
void FuelProcessor::UseFuel(float speed, float frameTime) {
    if (speed < 0 || frameTime < 0) throw std::invalid_argument("Incorrect input values");
    if (fuelTank && fuelTank->fuelAmount() > fuelTank->lowerLimit())
        fuelTank->SetFuelAmount(fuelTank->fuelAmount() - speed * frameTime);
}

void FuelProcessor::OnGameStarted(LevelType levelType) {
    // Looked up once and then kept, so a config assigned beforehand takes precedence over the
    // manager's.
    if (!config)
        if (auto* m = DependencyManager::Get<ConfigManager>()) config = m->GetConfig<FuelProcessorConfig>();
    const FuelParamsWithType* params = config ? config->GetFuelParamsByType(levelType) : nullptr;
    if (!params) {
        Log::Errorf("No fuel parameters for {}: the level runs without using fuel", ToString(levelType));
        // Both are cleared together: no tank stops Update from draining, and zero speed makes
        // hasFuel answer true, whatever the previous level left behind.
        fuelTank.reset();
        _spendSpeed = 0;
        return;
    }
    // Without an upgrade controller the values of level 1 apply.
    int level = 1;
    if (auto* upgrades = DependencyManager::Get<IUpgradeController>()) level = upgrades->GetVehicleLevel(levelType);
    // Remembered for AddFields, which uses them to find the config entry and the level that a
    // tuned value belongs to.
    _levelType = levelType;
    _vehicleLevel = level;
    try {
        // A new tank per level start also drops any enlargement that a large-tank event gave the
        // old one.
        fuelTank = std::make_unique<FuelTank>(params->lowerLimit.GetValue(level), params->upperLimit.GetValue(level));
    } catch (const std::invalid_argument& e) {
        Log::Errorf("Fuel parameters of {} at level {}: {}", ToString(levelType), level, e.what());
        fuelTank.reset();
        return;
    }
    SetSpendSpeed(params->spendSpeed.GetValue(level));
    FullyReplenishFuel();
}

// The provider needs its name and callback before the base class's EnableLogic announces it to the
// panel.
void FuelProcessor::Awake() {
    fuelFieldsProvider.name = "Fuel";
    fuelFieldsProvider.addFields = [this](DevelopmentTool::DevTool& tool) { AddFields(tool); };
}

void FuelProcessor::EnableLogic() {
    ModifiableBehaviour::EnableLogic();
    _gameStateMachine.Reset(DependencyManager::Get<GameStateMachine>());
    if (auto* m = _gameStateMachine.Get())
        _startedToken = m->MachineStarted.Subscribe([this](LevelType t) { OnGameStarted(t); });
    _sceneLoadedToken = world().sceneLoaded.Subscribe([this](Scene&) { OnSceneLoaded(); });
    _eventSystem = DependencyManager::Get<GlobalEventSystem>();
    if (_eventSystem)
        _largeTankToken = _eventSystem->AddEventHandler<EventSystem::LargeTankEvent>([this](const EventSystem::LargeTankEvent& e) {
            // The factor multiplies the current limit, so events build on each other: 100 becomes
            // 150 at 1.5, and a further 2 makes it 300. The amount of fuel in the tank stays as it
            // is.
            if (fuelTank) fuelTank->SetUpperLimit(fuelTank->upperLimit() * e.fuelIncrease);
        });
}

void FuelProcessor::DisableLogic() {
    if (auto* m = _gameStateMachine.Get()) m->MachineStarted.Unsubscribe(_startedToken);
    world().sceneLoaded.Unsubscribe(_sceneLoadedToken);
    // The bus is held as a plain pointer, unlike the state machine's Ref, so it is touched only
    // while the dependency loader's instance still exists.
    if (_eventSystem && DependencyManager::loader.instance)
        _eventSystem->RemoveEventHandler<EventSystem::LargeTankEvent>(_largeTankToken);
    _eventSystem = nullptr;
    ModifiableBehaviour::DisableLogic();
}

// The processor outlives the levels: a new level's scene brings new fuel tokens, so the
// provider announces itself again and the panel rebuilds its fields over them.
void FuelProcessor::OnSceneLoaded() {
    if (!isActiveAndEnabled()) return;
    // The base class is named on purpose: the processor's own DisableLogic would also drop its
    // subscriptions, among them the scene-loaded one whose handler is running now.
    ModifiableBehaviour::DisableLogic();
    ModifiableBehaviour::EnableLogic();
}

void FuelProcessor::AddFields(DevelopmentTool::DevTool& tool) {
    using namespace DevelopmentTool;
    const char* section = "Fuel";
    // Where this level type's entry sits in the file, for "Save as config".
    std::optional<size_t> entry;
    if (config)
        for (size_t i = 0; i < config->fuelParamsWithType.size(); ++i)
            if (config->fuelParamsWithType[i].levelType == _levelType) {
                entry = i;
                break;
            }
    // Ties a field to its place in the config, for example "/fuelParamsWithType/2/upperLimit" for
    // the third entry at the current vehicle level. Without a matching entry the field still works
    // but has no place to be saved to.
    auto bind = [&](const char* key, std::function<float()> value) -> std::optional<ConfigBinding> {
        if (!entry) return std::nullopt;
        return LevelBinding("FuelProcessorConfig", "/fuelParamsWithType/" + std::to_string(*entry) + "/" + key, _vehicleLevel,
                            std::move(value));
    };
    // Changes the limit alone: the fuel already in the tank is neither topped up nor cut. Text
    // that is not a number, or a missing tank, is refused.
    tool.GenerateBasicField(
        "Fuel tank capacity", section,
        [this](const std::string& text) {
            auto v = ParseNumber(text);
            if (!v || !fuelTank) return false;
            fuelTank->SetUpperLimit(*v);
            return true;
        },
        [this] { return FormatNumber(GetUpperLimit()); }, bind("upperLimit", [this] { return GetUpperLimit(); }));
    tool.GenerateBasicField(
        "Fuel usage", section,
        [this](const std::string& text) {
            auto v = ParseNumber(text);
            // Checked here because SetSpendSpeed drops a negative value silently, and the field
            // has to return false for it.
            if (!v || *v < 0) return false; // a negative use is ignored: the value stays
            SetSpendSpeed(*v);
            return true;
        },
        [this] { return FormatNumber(_spendSpeed); }, bind("spendSpeed", [this] { return _spendSpeed; }));
    // Tokens carry their own amounts, so the setter writes to each one found, while the display
    // reads the first and is blank when there are none. Having no config binding, the amount is
    // not saved from here.
    tool.GenerateBasicField(
        "Token replenish amount", section,
        [this](const std::string& text) {
            auto v = ParseNumber(text);
            if (!v) return false;
            for (auto* token : world().FindObjectsOfType<FuelReplenishToken>(true)) token->SetFuelAmount(*v);
            return true;
        },
        [this] {
            auto tokens = world().FindObjectsOfType<FuelReplenishToken>(true);
            return tokens.empty() ? std::string() : FormatNumber(tokens.front()->fuelAmount());
        });
    tool.GenerateBasicField(
        "Current fuel", section,
        [this](const std::string& text) {
            auto v = ParseNumber(text);
            if (!v || !fuelTank) return false;
            // The tank clamps what is typed: 500 with limits 0 and 100 stores 100.
            fuelTank->SetFuelAmount(*v);
            return true;
        },
        [this] { return FormatNumber(GetFuelAmount()); });
}

// Drains in proportion to the frame's length, so the use does not depend on the frame rate: speed
// 2 over a frame of 0.02 takes 0.04.
void FuelProcessor::Update() {
    if (!fuelTank) return;
    if (_spendSpeed == 0 || !fuelTank->empty()) UseFuel(_spendSpeed, Time::deltaTime());
}

void FuelTokenEventTrigger::OnTriggerEnter(Collider&) { Publish(); }
void FuelTokenEventTrigger::Publish() {
    if (_published) return;
    // Set before the event goes out, so a handler that leads back here finds the token already
    // published. OnSpawned and OnEnable clear it for the next use.
    _published = true;
    if (auto* bus = DependencyManager::Get<GlobalEventSystem>()) bus->CallEvent(EventSystem::FuelPickupEvent{});
}

// ---- fuel bar --------------------------------------------------------------------------

void FuelUI::Describe(Fields<FuelUI>& f) {
    f.Field("fuelIncrease", &FuelUI::fuelIncrease);
    f.Field("lowFuelThreshold", &FuelUI::lowFuelThreshold);
    f.Field("fuelBarImage", &FuelUI::fuelBarImage);
    f.Field("percentageText", &FuelUI::percentageText);
    f.Field("animator", &FuelUI::animator);
    f.Field("largeTankVisual", &FuelUI::largeTankVisual);
    f.Field("frostVisual", &FuelUI::frostVisual);
    f.Field("frozenFillColor", &FuelUI::frozenFillColor);
}

void FuelUI::ShowFrozen(bool on) {
    // The animator is told even when the state is unchanged; the rest runs on a real change only.
    // Freezing twice would otherwise store the frozen colour as the bar's own, and thawing could
    // not bring the original back.
    SetAnimBool(FREEZE_BOOL_NAME, on);
    if (on == frozen) return;
    frozen = on;
    if (SceneObject* v = frostVisual.Get()) v->SetActive(on);
    auto* img = fuelBarImage ? fuelBarImage->GetComponent<UI::Image>() : nullptr;
    if (!img) return;
    if (on) {
        _fillColor = img->color;
        // A colour text that cannot be parsed leaves the fill as it was; the frost visual still
        // shows.
        if (auto c = UI::Color::FromHex(frozenFillColor)) img->color = *c;
    } else if (_fillColor) {
        img->color = *_fillColor;
        _fillColor.reset();
    }
}

void FuelUI::SetAnimTrigger(const char* name) {
    if (auto* o = animator.Get())
        if (auto* a = o->GetComponent<Animator>()) a->SetTrigger(name);
}
void FuelUI::SetAnimBool(const char* name, bool v) {
    if (auto* o = animator.Get())
        if (auto* a = o->GetComponent<Animator>()) a->SetBool(name, v);
}

void FuelUI::Awake() {
    _fuelProcessor.Reset(DependencyManager::Get<FuelProcessor>());
    _eventSystem = DependencyManager::Get<GlobalEventSystem>();
    // Without the bus the bar misses events, but Update keeps following the tank.
    if (!_eventSystem) return;
    // Each token is stored with its event type so that OnDestroy can remove them all in one loop;
    // the typeid must name the same event as the handler beside it.
    _tokens.emplace_back(typeid(EventSystem::FreezeFuelBarEvent),
                         _eventSystem->AddEventHandler<EventSystem::FreezeFuelBarEvent>(
                             [this](const EventSystem::FreezeFuelBarEvent& e) { ShowFrozen(e.isFreezed); }));
    _tokens.emplace_back(typeid(EventSystem::FuelAddEvent),
                         _eventSystem->AddEventHandler<EventSystem::FuelAddEvent>([this](auto&) { SetAnimTrigger(FUEL_UP); }));
    _tokens.emplace_back(typeid(EventSystem::LargeTankEvent),
                         _eventSystem->AddEventHandler<EventSystem::LargeTankEvent>([this](const EventSystem::LargeTankEvent& e) {
                             SetAnimBool(LARGE_TANK, e.status);
                             if (SceneObject* v = largeTankVisual.Get()) {
                                 v->SetActive(e.status);
                                 auto* bar = fuelBarImage ? fuelBarImage->GetComponent<UI::RectTransform>() : nullptr;
                                 auto* ext = v->GetComponent<UI::RectTransform>();
                                 if (bar && ext && e.fuelIncrease != 0) {
                                     glm::vec2 size = ext->sizeDelta;
                                     // Sizes the extension to the share of the enlarged tank that
                                     // lies beyond the normal one: a bar 300 wide at a factor of
                                     // 1.5 gives 300 * (1 - 1/1.5) = 100. The check above keeps a
                                     // zero factor out of the division.
                                     size.x = bar->rect().width * (1.0f - 1.0f / e.fuelIncrease);
                                     ext->sizeDelta = size;
                                 }
                             }
                             // Update scales the percentage and the low-fuel test by this factor.
                             fuelIncrease = e.fuelIncrease;
                         }));
    _tokens.emplace_back(typeid(EventSystem::LargeTankLimitEvent),
                         _eventSystem->AddEventHandler<EventSystem::LargeTankLimitEvent>(
                             [this](const EventSystem::LargeTankLimitEvent& e) { SetAnimBool(LARGE_TANK, e.status); }));
}

void FuelUI::OnDestroy() {
    if (_eventSystem && DependencyManager::loader.instance)
        for (auto& [type, token] : _tokens) _eventSystem->RemoveEventHandler(type, token);
    _tokens.clear();
}

void FuelUI::Update() {
    FuelProcessor* fp = _fuelProcessor.Get();
    // Until a tank exists the bar keeps whatever it showed last.
    if (!fp || !fp->fuelTank) return;
    const float amount = fp->GetFuelAmount(), lower = fp->GetLowerLimit(), upper = fp->GetUpperLimit();
    // The limits can be changed unchecked, so an empty or reversed range counts as no fuel instead
    // of dividing by zero.
    const float normalised = upper > lower ? (amount - lower) / (upper - lower) : 0.0f;
    // Measures fuel against the normal tank, not the enlarged one. With limits 0 and 150, a factor
    // of 1.5 and 75 left, the bar fills to 0.5 but the text reads 75%; from 100 units upwards it
    // stays at 100%.
    const float shown = normalised * fuelIncrease;
    if (amount >= upper / fuelIncrease) percentage = "100%";
    else percentage = std::to_string(static_cast<int>(std::ceil(shown * 100.0f - 1e-4f))) + "%";
    // Uses the scaled value, so at the default threshold the warning comes at about 30 units for
    // both a tank of 100 and the same tank enlarged to 150.
    low = shown <= lowFuelThreshold;
    SetAnimTrigger(low ? LOW_TRIGGER : NORMAL_TRIGGER);
    fill = normalised;
    if (auto* o = fuelBarImage.Get())
        if (auto* img = o->GetComponent<UI::Image>()) img->SetFillAmount(fill);
    if (auto* o = percentageText.Get())
        if (auto* t = o->GetComponent<UI::Text>()) t->SetText(percentage);
}

// ---- next token ------------------------------------------------------------------------

void FuelTokenTracker::Describe(Fields<FuelTokenTracker>& f) {
    f.Field("visibilityDistance", &FuelTokenTracker::visibilityDistance);
    f.Field("distanceCountText", &FuelTokenTracker::distanceCountText);
    f.Field("visualPart", &FuelTokenTracker::visualPart);
    f.Field("mainCamera", &FuelTokenTracker::mainCamera);
    f.Field("upperBound", &FuelTokenTracker::upperBound);
    f.Field("lowerBound", &FuelTokenTracker::lowerBound);
    f.Field("canvasRectTransform", &FuelTokenTracker::canvasRectTransform);
}

void FuelTokenTracker::SetVehicle(SceneObject* vehicle) {
    trackingObject.Reset(vehicle);
    Recompute();
}

// SetVehicle may have run before the container was known and found nothing, so the search is
// repeated here once the subscription stands.
void FuelTokenTracker::Start() {
    _storage = DependencyManager::Get<TrackableContainer>();
    if (_storage) _updatedToken = _storage->TrackableUpdated.Subscribe([this] { Recompute(); });
    Recompute();
}

void FuelTokenTracker::OnDestroy() {
    if (_storage && DependencyManager::loader.instance) _storage->TrackableUpdated.Unsubscribe(_updatedToken);
}

// The result is a plain pointer, so it relies on TrackableUpdated to be renewed when a token goes
// away. It is null without a vehicle or a container.
void FuelTokenTracker::Recompute() {
    SceneObject* v = trackingObject.Get();
    closestFuelToken = (v && _storage) ? _storage->GetClosestTrackable(v->transform()) : nullptr;
}

void FuelTokenTracker::Update() {
    SceneObject* v = trackingObject.Get();
    // The track runs towards larger x, so a token level with the vehicle or behind it is passed.
    // This comes before the null check because the new search may find nothing.
    if (v && closestFuelToken && closestFuelToken->trackedTransform().position().x <= v->transform().position().x) Recompute();
    if (!v || !closestFuelToken) {
        indicatorShown = false;
        if (auto* o = visualPart.Get()) o->SetActive(false);
        return;
    }
    const glm::vec3 token = closestFuelToken->trackedTransform().position();
    // Counts along x alone, ignoring height, and drops the fraction: 12.9 shows as "12m".
    currentDistanceToFuel = static_cast<int>(std::abs(v->transform().position().x - token.x));
    distanceText = std::to_string(currentDistanceToFuel) + "m";
    if (auto* o = distanceCountText.Get())
        if (auto* t = o->GetComponent<UI::Text>()) t->SetText(distanceText);
    std::optional<glm::vec3> vp;
    // A supplied projection goes before the cameras; after it come the assigned camera and then
    // the main one. If none is there, the token counts as off screen.
    if (worldToViewport) vp = worldToViewport(token);
    else {
        Camera* camera = mainCamera ? mainCamera->GetComponent<Camera>() : nullptr;
        if (!camera) camera = Camera::main();
        if (camera) vp = camera->WorldToViewportPoint(token);
    }
    const bool onScreen = vp && vp->x > 0 && vp->x < 1 && vp->y > 0 && vp->y < 1;
    // The indicator follows the token's height on screen, between its two markers.
    auto* canvasRect = canvasRectTransform ? canvasRectTransform->GetComponent<UI::RectTransform>() : nullptr;
    auto* visualRect = visualPart ? visualPart->GetComponent<UI::RectTransform>() : nullptr;
    if (vp && canvasRect) {
        const float h = canvasRect->rect().height;
        // Turns a viewport height of 0 to 1 into an offset from the canvas's middle: 0.75 on a
        // canvas 1080 high gives 810 - 540 = 270.
        float y = vp->y * h - h / 2;
        auto* upper = upperBound ? upperBound->GetComponent<UI::RectTransform>() : nullptr;
        auto* lower = lowerBound ? lowerBound->GetComponent<UI::RectTransform>() : nullptr;
        // The markers are sorted first, since std::clamp needs ordered bounds and they may be
        // placed either way round. Unless both exist, the height is not limited.
        if (upper && lower) y = std::clamp(y, std::min(lower->anchoredPosition.y, upper->anchoredPosition.y),
                                           std::max(lower->anchoredPosition.y, upper->anchoredPosition.y));
        indicatorHeight = y;
        if (visualRect) visualRect->anchoredPosition.y = y;
    }
    // The height above is set even while hidden, so the indicator is already in place when it
    // appears. The range is inclusive and compares whole numbers: at the default 75, a distance of
    // 75.9 still shows it.
    indicatorShown = !onScreen && currentDistanceToFuel <= visibilityDistance;
    if (auto* o = visualPart.Get()) o->SetActive(indicatorShown);
}

} // namespace Vantorel
