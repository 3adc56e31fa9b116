#include "front_end/menus/driver_selection.hpp"

#include "audio_localization/localized_label.hpp"
#include "foundation/authored_storages.hpp"
#include "foundation/config_manager.hpp"
#include "foundation/service_container.hpp"
#include "front_end/driver_records.hpp"
#include "front_end/menus/menu_rules.hpp"
#include "level_flow/scene_loading.hpp"
#include "progression/grand_tour_config.hpp"
#include "progression/progress_controller.hpp"
#include "progression/zimbo_checkers.hpp"
#include "skills/skill_model.hpp"

#include <core/controls.hpp>
#include <core/log.hpp>
#include <input/input.hpp>
#include <scene/scene_object.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>
#include <ui/canvas.hpp>
#include <ui/canvas_group.hpp>
#include <ui/image.hpp>
#include <ui/rect_transform.hpp>
#include <ui/text.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(EndlessScroll);
VANTOREL_COMPONENT(DriverPanel);
VANTOREL_COMPONENT(DriverButton);
VANTOREL_COMPONENT(DriverScrollHandler);
VANTOREL_COMPONENT(LockedZimboPopup);

namespace {
UI::RectTransform* RectOf(SceneObject& o) { return o.GetComponent<UI::RectTransform>(); }
void SetKey(const Ref<SceneObject>& o, const std::string& key) {
    if (auto* obj = o.Get())
        if (auto* l = obj->GetComponent<LocalizedLabel>()) l->SetLocalizationKey(key);
}
void SetSprite(const Ref<SceneObject>& o, const std::string& path) {
    if (auto* obj = o.Get())
        if (auto* img = obj->GetComponent<UI::Image>()) img->sprite = AssetRef<UI::Sprite>(path);
}
void Activate(const Ref<SceneObject>& o, bool on) {
    if (auto* obj = o.Get()) obj->SetActive(on);
}
std::string SpriteNamed(const std::string& name) {
    if (auto* db = DependencyManager::Get<SpriteAssetDatabase>())
        if (const std::string* p = db->GetAssetByName(name)) return *p;
    return {};
}
float SmoothFactor(float f) {
    f = std::clamp(f, 0.0f, 1.0f);
    return f * f * (3.0f - 2.0f * f);
}
} // namespace

// ---- scaler ----------------------------------------------------------------------------

void ElementScaler::Describe(Fields<ElementScaler>& f) {
    f.Field("scaleIncrease", &ElementScaler::scaleIncrease);
    f.Field("scaleSpeed", &ElementScaler::scaleSpeed);
    f.Field("increaseScaleSpeedMultiplier", &ElementScaler::increaseScaleSpeedMultiplier);
    f.Field("minScale", &ElementScaler::minScale);
}

float ElementScaler::TargetScale(float d, float g) const {
    if (d < g * 0.5f) return std::clamp(d > 0 ? elementOffset / d : initialScale + scaleIncrease, initialScale, initialScale + scaleIncrease);
    return std::clamp(d > 0 ? g / d : initialScale, minScale, initialScale);
}

void ElementScaler::UpdateScale(ISelectable& element, float d, float g, float dt) {
    const float target = TargetScale(d, g);
    const float speed = d < g * 0.5f ? scaleSpeed * increaseScaleSpeedMultiplier : scaleSpeed;
    Transform& t = element.selectableObject().transform();
    const float k = SmoothFactor(speed * dt);
    const glm::vec3 s = t.localScale();
    t.SetLocalScale({s.x + (target - s.x) * k, s.y + (target - s.y) * k, 1.0f});
}

// ---- endless scroll --------------------------------------------------------------------

void EndlessScroll::Describe(Fields<EndlessScroll>& f) {
    f.Field("elementOffset", &EndlessScroll::elementOffset);
    f.Field("snapSpeed", &EndlessScroll::snapSpeed);
    f.Field("scrollVelocityThreshold", &EndlessScroll::scrollVelocityThreshold);
    f.Field("scaler", &EndlessScroll::scaler);
    f.Field("initialScale", &EndlessScroll::initialScale);
    f.Field("minAlpha", &EndlessScroll::minAlpha);
    f.Field("content", &EndlessScroll::content);
}

void EndlessScroll::Awake() {
    scaler.SetInitialScale(initialScale);
    scaler.SetElementOffset(float(elementOffset));
}

float EndlessScroll::contentX() const {
    if (auto* c = content.Get())
        if (auto* r = RectOf(*c)) return r->anchoredPosition.x;
    return 0;
}

