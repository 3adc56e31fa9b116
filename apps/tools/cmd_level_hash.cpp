// vantorel-tools level-hash: draws a unique level hash from a simple one ("1,2f,3cf") with
// the level-authoring logic of the game, among the chunks of the catalogue.
#include "tool_command.hpp"

#include <core/log.hpp>
#include <core/reflection.hpp>
#include <foundation/level_type.hpp>
#include <io/resources.hpp>
#include <level_assembly/level_hash.hpp>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>

namespace {
using namespace Vantorel;
using namespace Vantorel::Tools;

// Draws one or more unique level hashes from a simple hash and prints each as a JSON line. The
// options land in o, the chunk storage is loaded once from the chosen assets folder, and each pass
// gives a fresh LevelHashGenerator the same storage and random engine. The exit code is 0 only
// when every draw gave a hash.
struct {
    std::string type, simple, assets = "assets";
    // Optional so that a given seed of 0 differs from no seed at all.
    std::optional<unsigned> seed;
    int count = 1;
} o;

ToolCommandRegistration reg{
    "level-hash", "Draws unique level hashes from a simple hash",
    [](CLI::App& sub) {
        sub.add_option("--type", o.type, "level type: forest, water, urban, air")
            ->required()
            ->check(CLI::IsMember({"forest", "water", "urban", "air"}, CLI::ignore_case));
        sub.add_option("--simple", o.simple, "simple hash: one difficulty digit per slot, optionally c, f, cf")->required();
        sub.add_option("--assets", o.assets, "the assets folder (holding Resources/)")->capture_default_str();
        sub.add_option("--seed", o.seed, "seed of the draw (default: a random device)");
        sub.add_option("--count", o.count, "how many hashes to draw")->capture_default_str()->check(CLI::Range(1, 1000));
    },
    []() -> int {
        const auto type = ParseLevelType(o.type);
        if (!type) return 2;
        ::setenv("VANTOREL_ASSETS", o.assets.c_str(), 1);
        // Has to come before the load, so that storage cached earlier cannot stand in for that of
        // the chosen folder.
        Engine::Resources::ClearCache();
        auto storage = Engine::Resources::Load<GeneralChunkStorage>("GeneralChunkStorage");
        if (!storage) {
            std::cerr << "vantorel-tools level-hash: no GeneralChunkStorage under " << o.assets << "/Resources\n";
            return 1;
        }
        // Seeded once, outside the loop: each draw goes on from the state the last one left.
        // Seeding inside the loop with a fixed --seed would start every draw from the same state.
        std::mt19937 rng(o.seed ? *o.seed : std::random_device{}());
        int failures = 0;
        for (int i = 0; i < o.count; ++i) {
            LevelHashGenerator gen;
            gen.simpleHash = o.simple;
            gen.levelType = *type;
            gen.random = &rng;
            gen.GenerateUniqueHash(*storage);
            // Adds 1 for an empty hash and goes on. With --count 5 and two empty results, five
            // lines are still printed, failures is 2 and the exit code is 1.
            failures += gen.uniqueHash().empty();
            std::cout << Engine::JsonLine({{"simpleHash", o.simple}, {"uniqueHash", gen.uniqueHash()}}) << "\n";
        }
        return failures ? 1 : 0;
    }};
} // namespace
