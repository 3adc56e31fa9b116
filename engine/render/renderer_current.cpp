// The one renderer of the process, if any: asked by code that never draws (whether anyone
// sees the game), so it lives here rather than with the GL side.
#include "render/renderer.hpp"

namespace Vantorel::Engine {

Renderer*& CurrentRendererSlot() {
    static Renderer* current = nullptr;
    return current;
}

Renderer* Renderer::Current() { return CurrentRendererSlot(); }

} // namespace Vantorel::Engine