void EndlessScroll::SetContentX(float x) {
    if (auto* c = content.Get())
        if (auto* r = RectOf(*c)) r->anchoredPosition = {x, 0};
}

float EndlessScroll::Distance(ISelectable& e) const {
    auto* r = RectOf(e.selectableObject());
    return std::fabs(contentX() + (r ? r->anchoredPosition.x : 0));
}

void EndlessScroll::Clear() {
    for (ISelectable* e : elements) World::Current().Destroy(e->selectableObject());
    elements.clear();
    _currentElement = nullptr;
}

void EndlessScroll::Init(float width) {
    if (!elements.empty()) Clear();
    generalOffset = initialScale * width + float(elementOffset);
    SetContentX(0);
    velocity = 0;
    inertia = false;
    targetingNearest = true;
}

ISelectable* EndlessScroll::SpawnElement(const ObjectTemplate& tmpl) {
    SceneObject* parent = content.Get();
    if (!parent) return nullptr;
    InstantiateOptions o;
    o.parent = parent;
    SceneObject* obj = Instantiate(tmpl, o);
    if (!obj) return nullptr;
    ISelectable* s = nullptr;
    for (std::size_t i = 0; i < obj->componentCount() && !s; ++i) s = dynamic_cast<ISelectable*>(&obj->component(i));
    if (!s) {
        Log::Error("EndlessScroll: the element template has no selectable");
        World::Current().DestroyImmediate(*obj);
        return nullptr;
    }
    if (auto* r = RectOf(*obj)) r->anchoredPosition = {generalOffset * float(elements.size()), r->anchoredPosition.y};
    obj->transform().SetLocalScale({initialScale, initialScale, 1.0f});
    s->index = int(elements.size());
    elements.push_back(s);
    return s;
}

void EndlessScroll::Refresh() {
    expandMargin = generalOffset * float(elements.size()) / EXPAND_MARGIN_DIVIDER;
    positionChange = generalOffset * float(elements.size());
}

void EndlessScroll::SetCurrent(ISelectable* e) {
    if (_currentElement && _currentElement != e) _currentElement->SetSelection(false);
    _currentElement = e;
    if (e) e->SetSelection(true);
}

void EndlessScroll::Scrolling(bool on) {
    isScrolling = on;
    if (on) inertia = true;
    else targetingNearest = true;
}

void EndlessScroll::ChangeCurrentElement(ISelectable* e) {
    targetingNearest = false;
    SetCurrent(e);
}

void EndlessScroll::NextElement() {
    if (elements.empty()) return;
    ISelectable* cur = currentElement();
    targetingNearest = false;
    SetCurrent(elements[std::size_t(WrapIndex(cur->index + 1, int(elements.size())))]);
}

void EndlessScroll::PreviousElement() {
    if (elements.empty()) return;
    ISelectable* cur = currentElement();
    targetingNearest = false;
    SetCurrent(elements[std::size_t(WrapIndex(cur->index - 1, int(elements.size())))]);
}

void EndlessScroll::OnBeginDrag(UI::PointerEventData&) { Scrolling(true); }

void EndlessScroll::OnDrag(UI::PointerEventData& e) {
    auto* canvas = RectOf(sceneObject()) ? RectOf(sceneObject())->canvas() : nullptr;
    const float scale = canvas && canvas->scaleFactor() > 0 ? canvas->scaleFactor() : 1.0f;
    const float dx = e.delta.x / scale;
    SetContentX(contentX() + dx);
    const float dt = std::max(Time::unscaledDeltaTime(), 1e-3f);
    _dragVelocity = dx / dt;
}

void EndlessScroll::OnEndDrag(UI::PointerEventData&) {
    velocity = _dragVelocity;
    _dragVelocity = 0;
    Scrolling(false);
}

void EndlessScroll::Update() { Step(Time::unscaledDeltaTime()); }

