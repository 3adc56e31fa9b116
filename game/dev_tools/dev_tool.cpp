/*
 * Builds the developer panel's sections, passes edits to the fields' setters and exports tuned
 * values as configuration files. Build collects fields from the registered providers and the
 * progress inputs; a change of providers only sets _dirty, and RebuildIfNeeded does the work at
 * the next use. Pointers and references into _sections therefore hold only until the next build.
 * SaveSectionAsConfig reads the bound values back into JSON copies, and the button at the end
 * shows or hides the panel object.
 */
#include "dev_tools/dev_tool.hpp"

#include "dev_tools/field_text.hpp"
#include "foundation/service_container.hpp"
#include "input_camera/modifiable_behaviour.hpp"
#include "vehicles/vehicle_interfaces.hpp"

#include <core/json.hpp>
#include <core/log.hpp>
#include <input/input.hpp>
#include <io/paths.hpp>
#include <io/resources.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>

#include <algorithm>
#include <fstream>
#include <set>

namespace Vantorel::DevelopmentTool {

using namespace Engine;

VANTOREL_COMPONENT(DevTool);
VANTOREL_COMPONENT(DevToolButton);

// One bound field is enough here; saving also requires that the binding has a value getter.
bool DevSection::savable() const {
    for (const auto& f : fields)
        if (f.config) return true;
    return false;
}

// ---- building --------------------------------------------------------------------------

FieldsProvidersStorage* DevTool::storage() {
    if (!_storage) {
        if (auto* s = DependencyManager::Get<FieldsProvidersStorage>()) {
            _storage.Reset(s);
            // The handler only sets a flag, so providers may come and go while the panel's fields
            // are in use without the list being torn down at that moment.
            _changedToken = s->Changed.Subscribe([this] { _dirty = true; });
        }
    }
    return _storage.Get();
}

void DevTool::Awake() {
    if (!_built) Build();
}

void DevTool::OnEnable() {
    // Rebuilding comes first so that the getters called next belong to the current providers.
    // RefreshTexts then clears refused marks, including those Build carried over.
    RebuildIfNeeded();
    RefreshTexts();
}

void DevTool::OnDestroy() {
    // Unsubscribes only while both the storage and the container's instance still exist, since at
    // shutdown either may be gone first.
    if (auto* s = _storage.Get(); s && DependencyManager::loader.instance) s->Changed.Unsubscribe(_changedToken);
}

// Returns the section of that name, appending it when new. The index map holds positions, not
// pointers, because growing the vector moves its elements; for the same reason the returned
// reference holds only until another section is added.
DevSection& DevTool::GenerateSection(const std::string& name) {
    if (auto it = _sectionIndex.find(name); it != _sectionIndex.end()) return _sections[it->second];
    // The size before the push is the new section's position: the third section gets 2.
    _sectionIndex[name] = _sections.size();
    _sections.push_back(DevSection{name, {}});
    return _sections.back();
}

void DevTool::GenerateBasicField(const std::string& label, const std::string& section, InputLogic inputLogic, GetLogic getLogic,
                                 std::optional<ConfigBinding> config) {
    DevSection& s = GenerateSection(section);
    DevField f{label, std::move(inputLogic), std::move(getLogic), std::move(config), {}, false};
    // The getter runs right away, so a field has its text even before RefreshTexts is called.
    if (f.get) f.text = f.get();
    s.fields.push_back(std::move(f));
}

void DevTool::Build() {
    // Text refused and still shown survives a rebuild, so the mark does not vanish when a
    // chunk shows or hides in the middle of an edit.
    std::map<std::pair<std::string, std::string>, std::string> refused;
    for (const auto& s : _sections)
        for (const auto& f : s.fields)
            if (f.refused) refused[{s.name, f.label}] = f.text;
    _sections.clear();
    _sectionIndex.clear();
    if (auto* s = storage())
        for (IFieldsProvider* p : s->providers()) p->AddFields(*this);
    // The lambdas refer to elements of progressFields, so after adding or removing elements there
    // the panel must be rebuilt before its fields are used.
    for (auto& p : progressFields)
        GenerateBasicField(p.label(), PROGRESS_SECTION, [&p](const std::string& t) { return p.OnEndEdit(t); }, [&p] { return p.Show(); });
    // Matched by section and label; refused text whose field did not come back is dropped.
    for (auto& s : _sections)
        for (auto& f : s.fields)
            if (auto it = refused.find({s.name, f.label}); it != refused.end()) {
                f.text = it->second;
                f.refused = true;
            }
    _built = true;
    _dirty = false;
}

void DevTool::RebuildIfNeeded() {
    storage();
    if (_dirty || !_built) Build();
}

void DevTool::RefreshTexts() {
    for (auto& s : _sections)
        for (auto& f : s.fields) {
            if (f.get) f.text = f.get();
            f.refused = false;
        }
}

std::optional<std::pair<float, float>> DevTool::VehicleSpeed() const {
    // Returns on the first target found; with none in the world the loop body does not run and
    // there is no speed to show.
    for (auto* target : world().FindObjectsOfType<ICameraTarget>()) return std::make_pair(target->currentSpeed(), target->maxSpeed());
    return std::nullopt;
}

// The pointer is good until the next build. Of several fields with the same label the first one
// wins.
DevField* DevTool::FindField(const std::string& section, const std::string& label) {
    auto it = _sectionIndex.find(section);
    if (it == _sectionIndex.end()) return nullptr;
    for (auto& f : _sections[it->second].fields)
        if (f.label == label) return &f;
    return nullptr;
}

bool DevTool::Submit(const std::string& section, const std::string& label, const std::string& text) {
    // Must precede FindField: a rebuild afterwards would leave the pointer dangling, and without
    // one the setter might belong to a provider that is gone.
    RebuildIfNeeded();
    DevField* f = FindField(section, label);
    if (!f || !f->set) return false;
    const bool ok = f->set(text);
    if (ok) {
        f->refused = false;
        // Read back instead of keeping the typed text, since the setter may adjust the value and
        // the getter formats it its own way.
        if (f->get) f->text = f->get();
    } else {
        f->refused = true;
        f->text = text;
    }
    return ok;
}

// ---- save as config --------------------------------------------------------------------

std::filesystem::path DevTool::DefaultConfigFolder() { return Paths::UserDataDir() / "dev_configs"; }

namespace {
// A float written as its shortest text, so the file reads 0.45 and not 0.449999988.
Json NumberJson(float v) {
    const std::string text = FormatNumber(v);
    // Whole values become JSON integers; the rest are parsed from the short text as doubles.
    if (auto i = ParseWholeNumber(text)) return Json(*i);
    return Json(std::stod(text));
}

// Writes one value at the binding's pointer, creating missing members on the way. A malformed
// pointer, or one that leads through a plain value, throws, and SaveSectionAsConfig turns that
// into its error text.
void Put(Json& root, const ConfigBinding& b, float fileValue) {
    const Json::json_pointer ptr(b.pointer);
    Json& node = root[ptr];
    if (b.level <= 0) {
        node = NumberJson(fileValue);
        return;
    }
    // A value list: the level's entry. A shorter list holds its last value for every
    // higher level, so it is padded with that value up to the level first.
    if (!node.is_array()) node = node.is_null() ? Json::array() : Json::array({node});
    // Level 3 means index 2: writing 20 into [10, 12] first pads to [10, 12, 12] and then gives
    // [10, 12, 20]. An empty list is filled with the new value.
    const size_t at = size_t(b.level - 1);
    while (node.size() <= at) node.push_back(node.empty() ? NumberJson(fileValue) : Json(node.back()));
    node[at] = NumberJson(fileValue);
}
} // namespace

// Works in stages: collect the file names, load the files, fill in the values, then write. Since
// writing comes last, a file that does not parse or a pointer that does not fit leaves the folder
// untouched.
std::vector<std::filesystem::path> DevTool::SaveSectionAsConfig(const std::string& section, const std::filesystem::path& folder,
                                                               std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return std::vector<std::filesystem::path>{};
    };
    RebuildIfNeeded();
    auto it = _sectionIndex.find(section);
    if (it == _sectionIndex.end()) return fail("no section '" + section + "'");
    // The files the section's values come from. Each is read from the game's own copy, so
    // what the panel does not show stays as it was, and gets every value the panel holds
    // for it (a second section of the same file saved later keeps the first one's values).
    std::set<std::string> names;
    for (const auto& f : _sections[it->second].fields)
        if (f.config && f.config->value) names.insert(f.config->file);
    std::map<std::string, Json> files;
    for (const std::string& name : names) {
        auto text = Resources::LoadText("Configs/" + name, true);
        // A configuration without text starts as an empty object and receives only the panel's
        // values.
        Json j = Json::object();
        if (text) {
            // Exceptions are turned off for this parse, so bad JSON comes back as a discarded
            // value and is tested below.
            j = Json::parse(*text, nullptr, false);
            if (j.is_discarded() || !j.is_object()) return fail("Configs/" + name + " is not a JSON object; nothing was written");
        }
        files[name] = std::move(j);
    }
    for (const auto& s : _sections)
        for (const auto& f : s.fields) {
            if (!f.config || !f.config->value || !names.count(f.config->file)) continue;
            const ConfigBinding& b = *f.config;
            // A scale of 0 counts as 1 to avoid dividing by zero. The division undoes the game's
            // scaling: a live 1.5 with scale 0.5 is written as 3.
            const float scale = b.scale != 0 ? b.scale : 1.0f;
            try {
                Put(files[b.file], b, b.value() / scale);
            } catch (const std::exception& e) {
                return fail("'" + f.label + "' cannot be written at " + b.pointer + ": " + e.what());
            }
        }
    if (files.empty()) return fail("the section '" + section + "' has no values from a configuration file");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
    std::vector<std::filesystem::path> written;
    for (const auto& [name, json] : files) {
        const auto target = folder / (name + ".json");
        const auto temp = folder / (name + ".json.tmp");
        {
            // Written to a temporary name and renamed afterwards, so the target is not replaced by
            // a half-written file. The inner block closes the stream before the rename, which can
            // fail on an open file on Windows.
            std::ofstream out(temp, std::ios::trunc);
            out << json.dump(2) << '\n';
            out.flush();
            if (!out) return fail("cannot write " + temp.string());
        }
        std::filesystem::rename(temp, target, ec);
        if (ec) return fail("cannot write " + target.string() + ": " + ec.message());
        written.push_back(target);
    }
    return written;
}

