/*
 * Builds a drivable test car and a ground mesh for it to run on. MakeSampleCar creates a root
 * object with a box collider and a rigidbody, hangs four wheel objects below it, and returns a
 * SampleCar of plain pointers to them. The SampleCar methods dereference those pointers unchecked,
 * so call them only on a car that MakeSampleCar filled and whose objects still exist.
 */
#include "physics/sample_car.hpp"

#include "scene/scene_object.hpp"
#include "scene/world.hpp"

#include <glm/gtc/constants.hpp>

namespace Vantorel::Engine {

SampleCar MakeSampleCar(World& world, const glm::vec3& position, const SampleCarParams& params) {
    SampleCar car;
    SceneObject& root = world.CreateObject("SampleCar");
    // Local +Z (forward) along world +X.
    root.transform().SetPositionAndRotation(position, glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0)));
    car.root = &root;
    auto& box = root.AddComponent<BoxCollider>();
    box.SetSize(params.bodySize);
    auto& rb = root.AddComponent<Rigidbody>();
    rb.SetMass(params.mass);
    rb.SetCenterOfMass(params.centerOfMass);
    // The length of the car lies along world X after the turn above, so the plane lock leaves it
    // free to drive.
    if (params.lockToXYPlane) rb.SetConstraints(FreezeToXYPlane);
    car.body = &rb;
    // Offsets in the root's frame, in the same order as the names and car.wheels. With the root at
    // x = 10 and an axleOffset of 1.3, the first two wheels sit at world x 11.3 and the last two
    // at 8.7.
    const glm::vec3 places[4] = {{-params.trackHalf, params.wheelHeight, params.axleOffset},
                                 {params.trackHalf, params.wheelHeight, params.axleOffset},
                                 {-params.trackHalf, params.wheelHeight, -params.axleOffset},
                                 {params.trackHalf, params.wheelHeight, -params.axleOffset}};
    const char* names[4] = {"Wheel FL", "Wheel FR", "Wheel RL", "Wheel RR"};
    for (int i = 0; i < 4; ++i) {
        SceneObject& w = world.CreateObject(names[i], &root);
        w.transform().SetLocalPosition(places[i]);
        auto& wc = w.AddComponent<WheelCollider>();
        wc.SetRadius(params.wheelRadius);
        wc.SetMass(params.wheelMass);
        wc.SetSuspensionDistance(params.suspensionDistance);
        wc.SetSuspensionSpring(params.spring);
        car.wheels[i] = &wc;
    }
    return car;
}

void SampleCar::SetMotorTorque(float t) const {
    for (auto* w : wheels) w->motorTorque = t;
}
void SampleCar::SetBrakeTorque(float t) const {
    for (auto* w : wheels) w->brakeTorque = t;
}
// Signed: negative when the car moves towards world -X.
float SampleCar::speed() const { return body->velocity().x; }
bool SampleCar::grounded() const {
    for (auto* w : wheels)
        if (w->isGrounded()) return true;
    return false;
}
float SampleCar::averageRpm() const {
    float sum = 0;
    for (auto* w : wheels) sum += w->rpm();
    // Wheels in the air count too.
    return sum / 4.0f;
}

// Needs nx and nz of at least 1, since both are divisors below.
MeshData MakeGridMesh(float x0, float length, float width, int nx, int nz,
                      const std::function<float(float, float)>& height) {
    MeshData m;
    m.vertices.reserve(static_cast<std::size_t>((nx + 1) * (nz + 1)));
    for (int i = 0; i <= nx; ++i)
        for (int k = 0; k <= nz; ++k) {
            // With x0 = 0, length = 10 and nx = 5, the columns fall at 0, 2, 4, 6, 8 and 10.
            const float x = x0 + length * static_cast<float>(i) / static_cast<float>(nx);
            const float z = -0.5f * width + width * static_cast<float>(k) / static_cast<float>(nz);
            m.vertices.emplace_back(x, height(x, z), z);
        }
    // Must match the fill order above, where k runs fastest: with nz = 2 each column holds 3
    // vertices, so at(1, 2) is 5.
    auto at = [&](int i, int k) { return static_cast<std::uint32_t>(i * (nz + 1) + k); };
    for (int i = 0; i < nx; ++i)
        for (int k = 0; k < nz; ++k) {
            // Counter-clockwise seen from above, so the faces point up.
            m.indices.insert(m.indices.end(), {at(i, k), at(i, k + 1), at(i + 1, k)});
            // Shares the diagonal with the first triangle. For nz = 2, the first cell gives (0, 1,
            // 3) and (3, 1, 4).
            m.indices.insert(m.indices.end(), {at(i + 1, k), at(i, k + 1), at(i + 1, k + 1)});
        }
    return m;
}

} // namespace Vantorel::Engine
