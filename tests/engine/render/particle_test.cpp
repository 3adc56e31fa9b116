/*
 * Steps a particle system by hand and checks counts, lifetimes, playing state, curves and
 * simulation space, then reads emitter settings from JSON. The fixture makes one emitter that
 * emits nothing by itself; a test sets what it needs, then calls Run, which advances time in small
 * fixed steps. Counts that depend on a rate allow for rounding, while burst counts are exact.
 * Nothing is drawn.
 */
#include "render/particle_system.hpp"
#include "scene/scene_object.hpp"
#include "scene/world.hpp"

#include <gtest/gtest.h>

namespace Vantorel::Engine {
namespace {

// gtest builds a new fixture for each test, so changed settings don't leak. The two pointers refer
// to objects made through world and are not deleted here.
class Particles : public ::testing::Test {
protected:
    void SetUp() override {
        world.MakeCurrent();
        obj = &world.CreateObject("Emitter");
        ps = &obj->AddComponent<ParticleSystem>();
        ps->startLifetime = 1.0f;
        // A rate of zero leaves bursts, Emit or a test's own rate as the source of particles.
        ps->rateOverTime = 0;
    }
    void Run(float seconds, float dt = 0.01f) {
        // Time moves in whole steps, so Run(0.49f) is about 49 of them. The slack stops a tiny
        // rounding shortfall in t from adding another step.
        for (float t = 0; t < seconds - 1e-6f; t += dt) ps->Simulate(dt);
    }
    World world;
    SceneObject* obj = nullptr;
    ParticleSystem* ps = nullptr;
};

TEST_F(Particles, RateOverTimeEmitsThatManyPerSecond) {
    ps->rateOverTime = 50;
    ps->startLifetime = 10.0f;
    Run(2.0f);
    // 50 a second for 2 seconds is 100. The 10 second lifetime means none has died yet, and one
    // particle either way allows for rounding of the steps.
    EXPECT_NEAR(double(ps->particleCount()), 100.0, 1.0);
}

TEST_F(Particles, BurstsFireAtTheirTimesAndCycles) {
    ps->duration = 10;
    ps->startLifetime = 100.0f;
    // The fields are time, count, cycles and interval. The first burst fires 10 at 0.5, 0.75 and
    // 1.0 seconds, the second 7 at 2.0. The runs below stop near 0.49, 0.51, 1.11 and 2.11
    // seconds, giving 0, 10, 30 and 37.
    ps->bursts = {{0.5f, 10, 3, 0.25f}, {2.0f, 7, 1, 1}};
    ps->Play(); // restart with the bursts set
    Run(0.49f);
    EXPECT_EQ(ps->particleCount(), 0u);
    Run(0.02f);
    EXPECT_EQ(ps->particleCount(), 10u);
    Run(0.6f);
    EXPECT_EQ(ps->particleCount(), 30u) << "three cycles a quarter second apart";
    Run(1.0f);
    EXPECT_EQ(ps->particleCount(), 37u);
}

TEST_F(Particles, ParticlesDieAtTheirLifetimeAndStopEndsPlaying) {
    ps->rateOverTime = 100;
    ps->startLifetime = 0.5f;
    Run(1.0f);
    EXPECT_NEAR(double(ps->particleCount()), 50.0, 2.0) << "only the last half second's are alive";
    EXPECT_TRUE(ps->isPlaying());
    // A plain Stop ends emission but lets living particles finish. 0.6 seconds outlasts their 0.5
    // second lifetime, after which playing ends too. Stop(true) below ends both without a further
    // step.
    ps->Stop();
    EXPECT_FALSE(ps->isEmitting());
    EXPECT_TRUE(ps->isPlaying()) << "still playing while particles live";
    Run(0.6f);
    EXPECT_EQ(ps->particleCount(), 0u);
    EXPECT_FALSE(ps->isPlaying());
    ps->Play();
    EXPECT_TRUE(ps->isPlaying());
    ps->Stop(true);
    EXPECT_EQ(ps->particleCount(), 0u);
    EXPECT_FALSE(ps->isPlaying());
}

TEST_F(Particles, NonLoopingSystemStopsAfterItsDuration) {
    ps->loop = false;
    ps->duration = 0.5f;
    ps->rateOverTime = 20;
    ps->startLifetime = 0.2f;
    ps->Play();
    Run(0.51f);
    EXPECT_FALSE(ps->isEmitting());
    // The youngest particle lives 0.2 seconds past the end of emission, so 0.3 seconds is enough
    // for playing to end.
    Run(0.3f);
    EXPECT_FALSE(ps->isPlaying());
}

TEST_F(Particles, StartValuesGravityAndOverLifetimeCurves) {
    ps->startSpeed = 0;
    // Equal ends of the range leave no randomness, so the size below can be predicted.
    ps->startSize = {0.5f, 0.5f};
    ps->startColorA = ps->startColorB = {1, 0, 0, 1};
    ps->gravityModifier = 1;
    ps->sizeOverLifetime.keys = {{0, 1}, {1, 3}};
    ps->colorOverLifetime.keys = {{0, glm::vec4(1)}, {1, glm::vec4(1, 1, 1, 0)}};
    ps->radius = 0;
    ps->Emit(1);
    ASSERT_EQ(ps->particleCount(), 1u);
    Run(0.5f);
    const Particle& p = ps->particles()[0];
    // Half of g t squared at 0.5 seconds is about 1.23 down; the tolerance takes in the error of
    // stepping. Half the lifetime has passed, so size is 0.5 * 2 = 1 and alpha is 0.5.
    EXPECT_NEAR(p.position.y, -0.5f * 9.81f * 0.25f, 0.05f);
    EXPECT_NEAR(p.size, 0.5f * 2.0f, 0.02f);
    EXPECT_NEAR(p.color.a, 0.5f, 0.02f);
    EXPECT_NEAR(p.color.r, 1.0f, 1e-5f);
}

TEST_F(Particles, LocalSpaceFollowsTheEmitterWorldSpaceStaysBehind) {
    for (SimulationSpace space : {SimulationSpace::Local, SimulationSpace::World}) {
        // Removes the first pass's particle, so index 0 is the one emitted in this pass. The
        // emitter is also put back at the origin before emitting, as the first pass left it at x =
        // 5.
        ps->Clear();
        ps->simulationSpace = space;
        ps->startSpeed = 0;
        ps->radius = 0;
        obj->transform().SetPosition({0, 0, 0});
        ps->Emit(1);
        obj->transform().SetPosition({5, 0, 0});
        glm::vec3 at = ps->WorldPosition(ps->particles()[0]);
        EXPECT_NEAR(at.x, space == SimulationSpace::Local ? 5.0f : 0.0f, 1e-5f);
    }
}

TEST_F(Particles, MaxParticlesCapsTheCount) {
    ps->maxParticles = 25;
    ps->startLifetime = 100;
    ps->Emit(100);
    EXPECT_EQ(ps->particleCount(), 25u);
}

} // namespace
} // namespace Vantorel::Engine

