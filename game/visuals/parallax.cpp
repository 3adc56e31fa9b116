/*
 * Builds background layers and shifts them with the camera to suggest depth. On the first seen
 * frame with a main camera, ParallaxProcessor loads its asset, which instantiates the layer
 * templates and calls Init on each; after that LateUpdate passes the camera's position to Follow.
 * A layer is either a mesh strip or a row of tiled sprites, and both take their outlines from
 * ParallaxProfileHeight and ParallaxCloudLift. Those depend only on the profile and x, so the same
 * seed gives the same skyline each time.
 */
#include "visuals/parallax.hpp"
#include "visuals/presentation.hpp"

#include "rendering/color_hex.hpp"

#include <core/log.hpp>
#include <io/resources.hpp>
#include <render/camera.hpp>
#include <render/image_io.hpp>
#include <render/components.hpp>
#include <render/material.hpp>
#include <render/mesh.hpp>
#include <scene/scene_object.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>

#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel::Visuals {

using namespace Engine;

VANTOREL_COMPONENT(ParallaxMeshObject);
VANTOREL_COMPONENT(ParallaxSpriteObject);
VANTOREL_COMPONENT(ParallaxProcessor);

namespace {

// A repeatable pseudo-random value in [0, 1) for feature i of a seed.
float Hash01(std::uint32_t seed, int i) {
    // Callers add a different offset to i for each trait (10 for size, 20 for width, 60 for lift),
    // so that the traits of one feature vary independently. Changing a constant here or an offset
    // there redraws every seeded skyline.
    std::uint32_t h = seed * 0x9E3779B1u ^ std::uint32_t(i) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    // 24 bits fit a float exactly, so the largest result is 16777215 / 16777216 and 1 is never
    // reached.
    return float(h & 0xFFFFFF) / float(0x1000000);
}

constexpr int kFeaturesPerPeriod = 6;

// Where x falls in its period, in [0, period): a point a rounding error short of a whole
// period counts as its start, so that both ends of a strip read the same feature.
float PhaseIn(float x, float period) {
    double u = std::fmod(double(x), double(period));
    // fmod keeps the sign of x: -1 with a period of 100 gives -1, which becomes 99.
    if (u < 0) u += period;
    if (period - u < 1e-3 * period) u = 0;
    return float(u);
}

} // namespace

float SeamlessPeriod(float period, float width) {
    // Written as negated comparisons so that NaN is caught along with zero and negative values.
    if (!(period > 0) || !(width > 0)) return width;
    // The period is stretched or squeezed until a whole number of them fills the width. For a
    // width of 100 and a period of 30, 3.33 rounds to 3 and the result is 33.33. A period longer
    // than the width becomes the width.
    const float n = std::max(1.0f, std::round(width / period));
    return width / n;
}

