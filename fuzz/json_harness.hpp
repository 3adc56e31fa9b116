#pragma once
// What the harnesses of the game's JSON files (configurations, templates and scenes)
// share: the game's assets and a quiet log from the start, and each input parsed as the
// game parses a file, an input the parser refuses going no further (refusing it is all
// the parser has to do).
#include "fuzz_support.hpp"

#include <core/reflection.hpp>

#include <optional>
#include <string_view>

namespace Vantorel::Fuzz {

inline void UseGameFiles() {
    UseGameAssets();
    QuietLog();
}

// Drops what the last input logged and parses this one as a file named `sourceName`;
// nothing when the parser refuses it.
inline std::optional<Engine::Json> JsonInput(const std::uint8_t* data, std::size_t size, std::string_view sourceName) {
    QuietLog();
    try {
        return Engine::ParseJson(Text(data, size), sourceName);
    } catch (const Engine::JsonBindError&) {
        return std::nullopt;
    }
}

} // namespace Vantorel::Fuzz
