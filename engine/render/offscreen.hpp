#pragma once
// Screenshots of a world with no visible window: for the simulator's and the tools'
// --screenshot options. Opens a hidden window and its GL context on first use (on SDL's
// offscreen driver when there is no display) and keeps it, with its renderer, for the
// life of the process. Main thread only.
#include "render/renderer.hpp"
#include "render/ui_draw_list.hpp"

#include <filesystem>
#include <optional>

namespace Vantorel::Engine {

class World;

// The frame as the world's cameras and UI draw it; nothing (with a logged error) if no
// GL context can be had here.
std::optional<Image> RenderWorldToImage(World& world, int width, int height, FrameStats* stats = nullptr);
// Same, written as a PNG; false (with a logged error) if rendering or writing failed.
bool RenderWorldToPng(World& world, int width, int height, const std::filesystem::path& file, FrameStats* stats = nullptr);

} // namespace Vantorel::Engine