float ParallaxProfileHeight(const ParallaxProfile& p, float x) {
    // Fitted to the whole strip, so the outline at its right end meets the one at its left end.
    const float period = SeamlessPeriod(p.period, ParallaxObject::REFERENCE_INFINITE_OBJECT_WIDTH);
    const float t = PhaseIn(x, period) / period; // 0..1 over one period
    const float tau = 2.0f * glm::pi<float>();
    const float h = p.height;
    if (p.kind == "hills" || p.kind == "waves" || p.kind == "dunes") {
        // Whole-number harmonics of the period: the sum repeats exactly.
        const float a = Hash01(p.seed, 1) * tau, b = Hash01(p.seed, 2) * tau;
        // The weights keep the sum between 0.1 and 1, so hills and dunes never sink to the
        // baseline.
        float v = 0.55f + 0.25f * std::sin(tau * t + a) + 0.15f * std::sin(2 * tau * t + b) + 0.05f * std::sin(5 * tau * t + a * 2);
        // The absolute value folds three sine cycles into six humps per period, from 0.6 to 1 of
        // the height.
        if (p.kind == "waves") v = 0.6f + 0.4f * std::abs(std::sin(3 * tau * t + a));
        return h * std::clamp(v, 0.05f, 1.0f);
    }
    // Features: kFeaturesPerPeriod slots per period, each with its own size.
    const float slot = t * kFeaturesPerPeriod;
    // For t = 0.4 the slot is 2.4, so i = 2 and f = 0.4. The modulo covers a t that rounds up to a
    // full period, which would otherwise read a seventh feature.
    const int i = int(std::floor(slot)) % kFeaturesPerPeriod;
    const float f = slot - std::floor(slot); // 0..1 across the slot
    const float size = 0.55f + 0.45f * Hash01(p.seed, i + 10);
    if (p.kind == "pines") {
        // Ranges from 0.42 to 0.62. Above 0.5 the tree fills its slot and leaves no gap to its
        // neighbours.
        const float w = 0.42f + 0.2f * Hash01(p.seed, i + 20); // half-width of the tree in the slot
        const float d = std::abs(f - 0.5f);
        if (d > w) return h * 0.08f;
        // A tiered cone: three steps of branches.
        const float k = 1.0f - d / w;
        // k runs from 0 at the tree's edge to 1 at its middle. With k = 0.5, k * 3 = 1.5: one full
        // tier gives 0.333 and half of the next adds 0.14, so the outline stands at 0.473 of the
        // size. A tier climbs only 0.28 of the 0.333 it has, and the missing part makes the notch
        // between branches.
        const float tier = std::fmod(k * 3.0f, 1.0f);
        return h * std::max(0.08f, size * (std::floor(k * 3.0f) / 3.0f + tier * 0.28f));
    }
    if (p.kind == "broadleaf") {
        if (Hash01(p.seed, i + 50) < 0.25f) return h * 0.1f; // a clearing
        const float d = (f - 0.5f) / (0.45f + 0.05f * Hash01(p.seed, i + 20));
        if (std::abs(d) >= 1) return h * 0.1f;
        // Half an ellipse on a shoulder: the crown starts at 0.45 of the size at its edge and
        // reaches the full size in the middle.
        return h * std::max(0.1f, size * (0.45f + 0.55f * std::sqrt(1 - d * d)));
    }
    if (p.kind == "buildings") {
        // The gap lies at the left of the slot and takes 0.08 to 0.18 of it; the building fills
        // the rest.
        const float gap = 0.08f + 0.1f * Hash01(p.seed, i + 20);
        if (f < gap) return h * 0.05f;
        const bool stepped = Hash01(p.seed, i + 30) > 0.6f;
        // A stepped building drops to 0.8 of its height over the last 0.3 of the slot.
        return h * size * ((stepped && f > 0.7f) ? 0.8f : 1.0f);
    }
    if (p.kind == "mesas") {
        const float d = std::abs(f - 0.5f);
        if (d > 0.45f) return h * 0.1f;
        // The flank falls in a straight line from the plateau: at d = 0.385 it is 0.065 / 0.13,
        // half the height.
        if (d > 0.32f) return h * size * (0.45f - d) / 0.13f;
        return h * size;
    }
    if (p.kind == "clouds") {
        // Puffs in some slots only; nothing (zero height) between them.
        if (Hash01(p.seed, i + 40) < 0.35f) return 0.0f;
        const float d = (f - 0.5f) / 0.48f;
        if (std::abs(d) >= 1) return 0.0f;
        // The cosine peaks at d = 0 and at about 0.67 either side, and drops to a factor of 0.5 at
        // 0.33, which gives the puff three lobes.
        const float bumps = 0.75f + 0.25f * std::cos(d * 3.0f * tau * 0.5f);
        return h * size * std::sqrt(1 - d * d) * bumps;
    }
    // An unknown kind becomes a flat band at half height instead of failing.
    return h * 0.5f;
}

