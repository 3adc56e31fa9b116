/*
 * Turns script text into timed steps and answers, for one frame number, which input falls on it
 * and which screenshots are due. ParseInputScript checks the words of each step and gives it a
 * length in frames, the InputScript constructor lays the steps end to end, and At looks a frame
 * up. At changes no state, so frames may be asked for twice or ahead of time, as the host does to
 * see whether the next frame is past the end.
 */
#include "host/input_script.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace Vantorel::Engine {

namespace {

constexpr int kTapFrames = 20;
constexpr int kDragFrames = 20;
// Added to a drag's own frames. The default drag spans 30: press on 0, moves on 1 to 20, release
// on 21, no input on 22 to 29.
constexpr int kDragSettle = 10;

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The extra %c catches whatever follows the second number: "640,360" converts 2 items and passes,
// "640,360px" converts 3 and is refused. p may already be written when this returns false.
bool ReadPoint(const std::string& word, glm::ivec2& p) {
    char tail = 0;
    return std::sscanf(word.c_str(), "%d,%d%c", &p.x, &p.y, &tail) == 2 && p.x >= 0 && p.y >= 0;
}

bool ReadCount(const std::string& word, int& n) {
    char tail = 0;
    return std::sscanf(word.c_str(), "%d%c", &n, &tail) == 1 && n > 0 && n <= 1000000;
}

} // namespace

std::optional<std::vector<ScriptStep>> ParseInputScript(const std::string& text, std::string* error) {
    std::vector<ScriptStep> steps;
    std::string normalized = text;
    for (char& c : normalized)
        if (c == ';') c = '\n';
    std::istringstream lines(normalized);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "step " + std::to_string(number) + " ('" + Trim(line) + "'): " + why;
        return std::nullopt;
    };
    while (std::getline(lines, line)) {
        // Blank and comment-only pieces count too, so in "tap 1,1;;tap x" the error names step 3.
        ++number;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        ScriptStep s;
        const std::string& verb = w[0];
        if (verb == "tap") {
            if (w.size() != 2 || !ReadPoint(w[1], s.from)) return fail("wants tap X,Y");
            s.kind = ScriptStep::Kind::Tap;
            s.frames = kTapFrames;
        } else if (verb == "drag") {
            // Set before ReadCount, so a drag without a count keeps this default.
            s.frames = kDragFrames;
            if ((w.size() != 3 && w.size() != 4) || !ReadPoint(w[1], s.from) || !ReadPoint(w[2], s.to) ||
                (w.size() == 4 && !ReadCount(w[3], s.frames)))
                return fail("wants drag X1,Y1 X2,Y2 [FRAMES]");
            s.kind = ScriptStep::Kind::Drag;
        } else if (verb == "key") {
            if (w.size() != 2) return fail("wants key NAME (an SDL key name: Escape, Return, Left, F...)");
            s.key = int(SDL_GetKeyFromName(w[1].c_str()));
            if (s.key == SDLK_UNKNOWN) return fail("no key is called '" + w[1] + "'");
            s.kind = ScriptStep::Kind::Key;
            s.frames = kTapFrames;
        } else if (verb == "wait") {
            if (w.size() != 2 || !ReadCount(w[1], s.frames)) return fail("wants wait FRAMES (a positive count)");
            s.kind = ScriptStep::Kind::Wait;
        } else if (verb == "shot") {
            if (w.size() != 2) return fail("wants shot FILE.png");
            s.kind = ScriptStep::Kind::Shot;
            s.file = w[1];
        } else {
            return fail("unknown step (tap, drag, key, wait, shot)");
        }
        steps.push_back(std::move(s));
    }
    return steps;
}

InputScript::InputScript(std::vector<ScriptStep> steps) : _steps(std::move(steps)) {
    // _starts[i] is the sum of the spans before step i. Tap, default drag, shot gives starts 0, 20
    // and 50 and a length of 50. The span rule must match the one in At, or steps would overlap or
    // leave gaps.
    for (const ScriptStep& s : _steps) {
        _starts.push_back(_length);
        _length += s.kind == ScriptStep::Kind::Drag ? s.frames + kDragSettle : s.frames;
    }
}

ScriptFrame InputScript::At(int frame) const {
    ScriptFrame f;
    for (size_t i = 0; i < _steps.size(); ++i) {
        const ScriptStep& s = _steps[i];
        const int local = frame - _starts[i];
        // Matched before the range test, which a step of zero frames could not pass. After one tap
        // a shot starts at 20 and falls on frame 19; max puts a leading shot on frame 0, not -1.
        if (s.kind == ScriptStep::Kind::Shot) {
            // The last frame of what came before: the next step's input is not in it yet.
            if (frame == std::max(0, _starts[i] - 1)) f.shots.push_back(s.file);
            continue;
        }
        const int span = s.kind == ScriptStep::Kind::Drag ? s.frames + kDragSettle : s.frames;
        if (local < 0 || local >= span) continue;
        switch (s.kind) {
        case ScriptStep::Kind::Tap:
            if (local == 0) f.action = ScriptFrame::Action::Press;
            if (local == 2) f.action = ScriptFrame::Action::Release;
            f.at = s.from;
            break;
        case ScriptStep::Kind::Key:
            if (local == 0) f.action = ScriptFrame::Action::KeyDown;
            if (local == 2) f.action = ScriptFrame::Action::KeyUp;
            f.key = s.key;
            break;
        case ScriptStep::Kind::Drag:
            if (local == 0) {
                f.action = ScriptFrame::Action::Press;
                f.at = s.from;
            } else if (local <= s.frames) {
                f.action = ScriptFrame::Action::Move;
                // Integer arithmetic, multiplied before dividing: 900 to 300 over 20 frames gives
                // 870 at local 1 and exactly 300 at local 20. Dividing first would round a 10-unit
                // drag over 20 frames down to no movement.
                f.at = s.from + (s.to - s.from) * local / s.frames;
            } else if (local == s.frames + 1) {
                f.action = ScriptFrame::Action::Release;
                f.at = s.to;
            }
            break;
        default: break;
        }
    }
    f.done = frame >= _length && f.shots.empty(); // a script of shots alone still gets its frame
    return f;
}

} // namespace Vantorel::Engine
