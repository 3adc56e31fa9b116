/*
 * Fills the autopilot's tuning values from the game's configuration and hands them out as a plain
 * copy. Describe pairs config keys with members, so a record can be read by name over its class
 * defaults. Configured fetches the stored record through the service container, or falls back to a
 * default-built one. A driver keeps the copy it was built with, so the config has to be in place
 * before the driver is made.
 */
#include "vehicles/forest_car/forest_autopilot_settings.hpp"

#include "foundation/service_container.hpp"

#include <core/log.hpp>

namespace Vantorel::Vehicle::Forest {

using namespace Engine;

// Each string is the key as the config spells it, and the member pointer carries the type:
// jumpFlightFrames and planEvery are whole numbers, the rest floats. A setting added to the struct
// needs a line here too, or it stays at its class default whatever the file says.
void ForestAutopilotSettings::Describe(Fields<ForestAutopilotSettings>& f) {
    f.Field("cruiseSpeed", &ForestAutopilotSettings::cruiseSpeed);
    f.Field("descentSpeed", &ForestAutopilotSettings::descentSpeed);
    f.Field("hazardSpeed", &ForestAutopilotSettings::hazardSpeed);
    f.Field("bridgeSpeed", &ForestAutopilotSettings::bridgeSpeed);
    f.Field("climbSpeedPerSlope", &ForestAutopilotSettings::climbSpeedPerSlope);
    f.Field("descentSlope", &ForestAutopilotSettings::descentSlope);
    // Works with descentSpeed and descentEase: at the defaults a slope of -0.6 rad gives 9 + 10 *
    // (0.5 - 0.6) = 8 m/s, and slowestFactor sets the floor at 9 * 0.7 = 6.3 m/s.
    f.Field("descentSpeedPerSlope", &ForestAutopilotSettings::descentSpeedPerSlope);
    f.Field("descentEase", &ForestAutopilotSettings::descentEase);
    f.Field("slowestFactor", &ForestAutopilotSettings::slowestFactor);
    f.Field("lookAheadDistance", &ForestAutopilotSettings::lookAheadDistance);
    // The further of the two distances counts, so at the defaults the time takes over above 8 m/s;
    // for drops it does above 12 / 1.8, about 6.7 m/s.
    f.Field("lookAheadTime", &ForestAutopilotSettings::lookAheadTime);
    f.Field("dropLookAheadDistance", &ForestAutopilotSettings::dropLookAheadDistance);
    f.Field("dropLookAheadTime", &ForestAutopilotSettings::dropLookAheadTime);
    f.Field("scanStart", &ForestAutopilotSettings::scanStart);
    f.Field("scanStep", &ForestAutopilotSettings::scanStep);
    f.Field("edgeSlope", &ForestAutopilotSettings::edgeSlope);
    f.Field("lipMinAhead", &ForestAutopilotSettings::lipMinAhead);
    f.Field("jumpDropDepth", &ForestAutopilotSettings::jumpDropDepth);
    f.Field("groundFallback", &ForestAutopilotSettings::groundFallback);
    f.Field("airGroundLookAhead", &ForestAutopilotSettings::airGroundLookAhead);
    f.Field("airHeightWithoutGround", &ForestAutopilotSettings::airHeightWithoutGround);
    // Height divided by this gives the seconds looked ahead, kept within the two limits that
    // follow: 4 m up gives 0.5 s, and below 1.6 m it stays at 0.2 s.
    f.Field("airHeightForFullLookAhead", &ForestAutopilotSettings::airHeightForFullLookAhead);
    f.Field("airLandLookAheadMin", &ForestAutopilotSettings::airLandLookAheadMin);
    f.Field("airLandLookAheadMax", &ForestAutopilotSettings::airLandLookAheadMax);
    f.Field("landingPitchLimit", &ForestAutopilotSettings::landingPitchLimit);
    f.Field("pitchGain", &ForestAutopilotSettings::pitchGain);
    f.Field("maxSpinRate", &ForestAutopilotSettings::maxSpinRate);
    f.Field("spinTolerance", &ForestAutopilotSettings::spinTolerance);
    f.Field("hazardBehind", &ForestAutopilotSettings::hazardBehind);
    f.Field("hazardAhead", &ForestAutopilotSettings::hazardAhead);
    f.Field("groundHazardClearance", &ForestAutopilotSettings::groundHazardClearance);
    f.Field("overheadHazardClearance", &ForestAutopilotSettings::overheadHazardClearance);
    f.Field("waitFrom", &ForestAutopilotSettings::waitFrom);
    f.Field("waitTo", &ForestAutopilotSettings::waitTo);
    f.Field("rollingSpeed", &ForestAutopilotSettings::rollingSpeed);
    f.Field("jumpLipHeight", &ForestAutopilotSettings::jumpLipHeight);
    f.Field("jumpGravity", &ForestAutopilotSettings::jumpGravity);
    f.Field("jumpFlightFrames", &ForestAutopilotSettings::jumpFlightFrames);
    f.Field("jumpMinFlight", &ForestAutopilotSettings::jumpMinFlight);
    f.Field("jumpDangerBehind", &ForestAutopilotSettings::jumpDangerBehind);
    f.Field("jumpDangerAhead", &ForestAutopilotSettings::jumpDangerAhead);
    f.Field("jumpHazardHalfWidth", &ForestAutopilotSettings::jumpHazardHalfWidth);
    f.Field("jumpDangerMargin", &ForestAutopilotSettings::jumpDangerMargin);
    f.Field("jumpSlowest", &ForestAutopilotSettings::jumpSlowest);
    f.Field("jumpPaceStep", &ForestAutopilotSettings::jumpPaceStep);
    f.Field("jumpPaceAboveSlowest", &ForestAutopilotSettings::jumpPaceAboveSlowest);
    f.Field("jumpRampBase", &ForestAutopilotSettings::jumpRampBase);
    f.Field("sameLipDistance", &ForestAutopilotSettings::sameLipDistance);
    f.Field("sameLipHeight", &ForestAutopilotSettings::sameLipHeight);
    f.Field("sameLipAngle", &ForestAutopilotSettings::sameLipAngle);
    f.Field("moverBehind", &ForestAutopilotSettings::moverBehind);
    f.Field("moverAhead", &ForestAutopilotSettings::moverAhead);
    f.Field("moverRadius", &ForestAutopilotSettings::moverRadius);
    f.Field("planAcceleration", &ForestAutopilotSettings::planAcceleration);
    f.Field("planBraking", &ForestAutopilotSettings::planBraking);
    f.Field("planEvery", &ForestAutopilotSettings::planEvery);
    f.Field("carHalfLength", &ForestAutopilotSettings::carHalfLength);
    f.Field("carBelow", &ForestAutopilotSettings::carBelow);
    f.Field("carAbove", &ForestAutopilotSettings::carAbove);
    f.Field("hitMargin", &ForestAutopilotSettings::hitMargin);
    f.Field("carBoxHalfBase", &ForestAutopilotSettings::carBoxHalfBase);
    f.Field("carPassRange", &ForestAutopilotSettings::carPassRange);
    f.Field("paceMidFactor", &ForestAutopilotSettings::paceMidFactor);
    f.Field("paceFirstFactor", &ForestAutopilotSettings::paceFirstFactor);
    f.Field("paceSecondFactor", &ForestAutopilotSettings::paceSecondFactor);
    f.Field("crawlSpeed", &ForestAutopilotSettings::crawlSpeed);
    f.Field("laterBy", &ForestAutopilotSettings::laterBy);
    f.Field("climbPitchLimit", &ForestAutopilotSettings::climbPitchLimit);
    f.Field("wheelieMargin", &ForestAutopilotSettings::wheelieMargin);
    f.Field("wheeliePitch", &ForestAutopilotSettings::wheeliePitch);
    f.Field("stuckSpeed", &ForestAutopilotSettings::stuckSpeed);
    f.Field("stuckTime", &ForestAutopilotSettings::stuckTime);
    f.Field("reverseTime", &ForestAutopilotSettings::reverseTime);
    // Between this and brakeAbove lies a band without throttle or brake, which keeps the car from
    // flickering between them: for a target of 14 m/s it runs from 13.5 to 16.5.
    f.Field("throttleBelow", &ForestAutopilotSettings::throttleBelow);
    f.Field("brakeAbove", &ForestAutopilotSettings::brakeAbove);
}

// The container's instance is tested before anything is asked of it, so this also works where no
// services were set up; a null at either step leads to the defaults.
ForestAutopilotSettings ForestAutopilotSettings::Configured() {
    auto* configs = DependencyManager::loader.instance ? DependencyManager::Get<ConfigManager>() : nullptr;
    if (auto* read = configs ? configs->GetConfig<ForestAutopilotSettings>() : nullptr) return *read;
    // Static, so the warning is logged once per run however often the fallback is taken.
    static bool told = false;
    if (!told) Log::Warning("ForestAutopilot: no ForestAutopilotConfig; it drives with its built-in settings");
    told = true;
    return {};
}

} // namespace Vantorel::Vehicle::Forest
