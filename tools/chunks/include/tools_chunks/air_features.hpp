#pragma once
// What an air chunk adds to a chunk source (content/chunks/air/*.json), beside the floor
// curve, and how it is baked:
//
//   "overhangs": [{"points": [[10, 9], [16, 6.5], [22, 9]], "top": 22}]
//       canyon rock hanging from above; `points` is its underside (chunk frame, x
//       increasing), `top` where the rock ends above (default: 12 m over its highest point).
//   "currents": [{"from": 12, "to": 16, "bottom": 0, "top": 10, "force": [0, 3000]}]
//       an air current: a trigger box that gives an aircraft flying in one impulse (N s).
//   "counterFlows": [{"from": 20, "to": 30, "bottom": 0, "top": 12, "speedModifier": 0.6}]
//       a counter-flow: a trigger box inside which an aircraft flies slower.
//
// Heights here are chunk-frame y, not heights above the floor: the passage between the
// floor and an overhang is what the pilot reads.
#include <core/json.hpp>
#include <core/reflection.hpp>

#include <glm/vec2.hpp>

#include <optional>
#include <string>
#include <vector>

namespace Vantorel::Tools::Chunks {

struct ChunkSource;

struct OverhangSpec {
    std::vector<glm::vec2> points;
    std::optional<float> top;
    static void Describe(Engine::Fields<OverhangSpec>& f) {
        f.Field("points", &OverhangSpec::points);
        f.Field("top", &OverhangSpec::top);
    }
};

struct CurrentSpec {
    float from = 0, to = 4;
    float bottom = 0, top = 10;
    glm::vec2 force{0.0f, 3000.0f};
    static void Describe(Engine::Fields<CurrentSpec>& f) {
        f.Field("from", &CurrentSpec::from);
        f.Field("to", &CurrentSpec::to);
        f.Field("bottom", &CurrentSpec::bottom);
        f.Field("top", &CurrentSpec::top);
        f.Field("force", &CurrentSpec::force);
    }
};

struct CounterFlowSpec {
    float from = 0, to = 8;
    float bottom = 0, top = 12;
    float speedModifier = 0.6f;
    static void Describe(Engine::Fields<CounterFlowSpec>& f) {
        f.Field("from", &CounterFlowSpec::from);
        f.Field("to", &CounterFlowSpec::to);
        f.Field("bottom", &CounterFlowSpec::bottom);
        f.Field("top", &CounterFlowSpec::top);
        f.Field("speedModifier", &CounterFlowSpec::speedModifier);
    }
};

// Throws ChunkSourceError naming the file and the feature when one makes no sense.
void CheckAirFeatures(const ChunkSource& source);
// Appends the overhangs, currents and counter-flows of `source` to a chunk's children;
// `floor` is the sampled floor curve (an overhang may not reach down into it).
void BakeAirFeatures(const ChunkSource& source, const std::vector<glm::vec2>& floor, Engine::Json& children);

} // namespace Vantorel::Tools::Chunks
