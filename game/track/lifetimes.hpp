#pragma once
// How long spawned effects and sounds live before they go back to their pool.
#include "track/object_pools.hpp"

#include <core/event.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <memory>
#include <optional>

namespace Vantorel {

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
    std::optional<CountDownTimer> _timer;
};

} // namespace Vantorel
