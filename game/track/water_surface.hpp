#pragma once
// The water of a water chunk: a solid surface the boat rides (box colliders on children of
// the object, on its layer, so whatever counts contacts, such as VehicleGroundedCollision,
// sees the boat on the water) and its look: a see-through water body down to the sea bed with
// a bright surface line along the top, the top face of the water behind it, and small
// waves running along the surface. The waves are drawn only; the collider keeps the still
// surface, so the boat's ride does not depend on the frame rate.
#include <core/reflection.hpp>
#include <render/mesh.hpp>
#include <scene/component.hpp>

#include <glm/vec2.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Vantorel::Engine {
class MeshRenderer;
}

namespace Vantorel::Water {

class WaterSurface : public Engine::Component {
public:
    std::vector<glm::vec2> profile;  // the still surface seen from the side, x increasing
    float bedDepth = 4.0f;           // m from the surface down to the sea bed (drawn water)
    float slabThickness = 2.0f;      // m of solid water under the surface
    float depth = 6.2f;              // m across the track (a little wider than the sea bed)
    float zCenter = 0.0f;
    std::string color = "#2E86C1";
    std::string crestColor = "#5DADE2";
    std::string lineColor = "#EAF6FF";
    float opacity = 0.82f;
    float lineThickness = 0.1f;      // m: the surface line on the front face
    float waveHeight = 0.07f;        // m, drawn only
    float waveLength = 5.0f;         // m
    float waveSpeed = 1.6f;          // m/s along +x
    float columnSpacing = 0.5f;      // m between drawn columns

    void Awake() override;
    void Update() override;

    // Height of the still surface at x (clamped to the ends).
    float SurfaceAt(float x) const;
    // The drawn wave's offset at x after `time` seconds.
    float WaveAt(float x, float time) const;
    // The straight runs of the still surface; each becomes one solid box under it.
    struct Segment {
        glm::vec2 from, to;
        float extendBefore = 0, extendAfter = 0; // m the box reaches past its ends
    };
    std::vector<Segment> ColliderSegments() const;
    // The drawn water at `time`; nothing, with the reason, for a profile that cannot make one.
    std::shared_ptr<Engine::Mesh> BuildMesh(float time, std::string* problem = nullptr) const;

    static void Describe(Engine::Fields<WaterSurface>& f) {
        f.Field("profile", &WaterSurface::profile);
        f.Field("bedDepth", &WaterSurface::bedDepth);
        f.Field("slabThickness", &WaterSurface::slabThickness);
        f.Field("depth", &WaterSurface::depth);
        f.Field("zCenter", &WaterSurface::zCenter);
        f.Field("color", &WaterSurface::color);
        f.Field("crestColor", &WaterSurface::crestColor);
        f.Field("lineColor", &WaterSurface::lineColor);
        f.Field("opacity", &WaterSurface::opacity);
        f.Field("lineThickness", &WaterSurface::lineThickness);
        f.Field("waveHeight", &WaterSurface::waveHeight);
        f.Field("waveLength", &WaterSurface::waveLength);
        f.Field("waveSpeed", &WaterSurface::waveSpeed);
        f.Field("columnSpacing", &WaterSurface::columnSpacing);
    }

private:
    void Animate(float time);
    std::vector<float> _columns;        // x of each drawn column
    std::shared_ptr<Engine::Mesh> _mesh;
    Engine::MeshRenderer* _renderer = nullptr;
    float _drawnTime = -1.0f;
};

} // namespace Vantorel::Water
