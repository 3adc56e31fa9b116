/*
 * Moves a follower along a list of points and reports how far it has come. Each Advance either
 * steps towards the current point or, once there, lets StartSegment choose the next one, and then
 * raises onPathEvaluate. The container does the measuring, while the follower keeps its progress
 * within the segment and over the round.
 */
#include "chunk_authoring/follow_path.hpp"

#include <scene/scene_object.hpp>
#include <time/time.hpp>

#include <glm/geometric.hpp>

namespace Vantorel::ChunkAuthoring {

glm::vec3 VorhexFollowPathPoint::localPosition() const { return transform().localPosition(); }

glm::vec3 VorhexFollowPathContainer::PointPosition(std::size_t i) const {
    if (i >= path.size()) return glm::vec3(0.0f);
    const VorhexFollowPathPoint* p = path[i].Get();
    return p ? p->localPosition() : glm::vec3(0.0f);
}

float VorhexFollowPathContainer::ComputePathDistance() const {
    float d = 0;
    for (std::size_t i = 1; i < path.size(); ++i) d += glm::distance(PointPosition(i - 1), PointPosition(i));
    return d;
}

int VorhexFollowPathContainer::GetRelatedPathPointIndex(const glm::vec3& position) const {
    if (path.empty()) return -1;
    // The scan wraps once to the first point; with every point visited once that is the
    // same as a plain scan.
    for (std::size_t i = 0; i < path.size(); ++i)
        if (glm::distance(PointPosition(i), position) <= EPSILON) return static_cast<int>(i);
    int best = 0;
    float bestDistance = glm::distance(PointPosition(0), position);
    for (std::size_t i = 1; i < path.size(); ++i) {
        const float d = glm::distance(PointPosition(i), position);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

float VorhexFollowPathContainer::GetStartPassedDistance(int index, const glm::vec3& position) const {
    if (index < 0 || static_cast<std::size_t>(index) >= path.size()) return 0;
    float d = 0;
    // Points at x = 0, 3 and 7, index 1 and a position at x = 4 give 3 + 1 = 4.
    for (int i = 1; i <= index; ++i) d += glm::distance(PointPosition(i - 1), PointPosition(i));
    return d + glm::distance(PointPosition(index), position);
}

Engine::AnimationCurve VorhexFollowPathFollower::DefaultFadeCurve() {
    Engine::AnimationCurve c;
    c.keys = {{0.0f, 1.0f}, {1.0f, 1.0f}};
    return c;
}

void VorhexFollowPathFollower::Update() { Advance(Engine::Time::deltaTime()); }

// Runs once, from the first Advance that finds a path with points; that check lets this method and
// StartSegment use the container untested. Points moved later do not change the pathDistance taken
// here.
void VorhexFollowPathFollower::Begin() {
    _begun = true;
    const VorhexFollowPathContainer* c = path.Get();
    pathDistance = c->ComputePathDistance();
    const glm::vec3 here = transform().localPosition();
    currentPathPointIndex = c->GetRelatedPathPointIndex(here);
    StartSegment();
    passedDistance = c->GetStartPassedDistance(currentPathPointIndex, here);
}

void VorhexFollowPathFollower::StartSegment() {
    const VorhexFollowPathContainer* c = path.Get();
    startPosition = transform().localPosition();
    // Past the last point the round restarts at point 0. With loopEndsWithoutLerp the segment
    // starts and ends there, so its length is 0 and the next frame jumps; otherwise the follower
    // travels back from where it stands.
    if (currentPathPointIndex >= static_cast<int>(c->count())) {
        currentPathPointIndex = 0;
        if (loopEndsWithoutLerp) startPosition = c->PointPosition(0);
        passedDistance = 0;
    }
    localTime = 0;
    currentPathPoint = c->path[currentPathPointIndex];
}

void VorhexFollowPathFollower::Advance(float deltaTime) {
    const VorhexFollowPathContainer* c = path.Get();
    if (!c || c->count() == 0) return; // nothing to follow: stay put
    if (!_begun) Begin();
    // Scaled by speed, this is a distance and not a time, so it can be compared with the segment's
    // length. From x = 0 to x = 4 at speed 2, half a second gives 1 / 4 of the way, x = 1.
    localTime += deltaTime * speed;
    passedDistance += deltaTime * speed;
    const glm::vec3 target = c->PointPosition(static_cast<std::size_t>(currentPathPointIndex));
    const glm::vec3 here = transform().localPosition();
    if (glm::distance(here, target) > VorhexFollowPathContainer::EPSILON) {
        const glm::vec3 toTarget = target - startPosition;
        const float length = glm::length(toTarget);
        // Landing on the target itself keeps a long frame from overshooting, and the length test
        // avoids dividing by zero.
        const glm::vec3 next = localTime >= length || length <= 0 ? target : startPosition + toTarget * (localTime / length);
        transform().SetLocalPosition(next);
    } else {
        // This frame only picks the next point; movement resumes in the following one.
        ++currentPathPointIndex;
        StartSegment();
    }
    const float share = pathDistance > 0 ? passedDistance / pathDistance : 0.0f;
    onPathEvaluate.Invoke(fadeCurve.Evaluate(share) * curveMultiplier);
}

VANTOREL_COMPONENT(VorhexFollowPathPoint);
VANTOREL_COMPONENT(VorhexFollowPathContainer);
VANTOREL_COMPONENT(VorhexFollowPathFollower);

} // namespace Vantorel::ChunkAuthoring