float ParallaxCloudLift(const ParallaxProfile& p, float x) {
    const float period = SeamlessPeriod(p.period, ParallaxObject::REFERENCE_INFINITE_OBJECT_WIDTH);
    // The slot must be worked out exactly as in ParallaxProfileHeight, or one puff would be split
    // between two lifts. The lift is constant within a slot and changes at its border, where a
    // puff has no height.
    const int i = int(std::floor(PhaseIn(x, period) / period * kFeaturesPerPeriod)) % kFeaturesPerPeriod;
    // Moves the puff by up to 0.45 of the profile height, up or down.
    return (Hash01(p.seed, i + 60) - 0.5f) * p.height * 0.9f;
}

std::shared_ptr<Mesh> BuildParallaxMesh(const ParallaxProfile& p, float left, float width) {
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "Parallax " + p.kind;
    const glm::vec4 top = Rendering::HexColorOr(p.color, "parallax layer");
    const glm::vec4 bottom = p.bottomColor.empty() ? top : Rendering::HexColorOr(p.bottomColor, "parallax layer");
    const float period = SeamlessPeriod(p.period, ParallaxObject::REFERENCE_INFINITE_OBJECT_WIDTH);
    // Aims at 12 columns per feature, 72 per period, but never closer than 0.25 m: a period of 90
    // m gives 1.25 m, one of 10 m gives 0.25 m.
    const float step = std::max(0.25f, period / (kFeaturesPerPeriod * 12.0f));
    const int columns = std::max(1, int(std::ceil(width / step)));
    const bool clouds = p.kind == "clouds";
    std::vector<uint32_t> tri;
    for (int c = 0; c <= columns; ++c) {
        const float x = left + width * float(c) / float(columns);
        // Measured from the strip's left edge, so the outline does not depend on where the strip
        // is placed.
        const float h = ParallaxProfileHeight(p, x - left);
        // Clouds are puffs around a middle line; the rest rise from the strip's bottom.
        const float lift = clouds ? ParallaxCloudLift(p, x - left) : 0.0f;
        // A puff hangs 35 percent of its height below the middle line and rises 65 percent above
        // it.
        const float y0 = clouds ? lift - h * 0.35f : -p.base;
        const float y1 = clouds ? lift + h * 0.65f : h;
        mesh->positions.push_back({x, y1, 0});
        mesh->positions.push_back({x, y0, 0});
        glm::vec4 ct = top, cb = clouds ? top : bottom;
        // The profile's opacity replaces whatever alpha the colours carried.
        ct.a = cb.a = p.opacity;
        mesh->colors.push_back(ct);
        mesh->colors.push_back(cb);
        if (c > 0) {
            // Each column adds a top and a bottom vertex, so a and b are the previous column's
            // pair and d and e this one's.
            const uint32_t a = uint32_t(2 * (c - 1)), b = a + 1, d = a + 2, e = a + 3;
            tri.insert(tri.end(), {a, b, d, d, b, e});
        }
    }
    mesh->submeshes.push_back(std::move(tri));
    mesh->normals.assign(mesh->positions.size(), glm::vec3(0, 0, -1));
    mesh->MarkChanged();
    return mesh;
}

// ---- layers ------------------------------------------------------------------------------

void ParallaxObject::Init(SceneObject& root, SceneObject* camera) {
    // Keeps its local values under the root.
    const glm::vec3 local = transform().localPosition();
    // The parent changes without keeping the world position, and the local one is then set again,
    // so the template's placement counts from the root.
    sceneObject().SetParent(&root, false);
    transform().SetLocalPosition(local);
    // Read after the move under the root. Follow adds the camera's share to this fixed start.
    startPosition = transform().position() + glm::vec3(REFERENCE_INFINITE_OBJECT_WIDTH / PARALLAX_GLOBAL_X_OFFSET_COEF, 0, 0);
    cameraTransform.Reset(camera);
}

