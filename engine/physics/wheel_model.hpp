#pragma once
// The tyre and suspension model behind WheelCollider, as plain functions so that it can
// be checked on its own. Units: metres, kilograms, seconds, newtons, newton-metres,
// radians per second.
#include "core/reflection.hpp"

#include <optional>
#include <string>

namespace Vantorel::Engine {

// Grip as a function of slip: rises from (0, 0) to (extremumSlip, extremumValue) where it
// is flat, then eases to (asymptoteSlip, asymptoteValue), flat from there on. Symmetric
// in the sign of the slip. The value is a friction coefficient: force = value x stiffness
// x the wheel's load.
struct WheelFrictionCurve {
    float extremumSlip = 0.4f;
    float extremumValue = 1.0f;
    float asymptoteSlip = 0.8f;
    float asymptoteValue = 0.5f;
    float stiffness = 1.0f;

    static WheelFrictionCurve Forward() { return {}; }
    static WheelFrictionCurve Sideways() { return {0.2f, 1.0f, 0.5f, 0.75f, 1.0f}; }

    // The reason the curve is unusable (non-finite, extremumSlip <= 0, asymptoteSlip <=
    // extremumSlip, negative values), or nothing.
    std::optional<std::string> Problem() const;
    // Value at `slip` (stiffness included).
    float Evaluate(float slip) const;

    static void Describe(Fields<WheelFrictionCurve>& f) {
        f.Field("extremumSlip", &WheelFrictionCurve::extremumSlip);
        f.Field("extremumValue", &WheelFrictionCurve::extremumValue);
        f.Field("asymptoteSlip", &WheelFrictionCurve::asymptoteSlip);
        f.Field("asymptoteValue", &WheelFrictionCurve::asymptoteValue);
        f.Field("stiffness", &WheelFrictionCurve::stiffness);
    }
};

// The suspension spring. targetPosition is the rest point along the travel: 0 fully
// extended, 1 fully compressed.
struct SuspensionSpring {
    float spring = 35000.0f; // N/m
    float damper = 4500.0f;  // N s/m
    float targetPosition = 0.5f;

    std::optional<std::string> Problem() const;
    static void Describe(Fields<SuspensionSpring>& f) {
        f.Field("spring", &SuspensionSpring::spring);
        f.Field("damper", &SuspensionSpring::damper);
        f.Field("targetPosition", &SuspensionSpring::targetPosition);
    }
};

namespace WheelModel {

// Push of the suspension along the wheel's up axis. `compression` runs from 0 (fully
// extended) to `travel` (fully compressed), `compressionSpeed` is positive while the
// wheel moves up. `sprungWeight` is the share of the body's weight this wheel carries:
// with it the spring rests exactly at targetPosition on flat ground. Never pulls (>= 0).
float SuspensionForce(const SuspensionSpring& s, float travel, float compression, float compressionSpeed,
                      float sprungWeight);

// Slip figures: forward slip is the slip ratio (wheel surface speed minus ground speed,
// over the ground speed, with `minSpeed` as the smallest divisor); sideways slip is the
// sideways speed over the forward speed, likewise.
float ForwardSlip(float surfaceSpeed, float groundSpeed, float minSpeed = 1.0f);
float SidewaysSlip(float sidewaysSpeed, float groundSpeed, float minSpeed = 1.0f);

// Spin of a free wheel after one step of `dt` under motor torque, brake torque (which
// slows the spin down to zero but never reverses it) and the bearing damping
// (torque = -dampingRate x spin). `inertia` in kg m^2.
float IntegrateSpin(float spin, float motorTorque, float brakeTorque, float dampingRate, float inertia, float dt);

// Inertia of the wheel as a solid disc.
inline float WheelInertia(float mass, float radius) { return 0.5f * mass * radius * radius; }

// Longitudinal tyre force for one step: the curve's force for the slip, but never more
// than the force that would bring the slip to zero within the step (so a stiff curve
// cannot make the wheel chatter around rolling). `effectiveMass` is the body mass seen
// at the contact. Returns the force on the ground contact along the forward axis
// (positive pushes the body forward; the wheel feels -force x radius as torque).
float ForwardForce(const WheelFrictionCurve& curve, float load, float spin, float radius, float inertia,
                   float groundSpeed, float effectiveMass, float dt);
// Sideways tyre force, the same way: opposes the sideways speed, at most what stops it.
float SidewaysForce(const WheelFrictionCurve& curve, float load, float sidewaysSpeed, float groundSpeed,
                    float effectiveMass, float dt);

} // namespace WheelModel
} // namespace Vantorel::Engine
