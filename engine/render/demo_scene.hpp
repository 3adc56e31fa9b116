#pragma once
// The demo scene: a short forest track of extruded pieces, a toy car, trees, coins, a
// glass panel, a dust emitter, the warm sun and a side-on camera. Used by `vantorel --demo`,
// `vantorel-sim --demo --screenshot` and the renderer's benchmark.
#include <glm/glm.hpp>

namespace Vantorel::Engine {

class World;
class SceneObject;
class Camera;

struct DemoScene {
    Camera* camera = nullptr;
    SceneObject* car = nullptr;
    SceneObject* dust = nullptr;
};

DemoScene BuildDemoScene(World& world);
// Moves the car along the track and the camera after it (t in seconds).
void AnimateDemoScene(DemoScene& scene, float t);

} // namespace Vantorel::Engine
