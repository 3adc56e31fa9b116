// Which renderer draws, kept apart from the GL code: the game asks it headless too.
#include "render/renderer.hpp"

namespace Vantorel::Engine {

Renderer*& Renderer::CurrentSlot() {
    static Renderer* current = nullptr;
    return current;
}

Renderer* Renderer::Current() { return CurrentSlot(); }

} // namespace Vantorel::Engine
