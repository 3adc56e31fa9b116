#pragma once
// What the rest of the game may ask of a vehicle, whatever its kind. Other parts look
// these up on the vehicle object by interface, never by vehicle kind.
#include "foundation/config_manager.hpp"

#include <core/reflection.hpp>

#include <glm/vec2.hpp>

namespace Vantorel {
class ICameraTarget {
public:
    virtual ~ICameraTarget() = default;
    virtual float currentSpeed() const = 0;
    virtual float maxSpeed() const = 0;
};
} // namespace Vantorel

namespace Vantorel::Vehicle {

class VehicleColorConfig;

class IGroundable {
public:
    virtual ~IGroundable() = default;
    virtual bool isGrounded() const = 0;
};

class ILeveledComponent {
public:
    virtual ~ILeveledComponent() = default;
    virtual void SetLevel(int level) = 0; // 1-based
};

class IRPMProvider {
public:
    virtual ~IRPMProvider() = default;
    virtual float maxRPM() const = 0;
    virtual float currentRPM() const = 0;
};

class IMaxSpeedProvider {
public:
    virtual ~IMaxSpeedProvider() = default;
    virtual void ModifyMaxSpeed(float value) = 0;
    virtual void ResetMaxSpeed() = 0;
};

class IAccelerationProvider {
public:
    virtual ~IAccelerationProvider() = default;
    virtual void ModifyAcceleration(float value) = 0;
    virtual void ResetAcceleration() = 0;
};

class IBoostZoneProvider {
public:
    virtual ~IBoostZoneProvider() = default;
    virtual void ModifyBoostZone() = 0;
    virtual void ResetBoostZone() = 0;
};

class IJumpProvider {
public:
    virtual ~IJumpProvider() = default;
    virtual void Jump(glm::vec2 jumpForce) = 0;
};

class IStoppable {
public:
    virtual ~IStoppable() = default;
    virtual void Stop() = 0;
};

// A per-level configuration record that a colour's stat bonus applies to.
class IColorAppliable {
public:
    virtual ~IColorAppliable() = default;
    virtual void ApplyColor(const VehicleColorConfig* colorConfig) = 0;
};

// One file per colour in the "Colors" folder; its name is the colour id.
class VehicleColorConfig : public INamedConfig {
public:
    float maxSpeedBonus = 1.0f;
    static void Describe(Engine::Fields<VehicleColorConfig>& f) {
        f.Field("maxSpeedBonus", &VehicleColorConfig::maxSpeedBonus);
    }
};

} // namespace Vantorel::Vehicle
