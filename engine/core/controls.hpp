#pragma once
// The few things game logic needs of on-screen controls, so that logic can be written and
// tested without the UI toolkit. The UI toolkit's Button and Toggle implement these.
#include "core/event.hpp"

namespace Vantorel::Engine {

class IClickControl {
public:
    virtual ~IClickControl() = default;
    virtual Event<>& onClick() = 0;
    virtual bool interactable() const = 0;
    virtual void SetInteractable(bool v) = 0;
};

class IToggleControl {
public:
    virtual ~IToggleControl() = default;
    virtual bool isOn() const = 0;
    // Changes the state; with notify, onValueChanged fires as for a user's flip.
    virtual void SetIsOn(bool on, bool notify = true) = 0;
    virtual Event<bool>& onValueChanged() = 0;
};

} // namespace Vantorel::Engine
