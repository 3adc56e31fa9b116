#pragma once
// The editable source of one chunk (content/chunks/<type>/<name>.json): the curve of the
// drivable surface seen from the side, and what the chunk carries along it. Positions
// along the track ("at", "from") are x in the curve's frame; heights are above the surface.
//
//   {"difficulty": 2, "surface": "grass", "smooth": true, "step": 1,
//    "curve": [[0, 0], [12, 0], [20, 1.5], [40, 0]],
//    "coins": [{"from": 6, "count": 5, "spacing": 2, "height": 1.2, "arc": 0}],
//    "fuel": [{"at": 30, "height": 1.5}],
//    "logs": [{"at": 14, "radius": 0.25}],
//    "deadly": [{"kind": "spikes", "at": 30, "width": 2}],
//    "bridge": {"from": 18, "to": 30, "plankWidth": 1, "plankMass": 60, "breakForce": 200000},
//    "movers": [{"kind": "spikeBall", "points": [[24, 2], [24, 7]], "speed": 2, "loopEndsWithoutLerp": false}],
//    "decorations": [{"every": 6, "z": [-5, -12], "scale": [0.8, 1.2],
//                     "choices": [{"template": "Prefabs/Decor/Pine", "weight": 3}, ...]}],
//    "apron": 30, "tail": 90, "backSlab": 40, "finishLine": 30, "endWall": true, "seed": 7}
// "apron" and "tail" are flat ground before the curve's start and after its end (the
// level's first and last chunks: the camera sees past both); "backSlab" is a meadow that
// many metres deep behind the road, for the scenery that stands behind it.
#include "tools_chunks/air_features.hpp"

// Water chunks have "surface": "water" (the curve is then the water's surface, with waves
// and swells) and may add
//    "ramps": [{"at": 10, "length": 6, "height": 1.8}],
//    "platforms": [{"from": 20, "to": 32, "height": 2.5}],
//    "trash": [{"from": 36, "to": 42, "speedMultiplier": 0.5}],
// and deadly objects of the kind "mine" (a spiked float).
#include <core/reflection.hpp>

#include <glm/vec2.hpp>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vantorel::Tools::Chunks {

struct CoinRow {
    float from = 0;
    int count = 5;
    float spacing = 2.0f;
    float height = 1.2f;
    float arc = 0; // extra height at the row's middle (coins over a jump)
    static void Describe(Engine::Fields<CoinRow>& f) {
        f.Field("from", &CoinRow::from);
        f.Field("count", &CoinRow::count);
        f.Field("spacing", &CoinRow::spacing);
        f.Field("height", &CoinRow::height);
        f.Field("arc", &CoinRow::arc);
    }
};

struct FuelSlot {
    float at = 0;
    float height = 1.5f;
    static void Describe(Engine::Fields<FuelSlot>& f) {
        f.Field("at", &FuelSlot::at);
        f.Field("height", &FuelSlot::height);
    }
};

struct LogSpec {
    float at = 0;
    float radius = 0.25f;
    static void Describe(Engine::Fields<LogSpec>& f) {
        f.Field("at", &LogSpec::at);
        f.Field("radius", &LogSpec::radius);
    }
};

struct DeadlySpec {
    std::string kind = "spikes"; // spikes | hazard | mine
    float at = 0;
    float width = 2.0f;
    static void Describe(Engine::Fields<DeadlySpec>& f) {
        f.Field("kind", &DeadlySpec::kind);
        f.Field("at", &DeadlySpec::at);
        f.Field("width", &DeadlySpec::width);
    }
};

struct BridgeSpec {
    float from = 0, to = 0;
    float plankWidth = 1.0f;
    float plankMass = 60.0f;
    float thickness = 0.25f;
    float breakForce = 200000.0f;
    static void Describe(Engine::Fields<BridgeSpec>& f) {
        f.Field("from", &BridgeSpec::from);
        f.Field("to", &BridgeSpec::to);
        f.Field("plankWidth", &BridgeSpec::plankWidth);
        f.Field("plankMass", &BridgeSpec::plankMass);
        f.Field("thickness", &BridgeSpec::thickness);
        f.Field("breakForce", &BridgeSpec::breakForce);
    }
};

struct MoverSpec {
    std::string kind = "spikeBall"; // spikeBall | barrier
    std::vector<glm::vec2> points;  // chunk frame (x, y), not above the surface
    float speed = 2.0f;
    bool loopEndsWithoutLerp = false;
    float size = 1.2f;
    static void Describe(Engine::Fields<MoverSpec>& f) {
        f.Field("kind", &MoverSpec::kind);
        f.Field("points", &MoverSpec::points);
        f.Field("speed", &MoverSpec::speed);
        f.Field("loopEndsWithoutLerp", &MoverSpec::loopEndsWithoutLerp);
        f.Field("size", &MoverSpec::size);
    }
};

struct DecorChoice {
    std::string templatePath;
    float weight = 1.0f;
    static void Describe(Engine::Fields<DecorChoice>& f) {
        f.Field("templatePath", &DecorChoice::templatePath).Key("template");
        f.Field("weight", &DecorChoice::weight);
    }
};

struct DecorSpec {
    float every = 6.0f;   // one instance point per this many metres
    float jitter = 1.5f;  // random x offset, either way
    glm::vec2 z{-5.0f, -12.0f};
    glm::vec2 scale{0.8f, 1.2f};
    float sink = 0.05f;   // below the surface
    std::vector<DecorChoice> choices;
    static void Describe(Engine::Fields<DecorSpec>& f) {
        f.Field("every", &DecorSpec::every);
        f.Field("jitter", &DecorSpec::jitter);
        f.Field("z", &DecorSpec::z);
        f.Field("scale", &DecorSpec::scale);
        f.Field("sink", &DecorSpec::sink);
        f.Field("choices", &DecorSpec::choices);
    }
};

