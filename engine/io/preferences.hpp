#pragma once
// PreferenceStore: ints, floats and texts by key, kept in one JSON file per user.
// Writes are visible at once and reach the disk on Store() (atomically: a crash leaves the
// old file or the new one, never a torn one) and at a normal exit. A file that cannot be
// read or parsed loads as an empty store with a warning, and is kept aside as
// "<name>.corrupt" instead of being overwritten.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace Vantorel::Engine {

class PreferenceStore {
public:
    explicit PreferenceStore(std::filesystem::path file);
    ~PreferenceStore();

    // The store of the running game: <user data dir>/prefs.json. Flushed at exit.
    static PreferenceStore& Default();
    // Points the default store at another file (tests), flushing the old one first.
    static void ResetDefault(std::optional<std::filesystem::path> file = std::nullopt);

    void SetInt(const std::string& key, std::int32_t value);
    void SetFloat(const std::string& key, float value);
    void SetString(const std::string& key, std::string value);
    // Absent keys and keys of another kind give the default.
    std::int32_t GetInt(const std::string& key, std::int32_t defaultValue = 0) const;
    float GetFloat(const std::string& key, float defaultValue = 0) const;
    std::string GetString(const std::string& key, const std::string& defaultValue = {}) const;
    bool HasKey(const std::string& key) const;
    void DeleteKey(const std::string& key);
    void DeleteAll();

    // Writes the store to disk if anything changed; false (and an error logged) if it could not.
    bool Store();
    bool dirty() const { return _dirty; }
    const std::filesystem::path& file() const { return _file; }

private:
    void Load();
    using Value = std::variant<std::int32_t, float, std::string>;
    std::filesystem::path _file;
    std::map<std::string, Value> _values;
    bool _dirty = false;
};

} // namespace Vantorel::Engine
