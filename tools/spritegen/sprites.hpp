#pragma once
// The game's UI sprites, each painted by a recipe of its own (sprites.cpp).
#include "canvas.hpp"

#include <array>
#include <string>
#include <vector>

namespace Vantorel::SpriteGen {

struct SpriteArt {
    std::string name;
    Canvas canvas;
    std::array<int, 4> border{0, 0, 0, 0}; // pixels kept unscaled when sliced: left, bottom, right, top
};

// Every sprite of the game, in atlas order.
std::vector<SpriteArt> PaintAll();

} // namespace Vantorel::SpriteGen
