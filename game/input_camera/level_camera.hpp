#pragma once
// The level's camera: it watches the vehicle from the side (the track runs along +X and
// the camera stands on -Z looking along +Z), with the vehicle a little left of centre so
// more of the road ahead shows. It pulls back as the vehicle goes faster and leads it in
// the direction it moves. The distance and field of view come from the preset whose
// aspect ratio is nearest the screen's (a narrow 4:3 screen stands further back than a
// wide 19.5:9 phone).
#include <core/event.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

namespace Vantorel {

struct CameraPreset {
    float aspect = 16.0f / 9.0f; // width / height
    float distance = 20.0f;      // from the vehicle along -Z at rest
    float fieldOfView = 35.0f;   // vertical, degrees
    static void Describe(Engine::Fields<CameraPreset>& f);
};

class LevelCamera : public Engine::Component {
public:
    std::vector<CameraPreset> presets{{4.0f / 3.0f, 25.0f, 36.0f}, {16.0f / 9.0f, 21.0f, 35.0f}, {19.5f / 9.0f, 18.0f, 33.0f}};
    float height = 2.5f;            // above the vehicle
    float pitch = 4.0f;             // degrees looking down
    float screenOffset = 3.0f;      // the camera's aim ahead of the vehicle: the vehicle sits left of centre
    float pullBackPerSpeed = 0.35f; // metres further back per m/s
    float maxPullBack = 9.0f;
    float lookAheadTime = 0.3f;     // seconds of travel the aim leads by
    float maxLookAhead = 6.0f;
    float followSharpness = 6.0f;   // 1/s: how fast the camera closes on where it wants to be
    float speedSmoothing = 0.35f;   // seconds: the speed the pull-back reads is smoothed over this
    float heightDeadZone = 2.0f;    // the camera keeps its height while the vehicle moves up or down less than this
    float snapDistance = 40.0f;     // a target that jumps further than this is followed at once
    // Scenery on this layer standing between the camera and the vehicle over it on the
    // screen is not drawn while it hides the vehicle (-1: nothing is hidden).
    int occluderLayer = 14;
    glm::vec2 vehicleHalfSize{2.6f, 1.6f}; // metres around the target that must stay in sight

    static void Describe(Engine::Fields<LevelCamera>& f);

    // What to follow; none until a vehicle is spawned (then the spawned one).
    void SetTarget(Engine::SceneObject* target);
    Engine::SceneObject* target() const { return _target.Get(); }
    // The preset for a width/height ratio: the one with the nearest aspect (of two as near,
    // the later in the list).
    const CameraPreset& PresetFor(float aspect) const;
    // The smoothed velocity of the target the camera reads.
    glm::vec3 targetVelocity() const { return _velocity; }
    // Where the camera wants to be for the target at `position` moving at `velocity`.
    glm::vec3 DesiredPosition(const glm::vec3& position, const glm::vec3& velocity, float aspect) const;
    // Moves the camera to where it wants to be at once.
    void Snap();
    // The scenery hidden this frame because it stood in front of the vehicle.
    std::size_t hiddenOccluders() const { return _hidden.size(); }

    void Awake() override;
    void OnDestroy() override;
    void LateUpdate() override;

private:
    float Aspect() const;
    void ApplyLens(float aspect);
    void HideOccluders(const glm::vec3& target);
    std::vector<Engine::Ref<Engine::Component>> _hidden, _hiding;
    // The renderers on the occluder layer, in the order the world lists them, kept while
    // the world's hierarchy and the layer stay as they were when they were found.
    struct Occluder {
        float x; // where it stood along the track when the list was made
        Engine::Ref<Engine::Component> renderer;
    };
    std::vector<Occluder> _occluders; // by x
    std::uint64_t _occludersVersion = 0;
    int _occludersLayer = -1;
    bool _occludersFound = false;
    Engine::Ref<Engine::SceneObject> _target;
    glm::vec3 _lastTarget{0}, _velocity{0};
    float _heldY = 0;
    bool _tracking = false;
    Engine::SubscriptionToken _spawnToken = 0;
};

} // namespace Vantorel
