/*
 * Turns JSON descriptions of track chunks into validated ChunkSource values and samples their
 * ground curves. Loading a folder finds the files, takes the level type from each parent folder
 * and the chunk name from the file stem, and passes the text to the parser, which binds the fields
 * and validates the result before returning it. Problems found in a source are thrown as
 * ChunkSourceError with the file in the message. The curve helpers validate nothing themselves:
 * they divide by differences in x and by the step, so they rely on the strictly increasing x and
 * bounded step that validation enforces.
 */
#include "tools_chunks/chunk_source.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace Vantorel::Tools::Chunks {

namespace {

// Being noreturn, it lets callers treat a failed test as the end of the path, so the code after a
// check may assume that the check held.
[[noreturn]] void Fail(const std::string& file, const std::string& what) { throw ChunkSourceError(file + ": " + what); }

bool Finite(glm::vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Stops at the first broken rule, so one run reports one problem. The order matters: the curve is
// tested first because the chunk's x range, which the placement checks below use, comes from its
// first and last points.
void Check(const ChunkSource& s) {
    const std::string& f = s.file;
    if (s.curve.size() < 2) Fail(f, "'curve' needs at least two points");
    for (std::size_t i = 0; i < s.curve.size(); ++i) {
        if (!Finite(s.curve[i])) Fail(f, "curve point " + std::to_string(i) + " is not a finite number pair");
        // Equal x values are refused as well as falling ones, since SampleCurve, HeightOn and the
        // slope tangents divide by the distance between neighbours.
        if (i > 0 && !(s.curve[i].x > s.curve[i - 1].x))
            Fail(f, "curve point " + std::to_string(i) + ": x must increase along the track");
    }
    const float x0 = s.curve.front().x, x1 = s.curve.back().x;
    const float length = x1 - x0;
    if (length < 10.0f || length > 80.0f) Fail(f, "the chunk is " + std::to_string(length) + " m long (10 to 80 m)");
    // Written as a negated range so that NaN fails too: its comparisons are false, and the
    // negation turns that into an error. The same form is used for many limits below.
    if (!(s.step >= 0.25f && s.step <= 10.0f)) Fail(f, "'step' must be between 0.25 and 10 m");
    // Start and finish chunks are exempt, because LayLevel places them from their own catalogue
    // entries and not through a hash token.
    if (!s.isStart() && !s.isFinish() && (s.difficulty < 0 || s.difficulty > 9))
        Fail(f, "'difficulty' must be a single digit (0 to 9): the hash grammar has one digit per token");
    // Both ends of the chunk count as inside. The finite test is needed because NaN is neither
    // below x0 nor above x1 and would slip through the two comparisons.
    auto inside = [&](float x, const std::string& what) {
        if (!std::isfinite(x) || x < x0 || x > x1) Fail(f, what + " at x " + std::to_string(x) + " is outside the chunk");
    };
    for (std::size_t i = 0; i < s.coins.size(); ++i) {
        const auto& r = s.coins[i];
        const std::string what = "coin row " + std::to_string(i);
        if (r.count < 1 || r.count > 20) Fail(f, what + ": 'count' must be 1 to 20");
        if (!(r.spacing > 0)) Fail(f, what + ": 'spacing' must be > 0");
        inside(r.from, what);
        // Checking both end coins covers the whole row, as the spacing is positive. With from 10,
        // spacing 2 and count 5, the last coin is at 10 + 2 * 4 = 18.
        inside(r.from + r.spacing * static_cast<float>(r.count - 1), what + " (its last coin)");
    }
    for (std::size_t i = 0; i < s.fuel.size(); ++i) inside(s.fuel[i].at, "fuel slot " + std::to_string(i));
    for (std::size_t i = 0; i < s.logs.size(); ++i) {
        inside(s.logs[i].at, "log " + std::to_string(i));
        if (!(s.logs[i].radius > 0.05f && s.logs[i].radius < 1.0f)) Fail(f, "log " + std::to_string(i) + ": radius 0.05 to 1 m");
    }
    for (std::size_t i = 0; i < s.deadly.size(); ++i) {
        const auto& d = s.deadly[i];
        inside(d.at, "deadly object " + std::to_string(i));
        if (d.kind != "spikes" && d.kind != "hazard" && d.kind != "mine")
            Fail(f, "deadly object " + std::to_string(i) + ": kind is spikes, hazard or mine");
        if (!(d.width > 0)) Fail(f, "deadly object " + std::to_string(i) + ": 'width' must be > 0");
    }
    if (s.bridge) {
        const auto& b = *s.bridge;
        inside(b.from, "bridge start");
        inside(b.to, "bridge end");
        // With a plankWidth of 2, a bridge from 10 to 14 just passes (4 >= 4), while one from 10
        // to 13 is refused.
        if (!(b.to - b.from >= 2 * b.plankWidth)) Fail(f, "the bridge needs at least two planks ('to' - 'from' >= 2 x 'plankWidth')");
        if (!(b.plankWidth > 0.2f) || !(b.plankMass > 0) || !(b.thickness > 0) || !(b.breakForce > 0))
            Fail(f, "bridge plankWidth > 0.2 m, plankMass, thickness and breakForce > 0");
    }
    for (std::size_t i = 0; i < s.movers.size(); ++i) {
        const auto& m = s.movers[i];
        const std::string what = "mover " + std::to_string(i);
        if (m.points.size() < 2) Fail(f, what + ": a path needs at least two points");
        // Each path point must lie within the chunk's x range, but its height is only required to
        // be finite.
        for (auto p : m.points) {
            if (!Finite(p)) Fail(f, what + ": a path point is not finite");
            inside(p.x, what + " point");
        }
        if (!(m.speed > 0)) Fail(f, what + ": 'speed' must be > 0");
        if (m.kind != "spikeBall" && m.kind != "barrier") Fail(f, what + ": kind is spikeBall or barrier");
    }
    for (std::size_t i = 0; i < s.decorations.size(); ++i) {
        const auto& d = s.decorations[i];
        const std::string what = "decoration set " + std::to_string(i);
        if (!(d.every >= 1)) Fail(f, what + ": 'every' must be at least 1 m");
        if (d.choices.empty()) Fail(f, what + ": 'choices' is empty");
        for (const auto& c : d.choices)
            if (c.templatePath.empty()) Fail(f, what + ": a choice has no 'template'");
        // Equal bounds are allowed and give a fixed size: [1, 1] passes, [1.2, 0.8] does not.
        if (!(d.scale.x > 0 && d.scale.y >= d.scale.x)) Fail(f, what + ": 'scale' is [min, max] with 0 < min <= max");
    }
    const bool water = s.surface == "water";
    // The boat rides only on water: a water chunk without it would drop the boat on the sea bed.
    if (s.type == "Water" && !water)
        Fail(f, "water chunk " + s.name + " has no water surface (give it \"surface\": \"water\")");
    if (!water && (!s.ramps.empty() || !s.platforms.empty() || !s.trash.empty()))
        Fail(f, "ramps, platforms and trash stand in water: they need \"surface\": \"water\"");
    for (std::size_t i = 0; i < s.ramps.size(); ++i) {
        const auto& r = s.ramps[i];
        const std::string what = "ramp " + std::to_string(i);
        inside(r.at, what);
        // 'at' is the low x end of the ramp and the lip lies one length further, so both ends must
        // fit: at 70 with length 8 needs a chunk reaching x 78.
        inside(r.at + r.length, what + " (its lip)");
        if (!(r.length >= 2 && r.height > 0 && r.height <= 6)) Fail(f, what + ": 'length' at least 2 m, 'height' 0 to 6 m");
    }
    for (std::size_t i = 0; i < s.platforms.size(); ++i) {
        const auto& p = s.platforms[i];
        const std::string what = "platform " + std::to_string(i);
        inside(p.from, what + " start");
        inside(p.to, what + " end");
        if (!(p.to - p.from >= 2 && p.height > 0 && p.height <= 8)) Fail(f, what + ": at least 2 m long, 'height' 0 to 8 m");
    }
    for (std::size_t i = 0; i < s.trash.size(); ++i) {
        const auto& t = s.trash[i];
        const std::string what = "trash pile " + std::to_string(i);
        inside(t.from, what + " start");
        inside(t.to, what + " end");
        if (!(t.to - t.from >= 1)) Fail(f, what + ": at least 1 m long");
        if (!(t.speedMultiplier > 0 && t.speedMultiplier <= 1)) Fail(f, what + ": 'speedMultiplier' is above 0 and at most 1");
    }
    if (s.finishLine) inside(*s.finishLine, "the finish line");
    if (s.apron < 0 || s.apron > 60) Fail(f, "'apron' must be 0 to 60 m");
    if (s.tail < 0 || s.tail > 200) Fail(f, "'tail' must be 0 to 200 m");
    if (s.backSlab < 0 || s.backSlab > 80) Fail(f, "'backSlab' must be 0 to 80 m");
    if (s.surface == "water" && (s.tail > 0 || s.backSlab > 0)) Fail(f, "'tail' and 'backSlab' are for ground chunks, not water");
    // Runs last, so the curve, the x range and the other features have already passed when the air
    // features are examined.
    CheckAirFeatures(s);
}

} // namespace

// Matches without regard to case but returns the spelling in the table, so a folder named "forest"
// gives "Forest". Check compares the type with an exact "Water", which depends on this. An unknown
// folder gives nullopt.
std::optional<std::string> TypeNameOfFolder(const std::string& folder) {
    static const char* names[] = {"Forest", "Water", "Urban", "Air"};
    for (const char* n : names)
        if (Engine::EqualsIgnoreCase(folder, n)) return std::string(n);
    return std::nullopt;
}

// The file argument is used for messages and stored in the result; nothing is read from disk here,
// so text from any origin can be parsed.
ChunkSource ParseChunkSource(std::string_view text, const std::string& file, const std::string& type,
                             const std::string& name) {
    ChunkSource s;
    try {
        const Engine::Json j = Engine::ParseJson(text, file);
        if (!j.is_object()) Fail(file, "a chunk source is a JSON object");
        Engine::BindContext ctx;
        Engine::ReadJson(j, s, ctx);
    } catch (const ChunkSourceError&) {
        // Errors raised by Fail already carry the file prefix, so they leave unchanged instead of
        // going through the handler below.
        throw;
    } catch (const std::exception& e) {
        const std::string what = e.what();
        // Parse errors already name the file and line; field errors name the field.
        if (what.find(file) != std::string::npos) throw ChunkSourceError(what);
        Fail(file, what);
    }
    // Set after binding so that the caller's values win over anything the JSON supplied, and
    // before Check, which uses the type and name and puts the file in its messages.
    s.type = type;
    s.name = name;
    s.file = file;
    Check(s);
    return s;
}

// The path itself carries data: Forest/hill.json gives type "Forest" and name "hill". Moving a
// file to another folder therefore changes its level type.
ChunkSource LoadChunkSource(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ChunkSourceError(file.string() + ": cannot be read");
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string folder = file.parent_path().filename().string();
    auto type = TypeNameOfFolder(folder);
    if (!type) throw ChunkSourceError(file.string() + ": the folder '" + folder + "' names no level type");
    return ParseChunkSource(buf.str(), file.string(), *type, file.stem().string());
}

std::vector<ChunkSource> LoadChunkSources(const std::filesystem::path& root) {
    std::error_code ec;
    // The error_code overload returns false for a missing or unreadable path instead of throwing,
    // so those cases get the same ChunkSourceError as a plain file.
    if (!std::filesystem::is_directory(root, ec)) throw ChunkSourceError(root.string() + ": no such folder of chunk sources");
    std::vector<std::filesystem::path> files;
    // Looks exactly one level down: JSON files directly in the root and those in deeper folders
    // are ignored.
    for (const auto& dir : std::filesystem::directory_iterator(root)) {
        if (!dir.is_directory()) continue;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
    }
    // Directory iteration has no specified order, so sorting keeps the result the same from run to
    // run.
    std::sort(files.begin(), files.end());
    std::vector<ChunkSource> out;
    out.reserve(files.size());
    // One bad source throws and abandons the whole load; no partial list is returned.
    for (const auto& f : files) out.push_back(LoadChunkSource(f));
    return out;
}

// Returns the curve as a polyline that still passes through each authored point. Smoothing only
// adds points in between, no further apart in x than about one step.
std::vector<glm::vec2> SampleCurve(const ChunkSource& source) {
    const auto& p = source.curve;
    // Two points make a single straight segment, so there is nothing to smooth.
    if (!source.smooth || p.size() < 3) return p;
    // Fritsch-Carlson tangents: monotone between points, flat where a point is a peak or a valley.
    const std::size_t n = p.size();
    // d holds the slope of each segment and m the tangent at each point, both as height per metre
    // of x.
    std::vector<float> d(n - 1), m(n);
    for (std::size_t i = 0; i + 1 < n; ++i) d[i] = (p[i + 1].y - p[i].y) / (p[i + 1].x - p[i].x);
    m[0] = d[0];
    m[n - 1] = d[n - 2];
    // Neighbouring slopes 1 and 3 give the tangent 2. Slopes 1 and -2 have a negative product, so
    // the tangent is 0 and the peak is not overshot.
    for (std::size_t i = 1; i + 1 < n; ++i) m[i] = (d[i - 1] * d[i] <= 0) ? 0.0f : (d[i - 1] + d[i]) * 0.5f;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // A level segment needs flat tangents at both ends or the cubic would bulge away from it.
        // It also avoids the division by d[i] below.
        if (d[i] == 0) {
            m[i] = m[i + 1] = 0;
            continue;
        }
        const float a = m[i] / d[i], b = m[i + 1] / d[i];
        const float s = a * a + b * b;
        // Limits the tangents to a circle of radius 3 relative to the slope, which keeps the cubic
        // monotone. For d = 1, m[i] = 5 and m[i + 1] = 0, s is 25, t is 0.6 and m[i] becomes 3.
        if (s > 9.0f) {
            const float t = 3.0f / std::sqrt(s);
            m[i] = t * a * d[i];
            m[i + 1] = t * b * d[i];
        }
    }
    std::vector<glm::vec2> out;
    out.push_back(p[0]);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const float h = p[i + 1].x - p[i].x;
        // Rounds up so that pieces do not exceed the step: 5 m at step 2 gives 3 pieces of about
        // 1.67 m. The small subtraction stops rounding noise such as 4.00001 from adding a fifth
        // piece.
        const int pieces = std::max(1, static_cast<int>(std::ceil(h / source.step - 1e-4f)));
        // Starts at 1 because the segment's first point was already pushed, either before the loop
        // or as the previous segment's end.
        for (int k = 1; k <= pieces; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(pieces);
            const float t2 = t * t, t3 = t2 * t;
            // Cubic Hermite form. The tangents are multiplied by h because t runs from 0 to 1 over
            // the segment, not over metres.
            const float y = (2 * t3 - 3 * t2 + 1) * p[i].y + (t3 - 2 * t2 + t) * h * m[i] + (-2 * t3 + 3 * t2) * p[i + 1].y +
                            (t3 - t2) * h * m[i + 1];
            // The last piece copies the authored point, so rounding cannot shift the joints.
            out.push_back({k == pieces ? p[i + 1].x : p[i].x + h * t, k == pieces ? p[i + 1].y : y});
        }
    }
    return out;
}

