/*
 * Turns a login request into a backend user id and token. Login starts the platform sign-in, whose
 * two events lead to the login service picked by ChooseService or straight to the device login.
 * Answers come back through callbacks: success ends in OnLoggedIn, which fills UserDataStorage and
 * then fires LoggedIn, while a refused platform login goes to the merge flow or falls back to the
 * device login. IsPlatformAuthEnabled and the session reset count steer these paths. The
 * components at the end start the login, show the user id and offer the login invitation.
 */
#include "backend/login_controller.hpp"

#include "backend/auth_controller.hpp"
#include "backend/device_info.hpp"
#include "backend/endpoints.hpp"
#include "backend/merge_service.hpp"
#include "backend/request_sender.hpp"
#include "backend/session_service.hpp"

#include <foundation/service_container.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>

namespace Vantorel::Backend {

// ---- login services -------------------------------------------------------------------

void AndroidLoginService::Login(std::function<void(const LoginResponse&)> onSuccess, std::function<void(const ErrorResponse&)> onFailure) {
    AndroidLoginRequestData body;
    body.token = _token;
    auto request = MakeRequest<LoginResponse>(URI::UserURI::AndroidLogin(), Engine::ToJson(body).dump(), std::move(onSuccess),
                                              std::move(onFailure));
    // With a null sender this does nothing, and neither callback runs.
    if (_sender) _sender->SendRequest(request);
}

// Sends the same token as Login plus `keep`, which the merge flow sets to "local" or "remote".
void AndroidLoginService::ForceLogin(const std::string& keep, std::function<void(const LoginResponse&)> onSuccess,
                                     std::function<void(const ErrorResponse&)> onFailure) {
    ForceAndroidLoginRequestData body;
    body.token = _token;
    body.keep = keep;
    auto request = MakeRequest<LoginResponse>(URI::UserURI::AndroidLoginForceSelect(), Engine::ToJson(body).dump(),
                                              std::move(onSuccess), std::move(onFailure));
    if (_sender) _sender->SendRequest(request);
}

AnonymousLoginService::AnonymousLoginService(IRequestSender* sender)
    : _platform(DeviceInfo::GetPlatform()), _deviceId(DeviceInfo::GetDeviceId()), _sender(sender) {}

void AnonymousLoginService::Login(std::function<void(const LoginResponse&)> onSuccess,
                                  std::function<void(const ErrorResponse&)> onFailure) {
    LoginRequestData body;
    body.platform = _platform;
    body.deviceID = _deviceId;
    auto request =
        MakeRequest<LoginResponse>(URI::UserURI::DeviceAuth(), Engine::ToJson(body).dump(), std::move(onSuccess), std::move(onFailure));
    if (_sender) _sender->SendRequest(request);
}

// A device login has no side to choose, so `keep` is ignored. ChooseService leads here once the
// platform login is disabled or when there is no AuthController.
void AnonymousLoginService::ForceLogin(const std::string&, std::function<void(const LoginResponse&)> onSuccess,
                                       std::function<void(const ErrorResponse&)> onFailure) {
    Engine::Log::Debug("FORCE LOGIN ON ANONYMOUS");
    Login(std::move(onSuccess), std::move(onFailure));
}

// ---- controller -----------------------------------------------------------------------

LoginController::LoginController() {
    authController.Reset(DependencyManager::Get<AuthController>());
    userDataStorage.Reset(DependencyManager::Get<UserDataStorage>());
    sessionService.Reset(DependencyManager::Get<SessionService>());
    mergeService.Reset(DependencyManager::Get<MergeService>());
    // Both handlers capture a bare `this`, so the destructor has to unsubscribe them.
    if (authController) {
        _authToken = authController->Authenticated.Subscribe([this] { OnAuthenticated(); });
        _authFailToken = authController->AuthenticationFailed.Subscribe([this] { LoginAnonymously(); });
    }
}

LoginController::~LoginController() {
    if (authController) {
        authController->Authenticated.Unsubscribe(_authToken);
        authController->AuthenticationFailed.Unsubscribe(_authFailToken);
    }
}

IRequestSender* LoginController::sender() { return DependencyManager::Get<IRequestSender>(); }

// `silent` is kept until OnLoggedIn passes it to LoggedIn. Clearing the count gives each login its
// full number of fresh sessions.
void LoginController::Login(bool silent) {
    isSilent = silent;
    _sessionResets = 0;
    if (authController) authController->Authenticate();
    else LoginAnonymously();
}

// IdToken is read at each call, so a forced login after a merge uses the token held at that
// moment.
std::unique_ptr<ILoginService> LoginController::ChooseService() {
    if (IsPlatformAuthEnabled && authController)
        return std::make_unique<AndroidLoginService>(authController->IdToken, sender());
    return std::make_unique<AnonymousLoginService>(sender());
}

void LoginController::OnAuthenticated() {
    // The service is a temporary that is gone before a later answer arrives, so the callbacks hold
    // their own reference to the controller and test it first.
    Engine::Ref<LoginController> self(this);
    ChooseService()->Login([self](const LoginResponse& r) { if (self) self->OnLoggedIn(r); },
                           [self](const ErrorResponse& e) { if (self) self->OnCloudLoginFailed(e); });
}

void LoginController::LoginAnonymously() {
    // From here on ChooseService picks the device login, and AuthPopupController may show its
    // button.
    IsPlatformAuthEnabled = false;
    Engine::Ref<LoginController> self(this);
    AnonymousLoginService(sender()).Login([self](const LoginResponse& r) { if (self) self->OnLoggedIn(r); },
                                          [self](const ErrorResponse& e) { if (self) self->OnAnonymousLoginFailed(e); });
}

// A failure is handled as for the first platform login: MERGE_CODE starts the merge again, other
// errors lead to the device login.
void LoginController::ForceLogin(const std::string& keep) {
    Engine::Ref<LoginController> self(this);
    ChooseService()->ForceLogin(keep, [self](const LoginResponse& r) { if (self) self->OnLoggedIn(r); },
                                [self](const ErrorResponse& e) { if (self) self->OnCloudLoginFailed(e); });
}

void LoginController::OnLoggedIn(const LoginResponse& response) {
    _sessionResets = 0;
    if (sessionService) sessionService->SaveSession();
    // The user id and token are stored before LoggedIn fires, because its listeners may send
    // requests at once, as the replay of stored reports does. UserIDChanged fires inside
    // SetUserID, when `token` still holds the previous value.
    if (userDataStorage) {
        userDataStorage->SetUserID(response.user);
        userDataStorage->token = response.token;
    }
    _isLoggedIn = true;
    LoggedIn.Invoke(isSilent);
}

void LoginController::OnCloudLoginFailed(const ErrorResponse& error) {
    if (error.errorCode == MERGE_CODE) {
        // The login stays open here, with neither LoggedIn nor LoginFailed fired; the player's
        // choice continues it through ForceLogin or a new Login.
        if (mergeService) mergeService->StartMerge();
        return;
    }
    LoginAnonymously();
}

void LoginController::OnAnonymousLoginFailed(const ErrorResponse& error) {
    if (error.errorCode == SESSION_ERROR_CODE) {
        // A fresh session, then the login again; a server that refuses fresh ones too is not
        // asked for ever.
        if (_sessionResets < MAX_SESSION_RESETS) {
            ++_sessionResets;
            if (sessionService) sessionService->ResetSession();
            LoginAnonymously();
            return;
        }
        Engine::Log::Warningf("The server refused the device login with {} fresh sessions; giving up until the next login",
                              _sessionResets);
        // AuthenticationFailed can start a device login without passing through Login, so the
        // count is cleared here too.
        _sessionResets = 0;
    }
    LoginFailed.Invoke(error);
}

// ---- components -----------------------------------------------------------------------

void LoginOnStart::Start() {
    // Not silent, which is what lets RequestCacheService replay its stored reports after this
    // login.
    if (auto* login = DependencyManager::Get<ILoginController>()) login->Login(false);
}

void UserIdLabel::Awake() {
    _storage.Reset(DependencyManager::Get<UserDataStorage>());
    if (!_storage) return;
    // Shows the present id first, since an id set before this subscription raises no further
    // event.
    Show(_storage->userID());
    _token = _storage->UserIDChanged.Subscribe([this](const std::string& id) { Show(id); });
}

void UserIdLabel::OnDestroy() {
    if (_storage) _storage->UserIDChanged.Unsubscribe(_token);
    _storage.Reset();
}

void UserIdLabel::Show(const std::string& userId) {
    text = std::string(PREFIX) + userId;
    TextChanged.Invoke(text);
}

std::function<bool(const std::string&)> AuthPopupController::tutorialStepDone;
std::function<void(const std::string&)> AuthPopupController::showPopup;

void AuthPopupController::Describe(Engine::Fields<AuthPopupController>& f) {
    f.Field("FTUEKey", &AuthPopupController::FTUEKey);
    f.Field("popup", &AuthPopupController::popup);
    f.Field("loginButton", &AuthPopupController::loginButton);
}

void AuthPopupController::Awake() {
    // The two flags used below belong to LoginController and not to the interface; with another
    // implementation the cast gives null and nothing is shown.
    auto* login = dynamic_cast<LoginController*>(DependencyManager::Get<ILoginController>());
    if (!login || login->IsPlatformAuthEnabled) return;
    if (loginButton) loginButton->SetActive(true);
    // The flag lives in the controller, so it outlasts this component and a menu loaded again
    // finds it set.
    if (login->PopupSeenStatus) return;
    login->PopupSeenStatus = true;
    if (tutorialStepDone && tutorialStepDone(FTUEKey) && showPopup) showPopup(popup);
}

VANTOREL_COMPONENT(AuthPopupController);
VANTOREL_COMPONENT(LoginOnStart);
VANTOREL_COMPONENT(UserIdLabel);

} // namespace Vantorel::Backend
