#pragma once
// Sensors on the vehicle's trigger volumes: each looks for one kind of collidable on
// whatever enters it and has it processed.
#include "track/collidable_interfaces.hpp"

#include <core/reflection.hpp>
#include <scene/component.hpp>

namespace Vantorel {

template <class T>
class CollidableObjectTrigger : public Engine::Component {
public:
    bool isWorking = true;
    virtual void SetState(bool state) { isWorking = state; }
    void OnTriggerEnter(Engine::Collider& other) override;
    static void Describe(Engine::Fields<CollidableObjectTrigger>& f) {
        f.Field("isWorking", &CollidableObjectTrigger::isWorking);
    }
};

class WinCollidable;
class LoseCollidable;

class PickupableCollisionTrigger : public CollidableObjectTrigger<IPickUpable> {
public:
    static void Describe(Engine::Fields<PickupableCollisionTrigger>& f) { f.Base<CollidableObjectTrigger<IPickUpable>>(); }
};
class WinCollisionTrigger : public CollidableObjectTrigger<WinCollidable> {
public:
    static void Describe(Engine::Fields<WinCollisionTrigger>& f) { f.Base<CollidableObjectTrigger<WinCollidable>>(); }
};
// Switching it off also switches off its collider, so deadly objects pass through.
class DeathCollisionTrigger : public CollidableObjectTrigger<LoseCollidable> {
public:
    void SetState(bool state) override;
    static void Describe(Engine::Fields<DeathCollisionTrigger>& f) { f.Base<CollidableObjectTrigger<LoseCollidable>>(); }
};
// Tells the bus about every object entering and leaving its volume.
class LooseCollidableTrigger : public Engine::Component {
public:
    void OnTriggerEnter(Engine::Collider& other) override;
    void OnTriggerExit(Engine::Collider& other) override;
};

} // namespace Vantorel
