#pragma once
// GlobalEventSystem: typed publish/subscribe between parts of the game that do not know
// each other. Dispatch is synchronous, in subscription order. The key of a dispatch is the
// type the publisher names, not the run-time class of the event.
//
// A handler may publish other events (the nested dispatch runs to completion first). A
// handler must not add or remove handlers of the type being dispatched: the dispatch is
// then abandoned with std::logic_error when the walk resumes. A handler that throws stops
// the dispatch and the error reaches the publisher.
//
// The events themselves: foundation/game_events.hpp lists them.
#include <core/event.hpp>
#include <core/object.hpp>
#include <scene/scene_object.hpp>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

namespace Vantorel {

class GlobalEvent {
public:
    virtual ~GlobalEvent() = default;
};

class GlobalEventSystem : public Engine::Object {
public:
    using Token = Engine::SubscriptionToken;

    template <class TEvent>
    Token AddEventHandler(std::function<void(const TEvent&)> handler) {
        return AddEventHandler(typeid(TEvent), [h = std::move(handler)](const GlobalEvent& e) {
            h(static_cast<const TEvent&>(e));
        });
    }
    Token AddEventHandler(std::type_index eventType, std::function<void(const GlobalEvent&)> handler);

    // Removes exactly the subscription of this token; a token not subscribed does nothing.
    template <class TEvent>
    void RemoveEventHandler(Token token) {
        RemoveEventHandler(typeid(TEvent), token);
    }
    void RemoveEventHandler(std::type_index eventType, Token token);

    template <class TEvent>
    void CallEvent(const TEvent& param) {
        CallEvent(typeid(TEvent), param);
    }
    void CallEvent(std::type_index eventType, const GlobalEvent& param);

    bool HasHandlers(std::type_index eventType) const { return events.count(eventType) != 0; }

private:
    struct Entry {
        Token token;
        std::shared_ptr<std::function<void(const GlobalEvent&)>> handler; // shared: it may be removed while running
    };
    struct HandlerList {
        std::vector<Entry> entries;
        std::uint64_t version = 0;
    };
    std::map<std::type_index, HandlerList> events;
    std::uint64_t _removedLists = 0; // bumped whenever a type's list leaves the map
    Token _lastToken = 0;
};

} // namespace Vantorel
