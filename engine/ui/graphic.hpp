#pragma once
// Graphic: a component that draws into its element's rectangle (Image, Text).
// color is the graphic's own colour (what data files and animations set); controls tint
// it through `tint` (pressed, disabled), so the two never overwrite each other.
#include "anim/animator.hpp"
#include "render/ui_draw_list.hpp"
#include "ui/texture.hpp"
#include "ui/color.hpp"
#include "ui/rect_transform.hpp"

#include <glm/mat4x4.hpp>

#include <memory>

namespace Vantorel::Engine::UI {

// Turns element-space geometry (canvas units, y up) into screen-space vertices of a draw
// list, with the entry's opacity and clip.
class MeshBuilder {
public:
    MeshBuilder(UiDrawList& list, const glm::mat4& toCanvas, float scale, float screenHeight, float alpha, const UiClipRect& clip);

    // A vertex at an element-space point; uv in texture space (v down). Returns its index.
    std::uint32_t Vertex(glm::vec2 local, glm::vec2 uv, const Color& c);
    // A rectangle; uvTopLeft goes to the rectangle's upper-left corner.
    void Quad(const Rect& r, glm::vec2 uvTopLeft, glm::vec2 uvBottomRight, const Color& c,
              const TexturePtr& texture);
    void Triangles(const std::uint32_t* indices, std::uint32_t count, const TexturePtr& texture);

    // Canvas units to screen pixels along this element's axes (for crisp text).
    float pixelScale() const { return _pixelScale; }
    float alpha() const { return _alpha; }
    UiDrawList& list() { return _list; }
    // The texture of the last triangles added (a graphic draws from one texture).
    const TexturePtr& lastTexture() const { return _lastTexture; }

private:
    UiDrawList& _list;
    float _m[6]; // the 2D part of element -> screen: x' = m0 x + m2 y + m4, y' = m1 x + m3 y + m5
    float _alpha;
    float _pixelScale;
    UiClipRect _clip;
    TexturePtr _lastTexture;
};

class Graphic : public Component, public IAnimatedProperties {
public:
    Color color = Color::White();
    Color tint = Color::White();
    bool raycastTarget = true;

    // Emits the graphic's geometry for its rectangle.
    virtual void Populate(MeshBuilder& mb, const Rect& rect) = 0;
    // Whether a point of the element (already inside its rectangle) hits the graphic.
    virtual bool HitTest(glm::vec2 local, const Rect& rect) const { return true; }

    // "color.r|g|b|a", and "alpha" when no CanvasGroup on the object takes it.
    std::function<void(float)> BindAnimatedProperty(std::string_view property) override;

    Color finalColor() const { return color * tint; }
    RectTransform* rectTransform() const { return GetComponent<RectTransform>(); }

    static void Describe(Fields<Graphic>& f) {
        f.Field("color", &Graphic::color);
        f.Field("raycastTarget", &Graphic::raycastTarget);
    }
};

} // namespace Vantorel::Engine::UI
