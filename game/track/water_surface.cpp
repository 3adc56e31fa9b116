#include "track/water_surface.hpp"

#include "rendering/color_hex.hpp"

#include <core/log.hpp>
#include <physics/collider.hpp>
#include <render/components.hpp>
#include <render/material.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>

#include <glm/gtc/quaternion.hpp>
#include <time/time.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel::Water {

using namespace Engine;

VANTOREL_COMPONENT(WaterSurface);

namespace {

constexpr int kVertsPerColumn = 6; // line top, line bottom, body top, body bottom, top front, top back

bool ProfileProblem(const std::vector<glm::vec2>& p, std::string& why) {
    if (p.size() < 2) {
        why = "a water surface needs at least two points";
        return true;
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y)) {
            why = "surface point " + std::to_string(i) + " is not finite";
            return true;
        }
        if (i > 0 && !(p[i].x > p[i - 1].x)) {
            why = "surface x must increase (point " + std::to_string(i) + ")";
            return true;
        }
    }
    return false;
}

// One shared see-through material for every chunk's water (vertex colours carry the look).
std::shared_ptr<Material> WaterMaterial() {
    static const std::shared_ptr<Material> m = [] {
        auto mat = Material::Lit(glm::vec4(1.0f), "Water");
        mat->SetTransparent(BlendMode::Alpha);
        mat->doubleSided = true;
        return mat;
    }();
    return m;
}

} // namespace

float WaterSurface::SurfaceAt(float x) const {
    if (profile.empty()) return 0;
    if (x <= profile.front().x) return profile.front().y;
    if (x >= profile.back().x) return profile.back().y;
    auto it = std::upper_bound(profile.begin(), profile.end(), x, [](float v, const glm::vec2& p) { return v < p.x; });
    const glm::vec2 b = *it, a = *(it - 1);
    return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
}

float WaterSurface::WaveAt(float x, float time) const {
    if (!(waveLength > 0)) return 0;
    const float k = 6.2831853f / waveLength;
    // Two crossing trains, so the crests do not march in lockstep.
    return waveHeight * (0.7f * std::sin(k * (x - waveSpeed * time)) + 0.3f * std::sin(2.3f * k * x + 1.7f * waveSpeed * k * time));
}

std::vector<WaterSurface::Segment> WaterSurface::ColliderSegments() const {
    std::vector<Segment> out;
    std::string why;
    if (ProfileProblem(profile, why)) return out;
    auto turn = [](glm::vec2 a, glm::vec2 b) { // > 0: the surface bends up (a trough)
        a = glm::normalize(a);
        b = glm::normalize(b);
        return a.x * b.y - a.y * b.x;
    };
    // Straight runs merged: a flat chunk is one slab, a swell a few dozen.
    glm::vec2 from = profile.front();
    for (std::size_t i = 1; i < profile.size(); ++i) {
        const glm::vec2 to = profile[i];
        if (i + 1 < profile.size() && std::abs(turn(to - from, profile[i + 1] - to)) < 0.005f) continue; // still straight
        out.push_back({from, to});
        from = to;
    }
    // A hull sliding over the joint of two boxes meets the end face of the next one; with
    // little overlap the contact takes that face for a wall and stops the boat dead. So
    // boxes reach well under their neighbours at troughs and at the surface's ends (the
    // next chunk's water), and only just meet at crests, where an overlap would stand
    // proud of the surface.
    constexpr float kOverlap = 0.6f, kTouch = 0.01f;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const glm::vec2 d = out[i].to - out[i].from;
        const bool troughBefore = i == 0 || turn(out[i - 1].to - out[i - 1].from, d) > 0;
        const bool troughAfter = i + 1 == out.size() || turn(d, out[i + 1].to - out[i + 1].from) > 0;
        out[i].extendBefore = troughBefore ? kOverlap : kTouch;
        out[i].extendAfter = troughAfter ? kOverlap : kTouch;
    }
    return out;
}

