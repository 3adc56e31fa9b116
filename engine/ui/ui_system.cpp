/*
 * Puts the toolkit's component types into the shared registry, makes the bare objects a UI is
 * built from, and gathers active canvases into one draw list. Registration starts from a
 * namespace-scope initialiser, and the once_flag turns later explicit calls into no-ops. The
 * create functions add only the base components, leaving layout and graphics to the caller.
 */
#include "ui/ui_system.hpp"

#include "scene/template.hpp"
#include "scene/world.hpp"
#include "ui/button.hpp"
#include "ui/canvas_group.hpp"
#include "ui/image.hpp"
#include "ui/scroll_rect.hpp"
#include "ui/slider.hpp"
#include "ui/text.hpp"
#include "ui/toggle.hpp"

#include <mutex>

namespace Vantorel::Engine::UI {

void RegisterComponents() {
    static std::once_flag once;
    std::call_once(once, [] {
        ComponentRegistry::Register<RectTransform>("RectTransform");
        ComponentRegistry::Register<Canvas>("Canvas");
        ComponentRegistry::Register<CanvasGroup>("CanvasGroup");
        ComponentRegistry::Register<RectMask>("RectMask");
        ComponentRegistry::Register<Image>("Image");
        ComponentRegistry::Register<Text>("Text");
        ComponentRegistry::Register<Button>("Button");
        ComponentRegistry::Register<Toggle>("Toggle");
        ComponentRegistry::Register<Slider>("Slider");
        ComponentRegistry::Register<ScrollRect>("ScrollRect");
        Sprites::RegisterLoader();
        RegisterAnimationComponents();
    });
}

namespace {
// Exists for its initialiser's side effect, so ComponentRegistry has to be usable during static
// initialisation.
const bool g_registered = [] {
    RegisterComponents();
    return true;
}();
} // namespace

Canvas& CreateCanvas(World& world, std::string name, SceneObject* parent) {
    SceneObject& obj = world.CreateObject(std::move(name), parent);
    obj.AddComponent<RectTransform>();
    return obj.AddComponent<Canvas>();
}

RectTransform& CreateElement(World& world, std::string name, SceneObject& parent) {
    SceneObject& obj = world.CreateObject(std::move(name), &parent);
    return obj.AddComponent<RectTransform>();
}

void BuildDrawList(UiDrawList& out, glm::ivec2 screen) {
    out.Clear();
    Canvas::SetScreenSize(screen);
    out.screenWidth = screen.x;
    out.screenHeight = screen.y;
    // Kept between calls to reuse its capacity; ActiveCanvases must replace the old pointers, or
    // canvases would be drawn twice.
    thread_local std::vector<Canvas*> canvases;
    Canvas::ActiveCanvases(canvases);
    for (Canvas* c : canvases) c->BuildDrawList(out);
}

} // namespace Vantorel::Engine::UI
