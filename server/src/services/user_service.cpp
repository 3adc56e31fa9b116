// The "user" micro-service: anonymous sessions, refresh, device and platform logins, and
// the account merge a platform login can ask for.
#include "server/crypto.hpp"
#include "server/jwt.hpp"
#include "services/router.hpp"

#include <memory>

namespace Vantorel::Server::Services {
namespace {

// Issues sessions and ties them to accounts. An anonymous session starts with no user; DeviceAuth
// or PlatformLogin then writes a user into that session's row while the token stays the same, and
// RefreshSession swaps the token and carries user and device over. When a platform login meets two
// accounts that both have progress, it stores the pending merge on the session and refuses, and a
// forced login settles it. Each operation makes its changes in one write transaction.
class UserService {
public:
    explicit UserService(ServiceCore& core) : _core(core) {
        std::vector<JwtKey> keys;
        // Keys without a PEM are skipped, so a server with none configured still starts;
        // PlatformLogin answers 503 while the verifier is empty.
        for (auto& k : core.cfg.platformLogin.keys)
            if (!k.publicKeyPem.empty()) keys.push_back({k.kid, k.publicKeyPem});
        const auto& pl = core.cfg.platformLogin;
        _verifier = std::make_unique<JwtVerifier>(keys, JwtRules{pl.issuer, pl.audience, pl.leewaySeconds});
    }

    HttpReply AnonymousSession(const HttpRequest& req) {
        auto token = Bearer(req);
        if (!token) Fail(401, Code::MissingBearer, "missing bearer token");
        // The bearer here is the master token and not a session. The constant-time comparison
        // keeps the reply's timing from telling how much of a guess matched.
        if (!ConstantTimeEquals(*token, _core.cfg.masterToken)) Fail(401, Code::WrongMasterToken, "wrong master token");
        const auto& lim = _core.cfg.anonymous;
        const std::string address = _core.ClientAddress(req);
        auto session = _core.db.InTransaction(true, [&](Connection& c) -> std::string {
            // The empty string marks the limit as reached. Returning it instead of failing lets
            // the transaction end normally, so the refused attempt stays counted.
            if (!_core.Allow(c, "session-addr:" + address, lim.sessionsPerAddress, lim.windowSeconds)) return {};
            return _core.NewSession(c, "", "", "");
        });
        _core.MaybePurge();
        if (session.empty()) return TooMany(lim.windowSeconds, "too many new sessions from this address, try again later");
        return Ok(P::SessionResponse{session});
    }

    HttpReply RefreshSession(const HttpRequest& req) {
        auto token = Bearer(req);
        if (!token) Fail(401, Code::MissingBearer, "missing bearer token");
        auto fresh = _core.db.InTransaction(true, [&](Connection& c) {
            int code = 0;
            auto s = _core.FindSession(c, *token, &code);
            if (!s) Fail(401, code, code == Code::SessionInUse ? "session in use" : "session expired");
            // The old session is retired: whoever presents it again gets "in use".
            if (c.Exec("UPDATE sessions SET replaced_at = ? WHERE token_hash = ? AND replaced_at IS NULL", {_core.now(), s->hash}) != 1)
                Fail(401, Code::SessionInUse, "session in use");
            // Of two simultaneous refreshes only one gets here: replaced_at IS NULL lets a single
            // UPDATE change the row, and the other changes 0 and fails. User and device pass to
            // the new session, a pending merge does not.
            return _core.NewSession(c, s->user, s->devicePlatform, s->deviceId);
        });
        return Ok(P::SessionResponse{fresh});
    }

