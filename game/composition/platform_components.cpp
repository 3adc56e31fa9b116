// The platform's own component types that templates name (UI widgets, the animator):
// registered once, when the game's library loads.
#include <ui/ui_system.hpp>

namespace {
const bool kUiComponentsRegistered = [] {
    Vantorel::Engine::UI::RegisterComponents();
    return true;
}();
} // namespace
