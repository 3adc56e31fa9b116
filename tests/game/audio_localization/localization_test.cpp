// Languages: the file format's reading rules, the choice of language (stored, system,
// default), labels and toggles, and the game's own language files against every key the
// templates and the code use.
#include "test_world.hpp"

#include <audio_localization/localization.hpp>
#include <audio_localization/localized_label.hpp>
#include <core/json.hpp>
#include <core/log.hpp>
#include <foundation/player_preferences.hpp>
#include <io/paths.hpp>
#include <scene/scene_object.hpp>
#include <ui/text.hpp>
#include <ui/toggle.hpp>

#include <fstream>
#include <set>
#include <sstream>

using namespace Vantorel;
using namespace Vantorel::Engine;

namespace {

// Copies the text byte by byte, so UTF-8 sequences and control characters reach the reader
// unchanged.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(LanguageFile, ReadingRules) {
    // The comment line contains a separator, so comments must be recognised before a line is
    // split. "Key==x" loses the doubled separator, while "a=b" keeps its own because it lies
    // inside the value. Lines with no key, no value or no separator are dropped, a backslash
    // followed by n becomes a line break, and the second Title replaces the first.
    const std::string file = "// a comment = not a line\n"
                             "Title = Hello\n"
                             "  Name=Bob\n"
                             "Key==x\n"
                             "Empty=\n"
                             "=orphan\n"
                             "no separator here\n"
                             "Multi = a\\nb\n"
                             "Eq = a=b\n"
                             "\tTabbed = yes\n"
                             "Title = Hello again\n";
    auto map = ByteReader(Bytes(file)).ReadDictionary();
    const std::map<std::string, std::string> expected = {
        {"Title", "Hello again"}, {"Name", "Bob"}, {"Key", "x"}, {"Multi", "a\nb"}, {"Eq", "a=b"}, {"Tabbed", "yes"}};
    EXPECT_EQ(map, expected);
    // A part made only of spaces is present and trims to an empty text.
    EXPECT_EQ(ByteReader(Bytes("Blank =   \n")).ReadDictionary().at("Blank"), "");

    // CR LF and LF files read the same; so do lone CRs.
    std::string crlf, cr;
    // Rewrites the same text with the other two line endings, so that the parsed maps can be
    // compared directly.
    for (char c : file) {
        if (c == '\n') {
            crlf += "\r\n";
            cr += '\r';
        } else {
            crlf += c;
            cr += c;
        }
    }
    EXPECT_EQ(ByteReader(Bytes(crlf)).ReadDictionary(), map);
    EXPECT_EQ(ByteReader(Bytes(cr)).ReadDictionary(), map);

    // A byte-order mark stays part of the first line's key.
    auto bom = ByteReader(Bytes("\xEF\xBB\xBFK = v\nL = w\n")).ReadDictionary();
    // The mark spoils the first key alone; the second line still reads normally.
    EXPECT_EQ(bom.count("K"), 0u);
    EXPECT_EQ(bom.at("L"), "w");
    // An empty or control-only buffer yields nothing and the reader stops.
    ByteReader empty(Bytes("\n\r\t\n"));
    // Lines without content are skipped rather than returned as empty strings, so the first read
    // already finds nothing and uses up the buffer.
    EXPECT_FALSE(empty.ReadLine().has_value());
    EXPECT_FALSE(empty.canRead());
}

class LocalizationTest : public Testing::GameTest {
protected:
    // The base set-up runs first, then loaded texts are cleared so that the test starts without a
    // language. The system language is a static function pointer, saved here and replaced by a
    // lambda that returns the test's own value.
    void SetUp() override {
        GameTest::SetUp();
        Localization::Reset();
        savedSystem = LocalizationController::systemLanguage;
        LocalizationController::systemLanguage = [] { return system; };
        system = "";
    }
    void TearDown() override {
        // Puts the real function back before the base class tears down, so later tests do not see
        // the fake.
        LocalizationController::systemLanguage = savedSystem;
        GameTest::TearDown();
        Localization::Reset();
    }
    // A fresh container (a new start of the game).
    LocalizationController* Start() {
        // Releasing the container first makes Get return a new controller, which chooses its
        // language again. Pointers from an earlier Start must not be used afterwards.
        DependencyManager::Release();
        DependencyManager::Initialize();
        return DependencyManager::Get<LocalizationController>();
    }
    // Static because a lambda can turn into a plain function pointer only if it captures nothing,
    // not even this. It therefore outlives a test, and SetUp empties it.
    static inline std::string system;
    std::string (*savedSystem)() = nullptr;
};

