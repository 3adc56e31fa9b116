#pragma once
// The garage: the main menu's showroom. One vehicle per level type on a carousel (arrows,
// keys, swipes), the drivers of each type standing behind their vehicle (locked ones greyed;
// a tap shows their card), the counters, and the centred vehicle's upgrade, paint and start
// buttons. A type with no owned driver is shown greyed and cannot be started, painted or
// upgraded.
#include "foundation/level_type.hpp"
#include "front_end/menus/menu_rules.hpp"

#include <core/event.hpp>
#include <core/controls.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>
#include <scene/template.hpp>

#include <glm/vec3.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Vantorel {

class DriverConfig;
class LocalizedLabel;
class CoinService;
class MenuScreens;

// A copy of a vehicle or figure template for show: only what draws it is kept (no bodies,
// colliders, triggers, sounds or controllers), greyed when `locked`.
Engine::SceneObject* SpawnShowroomCopy(const Engine::ObjectTemplate& tmpl, Engine::SceneObject& parent, bool locked);
// The same, as a template of its own (one per source template, kept), for object pools.
std::shared_ptr<Engine::ObjectTemplate> ShowroomTemplate(const std::shared_ptr<Engine::ObjectTemplate>& tmpl);
// The vehicle model of a type at its visual stage (the nearest stage that exists).
std::shared_ptr<Engine::ObjectTemplate> GarageStageTemplate(LevelType type, int stage);

// On each garage vehicle.
class GarageVehicle : public Engine::Component {
public:
    LevelType levelType = LevelType::Forest;
    bool isLocked = false;
};

// Where one driver stands in the garage; spawns the driver's figure at creation.
class SpawnPoint : public Engine::Component {
public:
    std::string zimboName; // configName of the driver
    float pickRadius = 70; // screen pixels around the figure's head that count as a tap on it
    bool isLocked = false;
    static void Describe(Engine::Fields<SpawnPoint>& f);
    void Start() override;
    void Update() override;
    // A locked driver's card is shown (ZimboCardPopupEvent).
    void TriggerPopup();

private:
    const DriverConfig* _config = nullptr;
};

class GarageViewController : public Engine::Component {
public:
    struct MovementInfo {
        bool needToMove = false; // slide; otherwise jump
        glm::vec3 fromPosition{0.0f}, toPosition{0.0f};
    };
    Engine::Event<LevelType> GarageChanged;
    glm::vec3 vehiclesOffset{9.0f, 0.0f, 0.0f};
    float moveDuration = 0.5f;
    glm::vec3 driversOrigin{-2.6f, 0.0f, 3.2f}; // first driver's place behind a vehicle
    float driversSpacing = 1.3f;
    float standHeight = 0.12f; // the turntable's top: vehicles stand on it
    float stageChangeDelay = 0.8f;               // seconds before a newly earned stage appears
    std::string stageChangeEffect = "SkillStars"; // the effect it appears with (prefab database)
    int stageChanges = 0;                         // stage changes played
    // The garage model of a vehicle with this many different drivers.
    static int StageIndex(int drivers);
    bool isMoving = false;
    int currentVehicleIndex = 0;
    double startMovingTime = 0;
    std::vector<LevelType> order;
    std::vector<Engine::Ref<Engine::SceneObject>> vehicles; // slot roots, in garage order
    std::vector<glm::vec3> vehiclesLocationList;
    std::vector<MovementInfo> movementInfoList;

    static void Describe(Engine::Fields<GarageViewController>& f);
    void Awake() override;
    void Start() override;
    void Update() override;

    LevelType currentVehicleType() const;
    void SelectNextVehicle() { Select(+1); }
    void SelectPreviousVehicle() { Select(-1); }
    // Builds the model of one type again (its stage or lock changed).
    void RefreshVehicle(LevelType type);
    Engine::SceneObject* VehicleModel(LevelType type) const;

private:
    void Select(int step);
    void BuildSlot(Engine::SceneObject& slot, LevelType type);
    void Settle();
    Engine::Routine PlayStageChange(LevelType type);
};

// The garage's 2D controls.
class GarageUIPanel : public Engine::Component {
public:
    static constexpr const char* LOCALIZATION_PREFIX = "Garage:";
    Engine::Ref<Engine::SceneObject> typeLabel, startButton, paintButton, mapButton, nextButton, previousButton, upgradeButton;
    static void Describe(Engine::Fields<GarageUIPanel>& f);
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    LevelType currentLevelType() const;
    void NextVehicle();
    void PreviousVehicle();
    void StartGame();
    void OpenMap();
    void ShowColorPopup();
    void UpdateState();
    GarageViewController* garage() const;

private:
    std::vector<std::pair<Engine::IClickControl*, Engine::SubscriptionToken>> _clicks;
    Engine::SubscriptionToken _swipeToken = 0, _changedToken = 0;
    bool _swipeSubscribed = false;
    Engine::Ref<GarageViewController> _garage;
};

class UpgradeButton : public Engine::Component {
public:
    static constexpr const char* MAX_LEVEL = "Button:MaxUpgrade";
    Engine::Ref<Engine::SceneObject> icon, levelLabel, priceLabel, coinIcon;
    UpgradeTriggers triggers;
    std::string state; // the last trigger set
    static void Describe(Engine::Fields<UpgradeButton>& f);
    void OnEnable() override;
    void OnDisable() override;
    void UpdateView();
    void OnClick();

private:
    Engine::IClickControl* button();
    Engine::SubscriptionToken _click = 0, _upgraded = 0, _failed = 0, _balance = 0;
    bool _listening = false;
    Engine::Ref<GarageViewController> _garage;
};

// The carousel's arrows call attention ("NewZimbo") while some type has drivers the player
// has not looked at; centring a type marks its drivers seen.
class GarageMoveButtonsHandler : public Engine::Component {
public:
    static constexpr const char* NEW_ZIMBO = "NewZimbo";
    std::vector<Engine::Ref<Engine::SceneObject>> moveButtons;
    bool newZimbo = false; // the arrows' hint is on
    static void Describe(Engine::Fields<GarageMoveButtonsHandler>& f);
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void OnGarageChanged(LevelType type);
    void DeactivateAnimations();

private:
    void SetHint(bool on);
    Engine::Ref<GarageViewController> _garage;
    Engine::SubscriptionToken _changed = 0, _seen = 0;
    bool _seenSubscribed = false;
};

// "{owned}/{all}" of the centred type, with its icon.
class ZimbosByTypeCounter : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> typeImage, countLabel;
    static void Describe(Engine::Fields<ZimbosByTypeCounter>& f);
    void Start() override;
    void OnDestroy() override;
    void Show(LevelType type);

private:
    Engine::Ref<GarageViewController> _garage;
    Engine::SubscriptionToken _token = 0;
};

// "{owned}/{all}" over every type.
class AllZimbosCounter : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> countLabel;
    static void Describe(Engine::Fields<AllZimbosCounter>& f);
    void Update() override;
};

// The account's balance on a menu screen (the server's answer whenever one came).
class MenuCoinsLabel : public Engine::Component {
public:
    void Update() override;
};

// Shows the locked driver popup with the driver's card when a locked figure is tapped.
class GaragePopupController : public Engine::Component {
public:
    void Awake() override;
    void OnDestroy() override;

private:
    Engine::SubscriptionToken _token = 0;
    bool _subscribed = false;
};

} // namespace Vantorel
