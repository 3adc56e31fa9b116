/*
 * Gives the HTTP services their shared groundwork: reading requests, building replies, and keeping
 * sessions, accounts, coins, items and rate limits in the database. A bearer token is hashed to
 * find its session row, which yields the user id the account functions work on. Those functions
 * take the caller's connection, so several can share one transaction. Fail breaks off a request by
 * throwing an ApiError. Once wraps a write so that its effects and its stored answer commit
 * together, and a repeat gets that answer back.
 */
#include "services/core.hpp"

#include "server/crypto.hpp"
#include "server/database.hpp"

#include <algorithm>
#include <cctype>

namespace Vantorel::Server::Services {

// Does not return: callers rely on the throw and go on to use what they just tested, as
// RequireSession does with *token.
void Fail(int status, int code, std::string message) { throw ApiError{status, code, std::move(message)}; }

HttpReply JsonReply(int status, const Json& body) {
    HttpReply r;
    r.status = status;
    // Compact output. With the replace handler, bytes that are not UTF-8 become U+FFFD; the
    // default handler would throw while the reply is being built.
    r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return r;
}

HttpReply ErrorReply(int status, int code, const std::string& message) {
    return JsonReply(status, Engine::ToJson(P::ErrorBody{code, message}));
}

HttpReply TooMany(int retryAfterSeconds, const std::string& message) {
    HttpReply r = ErrorReply(429, Code::TooManyRequests, message);
    // At least 1, so that a wait rounded down to 0 does not invite an immediate retry.
    r.headers.emplace_back("Retry-After", std::to_string(std::max(1, retryAfterSeconds)));
    return r;
}

Json ParseBodyJson(const HttpRequest& req) {
    Json j;
    try {
        // An empty body counts as {}, so a request that needs no fields may leave it out.
        j = Engine::ParseJson(req.body.empty() ? std::string_view("{}") : std::string_view(req.body), "body");
    } catch (const Engine::JsonBindError& e) {
        Fail(400, Code::Malformed, std::string("malformed JSON: ") + e.what());
    }
    if (!j.is_object()) Fail(400, Code::Malformed, "the body must be a JSON object");
    RefuseNul(j);
    return j;
}

// Walks nested objects and arrays by calling itself, and checks keys as well as values. Numbers,
// booleans and null fall through.
void RefuseNul(const Json& j) {
    // PostgreSQL ends a text at NUL: two different device ids became one account.
    if (j.is_string()) {
        if (j.get_ref<const std::string&>().find('\0') != std::string::npos) Fail(400, Code::Malformed, "text holds a NUL character");
    } else if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (it.key().find('\0') != std::string::npos) Fail(400, Code::Malformed, "a key holds a NUL character");
            RefuseNul(it.value());
        }
    } else if (j.is_array()) {
        for (const auto& v : j) RefuseNul(v);
    }
}

namespace {
std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

std::optional<std::string> Bearer(const HttpRequest& req) {
    const std::string* h = req.Header("authorization");
    if (!h) return std::nullopt;
    std::string_view v(*h);
    // Seven characters for the scheme and its space, plus at least one of token. The scheme
    // compares without regard to case; the token keeps its own.
    if (v.size() < 8 || Lower(std::string(v.substr(0, 7))) != "bearer ") return std::nullopt;
    v.remove_prefix(7);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    if (v.empty() || v.size() > 512) return std::nullopt;
    return std::string(v);
}

// Takes the sequence length from the lead byte, gathers the code point from the low bits, then
// checks its range. E2 82 AC has length 3 and grows from 0x2 over 0x82 to 0x20AC, which passes. C0
// AF gives 0x2F, which needs one byte, so it is refused as overlong.
bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // Length 0 marks a byte that cannot start a character. The second test keeps the loop
        // below from reading past the end of a cut-off sequence.
        if (n == 0 || i + n > s.size()) return false;
        unsigned cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 0x2) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are not UTF-8.
        if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

// The limit counts bytes, not characters: a text of three-byte characters reaches it at a third of
// the length.
void CheckText(const std::string& s, std::size_t max, const char* what) {
    if (s.size() > max) Fail(400, Code::Malformed, std::string(what) + " is too long");
}