void EndlessScroll::Step(float dt) {
    if (elements.empty()) return;
    if (!isScrolling && inertia && velocity != 0) {
        SetContentX(contentX() + velocity * dt);
        velocity *= std::pow(decelerationRate, dt);
    }
    if (targetingNearest) {
        ISelectable* nearest = nullptr;
        float best = 0;
        for (ISelectable* e : elements) {
            const float d = Distance(*e);
            if (!nearest || d < best) nearest = e, best = d;
        }
        if (nearest != _currentElement) SetCurrent(nearest);
    }
    if (std::fabs(velocity) < scrollVelocityThreshold && !isScrolling) {
        inertia = false;
        velocity = 0;
        if (ISelectable* cur = currentElement()) {
            auto* r = RectOf(cur->selectableObject());
            const float target = -(r ? r->anchoredPosition.x : 0);
            const float k = std::clamp(snapSpeed * dt, 0.0f, 1.0f);
            SetContentX(contentX() + (target - contentX()) * k);
        }
    }
    for (ISelectable* e : elements) scaler.UpdateScale(*e, Distance(*e), generalOffset, dt);
    for (ISelectable* e : elements) {
        auto* r = RectOf(e->selectableObject());
        if (!r) continue;
        const float p = contentX() + r->anchoredPosition.x;
        if (p > expandMargin + THRESHOLD) r->anchoredPosition.x -= positionChange;
        else if (p < -expandMargin) r->anchoredPosition.x += positionChange;
    }
    const float g = generalOffset;
    for (ISelectable* e : elements) {
        const float d = Distance(*e);
        if (d <= g || g <= 0) continue;
        const float a = std::clamp(std::fabs(d - g), 0.0f, g);
        const float opacity = std::clamp(std::fabs(a - g) / g, minAlpha, 1.0f);
        if (auto* cg = e->selectableObject().GetComponent<UI::CanvasGroup>()) {
            cg->alpha = opacity;
            cg->interactable = opacity > (minAlpha + 1.0f) / 2.0f;
        }
    }
}

void EndlessScroll::OnDisable() {
    Clear();
    SetContentX(0);
}

// ---- skill panel and card ----------------------------------------------------------------

void SkillPanel::Describe(Fields<SkillPanel>& f) {
    f.Field("zimboSkillName", &SkillPanel::zimboSkillName);
    f.Field("zimboSkillType", &SkillPanel::zimboSkillType);
    f.Field("zimboSkillDescription", &SkillPanel::zimboSkillDescription);
    f.Field("skillImage", &SkillPanel::skillImage);
    f.Field("activeSkillVisual", &SkillPanel::activeSkillVisual);
    f.Field("passiveSkillVisual", &SkillPanel::passiveSkillVisual);
}

void SkillPanel::SetSkillConfig(const Skills::SkillConfig& config) {
    const bool active = config.skillType == "Active";
    Activate(activeSkillVisual, active);
    Activate(passiveSkillVisual, !active);
    SetKey(zimboSkillName, config.skillName);
    SetKey(zimboSkillDescription, config.skillDescription);
    SetKey(zimboSkillType, std::string(SKILL_TYPE_PREFIX) + config.skillType);
    // The skill's medal; a skill whose icon the atlas lacks shows none rather than a blank.
    const std::string icon = SpriteNamed(config.iconName);
    if (!icon.empty()) SetSprite(skillImage, icon);
    Activate(skillImage, !icon.empty());
}

void DriverPanel::Describe(Fields<DriverPanel>& f) {
    f.Field("background", &DriverPanel::background);
    f.Field("driverImage", &DriverPanel::driverImage);
    f.Field("typeImage", &DriverPanel::typeImage);
    f.Field("lockedShadow", &DriverPanel::lockedShadow);
    f.Field("lockImage", &DriverPanel::lockImage);
    f.Field("skillPanelVisual", &DriverPanel::skillPanelVisual);
    f.Field("zimboIDText", &DriverPanel::zimboIDText);
    f.Field("zimboType", &DriverPanel::zimboType);
    f.Field("zimboName", &DriverPanel::zimboName);
    f.Field("skillPanel", &DriverPanel::skillPanel);
    f.Field("inPopup", &DriverPanel::inPopup);
}

