/*
 * Builds triangle meshes in code and does the upkeep on their vertex data: bounds, normals, counts
 * and appending. Each shape fills parallel position, normal and uv arrays, adds index triples that
 * run counter-clockwise seen from outside, and ends with MarkChanged, which raises the version and
 * refreshes the bounds. Extrusions also need their caps cut into triangles, which a local
 * ear-clipping helper does. Code that edits the arrays directly must call MarkChanged itself, or
 * the bounds go stale.
 */
#include "render/mesh.hpp"

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_inverse.hpp>

#include <cmath>

namespace Vantorel::Engine {

void Mesh::RecalculateBounds() {
    if (positions.empty()) {
        _bounds = {};
        return;
    }
    // Starts from a real vertex, not from zero, so a mesh far from the origin does not get a box
    // stretched to reach it.
    _bounds.min = _bounds.max = positions[0];
    for (auto& p : positions) _bounds.Encapsulate(p);
}

void Mesh::RecalculateNormals() {
    normals.assign(positions.size(), glm::vec3(0.0f));
    for (auto& sub : submeshes)
        for (size_t i = 0; i + 2 < sub.size(); i += 3) {
            glm::vec3 a = positions[sub[i]], b = positions[sub[i + 1]], c = positions[sub[i + 2]];
            // Left unnormalised on purpose: the length is twice the triangle's area, so large
            // triangles weigh more in the average at a shared vertex.
            glm::vec3 n = glm::cross(b - a, c - a);
            normals[sub[i]] += n;
            normals[sub[i + 1]] += n;
            normals[sub[i + 2]] += n;
        }
    for (auto& n : normals) {
        float l = glm::length(n);
        // Vertices that no triangle uses, or whose face normals cancel out, get an up vector
        // instead of a division by zero.
        n = l > 1e-12f ? n / l : glm::vec3(0, 1, 0);
    }
}

std::size_t Mesh::triangleCount() const {
    std::size_t n = 0;
    for (auto& s : submeshes) n += s.size() / 3;
    return n;
}

void Mesh::Append(const Mesh& o, const glm::mat4& m, bool merge) {
    // The appended indices count from the other mesh's first vertex, so each is shifted by the
    // number of vertices already here: with 24 present, index 3 becomes 27. Take this before any
    // position is added.
    const uint32_t base = uint32_t(positions.size());
    const glm::mat3 nm = glm::inverseTranspose(glm::mat3(m));
    // Optional arrays may be shorter than positions. Padding them first keeps entry i of each
    // array on vertex i once the new data follows.
    normals.resize(positions.size(), glm::vec3(0, 1, 0));
    uvs.resize(positions.size(), glm::vec2(0));
    // Colours stay absent if neither mesh has them; if just one does, the other's vertices become
    // white.
    const bool withColors = !colors.empty() || !o.colors.empty();
    if (withColors) colors.resize(positions.size(), glm::vec4(1));
    for (size_t i = 0; i < o.positions.size(); ++i) {
        positions.push_back(glm::vec3(m * glm::vec4(o.positions[i], 1.0f)));
        normals.push_back(i < o.normals.size() ? glm::normalize(nm * o.normals[i]) : glm::vec3(0, 1, 0));
        uvs.push_back(i < o.uvs.size() ? o.uvs[i] : glm::vec2(0));
        if (withColors) colors.push_back(i < o.colors.size() ? o.colors[i] : glm::vec4(1));
    }
    normals.resize(positions.size(), glm::vec3(0, 1, 0));
    for (size_t s = 0; s < o.submeshes.size(); ++s) {
        size_t target = s;
        // Without merging, each incoming sub-mesh gets a new slot at the end. With merging,
        // sub-mesh s joins the existing sub-mesh s, so slot numbers keep their meaning.
        if (!merge) { submeshes.emplace_back(); target = submeshes.size() - 1; }
        else if (submeshes.size() <= s) submeshes.resize(s + 1);
        for (uint32_t idx : o.submeshes[s]) submeshes[target].push_back(base + idx);
    }
    MarkChanged();
}

std::shared_ptr<Mesh> Mesh::Box(const glm::vec3& size) {
    auto m = std::make_shared<Mesh>();
    m->name = "Box";
    glm::vec3 h = size * 0.5f;
    // In each row the u axis crossed with the v axis gives the normal, which is what makes the
    // shared index pattern below face outwards on all six sides. Keep that when editing a row.
    const glm::vec3 axes[6][3] = {
        // normal, u axis, v axis
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    m->submeshes.emplace_back();
    for (auto& f : axes) {
        // Each face owns four vertices, 24 in all, because shared corners could not carry three
        // different flat normals.
        uint32_t base = uint32_t(m->positions.size());
        const glm::vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (auto& c : corners) {
            glm::vec3 p = f[0] + f[1] * c.x + f[2] * c.y;
            // For size (2, 4, 6), h is (1, 2, 3), and the first corner of the +X face goes from
            // (1, -1, 1) to (1, -2, 3).
            m->positions.push_back(p * h);
            m->normals.push_back(f[0]);
            m->uvs.push_back({(c.x + 1) * 0.5f, (c.y + 1) * 0.5f});
        }
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m->submeshes[0].push_back(base + i);
    }
    m->MarkChanged();
    return m;
}

std::shared_ptr<Mesh> Mesh::Cylinder(float radius, float height, int segments) {
    segments = std::max(segments, 3);
    auto m = std::make_shared<Mesh>();
    m->name = "Cylinder";
    m->submeshes.emplace_back();
    auto& idx = m->submeshes[0];
    const float hy = height * 0.5f;
    // Side: smooth normals, a seam column duplicated for the uvs.
    for (int i = 0; i <= segments; ++i) {
        // The last step lands on the first column's position again but with u = 1, so the texture
        // does not run backwards across the final segment.
        float a = glm::two_pi<float>() * float(i) / float(segments);
        glm::vec3 n(std::cos(a), 0, std::sin(a));
        for (int k = 0; k < 2; ++k) {
            m->positions.push_back(n * radius + glm::vec3(0, k ? hy : -hy, 0));
            m->normals.push_back(n);
            m->uvs.push_back({float(i) / float(segments), float(k)});
        }
    }
    for (int i = 0; i < segments; ++i) {
        // Columns hold bottom then top, two vertices each. Segment 0 therefore uses 0, 1, 3 and 0,
        // 3, 2, with 2 and 3 from the next column.
        uint32_t b = uint32_t(i * 2);
        for (uint32_t v : {b, b + 1, b + 3, b, b + 3, b + 2}) idx.push_back(v);
    }
    // Caps.
    for (int k = 0; k < 2; ++k) {
        float y = k ? hy : -hy;
        glm::vec3 n(0, k ? 1.0f : -1.0f, 0);
        // The caps get their own rim vertices, since the side's rim normals point outwards, not
        // along Y.
        uint32_t center = uint32_t(m->positions.size());
        m->positions.push_back({0, y, 0});
        m->normals.push_back(n);
        m->uvs.push_back({0.5f, 0.5f});
        for (int i = 0; i <= segments; ++i) {
            float a = glm::two_pi<float>() * float(i) / float(segments);
            m->positions.push_back({std::cos(a) * radius, y, std::sin(a) * radius});
            m->normals.push_back(n);
            m->uvs.push_back({0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
        }
        for (int i = 0; i < segments; ++i) {
            uint32_t a = center + 1 + uint32_t(i), b = a + 1;
            // Angles run from +X towards +Z, so the top cap must take the rim backwards to face
            // +Y.
            if (k) { idx.push_back(center); idx.push_back(b); idx.push_back(a); }
            else { idx.push_back(center); idx.push_back(a); idx.push_back(b); }
        }
    }
    m->MarkChanged();
    return m;
}

std::shared_ptr<Mesh> Mesh::Sphere(float radius, int segments, int rings) {
    segments = std::max(segments, 3);
    rings = std::max(rings, 2);
    auto m = std::make_shared<Mesh>();
    m->name = "Sphere";
    m->submeshes.emplace_back();
    for (int r = 0; r <= rings; ++r) {
        // Rings run from the +Y pole down to the -Y pole, so v falls from 1 to 0.
        float phi = glm::pi<float>() * float(r) / float(rings);
        for (int s = 0; s <= segments; ++s) {
            float th = glm::two_pi<float>() * float(s) / float(segments);
            glm::vec3 n(std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th));
            m->positions.push_back(n * radius);
            m->normals.push_back(n);
            m->uvs.push_back({float(s) / float(segments), 1.0f - float(r) / float(rings)});
        }
    }
    const uint32_t row = uint32_t(segments + 1);
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            uint32_t a = uint32_t(r) * row + uint32_t(s), b = a + row;
            // At the poles a whole ring shares one point, so one triangle of each cell there would
            // have no area and is left out. The default 24 by 16 sphere has 720 triangles, not
            // 768.
            if (r != 0) for (uint32_t v : {a, a + 1, b}) m->submeshes[0].push_back(v);
            if (r != rings - 1) for (uint32_t v : {a + 1, b + 1, b}) m->submeshes[0].push_back(v);
        }
    m->MarkChanged();
    return m;
}

std::shared_ptr<Mesh> Mesh::Quad(const glm::vec2& size) {
    auto m = std::make_shared<Mesh>();
    m->name = "Quad";
    glm::vec2 h = size * 0.5f;
    m->positions = {{-h.x, -h.y, 0}, {h.x, -h.y, 0}, {h.x, h.y, 0}, {-h.x, h.y, 0}};
    m->normals.assign(4, {0, 0, 1});
    m->uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m->submeshes = {{0, 1, 2, 0, 2, 3}};
    m->MarkChanged();
    return m;
}

namespace {
// Ear clipping for the caps (profiles of track pieces are simple but not convex).
std::vector<uint32_t> Triangulate(const std::vector<glm::vec2>& poly) {
    std::vector<uint32_t> out, rest;
    const size_t n = poly.size();
    if (n < 3) return out;
    float area = 0;
    for (size_t i = 0; i < n; ++i) {
        const glm::vec2 &a = poly[i], &b = poly[(i + 1) % n];
        area += a.x * b.y - b.x * a.y;
    }
    // A clockwise profile is walked backwards, so the tests below can assume counter-clockwise
    // order. The values remain indices into the caller's list: four clockwise points give 3, 2, 1,
    // 0.
    for (size_t i = 0; i < n; ++i) rest.push_back(uint32_t(area >= 0 ? i : n - 1 - i));
    auto cross = [](glm::vec2 a, glm::vec2 b, glm::vec2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); };
    size_t guard = 0;
    while (rest.size() > 3 && guard++ < n * n) {
        bool clipped = false;
        for (size_t i = 0; i < rest.size(); ++i) {
            uint32_t ia = rest[(i + rest.size() - 1) % rest.size()], ib = rest[i], ic = rest[(i + 1) % rest.size()];
            glm::vec2 a = poly[ia], b = poly[ib], c = poly[ic];
            // A reflex or straight corner cannot be an ear. For a unit square, corner 0 qualifies
            // at once and yields 3, 0, 1, leaving 1, 2, 3.
            if (cross(a, b, c) <= 1e-9f) continue;
            bool inside = false;
            for (uint32_t j : rest) {
                if (j == ia || j == ib || j == ic) continue;
                glm::vec2 p = poly[j];
                // Points on the triangle's edge count as inside, so an ear touching another vertex
                // is put off.
                if (cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0) { inside = true; break; }
            }
            if (inside) continue;
            out.insert(out.end(), {ia, ib, ic});
            rest.erase(rest.begin() + long(i));
            clipped = true;
            break;
        }
        if (!clipped) break; // degenerate profile: fan the rest
    }
    // Normally three corners are left and this adds the last triangle, making n - 2 in total.
    for (size_t i = 1; i + 1 < rest.size(); ++i) out.insert(out.end(), {rest[0], rest[i], rest[i + 1]});
    return out;
}
} // namespace

std::shared_ptr<Mesh> Mesh::ExtrudeProfile(const std::vector<glm::vec2>& profile, float depth) {
    auto m = std::make_shared<Mesh>();
    m->name = "Extrusion";
    // Both sub-meshes exist even when the profile has too few points, so callers can index walls
    // and caps without checking.
    m->submeshes.resize(2);
    const size_t n = profile.size();
    if (n < 3) {
        m->MarkChanged();
        return m;
    }
    float area = 0;
    for (size_t i = 0; i < n; ++i) area += profile[i].x * profile[(i + 1) % n].y - profile[(i + 1) % n].x * profile[i].y;
    // The sign of the area tells the profile's direction; it flips the wall normals and picks the
    // index order, so either direction gives outward walls.
    const float wind = area >= 0 ? 1.0f : -1.0f;
    float along = 0;
    // Side walls: one flat quad per profile edge, normal pointing out of the profile.
    for (size_t i = 0; i < n; ++i) {
        glm::vec2 a = profile[i], b = profile[(i + 1) % n];
        glm::vec2 e = b - a;
        float len = glm::length(e);
        // A repeated point, such as a profile that ends on its first point, gives an edge with no
        // direction to normalise.
        if (len < 1e-6f) continue;
        // On a counter-clockwise profile, the bottom edge from (0, 0) to (1, 0) gives (0, -1, 0),
        // which points out.
        glm::vec3 nrm = glm::normalize(glm::vec3(e.y, -e.x, 0) * wind);
        uint32_t base = uint32_t(m->positions.size());
        m->positions.insert(m->positions.end(), {{a, 0}, {b, 0}, {b, depth}, {a, depth}});
        m->normals.insert(m->normals.end(), 4, nrm);
        // u is the distance walked around the profile, so textures continue from wall to wall
        // without stretching.
        m->uvs.insert(m->uvs.end(), {{along, 0}, {along + len, 0}, {along + len, depth}, {along, depth}});
        along += len;
        if (wind > 0) for (uint32_t v : {0u, 1u, 2u, 0u, 2u, 3u}) m->submeshes[0].push_back(base + v);
        else for (uint32_t v : {0u, 3u, 2u, 0u, 2u, 1u}) m->submeshes[0].push_back(base + v);
    }
    // Caps: z = depth faces +Z, z = 0 faces -Z.
    std::vector<uint32_t> tris = Triangulate(profile);
    for (int k = 0; k < 2; ++k) {
        float z = k ? depth : 0.0f;
        uint32_t base = uint32_t(m->positions.size());
        for (auto& p : profile) {
            m->positions.push_back({p, z});
            m->normals.push_back({0, 0, k ? 1.0f : -1.0f});
            m->uvs.push_back(p);
        }
        // The triangles are counter-clockwise whatever the profile's direction, so only the cap at
        // z = 0 swaps two indices to face the other way.
        for (size_t t = 0; t + 2 < tris.size(); t += 3) {
            if (k) for (int j : {0, 1, 2}) m->submeshes[1].push_back(base + tris[t + j]);
            else for (int j : {0, 2, 1}) m->submeshes[1].push_back(base + tris[t + j]);
        }
    }
    m->MarkChanged();
    return m;
}

std::shared_ptr<Mesh> Mesh::Placeholder() {
    static const std::shared_ptr<Mesh> box = [] {
        auto b = Box();
        b->name = "Missing mesh";
        b->isPlaceholder = true;
        return b;
    }();
    return box;
}

} // namespace Vantorel::Engine
