#pragma once
// Account merge: the platform account belongs to another backend user (error 20015). The
// merge details show both accounts side by side and the player keeps one; the choice is a
// forced platform login naming the side to keep. Closing the popup without a choice gives
// up the platform login for the rest of the run and goes on with the device login.
#include "backend/backend_request.hpp"

#include <core/event.hpp>
#include <core/object.hpp>
#include <foundation/level_type.hpp>
#include <scene/component.hpp>

#include <array>
#include <functional>

namespace Vantorel::Backend {

class ILoginController;

class MergeService : public Engine::Object {
public:
    Engine::Event<const MergeDataResponse&> MergeDetailsRecieved;
    // Asks for both accounts' data (no user is needed); a failure is only logged.
    void StartMerge();
};

// What one side of the merge popup shows. The front end copies the texts into its labels.
class MergeDataView {
public:
    static constexpr const char* STAGE_CODE = "stage";
    static constexpr const char* ZIMBO_PREFIX = "zimbo";

    std::string coinsLabel;
    std::string stageLabel;
    std::array<std::pair<LevelType, std::string>, 4> zimbosCounters{
        {{LevelType::Forest, {}}, {LevelType::Water, {}}, {LevelType::Urban, {}}, {LevelType::Air, {}}}};

    // How many Grand Tour stages there are, and driver configurations per type; the
    // progression and the driver records provide them.
    static std::function<int()> stageCount;
    static std::function<int(LevelType)> driverCount;

    void Populate(const MergeAccountData& userData);
};

class MergePopup {
public:
    MergeDataView local, cloud;
    void Populate(const MergeDataResponse& mergeData, std::function<void()> onChoseLocal, std::function<void()> onChoseCloud);
    void ChoseLocal() {
        if (_onChoseLocal) _onChoseLocal();
    }
    void ChoseCloud() {
        if (_onChoseCloud) _onChoseCloud();
    }

private:
    std::function<void()> _onChoseLocal, _onChoseCloud;
};

class ConfirmationPopup {
public:
    void Init(std::function<void()> confirmed, std::function<void()> declined) {
        _confirmed = std::move(confirmed);
        _declined = std::move(declined);
    }
    // Call the callback if set, then close the popup.
    void Confirm();
    void Decline();
    std::function<void()> close;

private:
    std::function<void()> _confirmed, _declined;
};

// Where the merge popups are shown; the front end's popup manager implements it.
class IMergePopups {
public:
    virtual ~IMergePopups() = default;
    // Shows the merge popup; `onClosed` runs whenever it closes.
    virtual MergePopup& ShowMergePopup(std::function<void()> onClosed) = 0;
    virtual ConfirmationPopup& ShowConfirmationPopup() = 0;
    virtual void CloseAll() = 0;
};

// Present where logins run: shows the merge popup when the details arrive.
class MergeViewController : public Engine::Component {
public:
    static constexpr const char* LOCAL = "local";
    static constexpr const char* REMOTE = "remote";

    bool choseResolution = false;
    IMergePopups* popups = nullptr; // from the container (IMergePopups) unless set

    void Awake() override;
    void OnDestroy() override;

    void ChoseLocal();
    void ChoseCloud();
    void ForceLocal();
    void ForceCloud();
    void CancelPlatformAuth();

private:
    void OnDetails(const MergeDataResponse& response);
    Engine::Ref<MergeService> mergeService;
    ILoginController* loginController = nullptr;
    Engine::SubscriptionToken _token = 0;
};

} // namespace Vantorel::Backend