    HttpReply DeviceAuth(const HttpRequest& req) {
        auto body = ParseBody<P::LoginRequestData>(req);
        if (body.platform.empty() || body.deviceID.empty()) Fail(400, Code::Malformed, "platform and device_id are required");
        CheckText(body.platform, 32, "platform");
        CheckText(body.deviceID, 128, "device_id");
        auto token = Bearer(req);
        if (!token) Fail(401, Code::MissingBearer, "missing bearer token");
        std::string user = _core.db.InTransaction(true, [&](Connection& c) {
            int code = 0;
            auto s = _core.FindSession(c, *token, &code);
            // Whatever the reason FindSession gives, a login answers with one code, while refresh
            // and platform login pass the reason on.
            if (!s) Fail(401, Code::SessionUnusable, "the session cannot be used for a login");
            // A device is known by platform and id together. Its first login creates an account,
            // and later ones return to the user stored for it.
            auto r = c.Query("SELECT user_id FROM devices WHERE platform = ? AND device_id = ?", {body.platform, body.deviceID});
            std::string u;
            if (r.empty()) {
                u = _core.CreateUser(c);
                c.Exec("INSERT INTO devices (platform, device_id, user_id, created_at) VALUES (?, ?, ?, ?)",
                       {body.platform, body.deviceID, u, _core.now()});
            } else {
                u = r.Text(0, 0);
            }
            // A pending merge was recorded for the user the session had before, so it is cleared
            // as the user is set.
            c.Exec("UPDATE sessions SET user_id = ?, device_platform = ?, device_id = ?, merge_user = NULL,"
                   " merge_provider = NULL, merge_subject = NULL WHERE token_hash = ?",
                   {u, body.platform, body.deviceID, s->hash});
            return u;
        });
        HttpReply r = Ok(P::LoginResponse{user, *token});
        r.logUser = user;
        return r;
    }

