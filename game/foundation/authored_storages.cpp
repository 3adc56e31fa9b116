/*
 * The environment is looked up again on every call, and a variable set to empty text counts as
 * unset.
 */
#include "foundation/authored_storages.hpp"

#include <cstdlib>

namespace Vantorel {
std::string BuildSettings::backendEndpoint() const {
    if (const char* env = std::getenv("VANTOREL_BACKEND"); env && *env) return env;
    return _backendEndpoint;
}
std::string BuildSettings::masterToken() const {
    if (const char* env = std::getenv("VANTOREL_MASTER_TOKEN"); env && *env) return env;
    return _masterToken;
}
} // namespace Vantorel
