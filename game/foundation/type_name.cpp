/*
 * Turns a mangled C++ type name into its bare class name with the ABI demangler, keeping the input
 * text when demangling fails.
 */
#include "foundation/type_name.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace Vantorel {
std::string SimpleTypeName(const char* mangledName) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangledName, nullptr, nullptr, &status), std::free);
    std::string full = status == 0 && demangled ? demangled.get() : mangledName;
    // Drop template arguments, then namespaces.
    if (auto lt = full.find('<'); lt != std::string::npos) full = full.substr(0, lt);
    // Cutting at '<' first keeps this search out of the arguments: A::Box<B::C> gives Box, not C>.
    if (auto colon = full.rfind("::"); colon != std::string::npos) full = full.substr(colon + 2);
    return full;
}
} // namespace Vantorel
