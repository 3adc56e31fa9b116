#pragma once
// Languages: every text a player reads is looked up by key in the file of the current
// language. The language is the stored choice, else the desktop's language (LC_ALL,
// LC_MESSAGES, LANG), else the configured default; labels refresh when it changes.
//
// A language file is UTF-8 text of "key = value" lines: lines end at CR or LF, control
// bytes before a line are skipped, "//" starts a comment, the line splits at its first
// "=" (further "=" right after it are dropped), both sides are trimmed, "\n" in a value is
// a line break, a later line wins. A line with nothing on either side is ignored.
#include <core/event.hpp>
#include <core/object.hpp>
#include <core/reflection.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Vantorel {

struct LanguageSetup {
    std::string ID;       // the language's name as the system reports it ("English")
    std::string filename; // resource path of its file ("Languages/English")
    static void Describe(Engine::Fields<LanguageSetup>& f) {
        f.Field("ID", &LanguageSetup::ID);
        f.Field("filename", &LanguageSetup::filename);
    }
};

class LanguagesConfig : public Engine::Object {
public:
    std::string defaultLanguage = "English";
    std::vector<LanguageSetup> languages;
    static void Describe(Engine::Fields<LanguagesConfig>& f) {
        f.Field("defaultLanguage", &LanguagesConfig::defaultLanguage);
        f.Field("languages", &LanguagesConfig::languages);
    }
};

class ByteReader {
public:
    explicit ByteReader(std::vector<std::uint8_t> bytes) : mBuffer(std::move(bytes)) {}
    bool canRead() const { return mOffset < mBuffer.size(); }
    std::optional<std::string> ReadLine(bool skipEmptyLines = true);
    std::map<std::string, std::string> ReadDictionary();

    std::vector<std::uint8_t> mBuffer;
    std::size_t mOffset = 0;
};

// The loaded language, shared by the whole process.
struct Localization {
    static LanguagesConfig* languagesConfig;
    static Engine::Event<>& localizationChanged();
    static std::optional<std::vector<std::string>> languages; // [the loaded file] after a load
    static std::map<std::string, std::string> previousDictionary;
    static int selectedLanguageIndex;
    static std::string currentLanguage;

    // Loads that language file (a resource path) unless it is the one requested last; a
    // missing file keeps the texts already loaded.
    static void SetCurrentLanguage(const std::string& path);
    static void Set(const std::string& languageName, const std::vector<std::uint8_t>& bytes);
    static void Set(const std::string& language, std::map<std::string, std::string> dictionary);
    // The text of a key; the key itself when the language lacks it; "" for no key or
    // before any language has loaded (logged).
    static std::string Localize(const std::string& key, bool warnIfMissing = false);
    // Back to nothing loaded (tests, a fresh container).
    static void Reset();
};

class ILanguageStorage {
public:
    virtual ~ILanguageStorage() = default;
    virtual void SaveLanguage(const std::string& language) = 0;
    virtual std::string GetCurrentLanguage() = 0;
};

class LanguageStorage : public ILanguageStorage {
public:
    static constexpr const char* LANGUAGE_KEY = "SavedLanguage";
    void SaveLanguage(const std::string& language) override;
    std::string GetCurrentLanguage() override;
};

class LocalizationController;

class ILocalizationProvider {
public:
    virtual ~ILocalizationProvider() = default;
    virtual LocalizationController* localizationController() = 0;
};

class LocalizationProvider : public ILocalizationProvider {
public:
    LocalizationController* localizationController() override;
};

class LocalizationController : public Engine::Object {
public:
    static constexpr const char* LANGUAGES_CONFIG_PATH = "LanguagesConfig";
    static ILocalizationProvider* localizationProvider;

    LocalizationController(std::unique_ptr<ILanguageStorage> storage, std::unique_ptr<ILocalizationProvider> provider);
    LocalizationController() : LocalizationController(std::make_unique<LanguageStorage>(), std::make_unique<LocalizationProvider>()) {}
    ~LocalizationController() override;

    static LocalizationController* intance();
    LanguagesConfig& languagesConfig();
    const std::string& Language() const { return language; }
    void SetLanguage(const std::string& value);
    std::string Get(const std::string& key, bool warnIfMissing = false) const { return Localization::Localize(key, false); }
    const LanguageSetup* GetSetup(const std::string& id);

    // The desktop's language as a name ("English", "Russian", ...): from LC_ALL, then
    // LC_MESSAGES, then LANG ("uk_UA.UTF-8" -> "Ukrainian"); "" when unknown.
    static std::string (*systemLanguage)();
    static std::string LanguageNameOfLocale(const std::string& locale);

private:
    std::string GetLanguage();
    std::shared_ptr<LanguagesConfig> _languagesConfig;
    std::unique_ptr<ILanguageStorage> languageStorage;
    std::unique_ptr<ILocalizationProvider> _provider;
    std::string language;
};

// The text of a key in the current language (the one place code asks for texts).
std::string Tr(const std::string& key);

} // namespace Vantorel
