#pragma once
// Colours in content files are written "#RRGGBB" or "#RRGGBBAA", as the art direction names them.
#include <glm/vec4.hpp>

#include <optional>
#include <string_view>

namespace Vantorel::Rendering {

std::optional<glm::vec4> ParseHexColor(std::string_view text);
// The colour, or magenta (with a logged warning naming `where`) when the text is not one.
glm::vec4 HexColorOr(std::string_view text, std::string_view where);

} // namespace Vantorel::Rendering
