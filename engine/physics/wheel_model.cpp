/*
 * Computes suspension and tyre forces and the wheel's spin from plain numbers, keeping no state
 * between calls. The Problem checks establish the ranges that Evaluate and SuspensionForce rely
 * on. The two tyre functions turn speeds into slip, look up grip on the curve, scale it by load,
 * and cap the result at the force that would end the sliding within the step.
 */
#include "physics/wheel_model.hpp"

#include <algorithm>
#include <cmath>

namespace Vantorel::Engine {

namespace {
bool Finite(float v) { return std::isfinite(v); }
float Sign(float v) { return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f); }
} // namespace

std::optional<std::string> WheelFrictionCurve::Problem() const {
    if (!Finite(extremumSlip) || !Finite(extremumValue) || !Finite(asymptoteSlip) || !Finite(asymptoteValue) ||
        !Finite(stiffness))
        return "friction curve has a value that is not a finite number";
    // Evaluate divides by extremumSlip and by the gap between the two slips, so both must be above
    // 0.
    if (extremumSlip <= 0) return "friction curve extremumSlip must be greater than 0";
    if (asymptoteSlip <= extremumSlip) return "friction curve asymptoteSlip must be greater than extremumSlip";
    if (extremumValue < 0 || asymptoteValue < 0 || stiffness < 0)
        return "friction curve values and stiffness must not be negative";
    return std::nullopt;
}

float WheelFrictionCurve::Evaluate(float slip) const {
    const float s = std::fabs(slip);
    float v;
    if (s >= asymptoteSlip) {
        v = asymptoteValue;
    } else if (s >= extremumSlip) {
        // Ease from the extremum to the asymptote, flat at both ends.
        const float u = (s - extremumSlip) / (asymptoteSlip - extremumSlip);
        // With the default curve, a slip of 0.6 gives u = 0.5 and a blend of 0.5, so the value is
        // 1 - 0.5 * 0.5 = 0.75.
        v = extremumValue + (asymptoteValue - extremumValue) * u * u * (3.0f - 2.0f * u);
    } else {
        // A parabola through (0, 0) that is flat at the extremum.
        const float t = 1.0f - s / extremumSlip;
        // With the default curve, a slip of 0.2 gives t = 0.5 and a value of 0.75.
        v = extremumValue * (1.0f - t * t);
    }
    return v * stiffness;
}

std::optional<std::string> SuspensionSpring::Problem() const {
    if (!Finite(spring) || !Finite(damper) || !Finite(targetPosition))
        return "suspension spring has a value that is not a finite number";
    if (spring < 0 || damper < 0) return "suspension spring and damper must not be negative";
    if (targetPosition < 0 || targetPosition > 1) return "suspension targetPosition must lie in [0, 1]";
    return std::nullopt;
}

namespace WheelModel {

float SuspensionForce(const SuspensionSpring& s, float travel, float compression, float compressionSpeed,
                      float sprungWeight) {
    const float target = s.targetPosition * travel;
    // With the default spring, 0.3 m of travel and 2943 N of weight, a still wheel at 0.2 m is
    // 0.05 m past its target and pushes with 2943 + 1750 = 4693 N. Fast extension can turn the sum
    // negative, which the clamp below cuts to 0.
    const float f = sprungWeight + s.spring * (compression - target) + s.damper * compressionSpeed;
    return std::max(0.0f, f);
}

float ForwardSlip(float surfaceSpeed, float groundSpeed, float minSpeed) {
    // A locked wheel over ground passing at 10 m/s has a slip of -1. The floor on the divisor
    // keeps the ratio finite at standstill.
    return (surfaceSpeed - groundSpeed) / std::max(std::fabs(groundSpeed), minSpeed);
}

float SidewaysSlip(float sidewaysSpeed, float groundSpeed, float minSpeed) {
    return sidewaysSpeed / std::max(std::fabs(groundSpeed), minSpeed);
}

float IntegrateSpin(float spin, float motorTorque, float brakeTorque, float dampingRate, float inertia, float dt) {
    spin += motorTorque * dt / inertia;
    // Damping is applied as a division, so even a large rate or step only shrinks the spin and
    // cannot flip its sign.
    spin /= 1.0f + std::max(0.0f, dampingRate) * dt / inertia;
    const float brake = std::max(0.0f, brakeTorque) * dt / inertia;
    // With inertia 2.5 and a step of 0.02 s, a 500 N m brake removes 4 rad/s: a spin of 3 stops
    // dead and a spin of 10 drops to 6.
    if (std::fabs(spin) <= brake) return 0.0f;
    return spin - Sign(spin) * brake;
}

float ForwardForce(const WheelFrictionCurve& curve, float load, float spin, float radius, float inertia,
                   float groundSpeed, float effectiveMass, float dt) {
    if (load <= 0 || dt <= 0) return 0.0f;
    const float slipSpeed = spin * radius - groundSpeed;
    const float grip = load * curve.Evaluate(ForwardSlip(spin * radius, groundSpeed, 0.5f));
    // A force acts on both sides of the slip: over dt it slows the tread by f * r * r * dt /
    // inertia and speeds up the body by f * dt / mass. Solving for zero slip gives this limit.
    const float stick = std::fabs(slipSpeed) / (dt * (radius * radius / inertia + 1.0f / effectiveMass));
    return Sign(slipSpeed) * std::min(grip, stick);
}

float SidewaysForce(const WheelFrictionCurve& curve, float load, float sidewaysSpeed, float groundSpeed,
                    float effectiveMass, float dt) {
    if (load <= 0 || dt <= 0) return 0.0f;
    const float grip = load * curve.Evaluate(SidewaysSlip(sidewaysSpeed, groundSpeed, 0.5f));
    // Stopping 0.1 m/s of sideways motion of 300 kg within 0.02 s takes 1500 N.
    const float stick = std::fabs(sidewaysSpeed) * effectiveMass / dt;
    return -Sign(sidewaysSpeed) * std::min(grip, stick);
}

} // namespace WheelModel
} // namespace Vantorel::Engine
