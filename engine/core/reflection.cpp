#include "core/reflection.hpp"

#include <cctype>

namespace Vantorel::Engine {

const char* JsonTypeName(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "a whole number";
    case Json::value_t::number_float: return "a number";
    case Json::value_t::string: return "a text";
    case Json::value_t::array: return "a list";
    case Json::value_t::object: return "an object";
    default: return "a value";
    }
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

Json ParseJson(std::string_view text, std::string_view sourceName) {
    const std::string where = sourceName.empty() ? std::string("JSON") : std::string(sourceName);
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        // nlohmann reports a byte offset; turn it into a line and column for people.
        std::size_t offset = std::min<std::size_t>(e.byte, text.size());
        std::size_t line = 1, col = 1;
        for (std::size_t i = 0; i + 1 < offset; ++i) {
            if (text[i] == '\n') { ++line; col = 1; }
            else ++col;
        }
        throw JsonBindError(where + ":" + std::to_string(line) + ":" + std::to_string(col) + ": " + e.what());
    } catch (const Json::exception& e) {
        // A number out of range ("1e999") is not a syntax error to nlohmann, but it is
        // bad input all the same: every reader treats it like any other unreadable text.
        throw JsonBindError(where + ": " + e.what());
    }
}

} // namespace Vantorel::Engine
