// The "procodes" micro-service: printed codes that unlock a driver, claimed once, limited
// per player and per address. Also the minting the tools use (hashes only are stored).
#include "server/backend.hpp"
#include "server/crypto.hpp"
#include "services/router.hpp"

#include <cctype>

namespace Vantorel::Server::Services {
namespace {

// Redeems a printed code for one item and mints new codes, both through CodeHash, so the table
// holds hashes and not the codes themselves. A claim resolves the user, counts the attempt in a
// transaction of its own, then redeems through Once, where the code row is marked and the item
// added together. MintCodes inserts the rows that Claim later looks up, and a code can be claimed
// while its claimed_by is null.
class CodesService {
public:
    explicit CodesService(ServiceCore& core) : _core(core) {}

    HttpReply Claim(const HttpRequest& req, const std::string& rawCode) {
        auto s = _core.UserFor(req);
        const std::string address = _core.ClientAddress(req);
        const auto& codes = _core.cfg.codes;
        // Counted apart from the claim, so that refused guesses count too; run again after a
        // lost COMMIT it counts twice, which errs on the safe side.
        bool allowed = _core.db.InTransaction(
            true,
            [&](Connection& c) {
                // Both counters run before they are combined, so an attempt refused by the user
                // limit still counts against the address.
                bool u = _core.Allow(c, "claim-user:" + s.user, codes.claimsPerUser, codes.rateWindowSeconds);
                bool a = _core.Allow(c, "claim-addr:" + address, codes.claimsPerAddress, codes.rateWindowSeconds);
                return u && a;
            },
            /*rerunnable=*/true);
        if (!allowed) {
            HttpReply r = ErrorReply(429, Code::RateLimited, "too many claims, try again later");
            r.headers.emplace_back("Retry-After", std::to_string(codes.rateWindowSeconds));
            r.logUser = s.user;
            return r;
        }
        HttpReply r = _core.Once(req, s.user, [&](Connection& c) {
            std::string hash = CodeHash(rawCode);
            // Malformed, unknown and taken codes get the same status, code and message, so the
            // answer does not tell which codes exist.
            if (hash.empty()) Fail(409, Code::InvalidCode, "code not valid");
            auto r = c.Query("SELECT driver, subtype, claimed_by, transaction_id FROM codes WHERE code_hash = ?", {hash});
            if (r.empty()) Fail(409, Code::InvalidCode, "code not valid");
            // Columns follow the SELECT: 2 is claimed_by, 3 is transaction_id. An owner who claims
            // again under a new key gets the first transaction id back and no second item.
            if (!r.IsNull(0, 2)) {
                if (r.Text(0, 2) != s.user) Fail(409, Code::InvalidCode, "code not valid");
                return Ok(P::QRCodeResponse{"redeemed", r.Text(0, 3)});
            }
            std::string tx = RandomId("t_");
            if (c.Exec("UPDATE codes SET claimed_by = ?, claimed_at = ?, transaction_id = ? WHERE code_hash = ? AND claimed_by IS NULL",
                       {s.user, _core.now(), tx, hash}) != 1)
                Fail(409, Code::InvalidCode, "code not valid");
            // Reached only when the UPDATE changed one row. Of two claims that both read the code
            // as free, the IS NULL condition lets one through and the other fails before an item
            // is added.
            _core.AddItem(c, s.user, r.Text(0, 0), r.Text(0, 1), 1);
            return Ok(P::QRCodeResponse{"claimed", tx});
        });
        r.logUser = s.user;
        return r;
    }

private:
    ServiceCore& _core;
};

} // namespace

void BindCodesService(ServiceCore& core, Router& router) {
    auto s = std::make_shared<CodesService>(core);
    router.Bind(P::Endpoints::ClaimCodePrefix, Lane::Write,
                [s](const HttpRequest& r, const std::string& code) { return s->Claim(r, code); });
}

} // namespace Vantorel::Server::Services

namespace Vantorel::Server {

// Gives one hash for the spellings of a code: "ab-2c" and "AB2C" both hash as
// "vantorel-code:AB2C". The result is empty for any other character, or when 0 or more than 64
// characters remain. A change to the prefix or the normalising would leave stored codes unmatched.
std::string CodeHash(std::string_view code) {
    std::string norm;
    for (char ch : code) {
        if (ch == '-' || ch == '_') continue; // printed groups
        if (!std::isalnum(static_cast<unsigned char>(ch))) return {};
        norm.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    }
    if (norm.empty() || norm.size() > 64) return {};
    return Sha256Hex("vantorel-code:" + norm);
}

std::vector<std::string> MintCodes(Database& db, const ServerConfig& cfg, const std::string& driver, int count, long long now) {
    std::string track = cfg.DriverTrack(driver);
    if (track.empty()) throw std::runtime_error("unknown driver '" + driver + "': not in the configuration's driver list");
    if (count < 1 || count > 100000) throw std::runtime_error("count must be 1..100000");
    // No look-alike characters (0/O, 1/I/L) on printed cards.
    static const char* alphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
    std::vector<std::string> codes;
    db.InTransaction(true, [&](Connection& c) {
        // Should the body run again, codes drawn by the earlier run must not be returned, as their
        // rows were not kept.
        codes.clear();
        for (int i = 0; i < count; ++i) {
            std::string code = RandomText(static_cast<std::size_t>(cfg.codes.length), alphabet);
            if (c.Exec("INSERT INTO codes (code_hash, driver, subtype, created_at) VALUES (?, ?, ?, ?) ON CONFLICT (code_hash) DO NOTHING",
                       {CodeHash(code), driver, track, now}) != 1) {
                // A hash already present inserts 0 rows; --i undoes the loop's ++i, so the list
                // still ends with count codes.
                --i; // the same code twice: draw again
                continue;
            }
            codes.push_back(code);
        }
    });
    return codes;
}

} // namespace Vantorel::Server