void ParallaxObject::Follow(const glm::vec3& cam) {
    // Computed from the camera's absolute position, so skipped frames cause no drift. With an
    // amount of 0.9, a camera moving 10 m takes the layer 9 m along and the layer slips back 1 m
    // in view. Depth does not follow the camera.
    transform().SetLocalPosition({cam.x * parallaxAmount.x + startPosition.x + offset.x, cam.y * parallaxAmount.y + startPosition.y + offset.y,
                                  startPosition.z + offset.z});
}

void ParallaxMeshObject::Init(SceneObject& root, SceneObject* camera) {
    auto* r = GetComponent<MeshRenderer>();
    if (!r) r = &sceneObject().AddComponent<MeshRenderer>();
    // The strip runs from 0.9 widths left of the layer's origin to 0.1 right of it: the
    // origin starts 850 / 1.3 m ahead, so the camera sees the strip along the whole level.
    const float w = REFERENCE_INFINITE_OBJECT_WIDTH;
    r->SetMesh(BuildParallaxMesh(profile, -0.9f * w, w));
    auto m = Material::Unlit(glm::vec4(1.0f), "Parallax");
    m->doubleSided = true; // a flat strip, seen from whichever side the camera stands
    if (profile.opacity < 1.0f) m->SetTransparent();
    r->SetMaterial(std::move(m));
    // Must come before the base Init, which takes this position, depth included, as the layer's
    // start.
    transform().SetPosition({0, 0, -float(sortingOrder) * SORTING_MULTIPLIER});
    ParallaxObject::Init(root, camera);
}

// ---- sprite layers -----------------------------------------------------------------------

std::shared_ptr<Image> PaintParallaxSprite(const ParallaxSprite& sprite, int pixels) {
    const ParallaxProfile& p = sprite.paint;
    // The same fit as in BuildTiledSpriteMesh when DrawSprite calls it, so a painted metre is a
    // metre on the mesh.
    const float period = SeamlessPeriod(sprite.size.x, ParallaxObject::REFERENCE_INFINITE_OBJECT_WIDTH);
    const float metre = float(pixels) / period; // pixels per metre
    // Keeps pixels square: 512 pixels over a 64 m tile are 8 per metre, so a height of 20 m takes
    // 160 rows.
    const int rows = std::max(2, int(std::lround(sprite.size.y * metre)));
    auto image = std::make_shared<Image>(pixels, rows);
    const glm::vec4 top = Rendering::HexColorOr(p.color, "parallax sprite");
    const glm::vec4 bottom = p.bottomColor.empty() ? top : Rendering::HexColorOr(p.bottomColor, "parallax sprite");
    const bool clouds = p.kind == "clouds";
    // At 8 pixels per metre 1.5 pixels are 0.19 m, so the 0.35 m minimum applies; coarser images
    // get a wider edge.
    const float feather = std::max(0.35f, 1.5f / metre); // m of soft edge
    // The tile's rows span the sprite's height, its bottom at -base (clouds: centred).
    const float y0 = clouds ? -0.5f * sprite.size.y : -p.base;
    for (int c = 0; c < pixels; ++c) {
        const float x = (float(c) + 0.5f) / metre;
        // The profile repeats each of its own periods; the tile is a whole number of them.
        const float h = ParallaxProfileHeight(p, x);
        const float lift = clouds ? ParallaxCloudLift(p, x) : 0.0f;
        const float lo = clouds ? lift - h * 0.35f : -p.base, hi = clouds ? lift + h * 0.65f : h;
        for (int r = 0; r < rows; ++r) {
            // Row 0 is the tile's top.
            const float y = y0 + sprite.size.y * (1.0f - (float(r) + 0.5f) / float(rows));
            float a = 0;
            if (h > 0 && y >= lo - feather && y <= hi + feather) {
                const float inside = std::min(y - lo, hi - y); // m from the nearer edge
                // Alpha is 0.5 on the outline itself, 1 a feather inside it and 0 a feather
                // outside.
                a = std::clamp(0.5f + inside / (2.0f * feather), 0.0f, 1.0f);
                // Ground layers fade only at the top; their bottom is the tile's own edge and
                // stays solid.
                if (!clouds) a = std::clamp(0.5f + (hi - y) / (2.0f * feather), 0.0f, 1.0f);
            }
            // A column without height would divide by zero here.
            const float t = hi > lo ? std::clamp((y - lo) / (hi - lo), 0.0f, 1.0f) : 1.0f;
            glm::vec4 col = glm::mix(bottom, top, t);
            if (clouds) col = glm::mix(top * glm::vec4(0.86f, 0.89f, 0.95f, 1.0f), top, std::sqrt(t)); // shaded undersides
            std::uint8_t* px = &image->rgba[(std::size_t(r) * std::size_t(pixels) + std::size_t(c)) * 4];
            px[0] = std::uint8_t(std::lround(std::clamp(col.r, 0.0f, 1.0f) * 255));
            px[1] = std::uint8_t(std::lround(std::clamp(col.g, 0.0f, 1.0f) * 255));
            px[2] = std::uint8_t(std::lround(std::clamp(col.b, 0.0f, 1.0f) * 255));
            px[3] = std::uint8_t(std::lround(std::clamp(a * p.opacity, 0.0f, 1.0f) * 255));
        }
    }
    return image;
}