TEST_F(LocalizationTest, TheLanguageIsTheStoredChoiceElseTheSystemsElseTheDefault) {
    struct Case {
        const char* stored;
        const char* system;
        const char* expected;
        const char* title; // the win popup's title in it
    } cases[] = {
        {"", "", "English", "LEVEL COMPLETE!"},
        {"", "Ukrainian", "Ukrainian", "РІВЕНЬ ПРОЙДЕНО!"},
        {"", "Klingon", "English", "LEVEL COMPLETE!"}, // a system language without a file: the default
        {"German", "Russian", "German", "LEVEL GESCHAFFT!"},
        {"Klingon", "Russian", "English", "LEVEL COMPLETE!"}, // a stored name without a file: the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.system);
        // Starting stores the chosen language, so without this the result of one case would count
        // as the stored choice of the next.
        PlayerPreferencesExtended::DeleteAll();
        // An empty name stands for no stored choice, so the key is not written at all.
        if (*c.stored) PlayerPreferencesExtended::SetString("SavedLanguage", c.stored);
        system = c.system;
        Localization::Reset();
        auto* l = Start();
        ASSERT_NE(l, nullptr);
        // A stored name without a file falls straight to the default: with Klingon stored and a
        // Russian system the result is English, not Russian.
        EXPECT_EQ(l->Language(), c.expected);
        // The stored value is also corrected, so Klingon is overwritten by English in the last
        // case.
        EXPECT_EQ(PlayerPreferencesExtended::GetString("SavedLanguage"), c.expected) << "the first start stores the choice";
        EXPECT_EQ(Tr("Popup:Win:Title"), c.title);
    }
}

TEST(LocaleNames, TheDesktopsLocaleGivesTheLanguageName) {
    struct Case {
        const char* locale;
        const char* name;
    } cases[] = {{"uk_UA.UTF-8", "Ukrainian"}, {"ru_RU.UTF-8", "Russian"}, {"de_DE@euro", "German"}, {"en", "English"},
                 {"en-GB", "English"},         {"xx_YY", ""},              {"", ""}};
    // The letters before the first separator decide, whether that is an underscore, a hyphen or
    // the end: "de_DE@euro" is read as "de". Unknown codes and an empty locale give an empty name.
    for (const Case& c : cases) EXPECT_EQ(LocalizationController::LanguageNameOfLocale(c.locale), c.name) << c.locale;
}

TEST_F(LocalizationTest, AMissingKeyShowsTheKeyAndNothingLoadedYieldsNothing) {
    {
        // Nothing has been started yet and SetUp cleared the texts, so the lookup has no data: it
        // logs an error and returns an empty string, not the key. The inner scope ends the capture
        // before Start.
        LogCapture log;
        EXPECT_EQ(Localization::Localize("Popup:Win:Title"), "");
        EXPECT_TRUE(log.Contains(LogLevel::Error, "No localization data present"));
    }
    Start();
    // With a language loaded, an unknown key comes back as itself, which makes a gap visible on
    // screen.
    EXPECT_EQ(Tr("No:Such:Key"), "No:Such:Key");
    EXPECT_EQ(Tr(""), "");
}

