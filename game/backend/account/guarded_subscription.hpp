#pragma once
// A subscription to an event of another service that is removed when this one goes, but
// only while the event's owner still lives (services leave the container in reverse
// order of registration, lazily made ones with their row, so either may go first).
#include <core/event.hpp>
#include <core/object.hpp>

#include <utility>

namespace Vantorel::Backend {

template <class... Args>
class GuardedSubscription {
public:
    GuardedSubscription() = default;
    GuardedSubscription(const GuardedSubscription&) = delete;
    GuardedSubscription& operator=(const GuardedSubscription&) = delete;
    ~GuardedSubscription() { Reset(); }

    // `owner` is the object whose life holds `event` (null: the event is assumed to outlive us).
    void Subscribe(Engine::Object* owner, Engine::Event<Args...>& event, typename Engine::Event<Args...>::Handler handler) {
        Reset();
        _owner.Reset(owner);
        _guarded = owner != nullptr;
        _event = &event;
        _token = event.Subscribe(std::move(handler));
    }
    void Reset() {
        if (_event && (!_guarded || _owner)) _event->Unsubscribe(_token);
        _event = nullptr;
        _owner.Reset();
    }
    bool active() const { return _event && (!_guarded || _owner); }

private:
    Engine::Ref<Engine::Object> _owner;
    bool _guarded = false;
    Engine::Event<Args...>* _event = nullptr;
    Engine::SubscriptionToken _token = 0;
};

// The Object behind an interface pointer, for the guard above.
template <class T>
Engine::Object* LifeOf(T* p) {
    return dynamic_cast<Engine::Object*>(p);
}

} // namespace Vantorel::Backend
