/*
 * Builds a small showcase scene in a World and moves its car as a pure function of time. Ground
 * gives the height of the terrain at x, and the track, the scenery and the car take their heights
 * from it, so they stay aligned when its formula changes. Part creates one drawable object; meshes
 * and materials are shared between parts. The DemoScene that BuildDemoScene returns holds raw
 * pointers into the World, owns nothing, and is what AnimateDemoScene needs on later calls.
 */
#include "render/demo_scene.hpp"

#include "render/camera.hpp"
#include "render/components.hpp"
#include "render/particle_system.hpp"
#include "scene/world.hpp"

#include <cmath>

namespace Vantorel::Engine {

namespace {
// Splits 0xRRGGBB into channels from 0 to 1: 0x5DAA3A gives 93/255, 170/255 and 58/255, about
// 0.36, 0.67 and 0.23. Alpha comes separately.
glm::vec4 Hex(uint32_t rgb, float a = 1.0f) {
    return {float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f, float(rgb & 255) / 255.0f, a};
}

// Two sines of different wavelength, so the height stays within 1.7 of zero. Ground(0) is 0.5 *
// sin(1), about 0.42.
float Ground(float x) { return 1.2f * std::sin(x * 0.18f) + 0.5f * std::sin(x * 0.47f + 1.0f); }

// The pose is local, so with a parent it is relative to that parent. Materials are shared
// pointers: a later change to one shows on each part that uses it.
SceneObject& Part(World& w, const char* name, SceneObject* parent, std::shared_ptr<Mesh> mesh,
                  std::vector<std::shared_ptr<Material>> mats, glm::vec3 pos, glm::vec3 euler = {}, glm::vec3 scale = glm::vec3(1)) {
    SceneObject& o = w.CreateObject(name, parent);
    o.transform().SetLocalPosition(pos);
    o.transform().SetLocalEulerAngles(euler);
    o.transform().SetLocalScale(scale);
    auto& r = o.AddComponent<MeshRenderer>();
    r.mesh = std::move(mesh);
    r.materials = std::move(mats);
    return o;
}
} // namespace

DemoScene BuildDemoScene(World& w) {
    DemoScene s;
    auto grass = Material::Lit(Hex(0x5DAA3A), "Grass");
    auto dirt = Material::Lit(Hex(0x8A5A36), "Dirt");
    auto rock = Material::Lit(Hex(0x7D7F86), "Rock");
    auto trunk = Material::Lit(Hex(0x6B4226), "Trunk");
    auto leaves = Material::Lit(Hex(0x3E8E2F), "Leaves");
    auto body = Material::Lit(Hex(0xE74C3C), "Car body");
    auto tyre = Material::Lit(Hex(0x2B2B2B), "Tyre");
    auto gold = Material::Lit(Hex(0xF5C518), "Coin");
    gold->SetColor("_EmissionColor", Hex(0x3A2A00));
    auto glass = Material::Lit(Hex(0x9ED3F0, 0.45f), "Glass");
    glass->SetTransparent();
    auto head = Material::Lit(Hex(0xF2C9A0), "Driver");

    // Camera, side on, narrow field of view.
    SceneObject& camObj = w.CreateObject("Main Camera");
    camObj.SetTag("MainCamera");
    Camera& cam = camObj.AddComponent<Camera>();
    cam.fieldOfView = 35;
    cam.skyTopColor = Hex(0x9ED3F0);
    cam.skyBottomColor = Hex(0xE8F6FF);
    camObj.transform().SetPosition({6, 3.5f, -26});
    // The view drops 0.08 per unit of z. From z = -26 to the car's lane at z = -1.5 that is about
    // 1.96, so the view centre there is near y = 1.54.
    camObj.transform().SetRotation(Transform::LookRotation(glm::vec3(0, -0.08f, 1)));
    s.camera = &cam;

    SceneObject& sun = w.CreateObject("Sun");
    sun.AddComponent<Light>().intensity = 1.0f;
    sun.transform().SetRotation(Transform::LookRotation(glm::normalize(glm::vec3(0.55f, -0.75f, 0.35f))));

    // Track: 20 pieces, each a profile of the ground between x0 and x1 extruded 8 m deep.
    SceneObject& track = w.CreateObject("Track");
    for (int i = 0; i < 20; ++i) {
        // Pieces are 4 wide and run from x = -30 to 50. Neighbours share the edge x and therefore
        // the same Ground height, which leaves no step between them.
        float x0 = -30.0f + float(i) * 4.0f, x1 = x0 + 4.0f;
        std::vector<glm::vec2> profile;
        profile.push_back({x0, -6});
        profile.push_back({x1, -6});
        // The bottom edge runs left to right, so the top is sampled right to left to close the
        // outline without crossing itself. Five samples lie 1 apart.
        for (int k = 4; k >= 0; --k) {
            float x = x0 + (x1 - x0) * float(k) / 4.0f;
            profile.push_back({x, Ground(x)});
        }
        auto mesh = Mesh::ExtrudeProfile(profile, 8.0f);
        Part(w, "Piece", &track, mesh, {grass, dirt}, {0, 0, -4});
    }
    // Rocks and trees behind the track.
    auto box = Mesh::Box();
    auto cyl = Mesh::Cylinder(0.5f, 1.0f, 16);
    auto ball = Mesh::Sphere(0.5f, 16, 10);
    for (int i = 0; i < 9; ++i) {
        float x = -24.0f + float(i) * 6.5f;
        // The lift of 1.5 is half the y scale of 3; change the two together to keep the trunk's
        // foot at ground level.
        Part(w, "Trunk", nullptr, cyl, {trunk}, {x, Ground(x) + 1.5f, 2.5f}, {}, {0.5f, 3, 0.5f});
        Part(w, "Crown", nullptr, ball, {leaves}, {x, Ground(x) + 3.8f, 2.5f}, {}, glm::vec3(2.6f));
        Part(w, "Rock", nullptr, box, {rock}, {x + 2.7f, Ground(x + 2.7f) + 0.2f, 1.5f}, {10, 30.0f * float(i), 15}, {1.2f, 0.8f, 1.0f});
    }
    // Coins over the track.
    for (int i = 0; i < 6; ++i) {
        float x = 2.0f + float(i) * 1.6f;
        // Turning 90 degrees about x points the thin axis along z, so the coin's flat face looks
        // at the camera.
        Part(w, "Coin", nullptr, cyl, {gold}, {x, Ground(x) + 2.3f, -1.5f}, {90, 0, 0}, {0.7f, 0.12f, 0.7f});
    }
    // The car: a body, a cabin, a round head and four wheels.
    SceneObject& car = w.CreateObject("Car");
    Part(w, "Body", &car, box, {body}, {0, 0.55f, 0}, {}, {4.0f, 0.7f, 1.8f});
    Part(w, "Cabin", &car, box, {glass}, {-0.4f, 1.25f, 0}, {}, {1.6f, 0.7f, 1.5f});
    Part(w, "Head", &car, ball, {head}, {-0.4f, 1.35f, 0}, {}, glm::vec3(0.6f));
    for (int i = 0; i < 4; ++i) {
        // Bit 0 of i picks the end of the car and bit 1 the side: i = 2 gives x = -1.3, z = 0.85.
        float x = (i & 1) ? 1.3f : -1.3f, z = (i & 2) ? 0.85f : -0.85f;
        Part(w, "Wheel", &car, cyl, {tyre}, {x, 0.35f, z}, {90, 0, 0}, {0.7f, 0.3f, 0.7f});
    }
    s.car = &car;
    // A glass panel in front of the scene (transparent, sorted).
    Part(w, "Glass panel", nullptr, box, {glass}, {14, Ground(14) + 1.5f, -3.5f}, {0, 20, 0}, {2.5f, 3.0f, 0.1f});

    // Dust behind the rear wheels.
    SceneObject& dust = w.CreateObject("Dust", &car);
    dust.transform().SetLocalPosition({-2.0f, 0.2f, -0.9f});
    auto& ps = dust.AddComponent<ParticleSystem>();
    // Emitted particles stay where they were born while the car, the emitter's parent, drives on.
    ps.simulationSpace = SimulationSpace::World;
    ps.rateOverTime = 40;
    ps.startLifetime = {0.8f, 1.4f};
    ps.startSpeed = {0.5f, 1.5f};
    ps.startSize = {0.3f, 0.6f};
    ps.startColorA = Hex(0xC8A27A, 0.8f);
    ps.startColorB = Hex(0xE0C9A6, 0.6f);
    ps.gravityModifier = -0.05f;
    ps.coneAngle = 35;
    ps.bursts = {{0.0f, 20, 1, 1.0f}};
    ps.colorOverLifetime.keys = {{0.0f, glm::vec4(1)}, {1.0f, glm::vec4(1, 1, 1, 0)}};
    ps.sizeOverLifetime.keys = {{0.0f, 0.6f}, {1.0f, 1.8f}};
    s.dust = &dust;
    // Places the car, here at x = -5, before the dust is simulated. World-space particles would
    // otherwise be left at the car's unplaced position. This also replaces the camera position set
    // above.
    AnimateDemoScene(s, 0);
    // Let the dust build up so a first frame already shows it.
    for (int i = 0; i < 60; ++i) ps.Simulate(1.0f / 60.0f);
    return s;
}

void AnimateDemoScene(DemoScene& s, float t) {
    if (!s.car) return;
    float x = std::fmod(t * 4.0f, 50.0f) - 20.0f + 20.0f;
    // Keeps x from -25 up to 25 for t from 0 on, inside the track. At 4 units a second a lap takes
    // 12.5 s; from x = -5 at t = 0 the car jumps back to -25 at t = 7.5.
    x = std::fmod(x + 20.0f, 50.0f) - 25.0f;
    // The samples are 1 apart, so their difference is already rise over run. A slope of 0.2 tilts
    // the car by about 11.3 degrees.
    float slope = (Ground(x + 0.5f) - Ground(x - 0.5f));
    s.car->transform().SetPosition({x, Ground(x), -1.5f});
    s.car->transform().SetRotation(Transform::Euler({0, 0, glm::degrees(std::atan(slope))}));
    if (s.camera) s.camera->transform().SetPosition({x + 4.0f, 3.5f, -26});
}

} // namespace Vantorel::Engine
