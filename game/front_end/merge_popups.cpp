/*
 * Shows the account merge's two popups and connects them to the plain models the merge logic works
 * with. The provider has the popup manager show a template, finds the view at the popup's root and
 * returns a reference to the model held inside that view, so the reference is good only while that
 * popup object lives. From then on the view's Update copies the model's texts into the labels, and
 * its buttons call the model's methods. Constructing the provider also installs the two counting
 * functions that MergeDataView holds as static members.
 */
#include "front_end/merge_popups.hpp"

#include "foundation/config_manager.hpp"
#include "foundation/service_container.hpp"
#include "front_end/driver_records.hpp"
#include "progression/grand_tour_config.hpp"

#include <core/controls.hpp>
#include <core/log.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <ui/text.hpp>

namespace Vantorel {

using namespace Engine;

void MergePopupView::Side::Describe(Fields<Side>& f) {
    f.Field("coins", &Side::coins);
    f.Field("stage", &Side::stage);
    f.Field("zimbos", &Side::zimbos);
    f.Field("keepButton", &Side::keepButton);
}

void MergePopupView::Describe(Fields<MergePopupView>& f) {
    f.Field("local", &MergePopupView::local);
    f.Field("cloud", &MergePopupView::cloud);
}

namespace {
// Null both for an unset reference and for an object without a click control, so wiring and
// unwiring need a single test.
IClickControl* ClickOf(const Ref<SceneObject>& o) { return o ? o->GetComponent<IClickControl>() : nullptr; }
void Show(const Ref<UI::Text>& label, const std::string& text) {
    if (auto* t = label.Get()) t->SetText(text);
}
} // namespace

void MergePopupView::Awake() {
    if (auto* b = ClickOf(local.keepButton)) _localToken = b->onClick().Subscribe([this] { model.ChoseLocal(); });
    if (auto* b = ClickOf(cloud.keepButton)) _cloudToken = b->onClick().Subscribe([this] { model.ChoseCloud(); });
}

// The click handlers capture this, so they must be removed before the view goes. A button that is
// already gone is skipped.
void MergePopupView::OnDestroy() {
    if (auto* b = ClickOf(local.keepButton)) b->onClick().Unsubscribe(_localToken);
    if (auto* b = ClickOf(cloud.keepButton)) b->onClick().Unsubscribe(_cloudToken);
}

// Copies every frame because the model gives no sign of a change.
void MergePopupView::Update() {
    auto fill = [](Side& side, const Backend::MergeDataView& data) {
        Show(side.coins, data.coinsLabel);
        Show(side.stage, data.stageLabel);
        // Counters go to labels by position and stop at the shorter list: with four labels and
        // three counters, the fourth label keeps its text.
        for (std::size_t i = 0; i < side.zimbos.size() && i < data.zimbosCounters.size(); ++i) Show(side.zimbos[i], data.zimbosCounters[i].second);
    };
    fill(local, model.local);
    fill(cloud, model.cloud);
}

void ConfirmationPopupView::Describe(Fields<ConfirmationPopupView>& f) {
    f.Field("yesButton", &ConfirmationPopupView::yesButton);
    f.Field("noButton", &ConfirmationPopupView::noButton);
}

void ConfirmationPopupView::Awake() {
    if (auto* b = ClickOf(yesButton)) _yesToken = b->onClick().Subscribe([this] { model.Confirm(); });
    if (auto* b = ClickOf(noButton)) _noToken = b->onClick().Subscribe([this] { model.Decline(); });
}

void ConfirmationPopupView::OnDestroy() {
    if (auto* b = ClickOf(yesButton)) b->onClick().Unsubscribe(_yesToken);
    if (auto* b = ClickOf(noButton)) b->onClick().Unsubscribe(_noToken);
}

// ---- the provider ----------------------------------------------------------------------

int MergePopupsProvider::StageCount() {
    // Gives 0 when the configuration manager or the Stages configuration is absent.
    auto* configs = DependencyManager::Get<ConfigManager>();
    const Stages* stages = configs ? configs->GetConfig<Stages>() : nullptr;
    return stages ? int(stages->stages.size()) : 0;
}

int MergePopupsProvider::DriverCount(LevelType type) {
    auto* configs = DependencyManager::Get<ConfigManager>();
    if (!configs) return 0;
    int n = 0;
    for (const DriverConfig* d : configs->GetAllConfigs<DriverConfig>())
        if (d && d->type == type) ++n;
    return n;
}

MergePopupsProvider::MergePopupsProvider() {
    // Neither function captures the provider, so both stay callable after it is destroyed.
    Backend::MergeDataView::stageCount = [] { return StageCount(); };
    Backend::MergeDataView::driverCount = [](LevelType t) { return DriverCount(t); };
}

Backend::MergePopup& MergePopupsProvider::ShowMergePopup(std::function<void()> onClosed) {
    auto* manager = DependencyManager::Get<PopupManager>();
    auto* collection = DependencyManager::Get<PopupCollection>();
    // If either service is absent, onClosed is never called.
    Popup* p = manager && collection ? manager->Show(collection->mergePopup, std::move(onClosed)) : nullptr;
    auto* view = p ? p->GetComponent<MergePopupView>() : nullptr;
    if (!view) {
        Log::Error("The account merge popup cannot be shown");
        return _noMerge;
    }
    _merge.Reset(p);
    return view->model;
}

Backend::ConfirmationPopup& MergePopupsProvider::ShowConfirmationPopup() {
    auto* manager = DependencyManager::Get<PopupManager>();
    auto* collection = DependencyManager::Get<PopupCollection>();
    Popup* p = manager && collection ? manager->Show(collection->mergeConfirmationPopup) : nullptr;
    auto* view = p ? p->GetComponent<ConfirmationPopupView>() : nullptr;
    if (!view) {
        Log::Error("The account merge confirmation cannot be shown");
        return _noConfirm;
    }
    _confirm.Reset(p);
    Ref<Popup> shown(p);
    // The model knows nothing of popups, so its close action is supplied here. It holds a Ref
    // rather than the raw pointer and does nothing once the popup is gone.
    view->model.close = [shown] {
        if (shown) shown->Close();
    };
    return view->model;
}

void MergePopupsProvider::CloseAll() {
    // The confirmation first, then the merge popup (whose closing gives up the platform
    // login unless a side was chosen).
    if (_confirm) _confirm->Close();
    if (_merge) _merge->Close();
    // Forgetting both at once makes a second CloseAll do nothing, whenever the objects themselves
    // are destroyed.
    _confirm.Reset();
    _merge.Reset();
}

VANTOREL_COMPONENT(MergePopupView);
VANTOREL_COMPONENT(ConfirmationPopupView);

} // namespace Vantorel
