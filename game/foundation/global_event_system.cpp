/*
 * Keeps one handler list per event type and runs it synchronously for the publisher. Adding or
 * removing a handler raises the list's version, and a dispatch compares that with the version it
 * started from. _removedLists tells a running dispatch that its pointer to the list may no longer
 * be valid.
 */
#include "foundation/global_event_system.hpp"

#include "foundation/type_name.hpp"

namespace Vantorel {

GlobalEventSystem::Token GlobalEventSystem::AddEventHandler(std::type_index eventType,
                                                            std::function<void(const GlobalEvent&)> handler) {
    auto& list = events[eventType];
    // One counter serves all event types, so tokens start at 1 and two types do not share one.
    list.entries.push_back({++_lastToken, std::make_shared<std::function<void(const GlobalEvent&)>>(std::move(handler))});
    ++list.version;
    return _lastToken;
}

void GlobalEventSystem::RemoveEventHandler(std::type_index eventType, Token token) {
    auto it = events.find(eventType);
    if (it == events.end()) return;
    auto& entries = it->second.entries;
    for (auto e = entries.begin(); e != entries.end(); ++e)
        if (e->token == token) {
            entries.erase(e);
            ++it->second.version;
            break;
        }
    // An emptied list leaves the map, which lets HasHandlers answer by key alone.
    if (entries.empty()) {
        events.erase(it);
        ++_removedLists;
    }
}

void GlobalEventSystem::CallEvent(std::type_index eventType, const GlobalEvent& param) {
    auto it = events.find(eventType);
    if (it == events.end()) return;
    HandlerList* list = &it->second;
    const std::uint64_t version = list->version;
    const std::uint64_t removed = _removedLists;
    for (std::size_t i = 0; i < list->entries.size(); ++i) {
        // Held while it runs: the handler may remove itself (which abandons the dispatch).
        auto handler = list->entries[i].handler;
        (*handler)(param);
        // The list is still ours unless some list left the map (then look it up again).
        if (removed != _removedLists) {
            // Erasing another type's list leaves this one in place in a std::map, but this list
            // may be the one that went.
            auto again = events.find(eventType);
            if (again == events.end()) list = nullptr;
            else list = &again->second;
        }
        // With two handlers the version is 2; if the first removes itself it becomes 3, and the
        // second does not run.
        if (!list || list->version != version)
            throw std::logic_error("Handlers of " + SimpleTypeName(eventType.name()) +
                                   " changed while it was being dispatched");
    }
}

} // namespace Vantorel