std::shared_ptr<Mesh> BuildTiledSpriteMesh(const ParallaxSprite& sprite, float left, float width) {
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "Parallax sprite";
    const float tile = SeamlessPeriod(sprite.size.x, width);
    // The division is whole apart from rounding error, so it is rounded, not truncated, lest a
    // tile be lost.
    const int tiles = std::max(1, int(std::lround(width / tile)));
    const bool clouds = sprite.sprite.empty() && sprite.paint.kind == "clouds";
    // Has to agree with the bottom edge used in PaintParallaxSprite. Only painted clouds are
    // centred; a loaded picture stands on the base whatever its paint says.
    const float y0 = (clouds ? -0.5f * sprite.size.y : -sprite.paint.base) + sprite.offset.y;
    const float y1 = y0 + sprite.size.y;
    std::vector<uint32_t> tri;
    for (int i = 0; i < tiles; ++i) {
        const float x0 = left + sprite.offset.x + tile * float(i), x1 = x0 + tile;
        const uint32_t a = uint32_t(mesh->positions.size());
        // Tiles do not share vertices, because u must be 1 at the end of one and 0 at the start of
        // the next.
        mesh->positions.insert(mesh->positions.end(), {{x0, y1, sprite.offset.z}, {x1, y1, sprite.offset.z}, {x1, y0, sprite.offset.z}, {x0, y0, sprite.offset.z}});
        mesh->uvs.insert(mesh->uvs.end(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        tri.insert(tri.end(), {a, a + 2, a + 1, a, a + 3, a + 2});
    }
    mesh->colors.assign(mesh->positions.size(), glm::vec4(1.0f));
    mesh->normals.assign(mesh->positions.size(), glm::vec3(0, 0, -1));
    mesh->submeshes.push_back(std::move(tri));
    mesh->MarkChanged();
    return mesh;
}

namespace {
MeshRenderer& DrawSprite(SceneObject& o, const ParallaxSprite& sprite) {
    auto* r = o.GetComponent<MeshRenderer>();
    if (!r) r = &o.AddComponent<MeshRenderer>();
    const float w = ParallaxObject::REFERENCE_INFINITE_OBJECT_WIDTH;
    // Drawn tiled over the whole strip, as the mesh layers are (see ParallaxMeshObject::Init).
    r->SetMesh(BuildTiledSpriteMesh(sprite, -0.9f * w, w));
    // A named texture wins; the paint is used only when no name is given.
    std::shared_ptr<const Image> texture = sprite.sprite.empty() ? PaintParallaxSprite(sprite, 512) : LoadTexture(sprite.sprite);
    auto m = Material::Unlit(glm::vec4(1.0f), "Parallax sprite");
    m->SetMainTexture(std::move(texture));
    m->doubleSided = true;
    m->SetTransparent();
    r->SetMaterial(std::move(m));
    return *r;
}
} // namespace

void ParallaxSpriteObject::Init(SceneObject& root, SceneObject* camera) {
    spriteRenderer.Reset(&DrawSprite(sceneObject(), sprite));
    // The additional sprites share the layer's drawing order: its depth.
    for (std::size_t i = 0; i < additionalSprites.size(); ++i) {
        // Made as a child of the layer, so it moves when Follow moves the layer.
        SceneObject& extra = world().CreateObject(sceneObject().name() + " " + std::to_string(i + 1), &sceneObject());
        DrawSprite(extra, additionalSprites[i]);
    }
    // As for mesh layers, the depth has to be set before the base Init records the start.
    transform().SetPosition({0, 0, -float(sortingOrder) * ParallaxMeshObject::SORTING_MULTIPLIER});
    ParallaxObject::Init(root, camera);
}

std::vector<ParallaxObject*> ParallaxAsset::CreateParallax(SceneObject& root, SceneObject* camera) const {
    std::vector<ParallaxObject*> out;
    for (const auto& path : parallaxObjects) {
        auto prefab = Resources::Load<ObjectTemplate>(path);
        if (!prefab) {
            // A layer that cannot be made is skipped and the rest still appear, so the result may
            // be shorter than the list.
            Log::Warningf("Parallax: no layer template '{}'", path);
            continue;
        }
        InstantiateOptions o;
        o.position = root.transform().position();
        o.rotation = glm::quat(1, 0, 0, 0);
        SceneObject* layer = Instantiate(*prefab, o);
        if (!layer) continue;
        layer->transform().SetLocalScale(layer->transform().localScale() * parallaxUniformScale);
        auto* p = layer->GetComponent<ParallaxObject>();
        if (!p) {
            Log::Warningf("Parallax: the template '{}' has no layer component", path);
            // Without the component nothing would move the object, so it is removed, not left
            // standing in the level.
            layer->world().Destroy(*layer);
            continue;
        }
        p->Init(root, camera);
        out.push_back(p);
    }
    return out;
}

// ---- processor ---------------------------------------------------------------------------

void ParallaxProcessor::Create(SceneObject* camera) {
    if (_created) return;
    // Set before loading, so a missing asset is reported once and not tried again on every frame.
    _created = true;
    _camera.Reset(camera);
    SceneObject& root = world().CreateObject(PARALLAX_ROOT_NAME, &sceneObject());
    auto asset = parallaxAsset.empty() ? nullptr : Resources::Load<ParallaxAsset>(parallaxAsset);
    if (!asset) {
        Log::Warningf("ParallaxProcessor on {}: no parallax asset '{}'", sceneObject().name(), parallaxAsset);
        return;
    }
    for (auto* p : asset->CreateParallax(root, camera)) parallaxObjects.emplace_back(p);
    // Comes after the layers' Init, which reads their world positions; applied earlier, the offset
    // would enter each start position and count again through the root.
    root.transform().SetLocalPosition(root.transform().localPosition() + asset->worldOffset);
}

void ParallaxProcessor::LateUpdate() {
    if (!Presentation::Seen()) return;
    if (!_created) {
        Camera* cam = Camera::main();
        // Nothing is marked as created yet, so the next frame looks for a camera again.
        if (!cam) return;
        Create(&cam->sceneObject());
    }
    auto* cam = _camera.Get();
    // Once the camera is gone the layers stay where they are; no other camera is picked up.
    if (!cam) return;
    const glm::vec3 at = cam->transform().position();
    for (auto& p : parallaxObjects)
        if (auto* layer = p.Get()) layer->Follow(at);
}

} // namespace Vantorel::Visuals