void DriverPanel::SetDriver(const DriverConfig& config) {
    auto* configs = DependencyManager::Get<ConfigManager>();
    const Skills::SkillConfig* skill = configs ? configs->GetConfig<Skills::SkillConfig>(config.skill) : nullptr;
    const std::string type(ToString(config.type));
    std::string lower = type;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    {
        SceneObject* face = background ? background.Get() : &sceneObject();
        if (auto* img = face->GetComponent<UI::Image>()) img->sprite = AssetRef<UI::Sprite>("Sprites/ui_atlas.json#card_" + lower);
    }
    if (auto* sprites = DependencyManager::Get<SpriteByTypeStorage>())
        if (const std::string* s = sprites->GetValue(config.type)) SetSprite(typeImage, *s);
    if (auto* o = zimboIDText.Get())
        if (auto* t = o->GetComponent<UI::Text>()) t->SetText("#" + std::to_string(config.driverNumber));
    if (inPopup) unlocked = false;
    else {
        auto* checker = DependencyManager::Get<IZimbosChecker>();
        unlocked = checker && checker->IsZimboUnlocked(config.configName());
        Activate(lockImage, !unlocked);
        Activate(lockedShadow, !unlocked);
    }
    // The card's picture; a driver without one shows the badge of the type.
    if (const std::string s = SpriteNamed(config.driverImage); !s.empty()) SetSprite(driverImage, s);
    else if (auto* sprites = DependencyManager::Get<SpriteByTypeStorage>())
        if (const std::string* s = sprites->GetValue(config.type)) SetSprite(driverImage, *s);
    SetKey(zimboName, config.name);
    SetKey(zimboType, std::string(TYPE_LOCALIZATION) + type);
    if (unlocked && skill) {
        Activate(skillPanelVisual, true);
        skillPanel.SetSkillConfig(*skill);
    } else Activate(skillPanelVisual, false);
}

void DriverLoadButtonBehaviour::ClickBehaviour() {
    auto* checker = DependencyManager::Get<IZimbosChecker>();
    if (!checker || !checker->IsZimboUnlocked(config->configName()) || driverButton->loading) return;
    driverButton->loading = true;
    driverButton->StartRoutine(driverButton->Load(levelType, levelIndex, config, waitBeforeLoadTime));
}

Routine DriverButton::Load(LevelType type, int index, const DriverConfig* driver, float wait) {
    auto* checker = DependencyManager::Get<IZimbosChecker>();
    if (!checker || !checker->IsZimboUnlocked(driver->configName())) {
        loading = false;
        co_return;
    }
    if (auto* drivers = DependencyManager::Get<DriversStorage>()) drivers->AddDriver(*driver);
    if (auto* progress = DependencyManager::Get<IProgressController>()) progress->SetCurrentTrack(type);
    std::optional<std::string> hash;
    if (auto* tour = DependencyManager::Get<GrandTourConfig>()) hash = tour->GetHash(type, index);
    co_await Wait::RealSeconds(wait);
    if (auto* loader = DependencyManager::Get<LevelLoader>()) loader->LoadLevel(type, hash);
}

void ScrollToElementButtonBehaviour::ClickBehaviour() { driversScroll->ChangeCurrentElement(selectable); }

void DriverButton::Awake() {
    _button = GetComponent<IClickControl>();
    if (_button) _token = _button->onClick().Subscribe([this] { Click(); });
}

void DriverButton::OnDestroy() {
    if (_button) _button->onClick().Unsubscribe(_token);
}

void DriverButton::Click() {
    if (buttonBehaviour) buttonBehaviour->ClickBehaviour();
}

void DriverButton::SetSelection(bool s) {
    selected = s;
    buttonBehaviour = s ? static_cast<IButtonBehaviour*>(selectionBehaviour.get()) : static_cast<IButtonBehaviour*>(scrollBehaviour.get());
}

void DriverButton::ConfigureLoadBehaviour(LevelType type, int levelIndex, const DriverConfig& driver) {
    config = &driver;
    selectionBehaviour = std::make_unique<DriverLoadButtonBehaviour>(driver, type, levelIndex, *this, waitBeforeLoadTime);
    if (selected) buttonBehaviour = selectionBehaviour.get();
}

void DriverButton::ConfigureScrollBehaviour(EndlessScroll& scroll) {
    scrollBehaviour = std::make_unique<ScrollToElementButtonBehaviour>(*this, scroll);
    if (!selected) buttonBehaviour = scrollBehaviour.get();
}

// ---- the screen --------------------------------------------------------------------------

void DriverScrollHandler::Describe(Fields<DriverScrollHandler>& f) {
    f.Field("driverPrefab", &DriverScrollHandler::driverPrefab);
    f.Field("carousel", &DriverScrollHandler::carousel);
    f.Field("titleLabel", &DriverScrollHandler::titleLabel);
    f.Field("levelLabel", &DriverScrollHandler::levelLabel);
    f.Field("nextButton", &DriverScrollHandler::nextButton);
    f.Field("previousButton", &DriverScrollHandler::previousButton);
}

EndlessScroll* DriverScrollHandler::scroll() const {
    if (auto* c = carousel.Get()) return c->GetComponent<EndlessScroll>();
    return GetComponent<EndlessScroll>();
}

