#pragma once
// Driver selection: the drivers of a level type on an endless carousel of cards, in their
// fixed order (see OrderDriversForScroll). The centred card is the selected one: a tap on
// it starts the level with that driver, a tap on another card scrolls to it. Locked
// drivers show a lock and no skill. Also the card itself (DriverPanel with its skill
// panel) and the locked driver popup that shows a card.
#include "foundation/level_type.hpp"
#include "front_end/popups.hpp"

#include <core/controls.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>
#include <ui/event_system.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vantorel {

class DriverConfig;
namespace Skills {
class SkillConfig;
}

class ISelectable {
public:
    virtual ~ISelectable() = default;
    virtual Engine::SceneObject& selectableObject() = 0;
    virtual void SetSelection(bool selected) = 0;
    int index = 0;
};

class IButtonBehaviour {
public:
    virtual ~IButtonBehaviour() = default;
    virtual void ClickBehaviour() = 0;
};

// Scales elements up near the centre and down away from it.
struct ElementScaler {
    float scaleIncrease = 0.15f, scaleSpeed = 8.0f, increaseScaleSpeedMultiplier = 1.5f, minScale = 0.7f;
    float initialScale = 1.0f, elementOffset = 150.0f;
    void SetInitialScale(float s) { initialScale = s; }
    void SetElementOffset(float o) { elementOffset = o; }
    // The target scale at distance d from the centre (g: the spacing of elements).
    float TargetScale(float d, float g) const;
    void UpdateScale(ISelectable& element, float distance, float generalOffset, float deltaTime);
    static void Describe(Engine::Fields<ElementScaler>& f);
};

class EndlessScroll : public Engine::Component,
                      public Engine::UI::IBeginDragHandler,
                      public Engine::UI::IDragHandler,
                      public Engine::UI::IEndDragHandler {
public:
    static constexpr float THRESHOLD = 100;
    static constexpr float EXPAND_MARGIN_DIVIDER = 2;
    int elementOffset = 150;
    float snapSpeed = 6;
    float scrollVelocityThreshold = 400;
    float decelerationRate = 0.135f; // of the drag's speed left after a second of inertia
    ElementScaler scaler;
    float initialScale = 1.0f;
    float minAlpha = 0.35f;
    Engine::Ref<Engine::SceneObject> content;
    std::vector<ISelectable*> elements;
    bool isScrolling = false;
    bool inertia = false;
    float velocity = 0; // canvas units per second along x
    float generalOffset = 0, expandMargin = 0, positionChange = 0;
    bool targetingNearest = true;

    static void Describe(Engine::Fields<EndlessScroll>& f);
    void Awake() override;
    void Update() override;
    void OnDisable() override;

    void Init(float width);
    ISelectable* SpawnElement(const Engine::ObjectTemplate& tmpl);
    void Refresh();
    void Scrolling(bool on);
    ISelectable* currentElement() const { return _currentElement ? _currentElement : (elements.empty() ? nullptr : elements.front()); }
    void ChangeCurrentElement(ISelectable* e);
    void NextElement();
    void PreviousElement();
    float contentX() const;
    void SetContentX(float x);
    float Distance(ISelectable& e) const;
    // One frame of the carousel with the frame's time (Update passes the game's).
    void Step(float deltaTime);

    void OnBeginDrag(Engine::UI::PointerEventData& e) override;
    void OnDrag(Engine::UI::PointerEventData& e) override;
    void OnEndDrag(Engine::UI::PointerEventData& e) override;

private:
    void SetCurrent(ISelectable* e);
    void Clear();
    ISelectable* _currentElement = nullptr;
    float _dragVelocity = 0;
};

class SkillPanel {
public:
    static constexpr const char* SKILL_TYPE_PREFIX = "Skill:";
    Engine::Ref<Engine::SceneObject> zimboSkillName, zimboSkillType, zimboSkillDescription, skillImage, activeSkillVisual,
        passiveSkillVisual;
    static void Describe(Engine::Fields<SkillPanel>& f);
    void SetSkillConfig(const Skills::SkillConfig& config);
};

