#pragma once
// Moving obstacles inside a chunk: a container of ordered path points and a follower that
// travels along them at a constant speed. Points and follower share one parent, so all
// positions here are local positions in that parent's frame.
//
//   Mover (VorhexFollowPathContainer, path: [Mover/P0, Mover/P1, ...])
//     P0, P1, ... (VorhexFollowPathPoint)
//     Spike Ball (VorhexFollowPathFollower, path: Mover)
#include <anim/animation_clip.hpp>
#include <core/event.hpp>
#include <core/object.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>
#include <scene/template.hpp>

#include <glm/vec3.hpp>
#include <vector>

namespace Vantorel::ChunkAuthoring {

// A marker; drawn as a small sphere while authoring.
class VorhexFollowPathPoint : public Engine::Component {
public:
    static constexpr float SIZE = 0.25f;
    glm::vec3 localPosition() const;
};

class VorhexFollowPathContainer : public Engine::Component {
public:
    static constexpr float EPSILON = 0.001f;
    std::vector<Engine::Ref<VorhexFollowPathPoint>> path;
    float pathDistance = 0;

    void Awake() override { pathDistance = ComputePathDistance(); }

    std::size_t count() const { return path.size(); }
    // Local position of point i (the origin for a point that is gone).
    glm::vec3 PointPosition(std::size_t i) const;
    // Length of the open polyline, first point to last (no closing segment).
    float ComputePathDistance() const;
    // The first point within EPSILON of `position` (scanning from the first point), else
    // the nearest one (the earlier on ties). -1 for an empty path.
    int GetRelatedPathPointIndex(const glm::vec3& position) const;
    // Polyline length up to point `index` + the distance from that point to `position`.
    float GetStartPassedDistance(int index, const glm::vec3& position) const;

    static void Describe(Engine::Fields<VorhexFollowPathContainer>& f) {
        f.Field("path", &VorhexFollowPathContainer::path);
        f.Field("pathDistance", &VorhexFollowPathContainer::pathDistance);
    }
};

class VorhexFollowPathFollower : public Engine::Component {
public:
    Engine::Ref<VorhexFollowPathContainer> path;
    float speed = 1.0f;
    bool loopEndsWithoutLerp = true;
    Engine::AnimationCurve fadeCurve = DefaultFadeCurve();
    float curveMultiplier = 1.0f;
    // fadeCurve(passed share of the path) x curveMultiplier, every frame.
    Engine::Event<float> onPathEvaluate;

    float localTime = 0;
    Engine::Ref<VorhexFollowPathPoint> currentPathPoint;
    int currentPathPointIndex = 0;
    glm::vec3 startPosition{0.0f};
    float pathDistance = 0;
    float passedDistance = 0;

    void Update() override;
    // One frame of movement with `deltaTime` of game time (Update passes the frame's).
    void Advance(float deltaTime);

    static Engine::AnimationCurve DefaultFadeCurve();
    static void Describe(Engine::Fields<VorhexFollowPathFollower>& f) {
        f.Field("path", &VorhexFollowPathFollower::path);
        f.Field("speed", &VorhexFollowPathFollower::speed);
        f.Field("loopEndsWithoutLerp", &VorhexFollowPathFollower::loopEndsWithoutLerp);
        f.Field("fadeCurve", &VorhexFollowPathFollower::fadeCurve);
        f.Field("curveMultiplier", &VorhexFollowPathFollower::curveMultiplier);
    }

private:
    void Begin();
    void StartSegment();
    bool _begun = false;
};

} // namespace Vantorel::ChunkAuthoring
