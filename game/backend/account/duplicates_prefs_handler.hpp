#pragma once
// DuplicatesPrefsHandler: per level type, how many drivers of that type the player has
// seen (copies included), so the garage can point at drivers not seen yet.
#include "foundation/level_type.hpp"

#include <core/object.hpp>

#include <string>

namespace Vantorel {
class IZimbosChecker;
}

namespace Vantorel::Backend {

class DuplicatesPrefsHandler : public Engine::Object {
public:
    static constexpr const char* DUBLICATE_PREFIX = "Dublicate_";
    static std::string Key(LevelType levelType); // "Dublicate_Forest", ...

    // Stores the type's current count, raises DublicateZimboSeen, and AllZimbosSeenEvent
    // once no type has unseen drivers.
    void SeeZimbo(LevelType levelType);
    bool HasUnseenZimbos() const;
    bool HasUnseenZimbo(LevelType levelType) const;
    int GetDublicatesCount(LevelType levelType) const;
    void StoreDublicates(LevelType levelType, int count);

private:
    IZimbosChecker* checker() const;
};

} // namespace Vantorel::Backend
