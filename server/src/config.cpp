/*
 * Builds the server's configuration from a JSON file, the game's own table files and environment
 * variables, and checks the result. LoadConfig reads the file and hands it to LoadConfigFromJson,
 * which binds the fields, overlays the game tables, loads public keys and applies the environment
 * last, so later sources win for what they set. The Describe methods give the JSON names, and the
 * small converters accept the looser forms found in the game's files. Validate is a separate step
 * that the loaders do not call: it lists problems without throwing or changing anything.
 */
#include "server/config.hpp"

#include "protocol/endpoints.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Vantorel::Server {
namespace {

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which a plain char may hold.
std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Level types are names in the game's files ("Forest") or their numbers (0..3).
struct LevelTypeText {
    // Turns 0 into "Forest" and 3 into "Air", and keeps text as written, case included.
    // Lower-casing is left to the code that loads the tables.
    static void Read(const Engine::Json& j, std::string& out, Engine::BindContext& ctx) {
        if (j.is_number_integer()) {
            auto v = j.get<long long>();
            // Guards the array index two lines down, so Fail must not return here.
            if (v < 0 || v > 3) ctx.Fail("level type number out of range");
            static const char* names[] = {"Forest", "Water", "Urban", "Air"};
            out = names[v];
        } else if (j.is_string()) {
            out = j.get<std::string>();
        } else {
            ctx.Fail("expected a level type");
        }
    }
    static Engine::Json Write(const std::string& v) { return v; }
};

// A per-level list, or a single number for every level.
struct IntList {
    // 7 becomes {7} and [7, 9] becomes {7, 9}. A value that is neither a number nor an array
    // leaves the list empty without an error, and UpgradeCosts then gives no costs.
    static void Read(const Engine::Json& j, std::vector<int>& out, Engine::BindContext& ctx) {
        // Drops what the field held before, so that a list from the file replaces a default and is
        // not appended to it.
        out.clear();
        if (j.is_number()) out.push_back(j.get<int>());
        else if (j.is_array())
            for (auto& e : j) {
                if (!e.is_number()) ctx.Fail("expected numbers");
                out.push_back(e.get<int>());
            }
    }
    static Engine::Json Write(const std::vector<int>& v) { return Engine::ToJson(v); }
};

// Binary mode keeps the bytes as they are on every platform. An empty file gives an empty string;
// one that cannot be opened throws with its path.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error(p.string() + ": cannot be read");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bare name is tried first, then the extensions in this order, so "Stages.json" wins over
// "Stages.txt" in the same directory.
std::optional<std::filesystem::path> FindGameFile(const std::filesystem::path& dir, const std::string& name) {
    for (const char* ext : {"", ".json", ".txt", ".bytes"}) {
        auto p = dir / (name + ext);
        // The overload with an error code makes a missing or inaccessible path count as "not this
        // one" where the other would throw.
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec)) return p;
    }
    return std::nullopt;
}

template <class T>
T ReadRecordFile(const std::filesystem::path& p) {
    auto j = Engine::ParseJson(ReadFile(p), p.string());
    Engine::BindContext ctx;
    // The context starts from the file's name, so that a binding error can say which table it
    // arose in.
    ctx.path = p.filename().string();
    T out{};
    Engine::FromJson(j, out, ctx);
    return out;
}

// The game keeps the list inside an object, {"stages": [...]}; this record unwraps it, and
// ReadGameTables takes the vector out.
struct StagesFile {
    std::vector<StageRule> stages;
    static void Describe(Fields<StagesFile>& f) { f.Field("stages", &StagesFile::stages); }
};
struct LevelsFile {
    std::vector<LevelRewards> levels;
    static void Describe(Fields<LevelsFile>& f) { f.Field("levels", &LevelsFile::levels); }
};
// The two fields the server needs from a driver's file. The type goes through LevelTypeText, so it
// may be a name or a number.
struct GameDriverFile {
    std::string type;
    std::string codeName;
    static void Describe(Fields<GameDriverFile>& f) {
        f.Field("type", &GameDriverFile::type).Converter<LevelTypeText>(&GameDriverFile::type);
        f.Field("codeName", &GameDriverFile::codeName);
    }
};

} // namespace

