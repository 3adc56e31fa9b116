#pragma once
// How the developer panel writes numbers into its text inputs and reads them back. "." is
// the decimal mark whatever the locale, so a value shown always reads back as itself.
#include <glm/vec2.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace Vantorel::DevelopmentTool {

// The shortest text that reads back as the same float ("1400", "0.45", "-700").
std::string FormatNumber(float value);
// A finite decimal number, surrounding spaces allowed; anything else (empty, "12abc",
// "1,5", "nan") is nothing.
std::optional<float> ParseNumber(std::string_view text);
// A whole decimal number ("7", " -2 "); "7.5", "7x" or an out-of-range number is nothing.
std::optional<int> ParseWholeNumber(std::string_view text);
// "(x, y)", read back by Vector2Converter.
std::string FormatVector2(glm::vec2 value);
std::optional<glm::vec2> ParseVector2(std::string_view text);

} // namespace Vantorel::DevelopmentTool