// The prefix carries meaning: Once recognises a user's scope by "u_".
std::string RandomId(const char* prefix) { return prefix + RandomText(20, "0123456789abcdef"); }

// The costs come from the member cfg, since the parameter c has been moved from by then. The
// starter names are gathered for HasProgress.
ServiceCore::ServiceCore(ServerConfig c, Database& d, Clock clock) : cfg(std::move(c)), db(d), now(std::move(clock)) {
    costs = cfg.UpgradeCosts();
    for (auto& [t, driver] : cfg.starterDrivers) starterNames.insert(driver);
}

// ---- sessions -----------------------------------------------------------------------

std::optional<Session> ServiceCore::FindSession(Connection& c, const std::string& token, int* failCode) {
    // The table holds the token's hash, so the hash is what the look-up has to use.
    auto r = c.Query("SELECT user_id, expires_at, replaced_at, device_platform, device_id, merge_user, merge_provider,"
                     " merge_subject FROM sessions WHERE token_hash = ?",
                     {Sha256Hex(token)});
    if (r.empty()) { *failCode = Code::SessionExpired; return std::nullopt; }
    // Tested before the expiry, so a session that was replaced and has since run out still reports
    // SessionInUse.
    if (!r.IsNull(0, 2)) { *failCode = Code::SessionInUse; return std::nullopt; }
    // A session is already over in the second named by expires_at.
    if (r.Int(0, 1) <= now()) { *failCode = Code::SessionExpired; return std::nullopt; }
    Session s;
    s.hash = Sha256Hex(token);
    s.token = token;
    s.user = r.Text(0, 0);
    s.devicePlatform = r.Text(0, 3);
    s.deviceId = r.Text(0, 4);
    s.mergeUser = r.Text(0, 5);
    s.mergeProvider = r.Text(0, 6);
    s.mergeSubject = r.Text(0, 7);
    return s;
}

// The three failures share status 401 and differ in their code: no token, session replaced,
// session expired or unknown.
Session ServiceCore::RequireSession(const HttpRequest& req, Connection& c) {
    auto token = Bearer(req);
    if (!token) Fail(401, Code::MissingBearer, "missing bearer token");
    int code = 0;
    auto s = FindSession(c, *token, &code);
    if (!s) Fail(401, code, code == Code::SessionInUse ? "session in use" : "session expired");
    return *s;
}

// A session can exist without a user, so a valid token alone is not enough here.
Session ServiceCore::RequireUser(const HttpRequest& req, Connection& c) {
    auto s = RequireSession(req, c);
    if (s.user.empty()) Fail(401, Code::UserRequired, "no user is logged in on this session");
    return s;
}

// Uses a connection handle of its own for this look-up and gives it up on return, so the session
// is read outside the transaction of whatever work follows.
Session ServiceCore::UserFor(const HttpRequest& req) {
    auto c = db.Acquire();
    return RequireUser(req, *c);
}

// Returns the plain token, which the caller must pass on now: the row keeps its hash, from which
// it cannot be read back.
std::string ServiceCore::NewSession(Connection& c, const std::string& user, const std::string& devPlatform,
                                    const std::string& devId) {
    std::string token = NewToken();
    long long t = now();
    // Empty values are stored as NULL. An empty user_id would break the reference to users, and
    // Purge finds anonymous sessions by user_id IS NULL.
    c.Exec("INSERT INTO sessions (token_hash, user_id, device_platform, device_id, created_at, expires_at)"
           " VALUES (?, ?, ?, ?, ?, ?)",
           {Sha256Hex(token), user.empty() ? SqlValue{} : SqlValue{user}, devPlatform.empty() ? SqlValue{} : SqlValue{devPlatform},
            devId.empty() ? SqlValue{} : SqlValue{devId}, t, t + cfg.sessionTtlSeconds});
    return token;
}

// ---- accounts -----------------------------------------------------------------------

