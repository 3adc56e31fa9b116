#pragma once
// Platform authentication. AuthController asks the platform's sign-in (Google Play Games on
// Android) for a signed ID token of the player; the backend checks it at the platform login.
// GPGSAuthentication is the bridge to the sign-in plugin, behind IPlatformSignIn: on a
// desktop it is DesktopIdentitySignIn, which fetches a token from the local identity
// provider (`vantorel-tools idp serve`).
#include <core/event.hpp>
#include <core/object.hpp>
#include <net/http_client.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vantorel::Backend {

// The plugin's callback interface: the plugin calls one of the two, once.
class LoginCallback {
public:
    LoginCallback(std::function<void(const std::string&)> success, std::function<void()> failure)
        : _success(std::move(success)), _failure(std::move(failure)) {}
    void onSuccess(const std::string& idToken) {
        if (auto cb = std::exchange(_success, nullptr)) cb(idToken);
        _failure = nullptr;
    }
    void onFailure() {
        if (auto cb = std::exchange(_failure, nullptr)) cb();
        _success = nullptr;
    }

private:
    std::function<void(const std::string&)> _success;
    std::function<void()> _failure;
};

// What the platform's sign-in plugin offers.
class IPlatformSignIn {
public:
    virtual ~IPlatformSignIn() = default;
    virtual void CreateGoogleSignInClient(const std::string& webClientId) = 0;
    virtual void signIn(std::shared_ptr<LoginCallback> callback) = 0;
};

// Desktop sign-in: GET <identity provider>/token?sub=<account>&client_id=<web client id>,
// answered {"token": "<signed ID token>"}. The provider's address comes from
// VANTOREL_IDP or the build settings' "identityProvider"; the account from
// VANTOREL_PLATFORM_ACCOUNT, else the desktop user's login name. No provider: the sign-in
// fails at once and the game goes on with the device login.
class DesktopIdentitySignIn : public IPlatformSignIn {
public:
    void CreateGoogleSignInClient(const std::string& webClientId) override { _clientId = webClientId; }
    void signIn(std::shared_ptr<LoginCallback> callback) override;

    static std::string IdentityProvider();
    static std::string Account();

    Engine::Net::HttpTimeouts timeouts{2.0, 5.0};

private:
    std::string _clientId;
    std::vector<Engine::Net::HttpTransferHandle> _transfers;
};

class GPGSAuthentication {
public:
    GPGSAuthentication();
    // Creates the sign-in client with the build's web client id.
    void Activate();
    void SignIn(std::function<void(const std::string&)> onSuccess, std::function<void()> onFailure);

    // Which bridge the platform has; tests and other platforms put their own.
    static std::function<std::unique_ptr<IPlatformSignIn>()> bridgeFactory;
    IPlatformSignIn* bridge() { return _bridge.get(); }

private:
    std::unique_ptr<IPlatformSignIn> _bridge;
};

class AuthController : public Engine::Object {
public:
    AuthController();
    std::string IdToken;
    bool isAuthenticated = false;
    Engine::Event<> Authenticated;
    Engine::Event<> AuthenticationFailed;

    // No network: AuthenticationFailed. Already signed in: Authenticated. Else the
    // platform sign-in, which ends in one of the two.
    void Authenticate();
    GPGSAuthentication& gpgs() { return _gpgs; }

private:
    GPGSAuthentication _gpgs;
};

} // namespace Vantorel::Backend
