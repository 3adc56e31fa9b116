#pragma once
// Object: the root of everything the engine can hand out by weak reference.
// Ref<T>: a weak handle that reads empty once its target has been destroyed, so
// "skip what was destroyed while we waited" is a single check.
#include <memory>
#include <type_traits>

namespace Vantorel::Engine {

class Object {
public:
    Object() : _life(std::make_shared<char>(0)) {}
    Object(const Object&) : _life(std::make_shared<char>(0)) {}
    Object& operator=(const Object&) { return *this; }
    virtual ~Object() = default;

    // The token Refs watch; reset when the object is destroyed (or at the latest,
    // when its memory is freed).
    const std::shared_ptr<char>& lifeToken() const { return _life; }
    bool alive() const { return _life != nullptr; }

protected:
    // Called by owners that destroy an object in stages: every Ref to it reads empty
    // from here on, even if the memory lives a little longer.
    void ExpireRefs() { _life.reset(); }

private:
    std::shared_ptr<char> _life;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) { Reset(target); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : _ptr(other.Get()), _life(other.Get() ? other.token() : std::weak_ptr<char>{}) {}

    void Reset(T* target = nullptr) {
        _ptr = target;
        _life.reset();
        if (target) {
            if (auto* obj = dynamic_cast<const Object*>(target)) _life = obj->lifeToken();
            else _ptr = nullptr; // only Objects can be watched
        }
    }

    T* Get() const { return (_ptr && !_life.expired()) ? _ptr : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(const Ref& o) const { return Get() == o.Get(); }
    bool operator==(const T* p) const { return Get() == p; }

    const std::weak_ptr<char>& token() const { return _life; }

private:
    T* _ptr = nullptr;
    std::weak_ptr<char> _life;
};

} // namespace Vantorel::Engine