// Linear interpolation that holds the end heights outside the range and gives 0 for an empty list.
// Between (0, 2) and (10, 6), x = 5 gives 4.
float HeightOn(const std::vector<glm::vec2>& p, float x) {
    if (p.empty()) return 0;
    if (x <= p.front().x) return p.front().y;
    for (std::size_t i = 1; i < p.size(); ++i)
        if (x <= p[i].x) {
            const float t = (x - p[i - 1].x) / (p[i].x - p[i - 1].x);
            return p[i - 1].y + (p[i].y - p[i - 1].y) * t;
        }
    return p.back().y;
}

// Steepest climb when travelling in the given direction: 1 measures rises toward larger x, -1
// measures rises toward smaller x. Falls count as 0, so a line that only descends returns 0. A
// rise of 1 m over 1 m gives 45.
float MaxSlopeDegrees(const std::vector<glm::vec2>& p, int direction) {
    float best = 0;
    for (std::size_t i = 1; i < p.size(); ++i) {
        const float rise = (p[i].y - p[i - 1].y) * static_cast<float>(direction);
        const float a = std::atan2(std::max(0.0f, rise), p[i].x - p[i - 1].x) * 57.29578f;
        best = std::max(best, a);
    }
    return best;
}

} // namespace Vantorel::Tools::Chunks
