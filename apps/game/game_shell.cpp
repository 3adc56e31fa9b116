/*
 * Keeps the one start function in a function-local static, built on first call, so registrations
 * made during static initialization can already assign to it.
 */
#include "game_shell.hpp"

namespace Vantorel::Game {
GameStart& RegisteredGameStart() {
    static GameStart start;
    return start;
}
} // namespace Vantorel::Game