// The converters let a level type be a number and a reward list be a single number, in the
// server's own file as well as in the game's.
void LevelRewards::Describe(Fields<LevelRewards>& f) {
    f.Field("levelType", &LevelRewards::levelType).Converter<LevelTypeText>(&LevelRewards::levelType);
    f.Field("value", &LevelRewards::value).Converter<IntList>(&LevelRewards::value);
}

void UpgradeRules::Describe(Fields<UpgradeRules>& f) {
    f.Field("maxLevel", &UpgradeRules::maxLevel);
    f.Field("upgradePrices", &UpgradeRules::upgradePrices).Converter<IntList>(&UpgradeRules::upgradePrices);
}

// These are the names accepted in the configuration file. baseDir and tableSources are left out on
// purpose of binding: the loading code fills them in.
void ServerConfig::Describe(Fields<ServerConfig>& f) {
    f.Field("masterToken", &ServerConfig::masterToken);
    f.Field("bindAddress", &ServerConfig::bindAddress);
    f.Field("threads", &ServerConfig::threads);
    f.Field("dbPoolSize", &ServerConfig::dbPoolSize);
    f.Field("maxConnections", &ServerConfig::maxConnections);
    f.Field("maxBodyBytes", &ServerConfig::maxBodyBytes);
    f.Field("maxHeaderBytes", &ServerConfig::maxHeaderBytes);
    f.Field("requestTimeoutSeconds", &ServerConfig::requestTimeoutSeconds);
    f.Field("idleTimeoutSeconds", &ServerConfig::idleTimeoutSeconds);
    f.Field("shutdownGraceSeconds", &ServerConfig::shutdownGraceSeconds);
    f.Field("sessionTtlSeconds", &ServerConfig::sessionTtlSeconds);
    f.Field("idempotencyTtlSeconds", &ServerConfig::idempotencyTtlSeconds);
    f.Field("startBalance", &ServerConfig::startBalance);
    f.Field("maxCoinsPerLevel", &ServerConfig::maxCoinsPerLevel);
    f.Field("accessLog", &ServerConfig::accessLog);
    f.Field("trustForwardedFor", &ServerConfig::trustForwardedFor);
    f.Field("gameConfigsDir", &ServerConfig::gameConfigsDir);
    f.Field("starterDrivers", &ServerConfig::starterDrivers);
    f.Field("drivers", &ServerConfig::drivers);
    f.Field("stages", &ServerConfig::stages);
    f.Field("levels", &ServerConfig::levels);
    f.Field("upgrades", &ServerConfig::upgrades);
    f.Field("shop", &ServerConfig::shop);
    f.Field("codes", &ServerConfig::codes);
    f.Field("platformLogin", &ServerConfig::platformLogin);
    f.Field("versioning", &ServerConfig::versioning);
    f.Field("storage", &ServerConfig::storage);
    f.Field("anonymous", &ServerConfig::anonymous);
}

// One price per upgrade up to maxLevel, the last listed price repeating: maxLevel 5 with prices
// {100, 200, 300} gives 100, 200, 300, 300, 300. Prices beyond maxLevel are not used.
std::vector<int> ServerConfig::UpgradeCosts() const {
    std::vector<int> costs;
    // Without this check size() - 1 would wrap around and the index would run past an empty list.
    if (upgrades.upgradePrices.empty()) return costs;
    for (int i = 0; i < upgrades.maxLevel; ++i)
        costs.push_back(upgrades.upgradePrices[std::min<std::size_t>(i, upgrades.upgradePrices.size() - 1)]);
    return costs;
}

// Gives an empty string for an unknown code name, so a caller must test for it before using the
// track.
std::string ServerConfig::DriverTrack(const std::string& codeName) const {
    for (const auto& d : drivers)
        if (d.codeName == codeName) return d.type;
    return {};
}

