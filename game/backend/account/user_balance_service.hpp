#pragma once
// UserBalanceService: a scene component that refreshes the coin balance on its first frame.
#include <scene/component.hpp>

namespace Vantorel::Backend {

class UserBalanceService : public Engine::Component {
public:
    void Start() override;
};

} // namespace Vantorel::Backend
