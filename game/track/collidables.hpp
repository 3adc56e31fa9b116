#pragma once
// What the vehicle can touch on the track. Sensors on the vehicle's trigger volumes look
// for one kind of collidable on whatever enters them; collidables on track objects know
// what to do when touched; pick-ups carry a DestroyableCollidable that returns them to the
// object pool and marks their slot taken.
#include "track/object_pools.hpp"

#include <core/event.hpp>
#include <core/reflection.hpp>
#include <io/resources.hpp>
#include <scene/component.hpp>
#include <scene/scene_object.hpp>

#include <string>
#include <vector>

namespace Vantorel {

class GameStateMachine;
class FuelProcessor;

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

// ---- sensors ---------------------------------------------------------------------------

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

// ---- collidables -----------------------------------------------------------------------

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

class CollidableBaseController : public Engine::Component, public IPickUpable {
public:
    Engine::AssetRef<Engine::ObjectTemplate> effectPrefab;
    void Process() override { Spawn(); }

protected:
    // An instance of the effect hung on the collidable's parent (the slot), at its origin,
    // so it stays in place after the pick-up has gone back to the pool.
    virtual Engine::SceneObject* Spawn();
};
class CollidablesVFXController : public CollidableBaseController {
public:
    static void Describe(Engine::Fields<CollidablesVFXController>& f) {
        f.Field("effectPrefab", &CollidablesVFXController::effectPrefab);
    }
};
class CollidableSFXController : public CollidableBaseController {
public:
    std::string sfxClip; // a name of the audio asset database
    static void Describe(Engine::Fields<CollidableSFXController>& f) {
        f.Field("effectPrefab", &CollidableSFXController::effectPrefab);
        f.Field("sfxClip", &CollidableSFXController::sfxClip);
    }

protected:
    Engine::SceneObject* Spawn() override;
};

class DestroyableCollidable : public Engine::Component, public IDestroyable {
public:
    Engine::Event<Engine::SceneObject*>& Destroyed() override { return _destroyed; }
    void SelfDestroy() override;

private:
    Engine::Event<Engine::SceneObject*> _destroyed;
};

// ---- lifetimes -------------------------------------------------------------------------

// Every frame, a finished lifetime returns its object to the pool.
class BaseLifeTime : public Engine::Component {
public:
    virtual bool isFinished() const = 0;
    void Update() override;
};
class ControlledLifeTime : public BaseLifeTime {
public:
    float lifeTime = 10.0f;
    double startTime = 0;
    void OnEnable() override;
    bool isFinished() const override;
    static void Describe(Engine::Fields<ControlledLifeTime>& f) { f.Field("lifeTime", &ControlledLifeTime::lifeTime); }
};
class SFXLifeTime : public BaseLifeTime {
public:
    void Awake() override;
    bool isFinished() const override;

private:
    Engine::Ref<Engine::Component> _audioSource;
};
class VFXLifeTime : public BaseLifeTime {
public:
    void Awake() override;
    bool isFinished() const override;

private:
    Engine::Ref<Engine::Component> _particleSystem;
};

// Counts down once: the expiry is raised on the first update after the time has run out.
class CountDownTimer {
public:
    explicit CountDownTimer(float delay) : totalTime(delay), currentTime(delay) {}
    Engine::Event<> OnTimeExpired;
    float totalTime;
    float currentTime;
    bool isTimeExpired = false;
    bool isPlaying() const { return currentTime >= 0; }
    void Update(float deltaTime);
};

class VFXFixedLifeTime : public Engine::Component, public IPoolable {
public:
    float lifeTime = 1.0f;
    void OnSpawned() override;
    void OnDespawned() override;
    void Update() override;
    static void Describe(Engine::Fields<VFXFixedLifeTime>& f) { f.Field("lifeTime", &VFXFixedLifeTime::lifeTime); }

private:
    std::unique_ptr<CountDownTimer> _timer;
    bool _expired = false;
};

// ---- trackables ------------------------------------------------------------------------

class TrackableContainer : public Engine::Object {
public:
    Engine::Event<> TrackableUpdated;
    std::vector<ITrackable*> trackables;
    void AddTrackable(ITrackable* t);
    void RemoveTrackable(ITrackable* t);
    void RemoveSilently(ITrackable* t);
    // The registered trackable ahead in x (x >= the given x) nearest in x; the earlier
    // registered on a tie; nothing when none lies ahead.
    ITrackable* GetClosestTrackable(const Engine::Transform& from) const;
};

} // namespace Vantorel
