#pragma once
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
