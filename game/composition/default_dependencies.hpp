#pragma once
// The composition root: what the game is made of. The container's registration list
// (here) and the configuration files' table (config_table.cpp) name nearly every
// subsystem, so they live above them all; foundation/ below uses none of them.
#include "foundation/service_container.hpp"

namespace Vantorel {

// The game's registration list, in its fixed order. Order matters: immediate kinds are
// made during registration and ask the container for what they need at once, so what
// they need must be registered above them.
class DefaultDependencies : public IDependencyContainer {
public:
    void SetupDependencies(DependencyManager& manager) override;
};

} // namespace Vantorel
