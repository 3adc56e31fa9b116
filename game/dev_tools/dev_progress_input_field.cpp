/*
 * Connects one text input to one progress value: Show reads it from the progress controller as
 * text, and OnEndEdit parses text and writes it back. The edited value and level type fixed at
 * construction decide which controller call is made. DevTool turns these objects into the fields
 * of its progress section.
 */
#include "dev_tools/dev_progress_input_field.hpp"

#include "dev_tools/field_text.hpp"
#include "foundation/service_container.hpp"
#include "progression/progress_controller.hpp"

namespace Vantorel::DevelopmentTool {

// Yields two inputs per level type plus one for the stage, so three types would give 3 + 3 + 1 =
// 7. The Forest passed for the stage is only a filler.
std::vector<DevProgressInputField> DevProgressInputField::DefaultSet() {
    std::vector<DevProgressInputField> set;
    for (LevelType t : kAllLevelTypes) set.emplace_back(t, EditedValue::CurrentLevel);
    for (LevelType t : kAllLevelTypes) set.emplace_back(t, EditedValue::CompletedLevel);
    set.emplace_back(LevelType::Forest, EditedValue::CurrentStage);
    return set;
}

// DevTool finds a field by its section and label, so two inputs of one set must not produce the
// same label.
std::string DevProgressInputField::label() const {
    switch (editedValue) {
    case EditedValue::CurrentLevel: return std::string(ToString(levelType)) + " current level";
    case EditedValue::CompletedLevel: return std::string(ToString(levelType)) + " completed level";
    case EditedValue::CurrentStage: break;
    }
    return "Current stage";
}

// The lookup is repeated while it finds nothing, so a controller registered later is still picked
// up; once found, the pointer is kept.
IProgressController* DevProgressInputField::progressController() {
    if (!_progressController) _progressController = DependencyManager::Get<IProgressController>();
    return _progressController;
}

std::string DevProgressInputField::Show() {
    auto* p = progressController();
    if (!p) return "";
    switch (editedValue) {
    case EditedValue::CurrentLevel: return std::to_string(p->GetCurrentLevel(levelType));
    case EditedValue::CompletedLevel: return std::to_string(p->GetLastCompletedLevel(levelType));
    case EditedValue::CurrentStage: break;
    }
    return std::to_string(p->GetCurrentStage());
}

bool DevProgressInputField::OnEndEdit(const std::string& text) {
    // Parsing and lookup both come before the switch, so a refusal there leaves the progress
    // untouched.
    auto value = ParseWholeNumber(text);
    auto* p = progressController();
    if (!value || !p) return false;
    switch (editedValue) {
    case EditedValue::CurrentLevel:
        if (*value < 1) return false; // levels count from 1
        p->SetCurrentLevel(levelType, *value);
        return true;
    case EditedValue::CompletedLevel:
        if (*value < 0) return false; // 0: none completed yet
        p->SetCompletedLevel(levelType, *value);
        return true;
    case EditedValue::CurrentStage:
        if (*value < 1) return false; // stages count from 1
        p->SetCurrentStage(*value);
        return true;
    }
    return false;
}

} // namespace Vantorel::DevelopmentTool
