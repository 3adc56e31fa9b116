#include "rendering/track_mesh.hpp"

#include "rendering/color_hex.hpp"

#include <core/log.hpp>
#include <render/components.hpp>
#include <render/material.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Vantorel::Rendering {

using Engine::Mesh;

std::shared_ptr<Engine::Material> SharedVertexColorMaterial() {
    static const std::shared_ptr<Engine::Material> m = Engine::Material::Lit(glm::vec4(1.0f), "Vertex colour");
    return m;
}

namespace {

void Paint(Mesh& m, const glm::vec4& c) { m.colors.assign(m.positions.size(), c); }

bool ProfileProblem(const std::vector<glm::vec2>& p, std::string& why) {
    if (p.size() < 2) {
        why = "a track profile needs at least two points";
        return true;
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y)) {
            why = "profile point " + std::to_string(i) + " is not finite";
            return true;
        }
        if (i > 0 && !(p[i].x > p[i - 1].x)) {
            why = "profile x must increase (point " + std::to_string(i) + ")";
            return true;
        }
    }
    return false;
}

// The object's renderer, with a mesh this family may add to.
Engine::MeshRenderer& RendererOf(Engine::SceneObject& obj) {
    auto* r = obj.GetComponent<Engine::MeshRenderer>();
    if (!r) r = &obj.AddComponent<Engine::MeshRenderer>();
    if (r->materials.empty()) r->SetMaterial(SharedVertexColorMaterial());
    return *r;
}

} // namespace

std::shared_ptr<Mesh> TrackMesh::BodyMesh() const {
    const float lowest = std::min_element(profile.begin(), profile.end(), [](auto a, auto b) { return a.y < b.y; })->y;
    const float base = std::min(bottom, lowest - 0.5f);
    std::vector<glm::vec2> poly;
    poly.reserve(profile.size() + 2);
    poly.push_back({profile.front().x, base});
    poly.push_back({profile.back().x, base});
    for (auto it = profile.rbegin(); it != profile.rend(); ++it) poly.push_back(*it);
    auto body = Mesh::ExtrudeProfile(poly, depth);
    for (auto& p : body->positions) p.z += zCenter - depth * 0.5f;
    return body;
}

namespace {
// One sub-mesh: the content's meshes draw with one vertex-coloured material.
void Flatten(Mesh& m) {
    std::vector<uint32_t> all;
    for (const auto& sm : m.submeshes) all.insert(all.end(), sm.begin(), sm.end());
    m.submeshes = {std::move(all)};
}
} // namespace

std::shared_ptr<Mesh> TrackMesh::BuildMesh(std::string* problem) const {
    std::string why;
    if (ProfileProblem(profile, why) || !(depth > 0) || !std::isfinite(bottom) || !std::isfinite(zCenter)) {
        if (why.empty()) why = "track depth must be > 0, bottom and zCenter finite";
        if (problem) *problem = why;
        return nullptr;
    }
    const glm::vec4 bodyColor = HexColorOr(color, "TrackMesh color");
    const glm::vec4 topColor = HexColorOr(surfaceColor, "TrackMesh surfaceColor");
    auto body = BodyMesh();
    // Walls (sub-mesh 0) carry the driven surface; the caps (1) show the body's side.
    body->colors.assign(body->positions.size(), bodyColor);
    for (uint32_t idx : body->submeshes[0]) body->colors[idx] = topColor;
    Flatten(*body);
    auto out = std::make_shared<Mesh>();
    out->name = "Track";
    out->Append(*body, glm::mat4(1.0f));
    if (bandThickness > 0) {
        std::vector<glm::vec2> band;
        band.reserve(profile.size() * 2);
        for (const auto& p : profile) band.push_back({p.x, p.y - bandThickness});
        for (auto it = profile.rbegin(); it != profile.rend(); ++it) band.push_back(*it);
        const float bandDepth = depth + 0.04f; // just proud of the body's caps
        auto strip = Mesh::ExtrudeProfile(band, bandDepth);
        for (auto& p : strip->positions) p.z += zCenter - bandDepth * 0.5f;
        Paint(*strip, topColor);
        Flatten(*strip);
        out->Append(*strip, glm::mat4(1.0f));
    }
    return out;
}

Engine::MeshData TrackMesh::BuildColliderData() const {
    Engine::MeshData data;
    std::string why;
    if (ProfileProblem(profile, why) || !(depth > 0)) return data;
    // The walls only: the surface, the ends and the bottom. The caps face along the track's
    // depth, where nothing moves, and their few large triangles lie under every body near the
    // ground (a bridge's planks, as deep as the ground, rested against them).
    auto body = BodyMesh();
    const auto& walls = body->submeshes[0];
    data.vertices.reserve(walls.size());
    data.indices.reserve(walls.size());
    std::unordered_map<uint32_t, int> kept;
    for (uint32_t idx : walls) {
        auto [it, fresh] = kept.try_emplace(idx, static_cast<int>(data.vertices.size()));
        if (fresh) data.vertices.push_back(body->positions[idx]);
        data.indices.push_back(static_cast<uint32_t>(it->second));
    }
    return data;
}

void TrackMesh::Awake() {
    std::string why;
    auto mesh = BuildMesh(&why);
    if (!mesh) {
        Engine::Log::Errorf("TrackMesh on '{}': {}", sceneObject().PathFrom(), why);
        return;
    }
    RendererOf(sceneObject()).SetMesh(std::move(mesh));
    if (collider) {
        if (auto* mc = sceneObject().GetComponent<Engine::MeshCollider>()) mc->SetMesh(BuildColliderData());
        else Engine::Log::Warningf("TrackMesh on '{}' wants a MeshCollider beside it", sceneObject().PathFrom());
    }
}

