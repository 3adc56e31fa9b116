#pragma once
// The login binds a user to the backend session: the platform login (a signed ID token of
// the platform's sign-in) while it is enabled, else the device login (the installation's
// device id). A platform account that belongs to another user hands over to the merge flow.
#include "backend/backend_request.hpp"

#include <core/event.hpp>
#include <core/object.hpp>
#include <scene/component.hpp>

namespace Vantorel::Backend {

class AuthController;
class SessionService;
class MergeService;
class IRequestSender;

class ILoginController {
public:
    virtual ~ILoginController() = default;
    Engine::Event<bool> LoggedIn;                    // argument: isSilent of the last Login call
    Engine::Event<const ErrorResponse&> LoginFailed; // the device login failed for good
    virtual bool isLoggedIn() const = 0;
    virtual void Login(bool isSilent = false) = 0;
    virtual void ForceLogin(const std::string& keep) = 0;
    virtual void DisablePlatformAuth() = 0;
};

class ILoginService {
public:
    virtual ~ILoginService() = default;
    virtual void Login(std::function<void(const LoginResponse&)> onSuccess, std::function<void(const ErrorResponse&)> onFailure) = 0;
    virtual void ForceLogin(const std::string& keep, std::function<void(const LoginResponse&)> onSuccess,
                            std::function<void(const ErrorResponse&)> onFailure) = 0;
};

// The platform login with the ID token of AuthController.
class AndroidLoginService : public ILoginService {
public:
    AndroidLoginService(std::string idToken, IRequestSender* sender) : _token(std::move(idToken)), _sender(sender) {}
    void Login(std::function<void(const LoginResponse&)> onSuccess, std::function<void(const ErrorResponse&)> onFailure) override;
    void ForceLogin(const std::string& keep, std::function<void(const LoginResponse&)> onSuccess,
                    std::function<void(const ErrorResponse&)> onFailure) override;

private:
    std::string _token;
    IRequestSender* _sender;
};

// The device login: platform name and device id, read when constructed.
class AnonymousLoginService : public ILoginService {
public:
    explicit AnonymousLoginService(IRequestSender* sender);
    void Login(std::function<void(const LoginResponse&)> onSuccess, std::function<void(const ErrorResponse&)> onFailure) override;
    void ForceLogin(const std::string& keep, std::function<void(const LoginResponse&)> onSuccess,
                    std::function<void(const ErrorResponse&)> onFailure) override;

private:
    std::string _platform, _deviceId;
    IRequestSender* _sender;
};

class UserDataStorage : public Engine::Object {
public:
    const std::string& userID() const { return _userID; }
    void SetUserID(const std::string& id) {
        _userID = id;
        UserIDChanged.Invoke(_userID);
    }
    std::string token;
    std::string session; // not used by the client
    Engine::Event<const std::string&> UserIDChanged;

private:
    std::string _userID;
};

class LoginController : public Engine::Object, public ILoginController {
public:
    static constexpr int SESSION_ERROR_CODE = SESSION_ERROR; // 20006
    static constexpr int MAX_SESSION_RESETS = 2;             // fresh sessions tried for one login
    static constexpr int MERGE_CODE = MERGE_REQUIRED;        // 20015

    // Takes AuthController, UserDataStorage, SessionService and MergeService from the container.
    LoginController();
    ~LoginController() override;

    bool isLoggedIn() const override { return _isLoggedIn; }
    void Login(bool isSilent = false) override;
    void ForceLogin(const std::string& keep) override;
    void DisablePlatformAuth() override { IsPlatformAuthEnabled = false; }

    bool IsPlatformAuthEnabled = true;
    bool PopupSeenStatus = false;
    bool isSilent = false;

private:
    std::unique_ptr<ILoginService> ChooseService();
    void OnAuthenticated();
    void LoginAnonymously();
    void OnLoggedIn(const LoginResponse& response);
    void OnCloudLoginFailed(const ErrorResponse& error);
    void OnAnonymousLoginFailed(const ErrorResponse& error);
    IRequestSender* sender();

    bool _isLoggedIn = false;
    int _sessionResets = 0;
    Engine::Ref<AuthController> authController;
    Engine::Ref<UserDataStorage> userDataStorage;
    Engine::Ref<SessionService> sessionService;
    Engine::Ref<MergeService> mergeService;
    Engine::SubscriptionToken _authToken = 0, _authFailToken = 0;
};

// Starts the login on its first frame (a component of the start-up scene).
class LoginOnStart : public Engine::Component {
public:
    void Start() override;
};

// "Players ID: " and the user id, kept up to date. The front end shows `text`.
class UserIdLabel : public Engine::Component {
public:
    static constexpr const char* PREFIX = "Players ID: ";
    std::string text;
    Engine::Event<const std::string&> TextChanged;
    void Awake() override;
    void OnDestroy() override;

private:
    void Show(const std::string& userId);
    Engine::Ref<UserDataStorage> _storage;
    Engine::SubscriptionToken _token = 0;
};

// The login invitation in the menu: once the platform login has been given up, shows the
// login button, and once per run the invitation popup after the tutorial step `FTUEKey`.
class AuthPopupController : public Engine::Component {
public:
    std::string FTUEKey;
    std::string popup;                  // the popup to show
    Engine::Ref<Engine::SceneObject> loginButton;
    static void Describe(Engine::Fields<AuthPopupController>& f);

    // Where the front end answers "is this tutorial step done" and shows a popup.
    static std::function<bool(const std::string&)> tutorialStepDone;
    static std::function<void(const std::string&)> showPopup;
    void Awake() override;
};

} // namespace Vantorel::Backend
