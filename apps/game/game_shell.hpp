#pragma once
// The window shell of `vantorel`: the game registers what to build in the world when the
// program starts (a level, the front end), the way vantorel-sim's commands register.
//
//   static Vantorel::Game::GameStartRegistration start{[](Vantorel::Engine::World& w, const GameArgs& a) {
//       ...; return true; }};
#include <functional>
#include <string>

namespace Vantorel::Engine {
class World;
}

namespace Vantorel::Game {

struct GameArgs {
    std::string level; // "--level T:N"
    std::string hash;  // "--hash H"
    std::string type;  // "--type T"
};

using GameStart = std::function<bool(Engine::World&, const GameArgs&)>;
GameStart& RegisteredGameStart();

struct GameStartRegistration {
    explicit GameStartRegistration(GameStart start) { RegisteredGameStart() = std::move(start); }
};

} // namespace Vantorel::Game
