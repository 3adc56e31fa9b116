/*
 * Keeps typed settings in memory and saves them as one JSON file. The constructor loads the file,
 * the setters change the map and mark it dirty, and Store writes the whole map when there is
 * something new. Store also runs from the destructor and, for the shared default store, at program
 * exit. A file that does not parse cleanly is moved aside and the store starts empty.
 */
#include "io/preferences.hpp"

#include "core/json.hpp"
#include "core/log.hpp"
#include "io/paths.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <fstream>
#include <memory>
#include <sstream>

namespace Vantorel::Engine {

namespace fs = std::filesystem;

namespace {
std::unique_ptr<PreferenceStore>& DefaultSlot() {
    static std::unique_ptr<PreferenceStore> store;
    return store;
}
// The slot is empty after ResetDefault without a file; then there is nothing to save.
void FlushAtExit() {
    if (auto& s = DefaultSlot()) s->Store();
}
} // namespace

PreferenceStore::PreferenceStore(fs::path file) : _file(std::move(file)) { Load(); }
PreferenceStore::~PreferenceStore() { Store(); }

// Opens the store on first use. The reference is good until ResetDefault, which destroys the store
// behind it.
PreferenceStore& PreferenceStore::Default() {
    auto& slot = DefaultSlot();
    if (!slot) {
        slot = std::make_unique<PreferenceStore>(Paths::UserDataDir() / "prefs.json");
        // The static makes this register once, however often the store is recreated. DefaultSlot's
        // own static was built earlier, so the handler runs before that is destroyed.
        static bool registered = [] { return std::atexit(FlushAtExit) == 0; }();
        (void)registered;
    }
    return *slot;
}

// Without a file the slot stays empty, and the next Default() opens the user's prefs.json again.
void PreferenceStore::ResetDefault(std::optional<fs::path> file) {
    auto& slot = DefaultSlot();
    // The old store is saved and gone before a new one is made, so a new store on the same file
    // loads the latest values.
    if (slot) slot->Store();
    slot.reset();
    if (file) {
        slot = std::make_unique<PreferenceStore>(*file);
        static bool registered = [] { return std::atexit(FlushAtExit) == 0; }();
        (void)registered;
    }
}

void PreferenceStore::Load() {
    _values.clear();
    std::error_code ec;
    // No file yet is the normal first start, not damage.
    if (!fs::exists(_file, ec)) return;
    std::ifstream in(_file, std::ios::binary);
    std::stringstream ss;
    if (in) ss << in.rdbuf();
    const std::string text = ss.str();
    std::string problem;
    if (!in) problem = "it cannot be read";
    else {
        try {
            Json j = Json::parse(text);
            // Caught below, like the parser's own exceptions, so every kind of bad content ends in
            // the same recovery.
            if (!j.is_object() || !j.contains("values") || !j["values"].is_object()) throw std::runtime_error("no \"values\" object");
            for (auto it = j["values"].begin(); it != j["values"].end(); ++it) {
                const Json& v = it.value();
                // An entry looks like "volume": {"t": "f", "v": 0.5}, where t is i, f or s. A
                // single bad entry rejects the whole file; values read before it are dropped too.
                if (!v.is_object() || !v.contains("t") || !v.contains("v")) throw std::runtime_error("bad entry " + it.key());
                // A tag that is not a string becomes empty, matches none of the kinds and is
                // rejected below.
                const std::string t = v["t"].is_string() ? v["t"].get<std::string>() : std::string();
                const Json& value = v["v"];
                // Checked before converting: nlohmann casts any number to the asked type,
                // and a float-to-int cast out of range is undefined.
                if (t == "i" && value.is_number_integer() &&
                    (value.is_number_unsigned() ? std::in_range<std::int32_t>(value.get<std::uint64_t>())
                                                : std::in_range<std::int32_t>(value.get<std::int64_t>())))
                    _values[it.key()] = value.get<std::int32_t>();
                else if (t == "f" && value.is_number() && std::fabs(value.get<double>()) <= std::numeric_limits<float>::max())
                    _values[it.key()] = value.get<float>();
                else if (t == "s" && value.is_string()) _values[it.key()] = value.get<std::string>();
                else throw std::runtime_error("bad entry " + it.key());
            }
        } catch (const std::exception& e) {
            problem = e.what();
        }
    }
    if (problem.empty()) return;
    // Keep the damaged file for inspection instead of overwriting it with an empty store.
    _values.clear();
    fs::path aside = _file;
    aside += ".corrupt";
    fs::rename(_file, aside, ec);
    Log::Warningf("Preferences file {} is damaged ({}); starting with empty preferences, the old file is kept as {}",
                  _file.string(), problem, aside.string());
}

// True means nothing is left to save, which includes having had no changes.
bool PreferenceStore::Store() {
    if (!_dirty) return true;
    Json values = Json::object();
    for (const auto& [k, v] : _values) {
        Json e = Json::object();
        // The tag keeps the kind across a reload: with "f" even a plain 2 comes back as a float.
        if (auto* i = std::get_if<std::int32_t>(&v)) e = {{"t", "i"}, {"v", *i}};
        else if (auto* f = std::get_if<float>(&v)) e = {{"t", "f"}, {"v", *f}};
        else e = {{"t", "s"}, {"v", std::get<std::string>(v)}};
        values[k] = std::move(e);
    }
    Json root = {{"version", 1}, {"values", std::move(values)}};
    std::string error;
    // On failure the dirty flag stays set, so the next Store tries again.
    if (!Paths::WriteFileAtomically(_file, root.dump(1), &error)) {
        Log::Errorf("Preferences could not be saved to {}: {}", _file.string(), error);
        return false;
    }
    _dirty = false;
    return true;
}

// Setting a key replaces its kind as well as its value, and marks the store dirty even if the
// value is the same.
void PreferenceStore::SetInt(const std::string& key, std::int32_t value) { _values[key] = value; _dirty = true; }
void PreferenceStore::SetFloat(const std::string& key, float value) { _values[key] = value; _dirty = true; }
void PreferenceStore::SetString(const std::string& key, std::string value) { _values[key] = std::move(value); _dirty = true; }

// The getters do not convert between kinds: after SetInt("laps", 3), GetFloat("laps", 1.5f)
// returns 1.5, just as for an absent key.
std::int32_t PreferenceStore::GetInt(const std::string& key, std::int32_t d) const {
    auto it = _values.find(key);
    if (it == _values.end()) return d;
    if (auto* i = std::get_if<std::int32_t>(&it->second)) return *i;
    return d;
}
float PreferenceStore::GetFloat(const std::string& key, float d) const {
    auto it = _values.find(key);
    if (it == _values.end()) return d;
    if (auto* f = std::get_if<float>(&it->second)) return *f;
    return d;
}
std::string PreferenceStore::GetString(const std::string& key, const std::string& d) const {
    auto it = _values.find(key);
    if (it == _values.end()) return d;
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
    return d;
}
// True for a value of any kind, so a typed getter may still return its default.
bool PreferenceStore::HasKey(const std::string& key) const { return _values.count(key) != 0; }
void PreferenceStore::DeleteKey(const std::string& key) {
    // Deleting an absent key changes nothing and causes no write.
    if (_values.erase(key)) _dirty = true;
}
void PreferenceStore::DeleteAll() {
    // Checked before the clear, which would hide whether there was anything to delete.
    if (!_values.empty()) _dirty = true;
    _values.clear();
}

} // namespace Vantorel::Engine
