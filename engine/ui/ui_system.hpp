#pragma once
// The toolkit's entry points: registering its components for templates, making canvases
// and elements from code, and building every canvas into one draw list (for programs
// that draw the UI themselves; the renderer asks each Canvas through IUiDrawSource).
#include "render/ui_draw_list.hpp"
#include "ui/canvas.hpp"

#include <string>

namespace Vantorel::Engine {
class World;
}

namespace Vantorel::Engine::UI {

// Makes RectTransform, Canvas, CanvasGroup, RectMask, Image, Text, Button, Toggle, Slider
// and ScrollRect known to templates by those names, and Sprite loadable as a resource.
// Safe to call more than once.
void RegisterComponents();

// A root canvas (Canvas + RectTransform), scaled from 1920x1080 matching height.
Canvas& CreateCanvas(World& world, std::string name, SceneObject* parent = nullptr);
// A UI element (an object with a RectTransform) under `parent`.
RectTransform& CreateElement(World& world, std::string name, SceneObject& parent);

// Every active root canvas, lowest sortOrder first, into `out` (cleared first).
void BuildDrawList(UiDrawList& out, glm::ivec2 screen);

} // namespace Vantorel::Engine::UI
