#pragma once
// The trackables out of their pools, for what looks for the nearest one ahead.
#include "track/collidable_interfaces.hpp"

#include <core/event.hpp>
#include <core/object.hpp>

#include <vector>

namespace Vantorel {

class TrackableContainer : public Engine::Object {
public:
    // Raised whenever a trackable joins or leaves, whether it went back to its pool or was
    // destroyed: a pointer kept from GetClosestTrackable is good until the next one.
    Engine::Event<> TrackableUpdated;
    std::vector<ITrackable*> trackables;
    void AddTrackable(ITrackable* t);
    // Nothing happens (and nothing is raised) for one that is not listed.
    void RemoveTrackable(ITrackable* t);
    // The registered trackable ahead in x (x >= the given x) nearest in x; the earlier
    // registered on a tie; nothing when none lies ahead.
    ITrackable* GetClosestTrackable(const Engine::Transform& from) const;
};

} // namespace Vantorel
