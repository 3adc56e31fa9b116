#pragma once
// ModelSlot: a frame inside a popup in which a 3D model stands, drawn over the UI.
//
// The slot sits on a UI element (its RectTransform is the frame). It keeps a little stage
// of its own far below the scene (a root object on the UI layer, so no scene camera sees
// it) and a camera that draws only that layer, over the UI, into the frame's rectangle on
// screen. Whatever is spawned under stage() is framed by its bounds, seen from a little
// above and turned slowly like a turntable. Stage and camera go with the slot.
#include <core/reflection.hpp>
#include <scene/component.hpp>
#include <scene/scene_object.hpp>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <cstdint>

namespace Vantorel {

class ModelSlot : public Engine::Component {
public:
    static constexpr int UI_LAYER = 5;

    float yaw = 200.0f;        // the model's turn when shown, degrees about the vertical
    float turnSpeed = 18.0f;   // degrees per second of real time (0: stands still)
    float pitch = 12.0f;       // the camera looks down this many degrees
    float fieldOfView = 24.0f; // vertical, degrees
    float margin = 1.15f;      // room left round the model (1: it touches the frame)

    // Where the shown models go (made on first use).
    Engine::SceneObject& stage();
    // The object a model spawns under for this authored point: the slot's stage when the
    // point is a slot, else the point itself.
    static Engine::SceneObject* SpawnParentFor(Engine::SceneObject* point);
    // A model just spawned there: on the layer the slots' cameras draw, at its parent's
    // origin, unturned.
    static void Place(Engine::SceneObject& model);

    void LateUpdate() override;
    void OnDisable() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<ModelSlot>& f);

    // Whether the slot's camera draws now, and where on screen (viewport fractions: x, y
    // from the lower left, width, height) with which layers.
    bool drawing() const;
    glm::vec4 viewport() const;
    std::uint32_t cullingMask() const;
    // Where this slot's stage stands (each slot its own spot, far from every scene).
    glm::vec3 stagePosition() const { return _stagePosition; }

private:
    void Ensure();
    Engine::Ref<Engine::SceneObject> _stage;
    Engine::Ref<Engine::SceneObject> _camera;
    glm::vec3 _stagePosition{0.0f};
    float _turn = 0.0f;
    std::size_t _framedRenderers = 0;
    glm::vec3 _centre{0.0f};
    float _radius = 1.0f;
    float _reach = 1.0f, _half = 1.0f; // from the turning axis; half the height
};

} // namespace Vantorel
