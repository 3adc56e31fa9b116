#pragma once
// A scripted session for the window: clicks, drags and keys on a frame timeline, with
// screenshots along the way, so a whole flow can be driven and looked at under Xvfb.
//
//   tap 640,360           left click there (window units): down, up two frames later; 20 frames
//   drag 900,400 300,400  press at the first point, move to the second over 20 frames (or
//        [FRAMES]         the count given), release; 30 frames in all with the settling
//   key Escape            a key by its SDL name: down, up two frames later; 20 frames
//   wait 120              nothing for that many frames
//   shot garage.png       save the last frame of the step before as a PNG (before the next
//                         step's input; takes no frame of its own)
//
// Steps are separated by newlines or ';'; '#' starts a comment. The script starts at frame
// 10 (the first frames lay out the scene).
#include <glm/vec2.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Vantorel::Engine {

struct ScriptStep {
    enum class Kind { Tap, Drag, Key, Wait, Shot };
    Kind kind = Kind::Wait;
    glm::ivec2 from{0}, to{0};
    int key = 0;        // an SDL keycode (Key)
    int frames = 0;     // the frames the step takes
    std::filesystem::path file; // Shot
};

// The steps of a script; nothing, with the line and what is wrong in `error`, when a step
// cannot be read (the whole script is refused: a half-read script drives the wrong places).
std::optional<std::vector<ScriptStep>> ParseInputScript(const std::string& text, std::string* error);

// What the script does on one frame (from the script's own frame 0).
struct ScriptFrame {
    enum class Action { None, Press, Move, Release, KeyDown, KeyUp };
    Action action = Action::None;
    glm::ivec2 at{0};
    int key = 0;
    std::vector<std::filesystem::path> shots; // screenshots of this frame
    bool done = false;                        // nothing is left for this frame or later
};

class InputScript {
public:
    explicit InputScript(std::vector<ScriptStep> steps);
    ScriptFrame At(int frame) const;
    int length() const { return _length; } // frames in all

private:
    std::vector<ScriptStep> _steps;
    std::vector<int> _starts;
    int _length = 0;
};

} // namespace Vantorel::Engine