std::shared_ptr<Mesh> PrimitiveVisual::BuildMesh(std::string* problem) const {
    auto fail = [&](std::string why) -> std::shared_ptr<Mesh> {
        if (problem) *problem = std::move(why);
        return nullptr;
    };
    std::shared_ptr<Mesh> m;
    if (shape == "box") {
        if (!(size.x > 0 && size.y > 0 && size.z > 0)) return fail("a box needs three sizes > 0");
        m = Mesh::Box(size);
    } else if (shape == "cylinder" || shape == "cone") {
        if (!(size.x > 0 && size.y > 0)) return fail("a " + shape + " needs a diameter and a height > 0");
        m = Mesh::Cylinder(size.x * 0.5f, size.y, 12);
        if (shape == "cone") {
            for (auto& p : m->positions)
                if (p.y > 0) p.x = p.z = 0;
            m->normals.clear();
            m->RecalculateNormals();
        }
    } else if (shape == "sphere") {
        if (!(size.x > 0)) return fail("a sphere needs a diameter > 0");
        m = Mesh::Sphere(size.x * 0.5f, 12, 8);
    } else {
        return fail("unknown shape '" + shape + "' (box, cylinder, cone, sphere)");
    }
    Paint(*m, HexColorOr(color, "PrimitiveVisual color"));
    Flatten(*m);
    const glm::mat4 pose = glm::translate(glm::mat4(1.0f), offset) * glm::mat4_cast(glm::quat(glm::radians(rotation)));
    auto out = std::make_shared<Mesh>();
    out->name = "Primitive";
    out->Append(*m, pose);
    return out;
}

namespace {
// Primitive meshes by what they are made of: every instance of a template (the pools make
// many) shares one mesh, built the first time. A cached mesh is never changed afterwards;
// an object with several primitives gets the mesh of the whole list so far.
struct PrimitiveCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Mesh>> byKey;
    std::unordered_map<const Mesh*, std::string> keyOf;
};
PrimitiveCache& Primitives() {
    static auto* cache = new PrimitiveCache; // outlives every renderer that holds its meshes
    return *cache;
}
// Into `key`, whose memory is reused (pooled instances wake one by one in play).
// The numbers go in as their bytes (formatting them cost more than the rest of a level's
// start-up put together, with a decoration's primitives woken by the hundred).
void KeyOf(const PrimitiveVisual& p, std::string& key) {
    const float numbers[9] = {p.size.x, p.size.y, p.size.z, p.offset.x, p.offset.y, p.offset.z,
                              p.rotation.x, p.rotation.y, p.rotation.z};
    key.append(p.shape).push_back('|');
    key.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
    key.append(p.color).push_back('/');
}
} // namespace

// The shared mesh an object shows once `p` has added its shape to `current` (what the
// object's renderer shows so far); nothing (and an error) when the shape cannot be built.
std::shared_ptr<Mesh> PrimitiveVisual::SharedMesh(const PrimitiveVisual& p, const std::shared_ptr<Mesh>& current) {
    const bool adding = current && current->name == "Primitives";
    PrimitiveCache& cache = Primitives();
    std::unique_lock lock(cache.mutex);
    thread_local std::string key; // empty: not shared
    key.clear();
    const auto known = adding ? cache.keyOf.find(current.get()) : cache.keyOf.end();
    if (adding && known != cache.keyOf.end()) key = known->second;
    if (!adding || known != cache.keyOf.end()) KeyOf(p, key); // else a mesh from elsewhere
    if (!key.empty())
        if (auto hit = cache.byKey.find(key); hit != cache.byKey.end()) return hit->second;
    lock.unlock();
    std::string why;
    auto part = p.BuildMesh(&why);
    if (!part) {
        Engine::Log::Errorf("PrimitiveVisual on '{}': {}", p.sceneObject().PathFrom(), why);
        return nullptr;
    }
    // Several primitives on one object share one mesh: the ones before and this one.
    std::shared_ptr<Mesh> mesh = part;
    if (adding) {
        mesh = std::make_shared<Mesh>(*current);
        mesh->Append(*part, glm::mat4(1.0f));
    }
    mesh->name = "Primitives";
    if (!key.empty()) {
        lock.lock();
        auto [it, inserted] = cache.byKey.try_emplace(key, mesh);
        if (inserted) cache.keyOf[mesh.get()] = key;
        mesh = it->second;
    }
    return mesh;
}

void PrimitiveVisual::Awake() {
    auto& r = RendererOf(sceneObject());
    if (auto mesh = SharedMesh(*this, r.mesh)) r.SetMesh(std::move(mesh));
}

void PrimitiveVisual::BuildShared(Engine::SceneObject& root) {
    auto walk = [](auto& self, Engine::SceneObject& o) -> void {
        std::shared_ptr<Mesh> current;
        if (auto* r = o.GetComponent<Engine::MeshRenderer>()) current = r->mesh;
        for (PrimitiveVisual* p : o.GetComponents<PrimitiveVisual>()) current = SharedMesh(*p, current);
        for (std::size_t i = 0; i < o.childCount(); ++i) self(self, o.child(i));
    };
    walk(walk, root);
}

VANTOREL_COMPONENT(TrackMesh);
VANTOREL_COMPONENT(PrimitiveVisual);

} // namespace Vantorel::Rendering
