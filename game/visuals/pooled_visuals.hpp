#pragma once
// Small helpers for pooled decorations and interface layers: a pooled object that dresses
// itself in one of several looks each time it is taken from the pool, and an override of
// the drawing order of the nearest interface canvas above an element.
#include "track/object_pools.hpp"

#include <core/object.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Vantorel::Engine {
namespace UI {
class Canvas;
}
class SceneObject;
} // namespace Vantorel::Engine

namespace Vantorel::Visuals {

class RandomVisualProvider : public Engine::Component, public IPoolable {
public:
    std::vector<std::string> visuals; // templates, one chosen uniformly each time
    bool childCreatedVisual = true;
    Engine::Ref<Engine::SceneObject> createdInstance;

    void OnSpawned() override;
    void OnDespawned() override;
    static void Describe(Engine::Fields<RandomVisualProvider>& f) {
        f.Field("visuals", &RandomVisualProvider::visuals);
        f.Field("childCreatedVisual", &RandomVisualProvider::childCreatedVisual);
    }
    // The choices come from one repeatable sequence for the whole run.
    static void SeedChoices(std::uint32_t seed);
};

class CanvasOrderOverrider : public Engine::Component {
public:
    int canvasOrder = 0;
    void OverrideCanvasOrder();
    Engine::UI::Canvas* canvas() const { return _canvas.Get(); }
    static void Describe(Engine::Fields<CanvasOrderOverrider>& f) { f.Field("canvasOrder", &CanvasOrderOverrider::canvasOrder); }

private:
    Engine::Ref<Engine::UI::Canvas> _canvas;
    bool _looked = false;
};

} // namespace Vantorel::Visuals
