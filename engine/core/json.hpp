#pragma once
// The one JSON type of the tree: keeps keys in their written order, because record
// binding reads keys in order (a later key may override an earlier one).
#include <nlohmann/json.hpp>
#include <string>
#include <typeindex>

namespace Vantorel::Engine {
using Json = nlohmann::ordered_json;

// A value as one line of output. Texts that are not UTF-8 (a hash or a path typed by
// hand) come out with U+FFFD in place of the bad bytes: plain dump() throws on them.
inline std::string JsonLine(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }
}
