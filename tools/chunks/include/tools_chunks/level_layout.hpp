#pragma once
// Lays a level from its unique hash on paper: which chunk templates, in which order, where
// each one's origin lands (its "Start" on the previous chunk's "End"), and which slots are
// filled. The level preview draws it; the content checks walk it. Reads the baked files
// directly, so it runs without a world.
#include <core/json.hpp>

#include <glm/vec2.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace Vantorel::Tools::Chunks {

struct LaidChunk {
    std::string slot;          // the hash slot ("2.5fc"), "Start" or "Finish"
    std::string resourcePath;  // "Chunks/Forest/D2_5"
    Engine::Json tmpl;
    glm::vec2 offset{0.0f};    // where the template's origin lands
    glm::vec2 start{0.0f}, end{0.0f}; // the chunk's Start and End in level space
    bool coins = false, fuel = false;
};

struct LaidLevel {
    std::vector<LaidChunk> chunks;
    std::vector<std::string> errors; // what the generator would log
    int coinSlots = 0;               // coin slots filled, start and finish not counted
    float length() const { return chunks.empty() ? 0.0f : chunks.back().end.x - chunks.front().start.x; }
};

// `type` is a level type name in any case ("forest"). Throws std::runtime_error when the
// catalogue is missing or has no such type; a bad slot or a missing template goes to
// `errors` as the generator handles it (a bad slot ends the slots, a missing template is skipped).
LaidLevel LayLevel(const std::filesystem::path& resources, const std::string& type, const std::string& uniqueHash);

// Position of a named direct child of a template ("Start"), or nothing.
std::optional<glm::vec2> ChildPosition(const Engine::Json& tmpl, const std::string& name);

} // namespace Vantorel::Tools::Chunks
