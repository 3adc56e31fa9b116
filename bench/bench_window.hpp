#pragma once
// The window the drawing benchmarks time: hidden, a fixed size, no vsync (a frame's cost,
// not the display's pace). Null when the machine gives no GL context.
#include <render/window.hpp>

#include <memory>

namespace Vantorel::Bench {

inline auto OpenBenchWindow(int width, int height) {
    Engine::WindowSettings ws;
    ws.width = width;
    ws.height = height;
    ws.hidden = true;
    ws.vsync = false;
    ws.resizable = false;
    return Engine::Window::Open(ws);
}

} // namespace Vantorel::Bench
