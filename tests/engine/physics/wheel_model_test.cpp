#include <physics/wheel_model.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Vantorel::Engine;

namespace {
struct CurveCase {
    const char* name;
    WheelFrictionCurve curve;
};
const CurveCase kCurves[] = {
    {"forward default", WheelFrictionCurve::Forward()},
    {"sideways default", WheelFrictionCurve::Sideways()},
    {"rising asymptote", {0.3f, 0.8f, 1.2f, 1.1f, 1.0f}},
    {"stiff", {0.1f, 1.5f, 0.4f, 0.9f, 2.5f}},
};
} // namespace

TEST(WheelFrictionCurve, PassesThroughItsDefiningPoints) {
    for (const auto& c : kCurves) {
        SCOPED_TRACE(c.name);
        const auto& k = c.curve;
        EXPECT_FLOAT_EQ(k.Evaluate(0), 0);
        EXPECT_NEAR(k.Evaluate(k.extremumSlip), k.extremumValue * k.stiffness, 1e-5);
        EXPECT_NEAR(k.Evaluate(k.asymptoteSlip), k.asymptoteValue * k.stiffness, 1e-5);
        EXPECT_NEAR(k.Evaluate(3 * k.asymptoteSlip), k.asymptoteValue * k.stiffness, 1e-5) << "flat beyond";
        // Zero slope at the extremum, from both sides.
        const float h = 1e-3f * k.extremumSlip;
        EXPECT_NEAR((k.Evaluate(k.extremumSlip) - k.Evaluate(k.extremumSlip - h)) / h, 0, 0.02 * k.extremumValue * k.stiffness / k.extremumSlip);
        EXPECT_NEAR((k.Evaluate(k.extremumSlip + h) - k.Evaluate(k.extremumSlip)) / h, 0, 0.02 * k.extremumValue * k.stiffness / k.extremumSlip);
        // Symmetric, and rising all the way to the extremum.
        float last = 0;
        for (int i = 1; i <= 50; ++i) {
            const float s = k.extremumSlip * static_cast<float>(i) / 50.0f;
            EXPECT_FLOAT_EQ(k.Evaluate(-s), k.Evaluate(s));
            EXPECT_GT(k.Evaluate(s), last);
            last = k.Evaluate(s);
        }
        EXPECT_FALSE(k.Problem().has_value());
    }
}

TEST(WheelFrictionCurve, UnusableCurvesAreNamed) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const WheelFrictionCurve bad[] = {
        {0.0f, 1.0f, 0.8f, 0.5f, 1.0f},  // extremum at zero slip
        {-0.2f, 1.0f, 0.8f, 0.5f, 1.0f}, // negative slip
        {0.4f, 1.0f, 0.4f, 0.5f, 1.0f},  // asymptote not beyond the extremum
        {0.4f, -1.0f, 0.8f, 0.5f, 1.0f}, // negative value
        {0.4f, 1.0f, 0.8f, 0.5f, -1.0f}, // negative stiffness
        {nan, 1.0f, 0.8f, 0.5f, 1.0f},
    };
    for (const auto& c : bad) EXPECT_TRUE(c.Problem().has_value());
}

TEST(WheelModel, SpringRestsAtTargetPositionUnderItsShareOfWeight) {
    const SuspensionSpring s{35000, 4500, 0.3f};
    const float travel = 0.2f, weight = 3700;
    // At the target and at rest the spring carries exactly the weight.
    EXPECT_NEAR(WheelModel::SuspensionForce(s, travel, 0.3f * travel, 0, weight), weight, 1e-2);
    // More compression pushes harder; moving up (compressing) adds the damper.
    EXPECT_GT(WheelModel::SuspensionForce(s, travel, 0.5f * travel, 0, weight), weight);
    EXPECT_NEAR(WheelModel::SuspensionForce(s, travel, 0.3f * travel, 0.1f, weight), weight + 450, 1e-2);
    // A suspension never pulls the body down.
    EXPECT_EQ(WheelModel::SuspensionForce(s, travel, 0, -5.0f, weight), 0);
}

TEST(WheelModel, BrakeSlowsTheSpinToZeroButNeverReversesIt) {
    const float inertia = WheelModel::WheelInertia(20, 0.35f);
    EXPECT_FLOAT_EQ(WheelModel::IntegrateSpin(1.0f, 0, 1e6f, 0, inertia, 0.02f), 0.0f);
    EXPECT_FLOAT_EQ(WheelModel::IntegrateSpin(-1.0f, 0, 1e6f, 0, inertia, 0.02f), 0.0f);
    const float slowed = WheelModel::IntegrateSpin(30.0f, 0, 10, 0, inertia, 0.02f);
    EXPECT_NEAR(slowed, 30.0f - 10 * 0.02f / inertia, 1e-4);
    // Motor torque: spin rises by torque x dt / inertia.
    EXPECT_NEAR(WheelModel::IntegrateSpin(0, 100, 0, 0, inertia, 0.02f), 100 * 0.02f / inertia, 1e-4);
    // Damping only slows.
    EXPECT_LT(WheelModel::IntegrateSpin(10, 0, 0, 5, inertia, 0.02f), 10);
}

TEST(WheelModel, TyreForceNeverOvershootsRolling) {
    // A spinning wheel on a still car: the force may bring the slip to zero, not beyond.
    const float r = 0.35f, inertia = WheelModel::WheelInertia(20, r), dt = 0.02f, mass = 1500;
    for (float spin : {0.5f, 5.0f, 50.0f, -20.0f}) {
        const float f = WheelModel::ForwardForce(WheelFrictionCurve::Forward(), 4000, spin, r, inertia, 0, mass, dt);
        const float spinAfter = spin - f * r * dt / inertia;
        const float carAfter = f * dt / mass;
        EXPECT_GE((spin * r - 0) * (spinAfter * r - carAfter), -1e-4) << "slip changed sign at spin " << spin;
        EXPECT_LE(std::fabs(f), 4000 * 1.0f + 1e-3);
    }
    EXPECT_EQ(WheelModel::ForwardForce(WheelFrictionCurve::Forward(), 0, 10, r, inertia, 0, mass, dt), 0) << "no load, no grip";
    // Rolling without slip: no force.
    EXPECT_NEAR(WheelModel::ForwardForce(WheelFrictionCurve::Forward(), 4000, 10 / r, r, inertia, 10, mass, dt), 0, 1e-2);
    // Sideways: opposes the sliding, at most what stops it.
    const float fy = WheelModel::SidewaysForce(WheelFrictionCurve::Sideways(), 4000, 0.01f, 10, 400, dt);
    EXPECT_LT(fy, 0);
    EXPECT_LE(-fy, 0.01f * 400 / dt + 1e-3);
}