TEST_F(LocalizationTest, LabelsFollowTheLanguageAndAMissingFileKeepsTheTexts) {
    auto* l = Start();
    SceneObject& o = world->CreateObject("Label");
    auto& text = o.AddComponent<UI::Text>();
    auto& label = o.AddComponent<LocalizedLabel>();
    label.SetLocalizationKey("Hud:Level");
    label.SetArgument("3");
    // The argument is put into the translated text. After the switch below the label translates
    // its key again and keeps the argument, giving "УРОВЕНЬ 3" without being touched.
    EXPECT_EQ(text.text, "LEVEL 3");
    l->SetLanguage("Russian");
    EXPECT_EQ(text.text, "УРОВЕНЬ 3");

    // A language whose file is missing: the texts stay, the choice is stored.
    l->languagesConfig().languages.push_back({"Klingon", "Languages/Klingon"});
    // Klingon is now in the configured list, so the language is known and it is loading its file
    // that fails. That has to give a warning that names it.
    LogCapture log;
    l->SetLanguage("Klingon");
    EXPECT_EQ(text.text, "УРОВЕНЬ 3");
    // The Russian texts stay loaded while the stored choice already says Klingon; the two differ
    // until a language with a file is chosen.
    EXPECT_EQ(Tr("Button:Retry"), "ЕЩЁ РАЗ");
    EXPECT_EQ(PlayerPreferencesExtended::GetString("SavedLanguage"), "Klingon");
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Klingon"));

    // A label disabled during a change keeps its old text until its key is set again.
    label.SetArgument("");
    label.SetLocalizationKey("Button:Retry");
    l->SetLanguage("German");
    // A working language can still be chosen after the failed one.
    EXPECT_EQ(text.text, "NOCHMAL");
    o.SetActive(false);
    l->SetLanguage("English");
    o.SetActive(true);
    // The label missed the switch to English while inactive, and activating it does not translate
    // again. Setting the key it already has must therefore refresh the text and not be skipped as
    // unchanged.
    EXPECT_EQ(text.text, "NOCHMAL");
    label.SetLocalizationKey("Button:Retry");
    EXPECT_EQ(text.text, "RETRY");
}

TEST_F(LocalizationTest, LanguageTogglesSelectTheirLanguageAndShowTheCurrentOne) {
    auto* l = Start();
    SceneObject& parent = world->CreateObject("Languages");
    std::map<std::string, UI::Toggle*> toggles;
    for (const char* lang : {"English", "Russian", "Ukrainian", "German"}) {
        SceneObject& o = world->CreateObject(lang, &parent);
        toggles[lang] = &o.AddComponent<UI::Toggle>();
        // The object is inactive while LanguageToggle is added, so its language is already filled
        // in when the object becomes active and the toggle takes its state.
        o.SetActive(false);
        o.AddComponent<LanguageToggle>().language = lang;
        o.SetActive(true);
    }
    // No choice is stored and the system language is empty, so the controller started with the
    // default, English.
    EXPECT_TRUE(toggles["English"]->isOn());
    EXPECT_FALSE(toggles["German"]->isOn());
    toggles["German"]->SetIsOn(true);
    EXPECT_EQ(l->Language(), "German");
    EXPECT_TRUE(toggles["German"]->isOn());
    EXPECT_FALSE(toggles["English"]->isOn()) << "the others turn off";
    // Switching off the current language's toggle has to turn it on again, or the list would show
    // no language although German is still in use.
    toggles["German"]->SetIsOn(false);
    EXPECT_EQ(l->Language(), "German") << "turning a toggle off chooses nothing";
    EXPECT_TRUE(toggles["German"]->isOn());
}

// ---- the game's language files ------------------------------------------------------------

void CollectKeys(const Json& node, std::set<std::string>& keys) {
    // Looks at the object itself and then walks all its values, so labels nested at any depth are
    // found; plain values end the recursion. Each contains() has to come before its lookup,
    // because reading an absent key from a const object is undefined. The set absorbs keys that
    // several labels share.
    if (node.is_object()) {
        if (node.contains("type") && node["type"] == "LocalizedLabel" && node.contains("fields") && node["fields"].contains("key"))
            keys.insert(node["fields"]["key"].get<std::string>());
        for (const auto& [k, v] : node.items()) CollectKeys(v, keys);
    } else if (node.is_array())
        for (const auto& v : node) CollectKeys(v, keys);
}

std::map<std::string, std::string> ReadLanguageFile(const std::filesystem::path& file) {
    // Binary mode hands the line endings to ByteReader as they are in the file, without
    // translation by the platform.
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ByteReader(Bytes(ss.str())).ReadDictionary();
}

