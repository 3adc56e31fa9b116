/*
 * Carries an account merge from the fetched details to the player's decision. StartMerge requests
 * the data and publishes it through MergeDetailsRecieved; MergeViewController answers by opening
 * the popup, whose two views turn the account data into label texts. A pick must be confirmed
 * before it becomes a forced login, and choseResolution separates a popup closed by a decision
 * from one closed without any.
 */
#include "backend/merge_service.hpp"

#include "backend/endpoints.hpp"
#include "backend/login_controller.hpp"
#include "backend/request_sender.hpp"

#include <foundation/service_container.hpp>
#include <scene/template.hpp>

#include <algorithm>
#include <climits>

namespace Vantorel::Backend {

void MergeService::StartMerge() {
    auto* sender = DependencyManager::Get<IRequestSender>();
    if (!sender) return;
    Engine::Ref<MergeService> self(this);
    sender->SendRequest(MakeRequest<MergeDataResponse>(
        URI::ScriptURI::GetMergeDetailsURI(), std::nullopt,
        [self](const MergeDataResponse& r) {
            if (self) self->MergeDetailsRecieved.Invoke(r);
        },
        [](const ErrorResponse& e) { Engine::Log::Warningf("Merge details could not be fetched (HTTP {}, code {})", e.code, e.errorCode); }));
}

std::function<int()> MergeDataView::stageCount;
std::function<int(LevelType)> MergeDataView::driverCount;

void MergeDataView::Populate(const MergeAccountData& data) {
    coinsLabel = std::to_string(data.balance);
    // The stage shown is the recorded value plus one, held between 1 and the stage count: with 30
    // stages, a value of 7 shows "8" and 30 shows "30". No record shows "1", and so does a stage
    // count of 0.
    int stage = 1;
    for (const auto& s : data.stats)
        if (s.code == STAGE_CODE) {
            stage = s.value + 1;
            break;
        }
    const int stages = stageCount ? stageCount() : INT_MAX;
    stageLabel = std::to_string(std::max(1, std::min(stage, std::max(1, stages))));
    for (auto& [type, label] : zimbosCounters) {
        const std::string sub = ToLowerString(type);
        const auto owned = std::count_if(data.inventory.begin(), data.inventory.end(), [&](const InventoryItem& i) {
            // rfind with position 0 matches at the very start of the name, so this is a prefix
            // test. Three matching items and a driver count of 5 give "3/5".
            return i.subtype == sub && i.name.rfind(ZIMBO_PREFIX, 0) == 0;
        });
        label = fmt::format("{0}/{1}", owned, driverCount ? driverCount(type) : 0);
    }
}

void MergePopup::Populate(const MergeDataResponse& mergeData, std::function<void()> onChoseLocal, std::function<void()> onChoseCloud) {
    local.Populate(mergeData.userData.local);
    cloud.Populate(mergeData.userData.remote);
    _onChoseLocal = std::move(onChoseLocal);
    _onChoseCloud = std::move(onChoseCloud);
}

void ConfirmationPopup::Confirm() {
    if (_confirmed) _confirmed();
    if (close) close();
}
void ConfirmationPopup::Decline() {
    if (_declined) _declined();
    if (close) close();
}

void MergeViewController::Awake() {
    mergeService.Reset(DependencyManager::Get<MergeService>());
    loginController = DependencyManager::Get<ILoginController>();
    // A `popups` set before Awake is kept.
    if (!popups) popups = DependencyManager::Get<IMergePopups>();
    if (mergeService) _token = mergeService->MergeDetailsRecieved.Subscribe([this](const MergeDataResponse& r) { OnDetails(r); });
}

void MergeViewController::OnDestroy() {
    if (mergeService) mergeService->MergeDetailsRecieved.Unsubscribe(_token);
}

void MergeViewController::OnDetails(const MergeDataResponse& response) {
    if (!popups) {
        Engine::Log::Error("No popups to show the account merge");
        return;
    }
    MergePopup& popup = popups->ShowMergePopup([this] { CancelPlatformAuth(); });
    popup.Populate(response, [this] { ChoseLocal(); }, [this] { ChoseCloud(); });
}

void MergeViewController::ChoseLocal() {
    if (!popups) return;
    // Declining has no callback, so the merge itself stays undecided.
    popups->ShowConfirmationPopup().Init([this] { ForceLocal(); }, nullptr);
}

void MergeViewController::ChoseCloud() {
    if (!popups) return;
    popups->ShowConfirmationPopup().Init([this] { ForceCloud(); }, nullptr);
}

void MergeViewController::ForceLocal() {
    // Must be set before CloseAll: closing the merge popup runs CancelPlatformAuth, which would
    // otherwise disable the platform login and start a device login over the forced one.
    choseResolution = true;
    if (loginController) loginController->ForceLogin(LOCAL);
    if (popups) popups->CloseAll();
}

void MergeViewController::ForceCloud() {
    // Set first for the same reason as in ForceLocal.
    choseResolution = true;
    if (loginController) loginController->ForceLogin(REMOTE);
    if (popups) popups->CloseAll();
}

void MergeViewController::CancelPlatformAuth() {
    if (choseResolution) return;
    // Keeps a second close from starting another login.
    choseResolution = true;
    if (!loginController) return;
    // Has to come before Login, or ChooseService would pick the platform login again.
    loginController->DisablePlatformAuth();
    loginController->Login(false);
}

VANTOREL_COMPONENT(MergeViewController);

} // namespace Vantorel::Backend
