#pragma once
// The collidables on track objects: coins, fuel tokens, the finish and deadly objects,
// and the destroyable that returns a pick-up to its pool and marks its slot taken.
#include "track/collidable_interfaces.hpp"
#include "track/object_pools.hpp"

#include <core/reflection.hpp>
#include <scene/component.hpp>

namespace Vantorel {

class GameStateMachine;

class Coin : public Engine::Component, public IPickUpable {
public:
    void Process() override;
};

// Registers itself with the trackable container while it is out of the pool.
class TrackableCollidable : public Engine::Component, public ITrackable, public IPoolable {
public:
    Engine::Transform& trackedTransform() override { return transform(); }
    void OnSpawned() override;
    void OnDespawned() override;
    void OnDestroy() override;

private:
    bool _registered = false;
};

class FuelReplenishToken : public TrackableCollidable, public IPickUpable {
public:
    float _fuelAmount = 30.0f;
    float fuelAmount() const { return _fuelAmount; }
    void SetFuelAmount(float v) { _fuelAmount = v; }
    void Process() override;
    static void Describe(Engine::Fields<FuelReplenishToken>& f) { f.Field("_fuelAmount", &FuelReplenishToken::_fuelAmount); }
};

class GameFinishCollidable : public Engine::Component, public ICollidable {
protected:
    GameStateMachine* gameStateMachine();

private:
    Engine::Ref<GameStateMachine> _machine;
};
class WinCollidable : public GameFinishCollidable {
public:
    void Process() override;
};
class LoseCollidable : public GameFinishCollidable {
public:
    void Process() override;
};

class DestroyableCollidable : public Engine::Component, public IDestroyable {
public:
    Engine::Event<Engine::SceneObject*>& Destroyed() override { return _destroyed; }
    void SelfDestroy() override;

private:
    Engine::Event<Engine::SceneObject*> _destroyed;
};

} // namespace Vantorel