// Gathers the keys in use from templates, code and configuration, then reads each configured
// language file with the same reader the earlier tests cover and looks for every gathered key in
// it.
TEST_F(LocalizationTest, EveryLanguageFileHoldsEveryKeyTheGameUses) {
    const auto resources = Paths::ResourcesRoot();
    std::set<std::string> keys;
    // Keys in templates and scenes.
    for (const auto& e : std::filesystem::recursive_directory_iterator(resources)) {
        if (e.path().extension() != ".json") continue;
        std::ifstream in(e.path());
        // With exceptions off, a file that does not parse gives a discarded value, which is
        // skipped instead of ending the test.
        Json j = Json::parse(in, nullptr, false);
        if (!j.is_discarded()) CollectKeys(j, keys);
    }
    // With too few keys the checks below would pass without testing anything, for example if the
    // templates were not found.
    ASSERT_GT(keys.size(), 30u) << "the templates' keys were found";
    // Keys the code composes.
    for (const char* type : {"Forest", "Water", "Urban", "Air"}) {
        // Four types under two prefixes make eight keys, such as "Garage:Forest" and "Zimbo:Air".
        // No template holds them whole, so a new type has to be added here by hand.
        keys.insert(std::string("Garage:") + type);
        keys.insert(std::string("Zimbo:") + type);
    }
    for (const char* k : {"Button:MaxUpgrade", "Popup:DefaultColor", "Popup:ColorEffect", "Popup:NewPart", "Popup:NewVehicle"}) keys.insert(k);
    for (const char* k : {"Skill:Active", "Skill:Passive", "Hud:SkillReady", "Hud:SkillActing", "Hud:SkillPassive"}) keys.insert(k);
    // Keys from data: the skills' names and descriptions on the driver cards.
    for (const auto& e : std::filesystem::directory_iterator(resources / "Configs" / "Skills")) {
        std::ifstream in(e.path());
        Json j = Json::parse(in, nullptr, false);
        // The field's value is itself a key, not text to show, so it is the value that goes into
        // the set.
        for (const char* field : {"skillName", "skillDescription"})
            if (j.is_object() && j.contains(field) && j[field].is_string()) keys.insert(j[field].get<std::string>());
    }
    // Keys from data: the drivers' names.
    for (const auto& e : std::filesystem::directory_iterator(resources / "Configs" / "DriverConfigs")) {
        std::ifstream in(e.path());
        Json j = Json::parse(in, nullptr, false);
        if (j.is_object() && j.contains("name")) keys.insert(j["name"].get<std::string>());
    }

    std::ifstream cfg(resources / "LanguagesConfig.json");
    Json config = Json::parse(cfg);
    std::set<std::string> ids;
    std::map<std::string, std::string> english;
    for (const auto& l : config["languages"]) {
        const std::string id = l["ID"].get<std::string>();
        ids.insert(id);
        SCOPED_TRACE(id);
        // The configuration names the file as a resource, and Locate turns that into a path. This
        // has to be an ASSERT, because the path is dereferenced next.
        auto located = Resources::Locate(l["filename"].get<std::string>());
        ASSERT_TRUE(located.has_value()) << "its file is in the resources";
        auto dict = ReadLanguageFile(*located);
        // EXPECT continues after a failure, so one run lists all the keys that a language lacks.
        for (const auto& key : keys) EXPECT_TRUE(dict.count(key)) << id << " lacks " << key;
        // English is remembered when its entry is reached, so the comparison depends on its being
        // listed before the others.
        if (id == "English") english = dict;
        else
            for (const auto& [key, value] : english) EXPECT_TRUE(dict.count(key)) << id << " lacks " << key << " that English has";
        for (const auto& [key, value] : dict) {
            // A value made only of spaces is read as an empty text and is caught here. A line with
            // nothing after the separator is dropped by the reader and shows up above as a lacking
            // key.
            EXPECT_FALSE(value.empty()) << key;
            // count() comes first because operator[] on a map would insert an empty entry for a
            // key that English does not have. If English has a {0}, a translation without it would
            // lose the argument, such as the number in "LEVEL 3".
            if (english.count(key) && english[key].find("{0}") != std::string::npos) {
                EXPECT_NE(value.find("{0}"), std::string::npos) << id << " " << key << " lost its {0}";
            }
        }
    }
    // Compares whole sets, so an added language fails here just as a removed one does.
    EXPECT_EQ(ids, (std::set<std::string>{"English", "Russian", "Ukrainian", "German"}));
    EXPECT_EQ(config["defaultLanguage"], "English");
}

} // namespace
