#pragma once
// What touching a track object means to the vehicle: the collidable, pick-up, destroyable
// and trackable roles, and a chunk's pick-up slot.
#include <core/event.hpp>
#include <scene/scene_object.hpp>

namespace Vantorel {

class ICollidable {
public:
    virtual ~ICollidable() = default;
    virtual void Process() = 0;
};
class IPickUpable : public ICollidable {};

class IDestroyable {
public:
    virtual ~IDestroyable() = default;
    virtual Engine::Event<Engine::SceneObject*>& Destroyed() = 0;
    virtual void SelfDestroy() = 0;
};

class ITrackable {
public:
    virtual ~ITrackable() = default;
    virtual Engine::Transform& trackedTransform() = 0;
};

// A pick-up slot of a chunk: where a coin or a fuel token is placed; taken once per level.
class IPickUp {
public:
    virtual ~IPickUp() = default;
    virtual Engine::Transform& slotTransform() = 0;
    virtual bool picked() const = 0;
    virtual void SetPicked(bool picked) = 0;
};

} // namespace Vantorel
