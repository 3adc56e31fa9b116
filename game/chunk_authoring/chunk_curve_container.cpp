/*
 * Reads a height off a chunk's polyline by linear interpolation, which needs the points in order
 * of rising x.
 */
#include "chunk_authoring/chunk_curve_container.hpp"

#include <scene/template.hpp>

namespace Vantorel::ChunkAuthoring {

float ChunkCurveContainer::HeightAt(float x) const {
    const auto& p = chunkCurvePoints;
    if (p.empty()) return 0;
    if (x <= p.front().x) return p.front().y;
    for (std::size_t i = 1; i < p.size(); ++i)
        if (x <= p[i].x) {
            const float span = p[i].x - p[i - 1].x;
            // Points (0, 0) and (4, 2) give t = 0.25 at x = 1, so the height is 0.5.
            const float t = span > 0 ? (x - p[i - 1].x) / span : 1.0f;
            return p[i - 1].y + (p[i].y - p[i - 1].y) * t;
        }
    return p.back().y;
}

VANTOREL_COMPONENT(ChunkCurveContainer);

} // namespace Vantorel::ChunkAuthoring
