#include "vehicles/vehicle_colors.hpp"

#include "foundation/service_container.hpp"

#include <core/log.hpp>

namespace Vantorel {

using namespace Engine;

const VehicleColor* VehicleColors::Find(const std::string& id) const {
    for (const auto& c : colors)
        if (c.colorId == id) return &c;
    return nullptr;
}

UI::Color VehicleColors::GetColor(const std::string& id) const {
    const VehicleColor* c = Find(id);
    if (!c) {
        Log::Error("Wrong colorId!");
        return UI::Color::White();
    }
    return UI::Color::FromHex(c->color).value_or(UI::Color::White());
}

std::string PaintOfColor(const std::string& colorId) {
    if (!DependencyManager::loader.instance) return colorId;
    if (auto* colors = DependencyManager::Get<VehicleColors>())
        if (const VehicleColor* c = colors->Find(colorId); c && !c->paint.empty()) return c->paint;
    return colorId;
}

} // namespace Vantorel
