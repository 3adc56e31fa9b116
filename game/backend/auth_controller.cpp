/*
 * Obtains an identity token for the player and announces the result. AuthController asks
 * GPGSAuthentication, which passes a shared LoginCallback to its platform bridge; the desktop
 * bridge fetches the token over HTTP. The answer returns through that callback and ends in
 * Authenticated or AuthenticationFailed.
 */
#include "backend/auth_controller.hpp"

#include <core/log.hpp>
#include <core/reflection.hpp>
#include <foundation/authored_storages.hpp>
#include <foundation/service_container.hpp>
#include <io/resources.hpp>
#include <net/reachability.hpp>

#include <pwd.h>
#include <unistd.h>

namespace Vantorel::Backend {

// A non-empty environment variable wins over BuildSettings. Missing or unreadable settings give an
// empty string, which makes signIn fail without a request.
std::string DesktopIdentitySignIn::IdentityProvider() {
    if (const char* env = std::getenv("VANTOREL_IDP"); env && *env) return env;
    if (auto text = Engine::Resources::LoadText("BuildSettings", true)) {
        try {
            auto j = Engine::ParseJson(*text, "BuildSettings");
            if (j.is_object() && j.contains("identityProvider") && j["identityProvider"].is_string())
                return j["identityProvider"].get<std::string>();
        } catch (const Engine::JsonBindError&) {
        }
    }
    return {};
}

std::string DesktopIdentitySignIn::Account() {
    if (const char* env = std::getenv("VANTOREL_PLATFORM_ACCOUNT"); env && *env) return env;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
    return {};
}

void DesktopIdentitySignIn::signIn(std::shared_ptr<LoginCallback> callback) {
    // Only empty or finished handles are removed; transfers still running stay in the list.
    std::erase_if(_transfers, [](const Engine::Net::HttpTransferHandle& t) { return !t || t->done(); });
    const std::string provider = IdentityProvider();
    const std::string account = Account();
    if (provider.empty() || account.empty()) {
        callback->onFailure();
        return;
    }
    Engine::Net::HttpRequest req;
    // The account and client id are encoded so that a character such as `&` can't start another
    // parameter.
    req.url = provider + "/token?sub=" + Engine::Net::UrlEncode(account) + "&client_id=" + Engine::Net::UrlEncode(_clientId);
    req.timeouts = timeouts;
    // The lambda shares ownership of the callback, which therefore lives until the answer comes.
    _transfers.push_back(Engine::Net::HttpClient::Shared().Send(std::move(req), [callback](const Engine::Net::HttpResult& r) {
        if (r.succeeded()) {
            try {
                auto j = Engine::ParseJson(r.body, "identity provider");
                if (j.is_object() && j.contains("token") && j["token"].is_string() && !j["token"].get<std::string>().empty()) {
                    callback->onSuccess(j["token"].get<std::string>());
                    // Leaves here so that onFailure below is reached only when no usable token was
                    // found.
                    return;
                }
            } catch (const Engine::JsonBindError&) {
            }
            Engine::Log::Warning("The identity provider's answer holds no token");
        } else {
            Engine::Log::Warningf("Platform sign-in failed: {}", r.error.empty() ? "HTTP " + std::to_string(r.status) : r.error);
        }
        callback->onFailure();
    }));
}

// Read when a GPGSAuthentication is constructed, so another factory must be set before that. An
// empty factory leaves no bridge, and SignIn then fails at once.
std::function<std::unique_ptr<IPlatformSignIn>()> GPGSAuthentication::bridgeFactory = [] {
    return std::unique_ptr<IPlatformSignIn>(std::make_unique<DesktopIdentitySignIn>());
};

GPGSAuthentication::GPGSAuthentication() : _bridge(bridgeFactory ? bridgeFactory() : nullptr) {}

void GPGSAuthentication::Activate() {
    auto* settings = DependencyManager::Get<BuildSettings>();
    if (_bridge) _bridge->CreateGoogleSignInClient(settings ? settings->WebClientId() : std::string());
}

void GPGSAuthentication::SignIn(std::function<void(const std::string&)> onSuccess, std::function<void()> onFailure) {
    auto callback = std::make_shared<LoginCallback>(std::move(onSuccess), std::move(onFailure));
    if (!_bridge) {
        callback->onFailure();
        return;
    }
    _bridge->signIn(callback);
}

AuthController::AuthController() = default;

void AuthController::Authenticate() {
    // Checked first, so even a player already signed in gets AuthenticationFailed while offline.
    if (!Engine::Net::Reachability::IsReachable()) {
        AuthenticationFailed.Invoke();
        return;
    }
    if (isAuthenticated) {
        Authenticated.Invoke();
        return;
    }
    _gpgs.Activate();
    Engine::Ref<AuthController> self(this);
    _gpgs.SignIn(
        [self](const std::string& idToken) {
            if (!self) return;
            // Set before the event so that listeners can read the token.
            self->IdToken = idToken;
            self->Authenticated.Invoke();
            // Tested again because a listener may have destroyed the controller during the event.
            if (self) self->isAuthenticated = true;
        },
        [self] {
            if (!self) return;
            self->AuthenticationFailed.Invoke();
            if (self) self->isAuthenticated = false;
        });
}

} // namespace Vantorel::Backend
