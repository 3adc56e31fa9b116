#pragma once
// The account merge's popups: the two accounts side by side (coins, stage, drivers per
// level type) with a button to keep each, and the confirmation before the other side's
// progress is dropped. MergePopupsProvider is what the container gives the merge view
// controller as IMergePopups; it shows the collection's templates through the popup
// manager and fills the stage and driver totals from the Stages configuration and the
// driver files.
#include "backend/merge_service.hpp"
#include "front_end/popups.hpp"

#include <array>

namespace Vantorel {

// On the merge popup's root: the labels of both sides and the two keep buttons.
class MergePopupView : public Engine::Component {
public:
    struct Side {
        Engine::Ref<Engine::UI::Text> coins, stage;
        std::vector<Engine::Ref<Engine::UI::Text>> zimbos; // Forest, Water, Urban, Air
        Engine::Ref<Engine::SceneObject> keepButton;
        static void Describe(Engine::Fields<Side>& f);
    };
    Side local, cloud;
    Backend::MergePopup model;

    static void Describe(Engine::Fields<MergePopupView>& f);
    void Awake() override;
    void OnDestroy() override;
    // The model's texts into the labels (the controller fills the model after showing).
    void Update() override;

private:
    Engine::SubscriptionToken _localToken = 0, _cloudToken = 0;
};

// On the confirmation popup's root: yes and no.
class ConfirmationPopupView : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> yesButton, noButton;
    Backend::ConfirmationPopup model;
    static void Describe(Engine::Fields<ConfirmationPopupView>& f);
    void Awake() override;
    void OnDestroy() override;

private:
    Engine::SubscriptionToken _yesToken = 0, _noToken = 0;
};

class MergePopupsProvider : public Engine::Object, public Backend::IMergePopups {
public:
    // Points the merge view's totals at the game's configuration.
    MergePopupsProvider();
    Backend::MergePopup& ShowMergePopup(std::function<void()> onClosed) override;
    Backend::ConfirmationPopup& ShowConfirmationPopup() override;
    void CloseAll() override;

    // Stages in the Grand Tour configuration; driver files of a level type.
    static int StageCount();
    static int DriverCount(LevelType type);

private:
    Engine::Ref<Popup> _merge, _confirm;
    // Stand-ins when a popup cannot be shown (logged), so callers always get a model.
    Backend::MergePopup _noMerge;
    Backend::ConfirmationPopup _noConfirm;
};

} // namespace Vantorel
