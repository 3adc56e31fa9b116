/*
 * Turns the bytes of a language file into a map from key to text and decides which file that is.
 * LocalizationController settles on a language id, saves it and passes the file's path to
 * Localization, which reads it through ByteReader and keeps the result in static state. Each load
 * fires localizationChanged, so listeners can look their texts up again. Tr is the way in for
 * lookups and makes the controller first when nothing is loaded.
 */
#include "audio_localization/localization.hpp"

#include "foundation/player_preferences.hpp"
#include "foundation/service_container.hpp"

#include <core/log.hpp>
#include <io/resources.hpp>

#include <algorithm>
#include <cstdlib>

namespace Vantorel {

using namespace Engine;

// ---- language files --------------------------------------------------------------------

std::optional<std::string> ByteReader::ReadLine(bool skipEmptyLines) {
    const std::size_t size = mBuffer.size();
    if (skipEmptyLines)
        while (mOffset < size && mBuffer[mOffset] < 32) ++mOffset;
    if (mOffset >= size) {
        mOffset = size;
        return std::nullopt;
    }
    std::size_t end = mOffset;
    while (end < size && mBuffer[end] != '\r' && mBuffer[end] != '\n') ++end;
    std::string line(reinterpret_cast<const char*>(mBuffer.data() + mOffset), end - mOffset);
    // Steps over one terminator, so the LF of a CR LF pair is left for the next call, which drops
    // it as a control byte when skipEmptyLines is set. After a last line without a terminator the
    // offset is one past the size, which canRead and the check above both treat as the end.
    mOffset = end + 1;
    return line;
}

namespace {
std::string Trim(const std::string& s) {
    auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    std::size_t a = 0, b = s.size();
    while (a < b && space(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && space(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}
std::string Unescape(std::string v) {
    // Two characters become one, so p + 1 is the first character behind the new line break.
    for (std::size_t p = v.find("\\n"); p != std::string::npos; p = v.find("\\n", p + 1)) v.replace(p, 2, "\n");
    return v;
}
} // namespace

std::map<std::string, std::string> ByteReader::ReadDictionary() {
    std::map<std::string, std::string> dict;
    while (canRead()) {
        auto line = ReadLine(true);
        if (!line) break;
        if (line->rfind("//", 0) == 0) continue;
        // "title == Hello=World" splits at index 6, the value starts at 8 behind the second "=",
        // and the entry is "title" with "Hello=World".
        const std::size_t eq = line->find('=');
        if (eq == std::string::npos) continue;
        std::size_t valueStart = eq + 1;
        while (valueStart < line->size() && (*line)[valueStart] == '=') ++valueStart;
        if (eq == 0 || valueStart >= line->size()) continue;
        dict[Trim(line->substr(0, eq))] = Unescape(Trim(line->substr(valueStart)));
    }
    return dict;
}

// ---- the loaded language ---------------------------------------------------------------

LanguagesConfig* Localization::languagesConfig = nullptr;
// No value means nothing has loaded, which is what Localize and Tr test; an empty dictionary still
// counts as loaded.
std::optional<std::vector<std::string>> Localization::languages;
std::map<std::string, std::string> Localization::previousDictionary;
int Localization::selectedLanguageIndex = -1;
std::string Localization::currentLanguage;

Event<>& Localization::localizationChanged() {
    static Event<> e;
    return e;
}

void Localization::Reset() {
    languagesConfig = nullptr;
    languages.reset();
    previousDictionary.clear();
    selectedLanguageIndex = -1;
    currentLanguage.clear();
}

void Localization::SetCurrentLanguage(const std::string& path) {
    if (path == currentLanguage) return;
    // Recorded before the load, so asking again for a missing file returns early instead of trying
    // and warning each time.
    currentLanguage = path;
    if (path.empty()) return;
    auto bytes = Resources::LoadBytes(path, true);
    if (!bytes) {
        Log::Warningf("Language file '{}' is missing; the texts stay as they were", path);
        return;
    }
    Set(path, *bytes);
}

void Localization::Set(const std::string& languageName, const std::vector<std::uint8_t>& bytes) {
    ByteReader reader(bytes);
    Set(languageName, reader.ReadDictionary());
}

void Localization::Set(const std::string& language, std::map<std::string, std::string> dictionary) {
    currentLanguage = language;
    previousDictionary = std::move(dictionary);
    selectedLanguageIndex = -1;
    languages = std::vector<std::string>{language};
    // Comes last because listeners call Localize from inside it and must find the new dictionary.
    localizationChanged().Invoke();
}

std::string Localization::Localize(const std::string& key, bool) {
    if (key.empty()) return {};
    if (!languages) {
        Log::Error("No localization data present");
        return {};
    }
    if (selectedLanguageIndex == -1) {
        auto it = std::find(languages->begin(), languages->end(), currentLanguage);
        if (it != languages->end()) selectedLanguageIndex = int(it - languages->begin());
        else {
            // Reached when a missing file was requested after a load and before any lookup:
            // currentLanguage names the missing file while the list holds the loaded one. The name
            // goes back to the loaded file, whose texts are still in the dictionary.
            selectedLanguageIndex = 0;
            Log::Warningf("Language not found: {}", currentLanguage);
            currentLanguage = (*languages)[0];
        }
    }
    auto it = previousDictionary.find(key);
    return it != previousDictionary.end() ? it->second : key;
}

// ---- the controller ---------------------------------------------------------------------

void LanguageStorage::SaveLanguage(const std::string& language) {
    PlayerPreferencesExtended::SetString(LANGUAGE_KEY, language);
    PlayerPreferencesExtended::Store();
}
std::string LanguageStorage::GetCurrentLanguage() { return PlayerPreferencesExtended::GetString(LANGUAGE_KEY, ""); }

LocalizationController* LocalizationProvider::localizationController() { return DependencyManager::Get<LocalizationController>(); }

ILocalizationProvider* LocalizationController::localizationProvider = nullptr;

std::string LocalizationController::LanguageNameOfLocale(const std::string& locale) {
    // "uk_UA.UTF-8", "de_DE@euro", "ru": the language part before any '_', '.', '@' or '-'.
    std::string code;
    for (char c : locale) {
        if (c == '_' || c == '.' || c == '@' || c == '-') break;
        code += char(std::tolower(static_cast<unsigned char>(c)));
    }
    // These names are matched exactly against LanguageSetup::ID, so a spelling that differs from
    // the config leads to the default language.
    static const std::map<std::string, std::string> names = {
        {"en", "English"}, {"ru", "Russian"}, {"uk", "Ukrainian"}, {"de", "German"}, {"fr", "French"},
        {"es", "Spanish"}, {"it", "Italian"}, {"pl", "Polish"},  {"pt", "Portuguese"}, {"tr", "Turkish"},
        {"be", "Belarusian"}, {"kk", "Kazakh"}, {"nl", "Dutch"}, {"cs", "Czech"}, {"ja", "Japanese"}, {"zh", "Chinese"}};
    auto it = names.find(code);
    return it != names.end() ? it->second : std::string();
}

// The first variable that is set and is not a plain C or POSIX locale decides, even if its
// language is unknown. LC_ALL=C.UTF-8 with LANG=de_DE gives "German"; LC_ALL=sv_SE with LANG=de_DE
// gives "".
std::string (*LocalizationController::systemLanguage)() = [] {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(var); v && *v) {
            const std::string value = v;
            if (value == "C" || value == "POSIX" || value.rfind("C.", 0) == 0) continue;
            return LanguageNameOfLocale(value);
        }
    return std::string();
};

LocalizationController::LocalizationController(std::unique_ptr<ILanguageStorage> storage, std::unique_ptr<ILocalizationProvider> provider)
    : languageStorage(std::move(storage)), _provider(std::move(provider)) {
    language = "";
    localizationProvider = _provider.get();
    // Goes through SetLanguage, so a language detected on the first start is also saved and from
    // then on is taken as the stored choice.
    SetLanguage(GetLanguage());
}

LocalizationController::~LocalizationController() {
    // Clears the shared pointers only while they still point at this controller's objects, so one
    // made later keeps its own.
    if (localizationProvider == _provider.get()) localizationProvider = nullptr;
    if (Localization::languagesConfig == _languagesConfig.get()) Localization::languagesConfig = nullptr;
}

LocalizationController* LocalizationController::intance() {
    return localizationProvider ? localizationProvider->localizationController() : nullptr;
}

LanguagesConfig& LocalizationController::languagesConfig() {
    if (!_languagesConfig) {
        _languagesConfig = Resources::Load<LanguagesConfig>(LANGUAGES_CONFIG_PATH);
        if (!_languagesConfig) {
            Log::Errorf("'{}' is missing; only the default language name is known", LANGUAGES_CONFIG_PATH);
            // The empty config is kept, so the load is not repeated; GetSetup then finds nothing
            // and the default name is all that is left.
            _languagesConfig = std::make_shared<LanguagesConfig>();
        }
        Localization::languagesConfig = _languagesConfig.get();
    }
    return *_languagesConfig;
}

const LanguageSetup* LocalizationController::GetSetup(const std::string& id) {
    for (const LanguageSetup& s : languagesConfig().languages)
        if (s.ID == id) return &s;
    return nullptr;
}

std::string LocalizationController::GetLanguage() {
    std::string id = languageStorage ? languageStorage->GetCurrentLanguage() : std::string();
    if (id.empty()) id = systemLanguage();
    // A stored id that the config no longer lists goes straight to the default; the desktop's
    // language is asked only when nothing is stored.
    if (!GetSetup(id)) id = languagesConfig().defaultLanguage;
    return id;
}

void LocalizationController::SetLanguage(const std::string& value) {
    if (value == language) return;
    // Set before the file loads, because listeners of localizationChanged compare themselves with
    // Language() during that load.
    language = value;
    if (languageStorage) languageStorage->SaveLanguage(value);
    const LanguageSetup* setup = GetSetup(value);
    if (!setup) {
        Log::Warningf("No language file is configured for '{}'", value);
        return;
    }
    Localization::SetCurrentLanguage(setup->filename);
}

std::string Tr(const std::string& key) {
    // Nothing loaded yet: the controller loads the chosen language when it is made.
    if (!Localization::languages && DependencyManager::loader.instance) DependencyManager::Get<LocalizationController>();
    return Localization::Localize(key, false);
}

} // namespace Vantorel
