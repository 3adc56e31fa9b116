#pragma once
// The developer panel's model: labelled text inputs grouped in named sections, each bound
// to a getter that formats a live value and a setter that parses text back into it. The
// panel is built from every provider registered in FieldsProvidersStorage (the tunable
// components while they are enabled) plus the progress fields, and drawn by the window's
// overlay (dev_tool_view.hpp) in developer builds.
//
//   devTool.GenerateBasicField("MaxSpeed", "SUV",
//       [&](const std::string& t) { auto v = ParseNumber(t); if (v) car.maxSpeed = *v; return v.has_value(); },
//       [&] { return FormatNumber(car.maxSpeed); });
#include "dev_tools/dev_progress_input_field.hpp"

#include <core/event.hpp>
#include <core/object.hpp>
#include <scene/component.hpp>
#include <scene/scene_object.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vantorel {
class FieldsProvidersStorage;
}

namespace Vantorel::DevelopmentTool {

// Takes the typed text; false when the text was refused (nothing was written).
using InputLogic = std::function<bool(const std::string&)>;
using GetLogic = std::function<std::string()>;

// Where a field's value lives in one of the game's configuration files, for "Save as
// config". The game's value is the file's value × scale (a colour's speed bonus, say).
struct ConfigBinding {
    std::string file;    // the configuration file's name, "ForestCarConfig"
    std::string pointer; // JSON pointer inside it, "/wheelColliderConfig/springConfig/Damping"
    int level = 0;       // the vehicle upgrade level (from 1) whose entry of a value list is written; 0: the whole value
    std::function<float()> value;
    float scale = 1;
};

struct DevField {
    std::string label;
    InputLogic set;
    GetLogic get;
    std::optional<ConfigBinding> config;
    std::string text;     // what the input shows
    bool refused = false; // the last text typed could not be written
};

struct DevSection {
    std::string name;
    std::vector<DevField> fields;
    bool savable() const;
};

class DevTool : public Engine::Component {
public:
    static constexpr const char* PROGRESS_SECTION = "Progress";

    void GenerateBasicField(const std::string& label, const std::string& section, InputLogic inputLogic, GetLogic getLogic,
                            std::optional<ConfigBinding> config = std::nullopt);
    DevSection& GenerateSection(const std::string& name);

    // Asks every registered provider for its fields, then adds the progress fields. Run
    // when the panel is first created and whenever the set of providers changed (a
    // component destroyed takes its fields with it; a new level's appear).
    void Build();
    // Every input's text = its getter's result (the panel was opened).
    void RefreshTexts();
    // The end of editing one input: its setter gets the text. Refused text stays shown,
    // marked, and nothing is written; accepted text is replaced by the value as it now is.
    bool Submit(const std::string& section, const std::string& label, const std::string& text);
    // Writes the section's values that have a configuration file into copies of those
    // files under `folder` (the game's format, for review). Returns the files written.
    std::vector<std::filesystem::path> SaveSectionAsConfig(const std::string& section, const std::filesystem::path& folder,
                                                           std::string* error);
    // The folder "Save as config" writes into: "dev_configs" in the user's data folder.
    static std::filesystem::path DefaultConfigFolder();

    const std::vector<DevSection>& sections() const { return _sections; }
    DevField* FindField(const std::string& section, const std::string& label);
    bool needsRebuild() const { return _dirty; }
    // Rebuilds when the providers changed since the last build.
    void RebuildIfNeeded();
    std::string status; // the last save's outcome, shown under the sections
    // The driven vehicle's speed and top speed (m/s), shown live above the sections.
    std::optional<std::pair<float, float>> VehicleSpeed() const;

    // The progress inputs the panel carries (scene values): current and completed level
    // of each level type, and the current stage.
    std::vector<DevProgressInputField> progressFields = DevProgressInputField::DefaultSet();

    void Awake() override;
    void OnEnable() override;
    void OnDestroy() override;

private:
    FieldsProvidersStorage* storage();
    Engine::Ref<FieldsProvidersStorage> _storage;
    Engine::SubscriptionToken _changedToken = 0;
    std::vector<DevSection> _sections;
    std::map<std::string, size_t> _sectionIndex;
    bool _built = false, _dirty = true;
};

// Toggles the panel object (devToolUI); F1 ("DevPanel") does the same.
class DevToolButton : public Engine::Component {
public:
    Engine::Ref<Engine::SceneObject> devToolUI;
    void Click();
    void Update() override;
    DevTool* devTool() const;
};

// The panel objects in a world: "Dev Tool" with the button, its child "Dev Tool Panel"
// (hidden) with the panel. Made once per world; returns the button.
DevToolButton* EnsureDevTool(Engine::World& world);

} // namespace Vantorel::DevelopmentTool

namespace Vantorel::DevelopmentTool {

// A field over a float: the text is parsed as a decimal number ("." whatever the locale);
// text that is not a number is refused and the value stays.
void NumberField(DevTool& devTool, const std::string& label, const std::string& section, std::function<float()> get,
                 std::function<void(float)> set, std::optional<ConfigBinding> config = std::nullopt);
// A binding of a vehicle's value list: `pointer` in `file` at the vehicle's upgrade level.
ConfigBinding LevelBinding(std::string file, std::string pointer, int level, std::function<float()> value, float scale = 1);

} // namespace Vantorel::DevelopmentTool