// Water chunks: a ramp rising out of the water, a platform standing on the sea bed with its
// deck `height` above the water, floating trash that slows the boat. Heights are above the
// water's surface at the piece's start.
struct RampSpec {
    float at = 0;         // where it leaves the water
    float length = 6.0f;  // along x to its lip
    float height = 1.8f;  // of the lip
    static void Describe(Engine::Fields<RampSpec>& f) {
        f.Field("at", &RampSpec::at);
        f.Field("length", &RampSpec::length);
        f.Field("height", &RampSpec::height);
    }
};

struct PlatformSpec {
    float from = 0, to = 0;
    float height = 2.5f;
    static void Describe(Engine::Fields<PlatformSpec>& f) {
        f.Field("from", &PlatformSpec::from);
        f.Field("to", &PlatformSpec::to);
        f.Field("height", &PlatformSpec::height);
    }
};

struct TrashSpec {
    float from = 0, to = 0;
    float speedMultiplier = 0.5f;
    static void Describe(Engine::Fields<TrashSpec>& f) {
        f.Field("from", &TrashSpec::from);
        f.Field("to", &TrashSpec::to);
        f.Field("speedMultiplier", &TrashSpec::speedMultiplier);
    }
};

struct ChunkSource {
    // From the file's place: content/chunks/<type>/<name>.json.
    std::string type;      // "Forest", "Water", "Urban", "Air"
    std::string name;      // "D1_3", "Start", "Finish"
    std::string file;

    int difficulty = 1;    // ignored for Start and Finish
    std::string surface = "grass";
    bool smooth = true;
    float step = 1.0f;
    std::vector<glm::vec2> curve;
    std::vector<CoinRow> coins;
    std::vector<FuelSlot> fuel;
    std::vector<LogSpec> logs;
    std::vector<DeadlySpec> deadly;
    std::optional<BridgeSpec> bridge;
    std::vector<MoverSpec> movers;
    std::vector<DecorSpec> decorations;
    float apron = 0;                  // flat ground before the curve (start chunks)
    float tail = 0;                   // flat ground after the curve (finish chunks)
    float backSlab = 0;               // depth of the ground behind the road (0: none)
    std::optional<float> finishLine;  // x of the finish trigger
    bool endWall = false;             // a wall at the curve's end (the last chunk)
    std::optional<std::uint32_t> seed;
    std::vector<OverhangSpec> overhangs;        // air: rock hanging from above
    std::vector<CurrentSpec> currents;          // air: currents that push
    std::vector<CounterFlowSpec> counterFlows;  // air: flows that slow
    std::vector<RampSpec> ramps;          // water chunks
    std::vector<PlatformSpec> platforms;  // water chunks
    std::vector<TrashSpec> trash;         // water chunks

    bool isStart() const { return name == "Start"; }
    bool isFinish() const { return name == "Finish"; }

    static void Describe(Engine::Fields<ChunkSource>& f) {
        f.Field("difficulty", &ChunkSource::difficulty);
        f.Field("surface", &ChunkSource::surface);
        f.Field("smooth", &ChunkSource::smooth);
        f.Field("step", &ChunkSource::step);
        f.Field("curve", &ChunkSource::curve);
        f.Field("coins", &ChunkSource::coins);
        f.Field("fuel", &ChunkSource::fuel);
        f.Field("logs", &ChunkSource::logs);
        f.Field("deadly", &ChunkSource::deadly);
        f.Field("bridge", &ChunkSource::bridge);
        f.Field("movers", &ChunkSource::movers);
        f.Field("decorations", &ChunkSource::decorations);
        f.Field("apron", &ChunkSource::apron);
        f.Field("tail", &ChunkSource::tail);
        f.Field("backSlab", &ChunkSource::backSlab);
        f.Field("finishLine", &ChunkSource::finishLine);
        f.Field("endWall", &ChunkSource::endWall);
        f.Field("seed", &ChunkSource::seed);
        f.Field("overhangs", &ChunkSource::overhangs);
        f.Field("currents", &ChunkSource::currents);
        f.Field("counterFlows", &ChunkSource::counterFlows);
        f.Field("ramps", &ChunkSource::ramps);
        f.Field("platforms", &ChunkSource::platforms);
        f.Field("trash", &ChunkSource::trash);
    }
};

// A source that does not parse or makes no sense; the message names the file (and the
// line and column for broken JSON).
class ChunkSourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads and checks one source. `type` and `name` come from its place.
ChunkSource ParseChunkSource(std::string_view text, const std::string& file, const std::string& type,
                             const std::string& name);
ChunkSource LoadChunkSource(const std::filesystem::path& file);
// Every source under `root` (root/<type>/*.json), sorted by type then name; throws on the first bad one.
std::vector<ChunkSource> LoadChunkSources(const std::filesystem::path& root);

// "forest" -> "Forest"; nothing for a folder that names no level type.
std::optional<std::string> TypeNameOfFolder(const std::string& folder);

// The drivable surface: the curve itself, or a monotone cubic through it sampled every
// `step` metres (it never overshoots the points, so a flat stretch stays flat).
std::vector<glm::vec2> SampleCurve(const ChunkSource& source);
// Height of a polyline at x (clamped to its ends).
float HeightOn(const std::vector<glm::vec2>& polyline, float x);
// Steepest rise (direction +1) or fall (-1) of a polyline along +x, in degrees.
float MaxSlopeDegrees(const std::vector<glm::vec2>& polyline, int direction);

} // namespace Vantorel::Tools::Chunks
