#pragma once
// "ForestAutopilotConfig": how the forest autopilot drives, apart from what it remembers
// while it drives (ForestAutopilot). Lengths in metres, speeds in m/s, times in game
// seconds, angles and slopes in radians (a slope is the ground's angle to the horizontal,
// measured over two metres). The class defaults are the shipped values: a file that lacks
// a field keeps them.
#include "foundation/config_manager.hpp"

#include <core/reflection.hpp>

namespace Vantorel::Vehicle::Forest {

struct ForestAutopilotSettings : INamedConfig {
    // ---- target speeds (m/s) ----
    float cruiseSpeed = 14.0f;          // on the flat
    float descentSpeed = 9.0f;          // on steep descents
    float hazardSpeed = 9.0f;           // under deadly things hanging over the track
    float bridgeSpeed = 12.0f;          // on plank bridges, which sag and swing under the car
    float climbSpeedPerSlope = 6.0f;    // m/s added per radian of the steepest climb ahead
    float descentSlope = -0.25f;        // rad: a descent steeper than this is eased into
    float descentSpeedPerSlope = 10.0f; // m/s taken off per radian below descentEase
    float descentEase = 0.5f;           // rad: descentSpeed + descentSpeedPerSlope * (descentEase + slope)
    float slowestFactor = 0.7f;         // the target never falls below descentSpeed times this
    // ---- looking ahead on the ground ----
    float lookAheadDistance = 8.0f;     // m at least, for slopes and planks
    float lookAheadTime = 1.0f;         // s at the car's speed, when that is further
    float dropLookAheadDistance = 12.0f; // m at least, for pits and cliffs (a run-up needs room)
    float dropLookAheadTime = 1.8f;     // s at the car's speed, when that is further
    float scanStart = 2.0f;             // m ahead of the car of the first slope sample
    float scanStep = 1.0f;              // m between slope samples
    float edgeSlope = -0.95f;           // rad: steeper falls are edges, flown over rather than driven down
    float lipMinAhead = 0.5f;           // m: a lip is never placed nearer the car than this
    float jumpDropDepth = 2.5f;         // m the ground must fall past an edge to be a pit taken fast
    float groundFallback = 1.0f;        // m below the car taken as the ground where none is found
    // ---- in the air ----
    float airGroundLookAhead = 0.4f;    // s ahead at the car's speed: the ground the fall is measured to
    float airHeightWithoutGround = 10.0f; // m assumed above the ground where there is none
    float airHeightForFullLookAhead = 8.0f; // m: the landing is looked for this height's share of a second ahead
    float airLandLookAheadMin = 0.2f;   // s
    float airLandLookAheadMax = 1.0f;   // s
    float landingPitchLimit = 0.6f;     // rad: the pitch aimed at to land, either way at most
    float pitchGain = 2.5f;             // rad/s of wanted spin per radian off the landing pitch
    float maxSpinRate = 2.0f;           // rad/s wanted at most
    float spinTolerance = 0.15f;        // rad/s either side of the wanted spin with no button held
    // ---- deadly things ----
    float hazardBehind = 3.0f;          // m behind the car still looked at
    float hazardAhead = 30.0f;          // m ahead of the car looked at
    float groundHazardClearance = 0.8f; // m: lower above the ground is on the ground, jumped over
    float overheadHazardClearance = 3.4f; // m: lower is in the car's way; higher is passed under
    float waitFrom = 1.0f;              // m ahead: a thing in the car's way this near ...
    float waitTo = 9.0f;                // m ahead: ... up to this far is waited for; further, hazardSpeed
    float rollingSpeed = 0.3f;          // m/s: waiting, the car brakes while faster than this
    // ---- jumps ----
    float jumpLipHeight = 0.1f;         // m above the lip where the flight starts
    float jumpGravity = 9.81f;          // m/s² of the flight
    int jumpFlightFrames = 240;         // frames of 1/60 s flown at most
    float jumpMinFlight = 1.0f;         // m past the lip before a landing counts
    float jumpDangerBehind = 2.0f;      // m behind the lip where deadly things are still landed on
    float jumpDangerAhead = 40.0f;      // m past the lip of deadly things looked at
    float jumpHazardHalfWidth = 1.0f;   // m: half the width of a deadly thing without a box
    float jumpDangerMargin = 2.6f;      // m grown on each side of a deadly thing (half the car and a margin)
    float jumpSlowest = 8.0f;           // m/s: the slowest pace tried off a lip
    float jumpPaceStep = 0.5f;          // m/s between the paces tried
    float jumpPaceAboveSlowest = 2.5f;  // m/s over the slowest clear pace at most
    float jumpRampBase = 2.0f;          // m behind the lip the ramp's angle is measured over
    float sameLipDistance = 0.3f;       // m: a lip found this near last frame's is the same lip
    float sameLipHeight = 0.05f;        // m
    float sameLipAngle = 0.02f;         // rad
    // ---- moving obstacles ----
    float moverBehind = 14.0f;          // m behind the car of the obstacles predicted
    float moverAhead = 50.0f;           // m ahead of the car
    float moverRadius = 0.6f;           // m: an obstacle without a sphere
    float planAcceleration = 3.0f;      // m/s² the plan takes the car to speed up with
    float planBraking = 6.0f;           // m/s² the plan takes it to slow down with
    int planEvery = 2;                  // frames: the plan checks every this many
    float carHalfLength = 2.2f;         // m: the car's deadly sensors, 4.4 m long ...
    float carBelow = 0.6f;              // m ... from this far below its origin ...
    float carAbove = 1.2f;              // m ... to this far above it
    float hitMargin = 0.35f;            // m kept from an obstacle
    float carBoxHalfBase = 2.0f;        // m either side of the car where the ground's slope under it is taken
    float carPassRange = 1.0f;          // m beyond the reach at which an obstacle is not tested
    float paceMidFactor = 0.5f;         // the paces tried: top speed, this share between the target and top, ...
    float paceFirstFactor = 0.75f;      // ... the target times this ...
    float paceSecondFactor = 0.55f;     // ... and times this ...
    float crawlSpeed = 5.0f;            // m/s ... and a crawl
    float laterBy = 0.5f;               // s: a pace that meets them all counts only if this much later than standing
    // ---- on the ground ----
    float climbPitchLimit = 0.75f;      // rad nose up before easing off
    float wheelieMargin = 0.3f;         // rad above climbPitchLimit: no throttle
    float wheeliePitch = 0.35f;         // rad nose up above the ground's slope: no throttle
    float stuckSpeed = 0.6f;            // m/s: slower while trying is stuck ...
    float stuckTime = 1.5f;             // s ... for this long, and the car backs off ...
    float reverseTime = 1.6f;           // s ... for this long, for a run-up
    float throttleBelow = 0.5f;         // m/s under the target: accelerate
    float brakeAbove = 2.5f;            // m/s over the target: brake

    static void Describe(Engine::Fields<ForestAutopilotSettings>& f);
    // The record read from "ForestAutopilotConfig", or the class defaults (logged) without one.
    static ForestAutopilotSettings Configured();
};

} // namespace Vantorel::Vehicle::Forest
