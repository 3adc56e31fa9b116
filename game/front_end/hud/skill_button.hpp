#pragma once
// The HUD's view of the driver's skill: the skill button (fires an active skill; shows its
// charges, whether it acts, and the rest left as a fill) and the coin-multiplier panel,
// shown while a coin-multiply skill acts. Both only read the skill model and call
// SkillsController::ActivateSkill(). On a desktop the "Skill" key presses the button.
#include <core/event.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <string>

namespace Vantorel::Engine {
class Animator;
namespace UI {
class Button;
class Image;
} // namespace UI
} // namespace Vantorel::Engine

namespace Vantorel::Skills {
class SkillsController;
class SkillPhase;
class Charge;
namespace Actions {
class CoinMultiplyProvider;
}
} // namespace Vantorel::Skills

namespace Vantorel::SkillControls {

// What the button shows, given the skill (kept apart from the look for tests).
enum class SkillButtonLook { Hidden, Ready, Acting, Resting, Passive, PassiveActing, Spent };

class ActivateSkillButton : public Engine::Component {
public:
    static constexpr const char* SKILL_DURATION = "SkillDuration";
    static constexpr const char* SKILL_COOLDOWN = "SkillCooldown";

    Engine::Ref<Engine::SceneObject> skillsExecutor;   // the object with the SkillsController (found when empty)
    Engine::Ref<Engine::SceneObject> skillChargesText; // a Text
    Engine::Ref<Engine::SceneObject> skillIcon;        // an Image
    Engine::Ref<Engine::SceneObject> chargesIcon;      // shown with more than one charge
    Engine::Ref<Engine::SceneObject> fillImage;        // an Image filled by the rest left
    Engine::Ref<Engine::SceneObject> nameText;         // a Text: the skill's name
    Engine::Ref<Engine::SceneObject> stateText;        // a Text: "PASSIVE", "ACTIVE!", the rest left
    std::string passiveAnimator;                       // the look of a passive skill (a tint, "#RRGGBBAA")

    static void Describe(Engine::Fields<ActivateSkillButton>& f);

    void UseSkill();
    void OnSkillInitialized();

    // This frame's state (also for tests and screenshots).
    bool interactable = false;
    bool durationFlag = false, cooldownFlag = false;
    float fill = 0;
    int chargesShown = 0; // 0 when the charges icon is hidden
    SkillButtonLook look = SkillButtonLook::Hidden;

    void Awake() override;
    void OnDestroy() override;
    void Update() override;

    // "skill_coin_magnet" -> "COIN MAGNET": the name shown until the texts have translations.
    static std::string DisplayName(const std::string& key);

private:
    Skills::SkillsController* controller();
    void Bind(Skills::SkillsController* c);
    Skills::SkillsController* _controller = nullptr;
    Engine::Ref<Engine::Component> _controllerRef;
    Engine::SubscriptionToken _initToken = 0, _clickToken = 0, _languageToken = 0;
    template <typename T>
    T* Part(Engine::Ref<T>& cache, Engine::SceneObject* on);
    Engine::Ref<Engine::UI::Button> _button;
    Engine::Ref<Engine::Animator> _animator;
    Engine::Ref<Engine::UI::Image> _fill;
    // What the texts show, to write them only when it changes.
    bool _textsShown = false;
    bool _partsFound = false, _interactableShown = false;
    SkillButtonLook _shownLook = SkillButtonLook::Hidden;
    int _shownLeft = 0, _shownCharges = 0;
    const Skills::SkillPhase* _duration = nullptr;
    const Skills::SkillPhase* _cooldown = nullptr;
    const Skills::Charge* _charge = nullptr;
    bool _passive = false;
};

class MultiplierPanelController : public Engine::Component {
public:
    static constexpr const char* MULTIPLIER_START_STATE = "Start";
    static constexpr const char* MULTIPLIER_END_STATE = "End";
    Engine::Ref<Engine::SceneObject> multiplierPanel;
    Engine::Ref<Engine::SceneObject> multiplierText; // a Text: "x2"
    static void Describe(Engine::Fields<MultiplierPanelController>& f);

    bool shown() const;
    void OnVehicleSpawned(Engine::SceneObject* vehicle);
    void Awake() override;
    void OnDestroy() override;

private:
    void Show(bool on);
    void Unhook();
    Engine::Ref<Skills::Actions::CoinMultiplyProvider> _provider;
    Engine::SubscriptionToken _spawnToken = 0, _onToken = 0, _offToken = 0;
};

} // namespace Vantorel::SkillControls

namespace Vantorel::SkillControls {

// Puts the skill button and the multiplier panel into the level (a template of their own,
// drawn over the level's HUD).
class SkillHudLoader : public Engine::Component {
public:
    std::string hudTemplate = "Prefabs/UI/SkillHud";
    static void Describe(Engine::Fields<SkillHudLoader>& f) { f.Field("hudTemplate", &SkillHudLoader::hudTemplate); }
    void Awake() override;
    Engine::SceneObject* hud() const { return _hud.Get(); }

private:
    Engine::Ref<Engine::SceneObject> _hud;
};

} // namespace Vantorel::SkillControls
