#pragma once
// Image: draws a sprite (or a plain colour) over its element's rectangle.
//   Simple  the sprite stretched over the rectangle (preserveAspect fits it inside)
//   Sliced  nine-slice: the sprite's border stays unscaled, the middle stretches
//   Filled  a part of the sprite by fillAmount (0..1): horizontal, vertical, or radial
//           (a clock hand sweeping from fillOrigin, clockwise or not)
#include "io/resources.hpp"
#include "ui/graphic.hpp"
#include "ui/sprite.hpp"

namespace Vantorel::Engine::UI {

enum class ImageType { Simple = 0, Sliced = 1, Filled = 2 };
enum class FillMethod { Horizontal = 0, Vertical = 1, Radial360 = 2 };
// Where a fill starts: Horizontal uses Left/Right, Vertical Bottom/Top, radial any.
enum class FillOrigin { Bottom = 0, Right = 1, Top = 2, Left = 3 };

class Image : public Graphic {
public:
    AssetRef<Sprite> sprite;
    ImageType type = ImageType::Simple;
    FillMethod fillMethod = FillMethod::Radial360;
    FillOrigin fillOrigin = FillOrigin::Bottom;
    float fillAmount = 1.0f;
    bool fillClockwise = true;
    bool fillCenter = true; // sliced: draw the middle
    bool preserveAspect = false;
    float pixelsPerUnitMultiplier = 1.0f;

    void SetSprite(std::shared_ptr<Sprite> s) { sprite = AssetRef<Sprite>(); sprite.Set(std::move(s)); }
    void SetFillAmount(float v) { fillAmount = v < 0 ? 0 : (v > 1 ? 1 : v); }

    void Populate(MeshBuilder& mb, const Rect& rect) override;
    // "fillAmount" besides the colour channels.
    std::function<void(float)> BindAnimatedProperty(std::string_view property) override {
        if (property == "fillAmount") return [this](float v) { SetFillAmount(v); };
        return Graphic::BindAnimatedProperty(property);
    }
    bool HitTest(glm::vec2 local, const Rect& rect) const override;

    static void Describe(Fields<Image>& f);

private:
    void PopulateSliced(MeshBuilder& mb, const Rect& rect, const Sprite& s, const Color& c);
    void PopulateFilled(MeshBuilder& mb, const Rect& rect, const Sprite* s, const Color& c);
};

} // namespace Vantorel::Engine::UI
