#pragma once
// The one JSON type of the tree: keeps keys in their written order, because record
// binding reads keys in order (a later key may override an earlier one).
#include <nlohmann/json.hpp>
#include <typeindex>

namespace Vantorel::Engine {
using Json = nlohmann::ordered_json;
}
