#pragma once
// ZimboVehicleSet: the driver of the level being played, in its winning pose, beside that
// type's vehicle at its visual stage, both on the UI layer (each usually inside a model
// slot's frame) for views shown inside a level scene, such as the end-of-level popup.
#include "foundation/level_type.hpp"

#include <core/event.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>
#include <scene/scene_object.hpp>

namespace Vantorel {

class ZimboVehicleSet : public Engine::Component {
public:
    static constexpr const char* WIN_TRIGGER = "Win";
    static constexpr int UI_LAYER = 5;

    Engine::Ref<Engine::SceneObject> zimboPoint, vehiclePoint;
    // Raised once both models stand.
    Engine::Event<> onVisualConfigure;

    Engine::Ref<Engine::SceneObject> zimboModel, vehicleModel;

    static void Describe(Engine::Fields<ZimboVehicleSet>& f);
    void Start() override;
    void OnDestroy() override;
    // Stages the driver and vehicle of `type` (Start does it for the level being played).
    void Configure(LevelType type);
};

} // namespace Vantorel
