#pragma once
// The server's settings: one JSON file (server/config/default.json is the embedded
// default), every key optional. The reward, price and upgrade tables are read from the
// game's own configuration files when they exist, so both sides pay the same.
#include "core/reflection.hpp"
#include "protocol/records.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Vantorel::Server {

using Engine::Fields;

struct StageRule {
    int level = 0;  // last level of the stage, the same for every level type
    int reward = 0; // coins for completing the stage
    static void Describe(Fields<StageRule>& f) {
        f.Field("level", &StageRule::level);
        f.Field("reward", &StageRule::reward);
    }
};

struct LevelRewards {
    std::string levelType;  // "Forest", "Water", "Urban", "Air" (a number 0..3 is read too)
    std::vector<int> value; // coins for level n at position n - 1
    static void Describe(Fields<LevelRewards>& f);
};

struct UpgradeRules {
    int maxLevel = 0;
    std::vector<int> upgradePrices; // price per upgrade level; a single number is read as one entry
    static void Describe(Fields<UpgradeRules>& f);
};

struct DriverEntry {
    std::string codeName;
    std::string type; // "forest", ...
    static void Describe(Fields<DriverEntry>& f) {
        f.Field("codeName", &DriverEntry::codeName);
        f.Field("type", &DriverEntry::type);
    }
};

struct PlatformKey {
    std::string kid;
    std::string publicKeyPem;
    std::string publicKeyFile; // relative to the configuration file
    static void Describe(Fields<PlatformKey>& f) {
        f.Field("kid", &PlatformKey::kid);
        f.Field("publicKeyPem", &PlatformKey::publicKeyPem);
        f.Field("publicKeyFile", &PlatformKey::publicKeyFile);
    }
};

struct PlatformLoginSettings {
    std::string provider = "googleplay";
    std::string issuer = "vantorel-idp";
    std::string audience = "vantorel-desktop";
    int leewaySeconds = 60;
    std::vector<PlatformKey> keys;
    static void Describe(Fields<PlatformLoginSettings>& f) {
        f.Field("provider", &PlatformLoginSettings::provider);
        f.Field("issuer", &PlatformLoginSettings::issuer);
        f.Field("audience", &PlatformLoginSettings::audience);
        f.Field("leewaySeconds", &PlatformLoginSettings::leewaySeconds);
        f.Field("keys", &PlatformLoginSettings::keys);
    }
};

struct CodeSettings {
    int length = 12;
    int rateWindowSeconds = 3600;
    int claimsPerUser = 30;    // per window
    int claimsPerAddress = 120; // per window
    static void Describe(Fields<CodeSettings>& f) {
        f.Field("length", &CodeSettings::length);
        f.Field("rateWindowSeconds", &CodeSettings::rateWindowSeconds);
        f.Field("claimsPerUser", &CodeSettings::claimsPerUser);
        f.Field("claimsPerAddress", &CodeSettings::claimsPerAddress);
    }
};

struct VersioningSettings {
    std::string manifest;      // JSON manifest; relative to the configuration file
    std::string filesDir;      // package files; relative to the configuration file
    std::string publicBaseUrl; // pattern with "{0}" for download addresses; empty: from the request's Host
    static void Describe(Fields<VersioningSettings>& f) {
        f.Field("manifest", &VersioningSettings::manifest);
        f.Field("filesDir", &VersioningSettings::filesDir);
        f.Field("publicBaseUrl", &VersioningSettings::publicBaseUrl);
    }
};

// Database work runs on worker threads of its own, apart from the HTTP threads: reads and
// writes in separate lanes (a read never queues behind writes), each with a bounded queue.
struct StorageSettings {
    int readThreads = 4;
    // Writers mostly wait for a commit; on SQLite the writes waiting together share one
    // (so more of them make larger groups).
    int writeThreads = 32;
    int writeBatch = 64;           // SQLite: writes at most in one transaction (1: each commits alone)
    int queueLimit = 512;          // requests waiting per lane; past it: 503 at once
    int queueWaitMs = 2000;        // a request that waited this long is answered 503
    int statementTimeoutMs = 5000; // PostgreSQL: a statement's answer
    int connectTimeoutSeconds = 3; // PostgreSQL: a new connection
    static void Describe(Fields<StorageSettings>& f) {
        f.Field("readThreads", &StorageSettings::readThreads);
        f.Field("writeThreads", &StorageSettings::writeThreads);
        f.Field("writeBatch", &StorageSettings::writeBatch);
        f.Field("queueLimit", &StorageSettings::queueLimit);
        f.Field("queueWaitMs", &StorageSettings::queueWaitMs);
        f.Field("statementTimeoutMs", &StorageSettings::statementTimeoutMs);
        f.Field("connectTimeoutSeconds", &StorageSettings::connectTimeoutSeconds);
    }
};