// Collects every problem it finds, so that an operator sees them together; an empty result means
// the configuration passed.
std::vector<std::string> ServerConfig::Validate() const {
    std::vector<std::string> bad;
    if (masterToken.size() < 16) bad.push_back("masterToken must be set (at least 16 characters), in the file or VANTOREL_MASTER_TOKEN");
    if (threads < 1 || threads > 256) bad.push_back("threads must be 1..256");
    if (maxBodyBytes < 1024) bad.push_back("maxBodyBytes must be at least 1024");
    if (sessionTtlSeconds < 1) bad.push_back("sessionTtlSeconds must be positive");
    if (maxCoinsPerLevel < 0) bad.push_back("maxCoinsPerLevel must not be negative");
    if (codes.length < 8 || codes.length > 64) bad.push_back("codes.length must be 8..64");
    if (storage.readThreads < 1 || storage.readThreads > 64 || storage.writeThreads < 1 || storage.writeThreads > 64)
        bad.push_back("storage.readThreads and storage.writeThreads must be 1..64");
    if (storage.writeBatch < 1 || storage.writeBatch > 1024) bad.push_back("storage.writeBatch must be 1..1024");
    if (storage.queueLimit < 1 || storage.queueWaitMs < 1 || storage.statementTimeoutMs < 100 || storage.connectTimeoutSeconds < 2)
        bad.push_back("storage: queueLimit and queueWaitMs must be positive, statementTimeoutMs at least 100, connectTimeoutSeconds at least 2");
    if (anonymous.windowSeconds < 1 || anonymous.maxReportBytes < 256) bad.push_back("anonymous: windowSeconds must be positive, maxReportBytes at least 256");
    if (stages.empty()) bad.push_back("no stages (the Stages table is empty)");
    // Starts at the second stage and compares neighbours: last levels 5, 10, 10 give one message,
    // 5, 10, 15 none. Equal levels are refused as well, since such a stage would hold no new
    // level.
    for (std::size_t i = 1; i < stages.size(); ++i)
        if (stages[i].level <= stages[i - 1].level) bad.push_back("stages must have growing last levels");
    // Lower-cased for the lookup only, while the message shows the name as it was written.
    for (const auto& l : levels)
        if (Protocol::TrackIndex(Lower(l.levelType)) < 0) bad.push_back("unknown level type in levels: " + l.levelType);
    for (const auto& [track, driver] : starterDrivers)
        if (Protocol::TrackIndex(track) < 0) bad.push_back("unknown track in starterDrivers: " + track);
    for (const auto& d : drivers)
        if (Protocol::TrackIndex(d.type) < 0) bad.push_back("unknown type of driver " + d.codeName + ": " + d.type);
    return bad;
}

// Stages, levels and upgrades found in the directory replace those of the configuration whole;
// drivers are merged one by one. A table whose file is absent keeps its configured value, and
// tableSources records what was used.
void ReadGameTables(ServerConfig& cfg, const std::filesystem::path& dir) {
    if (auto p = FindGameFile(dir, "Stages")) {
        cfg.stages = ReadRecordFile<StagesFile>(*p).stages;
        cfg.tableSources.push_back(p->string());
    }
    if (auto p = FindGameFile(dir, "Levels")) {
        cfg.levels = ReadRecordFile<LevelsFile>(*p).levels;
        cfg.tableSources.push_back(p->string());
    }
    if (auto p = FindGameFile(dir, "UpgradesConfig")) {
        cfg.upgrades = ReadRecordFile<UpgradeRules>(*p);
        cfg.tableSources.push_back(p->string());
    }
    std::error_code ec;
    auto drivers = dir / "DriverConfigs";
    if (std::filesystem::is_directory(drivers, ec)) {
        std::vector<std::filesystem::path> files;
        // The iteration order of a directory is unspecified, hence the sort below: when two files
        // carry the same code name, the first by path is taken on every machine.
        for (auto& e : std::filesystem::directory_iterator(drivers, ec))
            if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (auto& p : files) {
            auto d = ReadRecordFile<GameDriverFile>(p);
            // A file without a code name has nothing to be looked up by and is passed over.
            if (d.codeName.empty()) continue;
            std::string type = Lower(d.type);
            auto same = [&](const DriverEntry& e) { return e.codeName == d.codeName; };
            // Entries already present win, so a driver written in the configuration overrides the
            // game's file of the same code name.
            if (std::none_of(cfg.drivers.begin(), cfg.drivers.end(), same)) cfg.drivers.push_back({d.codeName, type});
        }
        // The directory is recorded once, however many files it held.
        if (!files.empty()) cfg.tableSources.push_back(drivers.string());
    }
}

