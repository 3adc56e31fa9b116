/*
 * Sets up a live physics world for tests and gives them ways to fill it, step it and listen to it.
 * The constructor makes the world current and attaches its physics to the frame loop; Steps and
 * Seconds then advance that loop through the headless clock. A Counter added to an object tallies
 * the callbacks those steps send.
 */
#pragma once
#include <core/log.hpp>
#include <physics/collider.hpp>
#include <physics/joint.hpp>
#include <physics/physics_world.hpp>
#include <physics/rigidbody.hpp>
#include <physics/sample_car.hpp>
#include <physics/wheel_collider.hpp>
#include <scene/scene_object.hpp>
#include <scene/world.hpp>
#include <time/frame_loop.hpp>

#include <gtest/gtest.h>

#include <string>

namespace Vantorel::Engine::Testing {

// A box collider on an object of its own; with a mass, a body.
inline SceneObject& MakeBox(World& world, const std::string& name, glm::vec3 pos, glm::vec3 size, float mass = 0,
                            bool trigger = false) {
    SceneObject& o = world.CreateObject(name);
    o.transform().SetPosition(pos);
    auto& b = o.AddComponent<BoxCollider>();
    b.SetSize(size);
    b.SetTrigger(trigger);
    // With the default mass of 0 the box gets no Rigidbody and stands still as part of the
    // scenery.
    if (mass > 0) o.AddComponent<Rigidbody>().SetMass(mass);
    return o;
}

// A world stepped at the default 0.02 s with one fixed step per frame.
class PhysicsTest : public ::testing::Test {
protected:
    PhysicsTest() {
        world.MakeCurrent();
        physics = &PhysicsWorld::Of(world);
        physics->Attach(loop);
    }
    void Steps(int n) { clock.Step(n); }
    // The added half rounds to the nearest step, so 2.2 s gives 110 steps even if the division
    // lands just below.
    void Seconds(float s) { clock.Step(static_cast<int>(s / 0.02f + 0.5f)); }

    SceneObject& Box(const std::string& name, glm::vec3 pos, glm::vec3 size, float mass = 0, bool trigger = false) {
        return MakeBox(world, name, pos, size, mass, trigger);
    }
    SceneObject& Ground(float y = 0, float length = 400) {
        // The box is 1 m thick, so its centre lies half a metre down to put the top face at `y`.
        return Box("Ground", {0, y - 0.5f, 0}, {length, 1.0f, 20.0f});
    }

    // Declaration order matters: the loop is built on the world and the clock on the loop, and
    // they are destroyed in reverse.
    World world;
    FrameLoop loop{world};
    HeadlessClock clock{loop, 0.02f};
    PhysicsWorld* physics = nullptr;
};

// Counts the notifications its object receives.
struct Counter : Component {
    int triggerEnter = 0, triggerStay = 0, triggerExit = 0;
    int collisionEnter = 0, collisionStay = 0, collisionExit = 0;
    Collider* lastOther = nullptr;
    Collision lastCollision;
    std::function<void(Collider&)> onTriggerEnter;
    void OnTriggerEnter(Collider& c) override {
        ++triggerEnter;
        lastOther = &c;
        // Runs after the tally, so a hook that switches its own object off is still counted.
        if (onTriggerEnter) onTriggerEnter(c);
    }
    void OnTriggerStay(Collider&) override { ++triggerStay; }
    void OnTriggerExit(Collider& c) override {
        ++triggerExit;
        lastOther = &c;
    }
    void OnCollisionEnter(const Collision& c) override {
        ++collisionEnter;
        lastCollision = c;
    }
    void OnCollisionStay(const Collision&) override { ++collisionStay; }
    void OnCollisionExit(const Collision&) override { ++collisionExit; }
};

} // namespace Vantorel::Engine::Testing
