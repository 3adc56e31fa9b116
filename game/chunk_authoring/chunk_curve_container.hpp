#pragma once
// What the chunk tool keeps of a chunk's curve on the baked chunk: its length along the
// track (the x distance between "Start" and "End") and the curve's points (x, y) in the
// chunk's frame. Level previews and tuning read it; the running game only carries it.
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <glm/vec2.hpp>
#include <vector>

namespace Vantorel::ChunkAuthoring {

class ChunkCurveContainer : public Engine::Component {
public:
    float chunkLength = 0;
    std::vector<glm::vec2> chunkCurvePoints;

    // Height of the curve at x (chunk frame), clamped to its ends; 0 without points.
    float HeightAt(float x) const;

    static void Describe(Engine::Fields<ChunkCurveContainer>& f) {
        f.Field("chunkLength", &ChunkCurveContainer::chunkLength);
        f.Field("chunkCurvePoints", &ChunkCurveContainer::chunkCurvePoints);
    }
};

} // namespace Vantorel::ChunkAuthoring
