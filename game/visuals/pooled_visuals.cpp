/*
 * Ties a randomly chosen template instance to the life of its pooled owner, and pushes a sort
 * order onto an interface canvas. OnSpawned stores the new visual in createdInstance, and
 * OnDespawned destroys it and clears the reference.
 */
#include "visuals/pooled_visuals.hpp"

#include <core/log.hpp>
#include <io/resources.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <ui/canvas.hpp>

#include <random>

namespace Vantorel::Visuals {

using namespace Engine;

VANTOREL_COMPONENT(RandomVisualProvider);
VANTOREL_COMPONENT(CanvasOrderOverrider);

namespace {
// One generator serves all providers, so a pick depends on the draws made before it.
std::mt19937& Choices() {
    static std::mt19937 rng(0x5EED);
    return rng;
}
} // namespace

void RandomVisualProvider::SeedChoices(std::uint32_t seed) { Choices().seed(seed); }

void RandomVisualProvider::OnSpawned() {
    // Also keeps size() - 1 from wrapping on an empty list; the bounds are inclusive, so three
    // visuals give 0, 1 or 2.
    if (visuals.empty()) return;
    std::uniform_int_distribution<std::size_t> pick(0, visuals.size() - 1);
    const std::string& path = visuals[pick(Choices())];
    auto prefab = Resources::Load<ObjectTemplate>(path);
    if (!prefab) {
        Log::Warningf("RandomVisualProvider on {}: no template '{}'", sceneObject().name(), path);
        return;
    }
    InstantiateOptions o;
    o.position = transform().position();
    SceneObject* visual = Instantiate(*prefab, o);
    if (!visual) return;
    if (childCreatedVisual) visual->SetParent(&sceneObject(), false);
    visual->transform().SetLocalPosition(glm::vec3(0.0f));
    createdInstance.Reset(visual);
}

void RandomVisualProvider::OnDespawned() {
    if (auto* v = createdInstance.Get()) v->world().Destroy(*v);
    createdInstance.Reset();
}

void CanvasOrderOverrider::OverrideCanvasOrder() {
    // The search runs once, even if it finds no canvas, so later reparenting goes unnoticed.
    if (!_looked) {
        _looked = true;
        _canvas.Reset(GetComponentInParent<UI::Canvas>());
    }
    if (auto* c = _canvas.Get()) c->sortOrder = canvasOrder;
}

} // namespace Vantorel::Visuals