void ServiceCore::AddItem(Connection& c, const std::string& user, const std::string& name, const std::string& subtype, long long n) {
    // Adds to the count when the user already has the item: 2 in stock and n of 3 give 5. The
    // existing row keeps its item_id and subtype; the new id is then dropped.
    c.Exec("INSERT INTO items (user_id, name, subtype, count, item_id) VALUES (?, ?, ?, ?, ?)"
           " ON CONFLICT (user_id, name) DO UPDATE SET count = items.count + excluded.count",
           {user, name, subtype, n, "i_" + RandomText(16, "0123456789abcdef")});
}

// The users row goes in first because items refers to it. The starting balance is set directly,
// without a ledger row.
std::string ServiceCore::CreateUser(Connection& c) {
    std::string id = RandomId("u_");
    c.Exec("INSERT INTO users (id, balance, created_at) VALUES (?, ?, ?)", {id, static_cast<long long>(cfg.startBalance), now()});
    for (auto& [track, driver] : cfg.starterDrivers) AddItem(c, id, driver, track, 1);
    return id;
}

// A stat with no row leaves the default of Progress in place, and a code that is neither "stage"
// nor a track is passed over.
Progress ServiceCore::ReadProgress(Connection& c, const std::string& user) {
    Progress p;
    auto r = c.Query("SELECT code, value FROM stats WHERE user_id = ?", {user});
    for (std::size_t i = 0; i < r.size(); ++i) {
        std::string code = r.Text(i, 0);
        int v = static_cast<int>(r.Int(i, 1));
        if (code == "stage") p.stage = v;
        else if (int t = P::TrackIndex(code); t >= 0) p.levels[t] = v;
    }
    return p;
}

// Replaces the stored value, where AddItem adds to it; the caller passes the new total.
void ServiceCore::SetStat(Connection& c, const std::string& user, const std::string& code, long long value) {
    c.Exec("INSERT INTO stats (user_id, code, value) VALUES (?, ?, ?) ON CONFLICT (user_id, code) DO UPDATE SET value = excluded.value",
           {user, code, value});
}

long long ServiceCore::Balance(Connection& c, const std::string& user) {
    auto r = c.Query("SELECT balance FROM users WHERE id = ?", {user});
    if (r.empty()) Fail(401, Code::UserRequired, "the session's user no longer exists");
    return r.Int(0, 0);
}

// Test and change are one UPDATE, so two spends at once cannot both pass on the same coins. With a
// balance of 50 and a delta of -80 the condition sees -30, no row comes back and the answer is
// 409. The ledger row is a second statement: the caller's transaction keeps the two together.
long long ServiceCore::ChangeBalance(Connection& c, const std::string& user, long long delta, const std::string& reason) {
    auto r = c.Query("UPDATE users SET balance = balance + ? WHERE id = ? AND balance + ? >= 0 RETURNING balance", {delta, user, delta});
    if (r.empty()) Fail(409, Code::CoinsShort, "not enough coins");
    long long balance = r.Int(0, 0);
    c.Exec("INSERT INTO ledger (id, user_id, delta, balance, reason, at) VALUES (?, ?, ?, ?, ?, ?)",
           {RandomId("l_"), user, delta, balance, reason, now()});
    return balance;
}

std::vector<P::InventoryItem> ServiceCore::Items(Connection& c, const std::string& user) {
    std::vector<P::InventoryItem> out;
    auto r = c.Query("SELECT item_id, count, name, subtype FROM items WHERE user_id = ? ORDER BY name", {user});
    for (std::size_t i = 0; i < r.size(); ++i) out.push_back({r.Text(i, 0), static_cast<int>(r.Int(i, 1)), r.Text(i, 2), r.Text(i, 3)});
    return out;
}

long long ServiceCore::ItemCount(Connection& c, const std::string& user, const std::string& name) {
    auto r = c.Query("SELECT count FROM items WHERE user_id = ? AND name = ?", {user, name});
    return r.empty() ? 0 : r.Int(0, 0);
}

// Tells a played account from a fresh one. CreateUser gives one of each starter driver, so a
// starter with count 1 proves nothing, while a second copy or another item does. The balance is
// not looked at.
bool ServiceCore::HasProgress(Connection& c, const std::string& user) {
    auto p = ReadProgress(c, user);
    if (p.stage > 0 || std::any_of(p.levels.begin(), p.levels.end(), [](int v) { return v > 0; })) return true;
    for (auto& item : Items(c, user))
        if (!starterNames.count(item.name) || item.count > 1) return true;
    return false;
}

