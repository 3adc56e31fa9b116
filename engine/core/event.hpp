#pragma once
// Event<Args...>: a callback list on its owner. Subscribe returns a token; removing by
// token removes exactly that one subscription, even when the same callable was added
// more than once. Invoking is synchronous, in subscription order. Subscribing or
// unsubscribing from inside a callback is safe: removed entries are skipped, new ones
// wait for the next invocation. Steady-state invocation allocates nothing.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Vantorel::Engine {

using SubscriptionToken = std::uint64_t;

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    SubscriptionToken Subscribe(Handler handler) {
        SubscriptionToken token = ++_lastToken;
        _entries.push_back({token, std::move(handler)});
        return token;
    }

    // Removes the subscription with this token; false if there was none.
    bool Unsubscribe(SubscriptionToken token) {
        for (auto& e : _entries) {
            if (e.token == token && e.handler) {
                if (_depth > 0) {
                    e.handler = nullptr; // compacted when the outermost invocation ends
                    _dirty = true;
                } else {
                    _entries.erase(_entries.begin() + (&e - _entries.data()));
                }
                return true;
            }
        }
        return false;
    }

    void Invoke(Args... args) {
        const std::size_t count = _entries.size(); // callbacks added now run next time
        ++_depth;
        struct Guard {
            Event* self;
            ~Guard() {
                if (--self->_depth == 0 && self->_dirty) self->Compact();
            }
        } guard{this};
        for (std::size_t i = 0; i < count && i < _entries.size(); ++i) {
            if (_entries[i].handler) _entries[i].handler(args...);
        }
    }
    void operator()(Args... args) { Invoke(std::forward<Args>(args)...); }

    std::size_t size() const {
        std::size_t n = 0;
        for (auto& e : _entries) n += e.handler ? 1 : 0;
        return n;
    }
    bool empty() const { return size() == 0; }
    void Clear() {
        if (_depth > 0) {
            for (auto& e : _entries) e.handler = nullptr;
            _dirty = true;
        } else {
            _entries.clear();
        }
    }

private:
    struct Entry {
        SubscriptionToken token;
        Handler handler;
    };
    void Compact() {
        std::erase_if(_entries, [](const Entry& e) { return !e.handler; });
        _dirty = false;
    }
    std::vector<Entry> _entries;
    SubscriptionToken _lastToken = 0;
    int _depth = 0;
    bool _dirty = false;
};

// Unsubscribes when it goes out of scope; for members of components.
template <class... Args>
class ScopedSubscription {
public:
    ScopedSubscription() = default;
    ScopedSubscription(Event<Args...>& ev, typename Event<Args...>::Handler h) : _event(&ev), _token(ev.Subscribe(std::move(h))) {}
    ScopedSubscription(ScopedSubscription&& o) noexcept : _event(std::exchange(o._event, nullptr)), _token(o._token) {}
    ScopedSubscription& operator=(ScopedSubscription&& o) noexcept {
        if (this != &o) {
            Reset();
            _event = std::exchange(o._event, nullptr);
            _token = o._token;
        }
        return *this;
    }
    ~ScopedSubscription() { Reset(); }
    void Reset() {
        if (_event) _event->Unsubscribe(_token);
        _event = nullptr;
    }

private:
    Event<Args...>* _event = nullptr;
    SubscriptionToken _token = 0;
};

} // namespace Vantorel::Engine