    // Serves the plain and the forced login; keep counts only with force. An unknown platform
    // account is linked to the session's user or to a new one. A session with no user, or with the
    // same one, continues on the platform account's user. Two different users are settled by keep
    // when forced, otherwise by which of them has progress.
    HttpReply PlatformLogin(const HttpRequest& req, bool force) {
        auto body = ParseBody<P::ForceAndroidLoginRequestData>(req, {"token"});
        if (force && body.keep != "local" && body.keep != "remote") Fail(400, Code::Malformed, "keep must be \"local\" or \"remote\"");
        if (_verifier->empty()) Fail(503, Code::PlatformLoginOff, "platform login is not configured on this server");
        std::string why;
        // Verified before the transaction opens, so a refused token costs no database work. The
        // subject it yields, together with the provider, identifies the platform account.
        auto verified = _verifier->Verify(body.token, _core.now(), &why);
        if (!verified) Fail(401, Code::BadPlatformToken, "platform token refused: " + why);
        const std::string provider = _core.cfg.platformLogin.provider;
        const std::string subject = verified->subject;
        auto token = Bearer(req);
        if (!token) Fail(401, Code::MissingBearer, "missing bearer token");
        std::string user = _core.db.InTransaction(true, [&](Connection& c) {
            int code = 0;
            auto s = _core.FindSession(c, *token, &code);
            if (!s) Fail(401, code, code == Code::SessionInUse ? "session in use" : "session expired");
            const std::string local = s->user;
            auto r = c.Query("SELECT user_id FROM platform_accounts WHERE provider = ? AND subject = ?", {provider, subject});
            // Binding settles the choice of account, so the merge columns are cleared with it;
            // otherwise GetMergeDetails would go on offering a merge already decided.
            auto bindSession = [&](const std::string& u) {
                c.Exec("UPDATE sessions SET user_id = ?, merge_user = NULL, merge_provider = NULL, merge_subject = NULL"
                       " WHERE token_hash = ?",
                       {u, s->hash});
            };
            // Makes later device logins land on u. A session without a device id has nothing to
            // move.
            auto moveDevice = [&](const std::string& u) {
                if (!s->deviceId.empty())
                    c.Exec("UPDATE devices SET user_id = ? WHERE platform = ? AND device_id = ?", {u, s->devicePlatform, s->deviceId});
            };
            // Makes later logins with this subject reach u, from other devices too.
            auto movePlatform = [&](const std::string& u) {
                c.Exec("UPDATE platform_accounts SET user_id = ? WHERE provider = ? AND subject = ?", {u, provider, subject});
            };
            if (r.empty()) {
                // On the first login with this subject an account already in use is linked as it
                // stands, so its progress stays with the player.
                std::string u = local.empty() ? _core.CreateUser(c) : local;
                c.Exec("INSERT INTO platform_accounts (provider, subject, user_id, created_at) VALUES (?, ?, ?, ?)",
                       {provider, subject, u, _core.now()});
                bindSession(u);
                return u;
            }
            const std::string remote = r.Text(0, 0);
            if (local.empty() || local == remote) {
                bindSession(remote);
                return remote;
            }
            if (force) {
                // Keeping local moves the platform account, keeping remote moves the device. The
                // account given up is marked, not deleted: with local A, remote B and keep
                // "local", B gets merged_into = A.
                if (body.keep == "local") {
                    movePlatform(local);
                    c.Exec("UPDATE users SET merged_into = ? WHERE id = ?", {local, remote});
                    bindSession(local);
                    return local;
                }
                moveDevice(remote);
                c.Exec("UPDATE users SET merged_into = ? WHERE id = ?", {remote, local});
                bindSession(remote);
                return remote;
            }
            // Without force an account is chosen only when no progress is lost by it. If neither
            // has progress, the test of localProgress below settles on the remote one.
            const bool localProgress = _core.HasProgress(c, local), remoteProgress = _core.HasProgress(c, remote);
            if (localProgress && remoteProgress) {
                c.Exec("UPDATE sessions SET merge_user = ?, merge_provider = ?, merge_subject = ? WHERE token_hash = ?",
                       {remote, provider, subject, s->hash});
                return std::string(); // answered 20015 after the commit keeps the pending merge
            }
            if (!localProgress) {
                // The device's account is fresh: continue on the platform account from now on.
                moveDevice(remote);
                bindSession(remote);
                return remote;
            }
            // Only the local account has progress here, so the platform account is moved to it and
            // the remote one is left behind.
            movePlatform(local);
            bindSession(local);
            return local;
        });
        // Only the pending-merge branch returns an empty user. The client can then read both
        // accounts through GetMergeDetails and log in again with force and keep.
        if (user.empty()) Fail(409, Code::MergeRequired, "the platform account belongs to another user: choose the account to keep");
        HttpReply out = Ok(P::LoginResponse{user, *token});
        out.logUser = user;
        return out;
    }

private:
    ServiceCore& _core;
    std::unique_ptr<JwtVerifier> _verifier;
};

} // namespace

void BindUserService(ServiceCore& core, Router& router) {
    auto s = std::make_shared<UserService>(core);
    namespace E = P::Endpoints;
    router.Bind(E::AnonymousSession, Lane::Write, [s](const HttpRequest& r, const std::string&) { return s->AnonymousSession(r); });
    router.Alias(E::AnonymousSession, "/session/anonymous");
    router.Bind(E::RefreshSession, Lane::Write, [s](const HttpRequest& r, const std::string&) { return s->RefreshSession(r); });
    router.Bind(E::DeviceAuth, Lane::Write, [s](const HttpRequest& r, const std::string&) { return s->DeviceAuth(r); });
    router.Bind(E::AndroidLogin, Lane::Write, [s](const HttpRequest& r, const std::string&) { return s->PlatformLogin(r, false); });
    router.Bind(E::AndroidLoginForceSelect, Lane::Write,
                [s](const HttpRequest& r, const std::string&) { return s->PlatformLogin(r, true); });
    // Bound although it only refuses, because Build throws for a listed endpoint without an
    // operation. It touches no database, so it takes Lane::None.
    auto gameCenter = [](const HttpRequest&, const std::string&) -> HttpReply {
        Fail(501, Code::NotSupported, "Game Center login is not supported");
    };
    router.Bind(E::IOSLogin, Lane::None, gameCenter);
    router.Bind(E::IOSLoginForceSelect, Lane::None, gameCenter);
}

} // namespace Vantorel::Server::Services