P::MergeAccountData ServiceCore::AccountData(Connection& c, const std::string& user) {
    P::MergeAccountData d;
    d.balance = static_cast<int>(Balance(c, user));
    d.inventory = Items(c, user);
    auto p = ReadProgress(c, user);
    // Four tracks in TrackNames order, then the stage, so stats has five entries even for a user
    // with no stats rows.
    for (int t = 0; t < 4; ++t) d.stats.push_back({std::string(P::TrackNames[t]), p.levels[t]});
    d.stats.push_back({"stage", p.stage});
    return d;
}

void ServiceCore::LockUser(Connection& c, const std::string& user) { c.Query(c.LockUserSql(), {user}); }

// Runs op at most once per scope and key as far as committed effects go: a key already stored gets
// its recorded answer, a new one runs op and records the result in the same transaction. The op
// itself may be started more than once, so it must keep its effects to the connection it is given.
HttpReply ServiceCore::Once(const HttpRequest& req, const std::string& scope, const std::function<HttpReply(Connection&)>& op) {
    const std::string* clientKey = req.Header("idempotency-key");
    if (clientKey && !ValidKey(*clientKey)) Fail(400, Code::Malformed, "bad Idempotency-Key (1 to 128 printable characters)");
    // Without the caller's key the write still gets one of its own, made once for this
    // request, so that running it again after a lost COMMIT finds what the first run did.
    const std::string key = clientKey ? *clientKey : "server:" + NewToken();
    // Ties the key to one request: the same key with another method, path or body gets 422 instead
    // of an answer that belongs to something else.
    const std::string hash = Sha256Hex(req.method + " " + req.path + "\n" + req.body);
    // Attempts 0 and 1 may go round again, attempt 2 passes the error on. The bound matters
    // because op's own inserts can also raise Unique, and that would come back each time.
    for (int attempt = 0;; ++attempt) {
        try {
            return db.InTransaction(
                true,
                [&](Connection& c) {
                    // Taken before the look-up, so that requests for one user meet here and the
                    // later one finds the earlier one's stored answer.
                    if (scope.rfind("u_", 0) == 0) LockUser(c, scope);
                    auto r = c.Query("SELECT request_hash, status, body FROM idempotency WHERE scope = ? AND idem_key = ?", {scope, key});
                    if (!r.empty()) {
                        if (r.Text(0, 0) != hash) Fail(422, Code::IdempotencyMismatch, "Idempotency-Key reused with another request");
                        HttpReply stored;
                        stored.status = static_cast<int>(r.Int(0, 1));
                        stored.body = r.Text(0, 2);
                        // Set when the caller sent a key. After a lost COMMIT under the server's
                        // own key, the caller is seeing this answer for the first time. Other
                        // headers of the first reply are not stored.
                        if (clientKey) stored.headers.emplace_back("Idempotent-Replayed", "true");
                        return stored;
                    }
                    HttpReply out = op(c);
                    // Replies of 400 and above are not recorded, so the same key can be tried
                    // again once the cause is gone.
                    if (out.status < 400)
                        c.Exec("INSERT INTO idempotency (scope, idem_key, request_hash, status, body, created_at) VALUES (?, ?, ?, ?, ?, ?)",
                               {scope, key, hash, static_cast<long long>(out.status), out.body, now()});
                    return out;
                },
                /*rerunnable=*/true);
        } catch (const DbError& e) {
            // Two requests with one key at once: the loser sees the winner's answer.
            if (e.kind == DbError::Kind::Unique && clientKey && attempt < 2) continue;
            throw;
        }
    }
}

bool ValidKey(std::string_view key) {
    if (key.empty() || key.size() > 128) return false;
    // Space, control characters and bytes beyond ASCII fall outside this range, whether char is
    // signed or not.
    return std::all_of(key.begin(), key.end(), [](char ch) { return ch >= 0x21 && ch <= 0x7e; });
}