void DriverScrollHandler::Awake() {
    auto bind = [this](const Ref<SceneObject>& o, std::function<void()> fn) {
        if (auto* obj = o.Get())
            if (auto* b = obj->GetComponent<IClickControl>()) _clicks.emplace_back(b, b->onClick().Subscribe(std::move(fn)));
    };
    bind(nextButton, [this] { if (auto* s = scroll()) s->NextElement(); });
    bind(previousButton, [this] { if (auto* s = scroll()) s->PreviousElement(); });
}

void DriverScrollHandler::OnDestroy() {
    for (auto& [b, t] : _clicks) b->onClick().Unsubscribe(t);
}

void DriverScrollHandler::Update() {
    auto* s = scroll();
    if (!s) return;
    if (Input::GetButtonDown("MenuNext")) s->NextElement();
    else if (Input::GetButtonDown("MenuPrevious")) s->PreviousElement();
    else if (Input::GetButtonDown("Confirm"))
        if (auto* cur = dynamic_cast<DriverButton*>(s->currentElement()); cur && cur->selected) cur->Click();
}

void DriverScrollHandler::ConfigureScroll(LevelType type, int index) {
    levelType = type;
    levelIndex = index;
    drivers.clear();
    auto* configs = DependencyManager::Get<ConfigManager>();
    auto* storage = DependencyManager::Get<DriversStorage>();
    auto* checker = DependencyManager::Get<IZimbosChecker>();
    std::vector<const DriverConfig*> all;
    if (configs)
        for (const DriverConfig* d : configs->GetAllConfigs<DriverConfig>()) all.push_back(d);
    auto ordered = OrderDriversForScroll(type, all, storage ? storage->GetDriver(type) : nullptr,
                                         [checker](const std::string& n) { return checker && checker->IsZimboUnlocked(n); });
    auto* s = scroll();
    auto tmpl = driverPrefab.Get();
    if (!s || !tmpl) {
        Log::Error("DriverScrollHandler: no carousel or card template");
        return;
    }
    float width = 400;
    for (const auto& c : tmpl->root().value("components", Json::array()))
        if (c.value("type", std::string()) == "RectTransform" && c.contains("fields") && c["fields"].contains("sizeDelta"))
            width = c["fields"]["sizeDelta"][0].get<float>();
    s->Init(width);
    for (const DriverConfig* d : ordered) {
        auto* card = dynamic_cast<DriverButton*>(s->SpawnElement(*tmpl));
        if (!card) continue;
        card->ConfigureLoadBehaviour(type, index, *d);
        card->ConfigureScrollBehaviour(*s);
        if (auto* panel = card->GetComponent<DriverPanel>()) panel->SetDriver(*d);
        drivers.push_back(card);
    }
    s->Refresh();
    if (!drivers.empty()) s->ChangeCurrentElement(drivers.front());
    s->targetingNearest = true;
    if (auto* o = titleLabel.Get())
        if (auto* l = o->GetComponent<LocalizedLabel>()) l->SetLocalizationKey(std::string("Garage:") + std::string(ToString(type)));
    if (auto* o = levelLabel.Get())
        if (auto* l = o->GetComponent<LocalizedLabel>()) l->SetArgument(std::to_string(index + 1));
}

// ---- locked driver popup ---------------------------------------------------------------

void LockedZimboPopup::Describe(Fields<LockedZimboPopup>& f) {
    f.Base<Popup>();
    f.Field("CardPoint", &LockedZimboPopup::CardPoint);
    f.Field("cardPrefab", &LockedZimboPopup::cardPrefab);
}

void LockedZimboPopup::AssembleCard(const DriverConfig& config) {
    auto tmpl = cardPrefab.Get();
    SceneObject* point = CardPoint.Get();
    if (!tmpl || !point) return;
    InstantiateOptions o;
    o.parent = point;
    SceneObject* card = Instantiate(*tmpl, o);
    if (!card) return;
    if (auto* b = card->GetComponent<DriverButton>()) b->SetEnabled(false);
    if (auto* b = card->GetComponent<IClickControl>()) b->SetInteractable(false);
    if (auto* panel = card->GetComponent<DriverPanel>()) {
        panel->SetPopupStatus(true);
        panel->SetDriver(config);
        // The card in the popup is of a driver not yet owned: it shows the lock.
        Activate(panel->lockImage, true);
    }
}

} // namespace Vantorel
