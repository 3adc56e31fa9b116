#pragma once
// The shop's colours as the game draws them ("VehicleColors" in the resources): per colour
// id of the backend's shop, the swatch shown on its button and the paint of the vehicle
// parts (Materials/Vehicles) it stands for.
#include <core/object.hpp>
#include <core/reflection.hpp>
#include <ui/color.hpp>

#include <string>
#include <vector>

namespace Vantorel {

struct VehicleColor {
    std::string colorId;
    std::string color = "#FFFFFF"; // the swatch
    std::string paint;             // the vehicle parts' paint id ("" : the colour id itself)
    static void Describe(Engine::Fields<VehicleColor>& f) {
        f.Field("colorId", &VehicleColor::colorId);
        f.Field("color", &VehicleColor::color);
        f.Field("paint", &VehicleColor::paint);
    }
};

// The shop colours as the game draws them ("VehicleColors" in the resources).
class VehicleColors : public Engine::Object {
public:
    std::vector<VehicleColor> colors;
    const VehicleColor* Find(const std::string& colorId) const;
    // The swatch of a colour; "Wrong colorId!" (logged) and white when it is missing.
    Engine::UI::Color GetColor(const std::string& colorId) const;
    static void Describe(Engine::Fields<VehicleColors>& f) { f.Field("colors", &VehicleColors::colors); }
};

// The paint a colour id stands for: its entry's paint when the container has the colours
// and the entry names one, else the id itself.
std::string PaintOfColor(const std::string& colorId);

} // namespace Vantorel