// ---- button ------------------------------------------------------------------------------

void DevToolButton::Click() {
    // Showing the panel object also leads to DevTool::OnEnable, which refreshes the texts.
    if (auto* o = devToolUI.Get()) o->SetActive(!o->activeSelf());
}

void DevToolButton::Update() {
    // Polled on the button's object and not on the panel's, so the key can also bring back a
    // hidden panel.
    if (Input::GetButtonDown("DevPanel")) Click();
}

DevTool* DevToolButton::devTool() const {
    auto* o = devToolUI.Get();
    return o ? o->GetComponent<DevTool>() : nullptr;
}

DevToolButton* EnsureDevTool(World& world) {
    // An existing button is reused, which makes repeated calls harmless.
    for (auto* b : world.FindObjectsOfType<DevToolButton>(true)) return b;
    SceneObject& root = world.CreateObject("Dev Tool");
    world.DontDestroyOnLoad(root);
    auto& button = root.AddComponent<DevToolButton>();
    SceneObject& panel = world.CreateObject("Dev Tool Panel", &root);
    panel.AddComponent<DevTool>();
    panel.SetActive(false);
    // The button keeps its own reference, so it reaches the panel without searching for a hidden
    // object.
    button.devToolUI.Reset(&panel);
    return &button;
}

} // namespace Vantorel::DevelopmentTool

namespace Vantorel::DevelopmentTool {

// Both functions are copied into the field, but whatever they refer to must live as long as the
// field does.
void NumberField(DevTool& devTool, const std::string& label, const std::string& section, std::function<float()> get,
                 std::function<void(float)> set, std::optional<ConfigBinding> config) {
    devTool.GenerateBasicField(
        label, section,
        [set](const std::string& text) {
            auto v = ParseNumber(text);
            if (v) set(*v);
            return v.has_value();
        },
        [get] { return FormatNumber(get()); }, std::move(config));
}

ConfigBinding LevelBinding(std::string file, std::string pointer, int level, std::function<float()> value, float scale) {
    // The level is raised to at least 1 because 0 tells Put to replace the whole value; a level of
    // 0 here writes the list's first entry.
    return ConfigBinding{std::move(file), std::move(pointer), std::max(1, level), std::move(value), scale};
}

} // namespace Vantorel::DevelopmentTool