// What callers without an account can fill: anonymous sessions and error reports, limited
// per address and per session in fixed windows, and kept for a while only.
struct AnonymousLimits {
    int windowSeconds = 60;
    int sessionsPerAddress = 120;   // new anonymous sessions per window
    int reportsPerSession = 20;     // error reports per window
    int reportsPerAddress = 200;    // error reports per window
    int maxReportBytes = 16 * 1024; // one report's body
    long long unusedSessionTtlSeconds = 24 * 3600;        // sessions never bound to a user
    long long reportRetentionSeconds = 30LL * 24 * 3600; // error reports
    static void Describe(Fields<AnonymousLimits>& f) {
        f.Field("windowSeconds", &AnonymousLimits::windowSeconds);
        f.Field("sessionsPerAddress", &AnonymousLimits::sessionsPerAddress);
        f.Field("reportsPerSession", &AnonymousLimits::reportsPerSession);
        f.Field("reportsPerAddress", &AnonymousLimits::reportsPerAddress);
        f.Field("maxReportBytes", &AnonymousLimits::maxReportBytes);
        f.Field("unusedSessionTtlSeconds", &AnonymousLimits::unusedSessionTtlSeconds);
        f.Field("reportRetentionSeconds", &AnonymousLimits::reportRetentionSeconds);
    }
};

struct ServerConfig {
    std::string masterToken; // overridden by VANTOREL_MASTER_TOKEN
    std::string bindAddress = "127.0.0.1";
    int threads = 4;
    int dbPoolSize = 0; // 0: enough for every storage worker
    int maxConnections = 0; // 0: the descriptor limit less a reserve
    int maxBodyBytes = 64 * 1024;
    int maxHeaderBytes = 8 * 1024;
    int requestTimeoutSeconds = 15;
    int idleTimeoutSeconds = 30;
    int shutdownGraceSeconds = 10;
    long long sessionTtlSeconds = 30LL * 24 * 3600;
    long long idempotencyTtlSeconds = 7LL * 24 * 3600;
    int startBalance = 0;
    int maxCoinsPerLevel = 500;
    bool accessLog = true;
    bool trustForwardedFor = false; // take the client address from X-Forwarded-For (behind a proxy only)
    std::string gameConfigsDir;     // empty: $VANTOREL_ASSETS/Resources/Configs, else the build's assets
    std::map<std::string, std::string> starterDrivers; // track -> driver code name
    std::vector<DriverEntry> drivers;
    std::vector<StageRule> stages;
    std::vector<LevelRewards> levels;
    UpgradeRules upgrades;
    Protocol::ShopData shop;
    CodeSettings codes;
    PlatformLoginSettings platformLogin;
    VersioningSettings versioning;
    StorageSettings storage;
    AnonymousLimits anonymous;

    std::filesystem::path baseDir; // folder of the configuration file (not in JSON)
    std::vector<std::string> tableSources; // where the reward tables came from (for the log)

    static void Describe(Fields<ServerConfig>& f);

    // The cost list answered by getUpgradeCosts: costs[i] raises a vehicle from level i to i + 1.
    std::vector<int> UpgradeCosts() const;
    // The driver's track, or "" when the driver is unknown.
    std::string DriverTrack(const std::string& codeName) const;
    // Checks the values; a list of what is wrong (empty when usable).
    std::vector<std::string> Validate() const;
};

// Reads a configuration file (throws std::runtime_error with the file and the reason),
// then takes the game's tables from `gameConfigsDir` where its files exist, then the
// environment (VANTOREL_MASTER_TOKEN).
ServerConfig LoadConfig(const std::filesystem::path& file);
// The same from JSON text (tests); `baseDir` resolves relative paths.
ServerConfig LoadConfigFromJson(const Engine::Json& j, const std::filesystem::path& baseDir, bool readGameFiles = true);
// Replaces the tables with those of the game's files in `dir` that exist.
void ReadGameTables(ServerConfig& cfg, const std::filesystem::path& dir);
// The default configuration file of the build (server/config/default.json).
std::filesystem::path DefaultConfigPath();

} // namespace Vantorel::Server
