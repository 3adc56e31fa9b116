// The vehicle's own sounds and effects: engine layers that cross over as the revolutions
// rise and swap sets with the surface, the brake squeal and the landing thud with their
// thresholds, effects muting; surface trails from the pool and back, the landing burst's
// threshold.
#include "test_world.hpp"

#include <audio/audio_source.hpp>
#include <foundation/events/app_events.hpp>
#include <foundation/global_event_system.hpp>
#include <foundation/layers.hpp>
#include <render/particle_system.hpp>
#include <scene/scene_object.hpp>
#include <track/object_pools.hpp>
#include <vehicles/common/sfx/engine_sfx.hpp>
#include <vehicles/common/sfx/vehicle_sfx.hpp>
#include <vehicles/common/sfx/vehicle_surface_trigger.hpp>
#include <vehicles/common/vfx/vehicle_vfx.hpp>
#include <vehicles/vehicle_interfaces.hpp>

using namespace Vantorel;
using namespace Vantorel::Engine;
using namespace Vantorel::Vehicle;
using namespace Vantorel::Vehicle::SFX;
using namespace Vantorel::Vehicle::VFX;

namespace {

// What the sounds and effects read from a vehicle, set by the test.
class FakeVehicle : public Component, public IRPMProvider, public IGroundable, public ICameraTarget {
public:
    // Tests write these fields directly and the overrides return them unchanged, so a new value
    // counts from the next call that reads the vehicle. Negative revolutions or speed stand for
    // reversing.
    float rpm = 0, speed = 0;
    bool grounded = true;
    // A round maximum keeps the share easy to read: 400 revolutions sit at 0.4 on the volume and
    // pitch curves, 950 at 0.95.
    float maxRPM() const override { return 1000; }
    float currentRPM() const override { return rpm; }
    bool isGrounded() const override { return grounded; }
    float currentSpeed() const override { return speed; }
    float maxSpeed() const override { return 20; }
};

AnimationCurve Curve(std::vector<Keyframe> keys) {
    AnimationCurve c;
    c.keys = std::move(keys);
    return c;
}

// The two fade rates differ on purpose: a 0.1 s step covers 0.5 of the way at the rate of 5 but
// 0.2 at the rate of 2, so a test can tell which one was applied. Pitch runs from 0.8 to 1.6 for
// every layer, so only mask, independence and volume vary between them.
EngineSFXConfig Layer(LayerMask mask, bool independent, std::vector<Keyframe> volume) {
    EngineSFXConfig c;
    c.audioClip = AssetRef<AudioClip>("Sounds/Engines/forest_idle");
    c.layerMask = mask;
    c.isLayerIndependent = independent;
    c.fadeInValue = 5;
    c.fadeOutValue = 2;
    c.volumeParameter = Curve(std::move(volume));
    c.pitchParameter = Curve({{0, 0.8f}, {1, 1.6f}});
    return c;
}

class VehicleEffectsTest : public Testing::GameTest {
protected:
    // The base set-up comes first because the objects are created in its world. The car stays
    // inactive so that each test can add and fill its components before it calls SetActive(true);
    // keep that order in new tests. No surface is entered here, so a test starts out touching
    // nothing.
    void SetUp() override {
        GameTest::SetUp();
        DependencyManager::Initialize();
        car = &world->CreateObject("Car");
        car->SetActive(false);
        vehicle = &car->AddComponent<FakeVehicle>();
        surfaces = &world->CreateObject("Surface", car).AddComponent<VehicleSurfaceTrigger>();
        ground = &world->CreateObject("Ground");
        ground->SetLayer(Layers::Ground);
        water = &world->CreateObject("Water");
        water->SetLayer(Layers::Water);
    }
    // Plain pointers to what SetUp created through the world; the fixture never deletes them.
    SceneObject* car = nullptr;
    FakeVehicle* vehicle = nullptr;
    VehicleSurfaceTrigger* surfaces = nullptr;
    SceneObject *ground = nullptr, *water = nullptr;
};

TEST_F(VehicleEffectsTest, EngineLayersCrossOverAsTheRevolutionsRise) {
    auto& engine = car->AddComponent<EngineSFXController>();
    // With straight lines between keys, the volumes for idle, low and high are 0.6, 0.1, 0 at
    // rest, then 0.44, 0.7, 0.08 at 0.4 and about 0.22, 0.24, 0.73 at 0.95. A different layer
    // leads each time, by a clear margin.
    engine.engineSFXes = {Layer(0, true, {{0, 0.6f}, {1, 0.2f}}),                           // idle, anywhere
                          Layer(LayerBit(Layers::Ground), false, {{0, 0.1f}, {0.4f, 0.7f}, {1, 0.2f}}), // low
                          Layer(LayerBit(Layers::Ground), false, {{0, 0}, {0.5f, 0.1f}, {1, 0.8f}})};   // high
    car->SetActive(true);
    surfaces->Enter(*ground);
    engine.CreateSources();
    ASSERT_EQ(engine.sFXSources.size(), 3u);
    struct Case { float rpm; int loudest; };
    const Case cases[] = {{0, 0}, {400, 1}, {950, 2}, {-950, 2}}; // reversing revs count by size
    for (const Case& c : cases) {
        vehicle->rpm = c.rpm;
        // Volumes approach their targets gradually, so two seconds of frames run before comparing.
        // At the slower rate about 2% of the old gap is left by then, too little to change which
        // layer leads.
        for (int i = 0; i < 120; ++i) engine.Step(1.0f / 60);
        int loudest = 0;
        for (int i = 1; i < 3; ++i)
            if (engine.sFXSources[i]->volume() > engine.sFXSources[loudest]->volume()) loudest = i;
        EXPECT_EQ(loudest, c.loudest) << "rpm " << c.rpm;
        // Pitch follows the size of the revolutions, not their sign: -950 gives 0.95 and a pitch
        // of 1.56 on all three sources, whatever their volume.
        const float ratio = std::abs(c.rpm) / 1000;
        for (auto* s : engine.sFXSources) EXPECT_NEAR(s->pitch(), 0.8f + 0.8f * ratio, 1e-4f);
    }
    // Made once: a second entry into play makes no second set.
    engine.CreateSources();
    EXPECT_EQ(engine.sFXSources.size(), 3u);
}

TEST_F(VehicleEffectsTest, ASurfaceChangeFadesOneLayerSetOutAndTheOtherIn) {
    auto& engine = car->AddComponent<EngineSFXController>();
    engine.engineSFXes = {Layer(LayerBit(Layers::Ground), false, {{0, 0.8f}, {1, 0.8f}}),
                          Layer(LayerBit(Layers::Water), false, {{0, 0.6f}, {1, 0.6f}})};
    car->SetActive(true);
    engine.CreateSources();
    // Sources stand in the same order as the configs, so index 0 is the ground layer and index 1
    // the water layer.
    auto* dry = engine.sFXSources[0];
    auto* wet = engine.sFXSources[1];
    surfaces->Enter(*ground);
    EXPECT_TRUE(dry->isPlaying);
    EXPECT_FALSE(wet->isPlaying);
    for (int i = 0; i < 180; ++i) engine.Step(1.0f / 60);
    EXPECT_NEAR(dry->volume(), 0.8f, 1e-3f);
    EXPECT_NEAR(wet->volume(), 0.0f, 1e-3f);
    // The new surface is entered before the old one is left, so the two overlap for a moment. The
    // checks come after the exit, when water is the only surface remaining.
    surfaces->Enter(*water);
    surfaces->Exit(*ground);
    // The playing flag flips with the surface event itself, before any Step. Volume lags behind
    // it: the checks below still find the dry layer audible though it no longer counts as playing.
    EXPECT_FALSE(dry->isPlaying);
    EXPECT_TRUE(wet->isPlaying);
    // One frame: each moves by its own rate's share of the way.
    engine.Step(0.1f);
    // Fading out uses the rate of 2: 0.8 loses a fifth and becomes 0.64.
    EXPECT_NEAR(dry->volume(), 0.8f * (1 - 2 * 0.1f), 1e-4f);
    // Fading in uses the rate of 5: half the way from silence to 0.6 gives 0.3.
    EXPECT_NEAR(wet->volume(), 0.6f * (5 * 0.1f), 1e-4f);
    for (int i = 0; i < 180; ++i) engine.Step(1.0f / 60);
    // The bound is looser than for the wet layer because the slow fade still leaves about 0.0014
    // after these three seconds.
    EXPECT_LT(dry->volume(), 0.01f);
    EXPECT_NEAR(wet->volume(), 0.6f, 1e-3f);
}

TEST_F(VehicleEffectsTest, SurfacesAreKeptOnceAndALeavingSurfaceOfTheSameLayerChangesNothing) {
    car->SetActive(true);
    int changes = 0;
    surfaces->LayerChanged.Subscribe([&] { ++changes; });
    SceneObject& ground2 = world->CreateObject("Ground2");
    ground2.SetLayer(Layers::Ground);
    surfaces->Enter(*ground);
    surfaces->Enter(*ground); // already in
    surfaces->Enter(ground2);
    // One change for ground and one for ground2; the repeated entry adds none. Entering a second
    // surface notifies even though its layer equals the first one's, unlike leaving one.
    EXPECT_EQ(changes, 2);
    surfaces->Exit(*ground); // ground2 is first now, on the same layer
    EXPECT_EQ(changes, 2);
    surfaces->Exit(*water); // never came in
    EXPECT_EQ(changes, 2);
    surfaces->Exit(ground2);
    // Leaving the last surface counts as a change too, since no layer remains.
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(surfaces->Surfaces().empty());
}

TEST_F(VehicleEffectsTest, TheBrakeSquealsOnlyWhenBrakingStartsOnTheGroundAtSpeed) {
    SceneObject& o = world->CreateObject("BrakeSound", car);
    auto& brake = o.AddComponent<BrakeSFXController>();
    // The threshold is a share of the maximum revolutions and is inclusive: 500 of 1000 squeals,
    // 499 does not. The sign is ignored, so -700 squeals, while 900 in the air stays silent.
    brake.rpmThreshold = 0.5f;
    brake.breakClip = AssetRef<AudioClip>("Sounds/brake_squeal");
    car->SetActive(true);
    struct Case { bool grounded; float rpm; bool squeals; };
    const Case cases[] = {{true, 800, true}, {true, 500, true}, {true, 499, false}, {false, 900, false}, {true, -700, true}};
    for (const Case& c : cases) {
        vehicle->grounded = c.grounded;
        vehicle->rpm = c.rpm;
        // The count keeps growing over the cases, so each one is judged by its difference.
        const std::size_t before = brake.breakAudioSource->oneShotCount();
        EXPECT_EQ(brake.OnStartedDeceleration(), c.squeals) << c.grounded << " " << c.rpm;
        EXPECT_EQ(brake.breakAudioSource->oneShotCount() - before, c.squeals ? 1u : 0u);
    }
}

TEST_F(VehicleEffectsTest, TheLandingThudPlaysOnceAfterARealJumpOnly) {
    SceneObject& o = world->CreateObject("LandingSound", car);
    auto& landing = o.AddComponent<LandingSFXController>();
    landing.landingClip = AssetRef<AudioClip>("Sounds/landing_thud");
    landing.layerMask = LayerBit(Layers::Ground);
    car->SetActive(true);
    // A null surface means landing with nothing entered. That case still thuds: the mask silences
    // a landing on a wrong layer, such as water, but not one without a surface.
    struct Case { float airTime; SceneObject* under; bool thud; };
    // Frames of a quarter second add up exactly: 0.5 s is the threshold itself.
    const Case cases[] = {{0.25f, ground, false}, {0.75f, ground, true}, {0.75f, water, false}, {0.75f, nullptr, true}, {0.5f, ground, false}};
    for (const Case& c : cases) {
        if (c.under) surfaces->Enter(*c.under);
        const int frames = int(std::lround(c.airTime / 0.25f));
        // Air time builds up over these calls, and none of them may thud by itself. For 0.75 s
        // there are three frames.
        for (int i = 0; i < frames; ++i) EXPECT_FALSE(landing.Step(false, 0.25f));
        EXPECT_EQ(landing.Step(true, 0.05f), c.thud) << c.airTime;
        EXPECT_FALSE(landing.Step(true, 0.05f)); // only on the landing frame
        // Without this exit the surface would stay listed and colour the next case, such as ground
        // still being present under the water landing.
        if (c.under) surfaces->Exit(*c.under);
    }
    EXPECT_EQ(landing.plays(), 2);
}

TEST_F(VehicleEffectsTest, EffectsMutingMutesEveryVehicleSourceAndGivesThemBack) {
    auto& engine = car->AddComponent<EngineSFXController>();
    engine.engineSFXes = {Layer(0, true, {{0, 0.5f}})};
    auto& brake = world->CreateObject("BrakeSound", car).AddComponent<BrakeSFXController>();
    auto& landing = world->CreateObject("LandingSound", car).AddComponent<LandingSFXController>();
    car->SetActive(true);
    engine.CreateSources();
    std::vector<AudioSource*> sources = {engine.sFXSources[0]->audioSource(), brake.breakAudioSource.Get(), landing.landingAudioSource.Get()};
    auto* bus = DependencyManager::Get<GlobalEventSystem>();
    // Two full rounds show that muting can be repeated and that unmuting really restores the
    // sources, not just the first time.
    for (bool mute : {true, false, true, false}) {
        bus->CallEvent(EventSystem::MuteSfxEvent(mute));
        for (auto* s : sources) EXPECT_EQ(s->mute(), mute);
    }
}

// ---- effects ---------------------------------------------------------------------------

std::size_t InUse(PrefabPool& pool) { return pool.used.size(); }

// Lets the effect's particles die out and its lifetime give it back.
void Settle(SceneObject& effect) {
    // At most 200 steps of 0.05 s, ten simulated seconds, so an effect that never ends fails the
    // test instead of hanging it. Particles advance before CheckDone so that it sees their latest
    // state.
    for (int i = 0; i < 200; ++i) {
        for (auto* p : effect.GetComponentsInChildren<ParticleSystem>()) p->Simulate(0.05f);
        if (effect.GetComponent<PooledParticleEffect>()->CheckDone()) return;
    }
    ADD_FAILURE() << "the effect never finished: " << effect.GetComponent<ParticleSystem>()->particleCount() << " particles, playing "
                  << effect.GetComponent<ParticleSystem>()->isPlaying();
}

TEST_F(VehicleEffectsTest, TrailsComeFromThePoolPerSurfaceAndGoBackAfterLeavingTheGround) {
    auto& trails = car->AddComponent<VehicleDirectionalVfx>();
    // The number is the speed a trail needs: 3 passes the forward 2, 1.5 does not, and -3 passes
    // the backward -2. Both lists name the same dust, which matters when the car reverses below.
    trails.forwardDirectionConfigs = {{LayerBit(Layers::Ground), "VehicleDust", "Rear", 2.0f, ""},
                                      {LayerBit(Layers::Water), "VehicleSpray", "Rear", 2.0f, ""}};
    trails.backwardDirectionConfigs = {{LayerBit(Layers::Ground), "VehicleDust", "Front", -2.0f, ""}};
    car->SetActive(true);
    auto& pool = *DependencyManager::Get<PrefabPool>();
    surfaces->Enter(*ground);

    trails.Step(true, 3.0f);
    ASSERT_TRUE(trails.running("VehicleDust"));
    // The assertion above must come first, since indexing the map with a missing name would insert
    // an empty entry. The pointer is kept because the trail has to be followed after it stops
    // running.
    SceneObject* dust = trails.vfxesWithNames["VehicleDust"].Get();
    EXPECT_EQ(InUse(pool), 1u);
    trails.Step(true, 3.0f); // not duplicated
    EXPECT_EQ(InUse(pool), 1u);
    trails.Step(true, 1.5f); // below the threshold: stops emitting, still out
    EXPECT_FALSE(trails.running("VehicleDust"));
    for (auto* p : dust->GetComponentsInChildren<ParticleSystem>()) EXPECT_FALSE(p->isEmitting());
    Settle(*dust);
    EXPECT_EQ(InUse(pool), 0u);

    trails.Step(true, 3.0f);
    dust = trails.vfxesWithNames["VehicleDust"].Get();
    trails.Step(true, -3.0f); // reversing: the backward list's dust, already running
    EXPECT_EQ(InUse(pool), 1u);
    trails.Step(false, 3.0f); // airborne: every trail stops at once
    EXPECT_TRUE(trails.vfxesWithNames.empty());
    // The map is already empty here, so only the pointer fetched before the stop can reach the
    // effect while its last particles die out.
    Settle(*dust);
    EXPECT_EQ(InUse(pool), 0u);

    surfaces->Exit(*ground);
    surfaces->Enter(*water); // lands in the water
    trails.Step(true, 3.0f);
    EXPECT_TRUE(trails.running("VehicleSpray"));
    EXPECT_FALSE(trails.running("VehicleDust"));
    // Only the spray is out, because both earlier dusts were given back.
    EXPECT_EQ(InUse(pool), 1u);
}

TEST_F(VehicleEffectsTest, TheLandingBurstShowsOnlyAfterALongEnoughFlight) {
    auto& burst = car->AddComponent<VehicleLandingVfx>();
    // The flight must be longer than this, not equal to it: 0.5 shows nothing, 0.51 does.
    burst.airbornTimeThreshold = 0.5f;
    burst.vfxName = "LandingDust";
    burst.vfxPointName = "Landing";
    car->SetActive(true);
    auto& pool = *DependencyManager::Get<PrefabPool>();
    struct Case { float airborne; bool shows; };
    const Case cases[] = {{0.3f, false}, {0.5f, false}, {0.51f, true}, {2.0f, true}};
    std::size_t expected = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(burst.OnLanded(c.airborne), c.shows) << c.airborne;
        // Nothing simulates the bursts inside the loop, so none returns to the pool and the number
        // in use runs 0, 0, 1, 2.
        expected += c.shows;
        EXPECT_EQ(InUse(pool), expected);
    }
    // Each burst taken from the pool bursts again.
    for (auto& [instance, record] : pool.used) {
        auto* p = record.first.Get()->GetComponent<ParticleSystem>();
        // A short step gives the burst time to emit; the count is read while its particles should
        // still be alive.
        p->Simulate(0.05f);
        EXPECT_GT(p->particleCount(), 0u);
    }
}

} // namespace
