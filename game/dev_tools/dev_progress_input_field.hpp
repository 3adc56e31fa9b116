#pragma once
// A developer input showing and overwriting the player's Grand Tour progress: the current
// or last completed level of one level type, or the current stage. Shows the value when the
// panel opens; writes it when editing ends. Text that is not a whole number (or a level
// below the first) is refused and nothing is written.
#include "foundation/level_type.hpp"

#include <string>
#include <vector>

namespace Vantorel {
class IProgressController;
}

namespace Vantorel::DevelopmentTool {

class DevProgressInputField {
public:
    enum class EditedValue { CurrentLevel = 0, CompletedLevel = 1, CurrentStage = 2 };

    LevelType levelType = LevelType::Forest; // ignored for CurrentStage
    EditedValue editedValue = EditedValue::CurrentLevel;

    DevProgressInputField(LevelType type, EditedValue value) : levelType(type), editedValue(value) {}
    static std::vector<DevProgressInputField> DefaultSet();

    std::string label() const;
    // The value in decimal ("" without a progress controller).
    std::string Show();
    // false: not a whole number, out of range, or no progress controller; nothing written.
    bool OnEndEdit(const std::string& text);

private:
    IProgressController* progressController();
    IProgressController* _progressController = nullptr;
};

} // namespace Vantorel::DevelopmentTool
