#pragma once
// The window shell of `vantorel`: the game registers what to build in the world when the
// program starts (a level, the front end), the way vantorel-sim's commands register.
//
//   static Vantorel::Game::GameStartRegistration start{[](Vantorel::Engine::World& w, const GameArgs& a) {
//       ...; return true; }};
#include <functional>
#include <memory>
#include <string>

namespace Vantorel::Engine {
class World;
class FrameLoop;
} // namespace Vantorel::Engine

namespace Vantorel::Game {

struct GameArgs {
    std::string level; // "--level T:N"
    std::string hash;  // "--hash H"
    std::string type;  // "--type T"
    std::string replay; // "--replay F": a recorded run played in the window
    std::string record; // "--record F": the run's input saved when the window closes
    std::string driver; // "--driver NAME": who drives, skill and all (a DriverConfigs name, or none)
    bool autopilot = false; // "--autopilot": the type's autopilot drives every level the window opens
    std::string scanImage; // "--scan-image F": the code-scanning scene with this picture as the camera
    Engine::FrameLoop* loop = nullptr; // the window's frame loop
    // Set by the start when it runs the frames itself (a replay): called instead of the
    // loop's Tick with the frame's real time; false once it has nothing more to play.
    std::function<bool(float)>* stepFrame = nullptr;
    // What the start keeps alive for the run; the shell drops it before the world is cleared.
    std::shared_ptr<void>* session = nullptr;
};

using GameStart = std::function<bool(Engine::World&, const GameArgs&)>;
// Every code scanner that opens sees this picture (or folder of pictures) as its camera.
void UseCameraPicture(const std::string& fileOrFolder);
// The code-scanning scene in the window (scan_start.cpp).
bool StartCodeScan(Engine::World& world, const GameArgs& args);
GameStart& RegisteredGameStart();

struct GameStartRegistration {
    explicit GameStartRegistration(GameStart start) { RegisteredGameStart() = std::move(start); }
};

} // namespace Vantorel::Game