namespace Vantorel::Engine {
namespace {

// Templates give emitters their ranges, space and curves; a malformed curve is refused
// with the field's name.
TEST(ParticleTemplates, RangesSpaceAndCurvesReadFromJsonAndBadKeysAreRefused) {
    ParticleSystem ps;
    BindContext ctx;
    ReadJson(Json::parse(R"({"startLifetime": {"min": 0.5, "max": 0.9}, "simulationSpace": 1, "shape": 1,
                             "sizeOverLifetime": [[0, 0.5], [1, 2]],
                             "colorOverLifetime": [[0, 1, 1, 1, 1], [1, 1, 1, 1, 0]]})"),
             ps, ctx);
    EXPECT_FLOAT_EQ(ps.startLifetime.min, 0.5f);
    EXPECT_FLOAT_EQ(ps.startLifetime.max, 0.9f);
    EXPECT_EQ(ps.simulationSpace, SimulationSpace::World);
    EXPECT_EQ(ps.shape, EmitShape::Sphere);
    // Halfway between 0.5 and 2 is 1.25, so the keys are joined by straight lines.
    EXPECT_FLOAT_EQ(ps.sizeOverLifetime.Evaluate(0.5f), 1.25f);
    EXPECT_FLOAT_EQ(ps.colorOverLifetime.Evaluate(1).a, 0.0f);
    // In turn: a key without a value, a number where a list belongs, and text inside a colour key.
    // Each is read into a fresh system, so no earlier read can affect it.
    for (const char* bad : {R"({"sizeOverLifetime": [[0]]})", R"({"sizeOverLifetime": 3})", R"({"colorOverLifetime": [[0, 1, 1, "x", 1]]})"}) {
        ParticleSystem fresh;
        BindContext c2;
        EXPECT_THROW(ReadJson(Json::parse(bad), fresh, c2), JsonBindError) << bad;
    }
}

} // namespace
} // namespace Vantorel::Engine