// Counts a call in fixed windows and tells whether it is within the limit. At time 1234 with a
// window of 60 the start is 1200; from 1260 on the count begins again at 1. Refused calls are
// counted too. One statement both counts and reads, so calls at the same moment get different
// numbers.
bool ServiceCore::Allow(Connection& c, const std::string& bucket, int limit, int windowSeconds) {
    long long t = now();
    // At least 1, since a window of 0 would divide by zero in the next line.
    long long window = std::max(1, windowSeconds);
    long long start = t - t % window;
    auto r = c.Query("INSERT INTO rate_limits (bucket, window_start, count) VALUES (?, ?, 1)"
                     " ON CONFLICT (bucket) DO UPDATE SET count = CASE WHEN rate_limits.window_start = excluded.window_start"
                     " THEN rate_limits.count + 1 ELSE 1 END, window_start = excluded.window_start RETURNING count",
                     {bucket, start});
    return !r.empty() && r.Int(0, 0) <= limit;
}

std::string ServiceCore::ClientAddress(const HttpRequest& req) const {
    if (!cfg.trustForwardedFor) return req.remoteAddress;
    // Each proxy appends the address it took the request from; whatever stands before the
    // last entry was written by the client itself. So the trusted proxy's entry, the last
    // of the last header, is the one to believe.
    const std::string* last = nullptr;
    // Goes through all headers to end on the last match. The comparison is exact, so names must
    // arrive in lower case.
    for (const auto& [k, v] : req.headers)
        if (k == "x-forwarded-for") last = &v;
    if (!last) return req.remoteAddress;
    std::string_view list(*last);
    auto comma = list.rfind(',');
    std::string_view hop = comma == std::string_view::npos ? list : list.substr(comma + 1);
    while (!hop.empty() && (hop.front() == ' ' || hop.front() == '\t')) hop.remove_prefix(1);
    while (!hop.empty() && (hop.back() == ' ' || hop.back() == '\t')) hop.remove_suffix(1);
    // Checks characters and length, not the form of an address. What fails falls back to the
    // address of the connection.
    const bool plausible = !hop.empty() && hop.size() <= 64 && std::all_of(hop.begin(), hop.end(), [](char ch) {
        return std::isxdigit(static_cast<unsigned char>(ch)) || ch == '.' || ch == ':' || ch == '[' || ch == ']';
    });
    return plausible ? std::string(hop) : req.remoteAddress;
}

void ServiceCore::Purge() {
    long long t = now();
    // Set before the work, so that a purge that fails is not tried again by the next call but
    // after the usual wait.
    _lastPurge = t;
    db.InTransaction(true, [&](Connection& c) {
        c.Exec("DELETE FROM sessions WHERE expires_at < ?", {t});
        c.Exec("DELETE FROM idempotency WHERE created_at < ?", {t - cfg.idempotencyTtlSeconds});
        // The server's own keys only bridge a retry within one request.
        c.Exec("DELETE FROM idempotency WHERE idem_key LIKE 'server:%' AND created_at < ?", {t - 3600});
        // The table does not say which window a bucket uses, so the longest one decides: with
        // windows of 60 and 3600, rows stay for 3600 seconds. A longer window elsewhere has to
        // join this list, or its counts would be deleted while still running.
        c.Exec("DELETE FROM rate_limits WHERE window_start < ?",
               {t - std::max({1, cfg.codes.rateWindowSeconds, cfg.anonymous.windowSeconds})});
        // Anonymous sessions that never logged in, and old error reports.
        c.Exec("DELETE FROM sessions WHERE user_id IS NULL AND merge_user IS NULL AND created_at < ?",
               {t - cfg.anonymous.unusedSessionTtlSeconds});
        c.Exec("DELETE FROM error_reports WHERE received_at < ?", {t - cfg.anonymous.reportRetentionSeconds});
    });
}

// Cheap enough to call often: within 60 seconds of the last purge it just compares two times.
void ServiceCore::MaybePurge() {
    if (now() - _lastPurge >= 60) Purge();
}

} // namespace Vantorel::Server::Services
