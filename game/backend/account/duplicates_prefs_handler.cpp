/*
 * Tells which level types have unseen drivers by comparing a stored count with the number the
 * checker reports. SeeZimbo makes the two equal again and then raises the events.
 */
#include "backend/account/duplicates_prefs_handler.hpp"

#include "progression/zimbo_checkers.hpp"

#include <foundation/events/driver_events.hpp>
#include <foundation/global_event_system.hpp>
#include <foundation/player_preferences.hpp>
#include <foundation/service_container.hpp>

namespace Vantorel::Backend {

// Part of the stored format: a changed prefix or type name would lose the counts saved so far.
std::string DuplicatesPrefsHandler::Key(LevelType t) { return std::string(DUBLICATE_PREFIX) + std::string(ToString(t)); }

IZimbosChecker* DuplicatesPrefsHandler::checker() const { return DependencyManager::Get<IZimbosChecker>(); }

int DuplicatesPrefsHandler::GetDublicatesCount(LevelType t) const { return PlayerPreferencesExtended::GetInt(Key(t), 0); }

void DuplicatesPrefsHandler::StoreDublicates(LevelType t, int count) {
    PlayerPreferencesExtended::SetInt(Key(t), count);
    PlayerPreferencesExtended::Store();
}

bool DuplicatesPrefsHandler::HasUnseenZimbo(LevelType t) const {
    auto* c = checker();
    const int owned = c ? c->GetZimbosAmount(t) : 0;
    // Any difference counts: 2 stored and 3 owned is unseen, and so is 3 stored and 2 owned.
    return GetDublicatesCount(t) != owned;
}

bool DuplicatesPrefsHandler::HasUnseenZimbos() const {
    for (LevelType t : kAllLevelTypes)
        if (HasUnseenZimbo(t)) return true;
    return false;
}

void DuplicatesPrefsHandler::SeeZimbo(LevelType t) {
    auto* c = checker();
    // Stored before the events, because HasUnseenZimbos below and any listener that asks read this
    // count.
    StoreDublicates(t, c ? c->GetZimbosAmount(t) : 0);
    auto* bus = DependencyManager::Get<GlobalEventSystem>();
    if (!bus) return;
    bus->CallEvent(EventSystem::DublicateZimboSeen(t));
    if (!HasUnseenZimbos()) bus->CallEvent(EventSystem::AllZimbosSeenEvent{});
}

} // namespace Vantorel::Backend