std::shared_ptr<Mesh> WaterSurface::BuildMesh(float time, std::string* problem) const {
    std::string why;
    if (ProfileProblem(profile, why) || !(depth > 0) || !(bedDepth > 0) || !(columnSpacing > 0.05f)) {
        if (why.empty()) why = "depth and bedDepth must be > 0 and columnSpacing > 0.05 m";
        if (problem) *problem = why;
        return nullptr;
    }
    const glm::vec4 body = Rendering::HexColorOr(color, "WaterSurface color");
    const glm::vec4 crest = Rendering::HexColorOr(crestColor, "WaterSurface crestColor");
    const glm::vec4 line = Rendering::HexColorOr(lineColor, "WaterSurface lineColor");
    const float a = std::clamp(opacity, 0.05f, 1.0f);
    const glm::vec4 top{crest.r, crest.g, crest.b, std::min(1.0f, a + 0.1f)};
    const glm::vec4 upper{body.r, body.g, body.b, a};
    const glm::vec4 deep{body.r * 0.55f, body.g * 0.6f, body.b * 0.75f, std::min(1.0f, a + 0.1f)};

    std::vector<float> xs;
    const float x0 = profile.front().x, x1 = profile.back().x;
    const int n = std::max(1, static_cast<int>(std::ceil((x1 - x0) / columnSpacing)));
    for (int i = 0; i <= n; ++i) xs.push_back(x0 + (x1 - x0) * static_cast<float>(i) / static_cast<float>(n));

    auto m = std::make_shared<Mesh>();
    m->name = "Water";
    const float zf = zCenter - depth * 0.5f, zb = zCenter + depth * 0.5f;
    std::vector<uint32_t> tris;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const float x = xs[i], still = SurfaceAt(x), s = still + WaveAt(x, time);
        m->positions.insert(m->positions.end(), {{x, s, zf},
                                                 {x, s - lineThickness, zf},
                                                 {x, s - lineThickness, zf},
                                                 {x, still - bedDepth, zf},
                                                 {x, s, zf},
                                                 {x, s, zb}});
        m->normals.insert(m->normals.end(), {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 1, 0}, {0, 1, 0}});
        m->colors.insert(m->colors.end(), {line, line, upper, deep, top, top});
        if (i == 0) continue;
        const uint32_t p = static_cast<uint32_t>((i - 1) * kVertsPerColumn), q = p + kVertsPerColumn;
        for (uint32_t k : {0u, 2u, 4u}) // the line, the body and the top: one quad each
            tris.insert(tris.end(), {p + k, q + k, q + k + 1, p + k, q + k + 1, p + k + 1});
    }
    m->submeshes = {std::move(tris)};
    m->MarkChanged();
    return m;
}

void WaterSurface::Awake() {
    std::string why;
    _mesh = BuildMesh(0.0f, &why);
    if (!_mesh) {
        Log::Errorf("WaterSurface on '{}': {}", sceneObject().PathFrom(), why);
        return;
    }
    _renderer = GetComponent<MeshRenderer>();
    if (!_renderer) _renderer = &sceneObject().AddComponent<MeshRenderer>();
    _renderer->SetMesh(_mesh);
    _renderer->SetMaterial(WaterMaterial());
    _drawnTime = 0;
    // The solid water: one box per straight run of the surface, its top on the surface.
    // Boxes, not a triangle mesh: a hull that comes down hard, nose first, is pushed back
    // out of a box, where a mesh without thickness let it sink through. Water does not
    // grip: the boat's speed is set, and a grip under the hull would tip it forward.
    PhysicsMaterial slick;
    slick.friction = 0;
    const int layer = sceneObject().layer();
    int k = 0;
    for (const Segment& seg : ColliderSegments()) {
        const glm::vec2 d = seg.to - seg.from;
        const glm::vec2 u = glm::normalize(d);
        const glm::vec2 a = seg.from - u * seg.extendBefore, b = seg.to + u * seg.extendAfter;
        const float len = glm::length(b - a);
        const glm::vec2 n = glm::vec2(-u.y, u.x); // up from the surface
        const glm::vec2 mid = (a + b) * 0.5f - n * (slabThickness * 0.5f);
        SceneObject& o = world().CreateObject("Surface " + std::to_string(k++), &sceneObject());
        o.SetLayer(layer);
        o.transform().SetLocalPosition({mid.x, mid.y, zCenter});
        o.transform().SetLocalRotation(glm::angleAxis(std::atan2(d.y, d.x), glm::vec3(0, 0, 1)));
        auto& box = o.AddComponent<BoxCollider>();
        box.SetSize({len, slabThickness, depth});
        box.SetMaterial(slick);
    }
}

void WaterSurface::Animate(float time) {
    if (!_mesh || _mesh->positions.size() != (_mesh->positions.size() / kVertsPerColumn) * kVertsPerColumn) return;
    const std::size_t columns = _mesh->positions.size() / kVertsPerColumn;
    for (std::size_t i = 0; i < columns; ++i) {
        glm::vec3* v = &_mesh->positions[i * kVertsPerColumn];
        const float still = SurfaceAt(v[0].x), s = still + WaveAt(v[0].x, time);
        v[0].y = s;
        v[1].y = v[2].y = s - lineThickness;
        v[4].y = v[5].y = s;
    }
    _mesh->MarkChanged();
    _drawnTime = time;
}

void WaterSurface::Update() {
    if (!_mesh || !(waveHeight > 0)) return;
    const float t = static_cast<float>(Time::time());
    if (t != _drawnTime) Animate(t);
}

} // namespace Vantorel::Water