// The order of the steps decides which source wins. The result is not validated here, so a caller
// that needs a usable configuration runs Validate on it.
ServerConfig LoadConfigFromJson(const Engine::Json& j, const std::filesystem::path& baseDir, bool readGameFiles) {
    ServerConfig cfg;
    Engine::BindContext ctx;
    Engine::FromJson(j, cfg, ctx);
    cfg.baseDir = baseDir;
    // Needed even when no game files are read, because levels may come straight from the JSON.
    for (auto& l : cfg.levels) l.levelType = Lower(l.levelType);
    if (readGameFiles) {
        std::filesystem::path dir;
        // The configured directory comes first, then the VANTOREL_ASSETS variable, then the path
        // built in, if there is one. A relative directory counts from baseDir, not from the
        // working directory.
        if (!cfg.gameConfigsDir.empty()) {
            dir = std::filesystem::path(cfg.gameConfigsDir);
            if (dir.is_relative()) dir = baseDir / dir;
        } else if (const char* a = std::getenv("VANTOREL_ASSETS"); a && *a) {
            dir = std::filesystem::path(a) / "Resources" / "Configs";
        } else {
#ifdef VANTOREL_DEFAULT_ASSETS_DIR
            dir = std::filesystem::path(VANTOREL_DEFAULT_ASSETS_DIR) / "Resources" / "Configs";
#endif
        }
        // With no directory known, the tables written in the configuration itself stay in force.
        if (!dir.empty()) ReadGameTables(cfg, dir);
        // ReadGameTables may have replaced the levels with names in the game's spelling, so they
        // are lowered again. Doing it twice changes nothing.
        for (auto& l : cfg.levels) l.levelType = Lower(l.levelType);
    }
    for (auto& k : cfg.platformLogin.keys) {
        // A key given inline wins over its file. A named file that cannot be read stops the
        // loading with an exception.
        if (k.publicKeyPem.empty() && !k.publicKeyFile.empty()) {
            std::filesystem::path p(k.publicKeyFile);
            if (p.is_relative()) p = baseDir / p;
            k.publicKeyPem = ReadFile(p);
        }
    }
    // The desktop start makes its identity provider's key at run time and names it here.
    if (const char* k = std::getenv("VANTOREL_PLATFORM_PUBLIC_KEY"); k && *k)
        cfg.platformLogin.keys.push_back({"local-1", ReadFile(k), k});
    // Applied after the file, so the environment wins; a variable that is set but empty is
    // ignored.
    if (const char* t = std::getenv("VANTOREL_MASTER_TOKEN"); t && *t) cfg.masterToken = t;
    // Every storage worker (reads, writes, the health check) can hold a connection.
    cfg.dbPoolSize = std::max(cfg.dbPoolSize, cfg.storage.readThreads + cfg.storage.writeThreads + 1);
    return cfg;
}

// The file is read outside the try block because ReadFile's message already names it; binding
// errors get the name added here.
ServerConfig LoadConfig(const std::filesystem::path& file) {
    std::string text = ReadFile(file);
    try {
        auto j = Engine::ParseJson(text, file.string());
        // Made absolute first: for a bare "my.json" the parent path would be empty, and relative
        // paths in the configuration would follow the working directory.
        return LoadConfigFromJson(j, std::filesystem::absolute(file).parent_path());
    } catch (const Engine::JsonBindError& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
}

std::filesystem::path DefaultConfigPath() {
#ifdef VANTOREL_SERVER_DEFAULT_CONFIG
    return VANTOREL_SERVER_DEFAULT_CONFIG;
#else
    // Without a path set at build time this one is relative, so it is found only when the server
    // starts in the directory above "server".
    return "server/config/default.json";
#endif
}

} // namespace Vantorel::Server