class DriverPanel : public Engine::Component {
public:
    static constexpr const char* TYPE_LOCALIZATION = "Zimbo:";
    Engine::Ref<Engine::SceneObject> background, driverImage, typeImage, lockedShadow, lockImage, skillPanelVisual, zimboIDText,
        zimboType, zimboName;
    SkillPanel skillPanel;
    bool inPopup = false;
    bool unlocked = false; // as the card was last set
    static void Describe(Engine::Fields<DriverPanel>& f);
    void SetPopupStatus(bool p) { inPopup = p; }
    void SetDriver(const DriverConfig& config);
};

class DriverButton;

class DriverLoadButtonBehaviour : public IButtonBehaviour {
public:
    static constexpr const char* PRESSED = "Pressed";
    DriverLoadButtonBehaviour(const DriverConfig& config, LevelType levelType, int levelIndex, DriverButton& card, float wait)
        : config(&config), levelType(levelType), levelIndex(levelIndex), driverButton(&card), waitBeforeLoadTime(wait) {}
    void ClickBehaviour() override;
    const DriverConfig* config;
    LevelType levelType;
    int levelIndex;
    DriverButton* driverButton;
    float waitBeforeLoadTime;
};

class ScrollToElementButtonBehaviour : public IButtonBehaviour {
public:
    ScrollToElementButtonBehaviour(DriverButton& card, EndlessScroll& scroll) : selectable(&card), driversScroll(&scroll) {}
    void ClickBehaviour() override;
    DriverButton* selectable;
    EndlessScroll* driversScroll;
};

class DriverButton : public Engine::Component, public ISelectable {
public:
    float waitBeforeLoadTime = 0.3f;
    const DriverConfig* config = nullptr;
    IButtonBehaviour* buttonBehaviour = nullptr;
    std::unique_ptr<DriverLoadButtonBehaviour> selectionBehaviour;
    std::unique_ptr<ScrollToElementButtonBehaviour> scrollBehaviour;
    bool selected = false;
    bool loading = false; // the level is on its way

    static void Describe(Engine::Fields<DriverButton>& f) { f.Field("waitBeforeLoadTime", &DriverButton::waitBeforeLoadTime); }
    void Awake() override;
    void OnDestroy() override;
    Engine::SceneObject& selectableObject() override { return sceneObject(); }
    void SetSelection(bool selected) override;
    void ConfigureScrollBehaviour(EndlessScroll& scroll);
    void ConfigureLoadBehaviour(LevelType type, int levelIndex, const DriverConfig& config);
    void Click();
    Engine::Routine Load(LevelType type, int levelIndex, const DriverConfig* config, float wait);

private:
    Engine::IClickControl* _button = nullptr;
    Engine::SubscriptionToken _token = 0;
};

class DriverScrollHandler : public Engine::Component {
public:
    Engine::AssetRef<Engine::ObjectTemplate> driverPrefab;
    Engine::Ref<Engine::SceneObject> carousel, titleLabel, levelLabel, nextButton, previousButton;
    std::vector<DriverButton*> drivers;
    LevelType levelType = LevelType::Forest;
    int levelIndex = 0;
    static void Describe(Engine::Fields<DriverScrollHandler>& f);
    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    void ConfigureScroll(LevelType type, int levelIndex);
    EndlessScroll* scroll() const;

private:
    std::vector<std::pair<Engine::IClickControl*, Engine::SubscriptionToken>> _clicks;
};

class LockedZimboPopup : public Popup {
public:
    Engine::Ref<Engine::SceneObject> CardPoint;
    Engine::AssetRef<Engine::ObjectTemplate> cardPrefab;
    static void Describe(Engine::Fields<LockedZimboPopup>& f);
    void AssembleCard(const DriverConfig& config);
};

} // namespace Vantorel
