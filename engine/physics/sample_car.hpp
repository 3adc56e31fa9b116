#pragma once
// A plain four-wheeled car and ground meshes for the physics demo, tests and benchmark:
// not a game vehicle, just enough body and wheels to show that the model behaves.
// The car faces world +X (its local +Z) and may be locked to the XY plane.
#include "physics/collider.hpp"
#include "physics/rigidbody.hpp"
#include "physics/wheel_collider.hpp"

#include <array>
#include <functional>

namespace Vantorel::Engine {

class World;

struct SampleCarParams {
    float mass = 1500.0f;
    glm::vec3 bodySize{1.8f, 0.8f, 4.0f}; // width, height, length (local X, Y, Z)
    float wheelRadius = 0.35f;
    float wheelMass = 20.0f;
    float axleOffset = 1.3f;  // from the centre, along the length
    float trackHalf = 0.8f;   // from the centre, across
    float wheelHeight = -0.3f; // suspension top, below the body's centre
    float suspensionDistance = 0.3f;
    SuspensionSpring spring{35000.0f, 4500.0f, 0.5f};
    glm::vec3 centerOfMass{0.0f, -0.3f, 0.0f};
    bool lockToXYPlane = true;
};

struct SampleCar {
    SceneObject* root = nullptr;
    Rigidbody* body = nullptr;
    std::array<WheelCollider*, 4> wheels{}; // front left, front right, rear left, rear right

    void SetMotorTorque(float perWheel) const;
    void SetBrakeTorque(float perWheel) const;
    float speed() const;            // along world X, m/s
    bool grounded() const;          // any wheel on the ground
    float averageRpm() const;
};

SampleCar MakeSampleCar(World& world, const glm::vec3& position, const SampleCarParams& params = {});

// A grid of (nx x nz) cells over [x0, x0 + length] x [-width/2, width/2], two triangles a
// cell, with height(x, z).
MeshData MakeGridMesh(float x0, float length, float width, int nx, int nz,
                      const std::function<float(float x, float z)>& height);

} // namespace Vantorel::Engine
