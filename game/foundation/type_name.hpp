#pragma once
// The simple name of a type ("GameStateMachine" for Vantorel::GameStateMachine).
#include <string>
#include <typeinfo>

namespace Vantorel {
std::string SimpleTypeName(const char* mangledName);
inline std::string SimpleTypeName(const std::type_info& type) { return SimpleTypeName(type.name()); }
template <class T>
const std::string& SimpleTypeName() {
    static const std::string name = SimpleTypeName(typeid(T));
    return name;
}
} // namespace Vantorel
