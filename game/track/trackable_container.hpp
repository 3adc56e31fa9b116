#pragma once
// The trackables out of their pools, for what looks for the nearest one ahead.
#include "track/collidable_interfaces.hpp"

#include <core/event.hpp>
#include <core/object.hpp>

#include <vector>

namespace Vantorel {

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
