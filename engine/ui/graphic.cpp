/*
 * Turns element-space shapes into screen vertices and indices, and gives animations setters for a
 * graphic's colour. The MeshBuilder constructor folds element-to-canvas and canvas-to-screen into
 * six numbers, which Vertex applies to each point. Vertex returns a position in the draw list, so
 * the indices given to Triangles must come from Vertex calls on the same list.
 */
#include "ui/graphic.hpp"

#include "scene/scene_object.hpp"
#include "ui/canvas_group.hpp"

#include <glm/gtc/matrix_transform.hpp>

namespace Vantorel::Engine::UI {

MeshBuilder::MeshBuilder(UiDrawList& list, const glm::mat4& toCanvas, float scale, float screenHeight, float alpha,
                         const UiClipRect& clip)
    : _list(list), _alpha(alpha), _clip(clip) {
    // canvas (y up, reference units) -> screen (pixels, y down from the top)
    glm::mat4 toScreen(1.0f);
    // With scale 2 and a screen 1080 high, canvas point (100, 50) lands at (200, 1080 - 100 =
    // 980).
    toScreen[0][0] = scale;
    toScreen[1][1] = -scale;
    toScreen[3][1] = screenHeight;
    const glm::mat4 m = toScreen * toCanvas;
    _m[0] = m[0][0];
    _m[1] = m[0][1];
    _m[2] = m[1][0];
    _m[3] = m[1][1];
    _m[4] = m[3][0];
    _m[5] = m[3][1];
    // The length of the transformed x axis, so rotation does not change it.
    _pixelScale = glm::length(glm::vec2(_m[0], _m[1]));
}

std::uint32_t MeshBuilder::Vertex(glm::vec2 local, glm::vec2 uv, const Color& c) {
    UiVertex v;
    v.x = _m[0] * local.x + _m[2] * local.y + _m[4];
    v.y = _m[1] * local.x + _m[3] * local.y + _m[5];
    v.u = uv.x;
    v.v = uv.y;
    v.r = ToByte(c.r);
    v.g = ToByte(c.g);
    v.b = ToByte(c.b);
    v.a = ToByte(c.a * _alpha);
    _list.vertices.push_back(v);
    return static_cast<std::uint32_t>(_list.vertices.size() - 1);
}

void MeshBuilder::Quad(const Rect& r, glm::vec2 uvTL, glm::vec2 uvBR, const Color& c, const TexturePtr& texture) {
    // Corners run top-left, top-right, bottom-right, bottom-left; the two triangles share the
    // diagonal from a to d.
    const std::uint32_t a = Vertex({r.x, r.y + r.height}, uvTL, c);
    const std::uint32_t b = Vertex({r.x + r.width, r.y + r.height}, {uvBR.x, uvTL.y}, c);
    const std::uint32_t d = Vertex({r.x + r.width, r.y}, uvBR, c);
    const std::uint32_t e = Vertex({r.x, r.y}, {uvTL.x, uvBR.y}, c);
    const std::uint32_t idx[6] = {a, b, d, a, d, e};
    _list.AddIndices(idx, 6, texture, _clip);
    _lastTexture = texture;
}

void MeshBuilder::Triangles(const std::uint32_t* indices, std::uint32_t count, const TexturePtr& texture) {
    _list.AddIndices(indices, count, texture, _clip);
    _lastTexture = texture;
}

// The setters hold this graphic's address and must not outlive it. The CanvasGroup is looked for
// once, at binding; an unknown name gives an empty function.
std::function<void(float)> Graphic::BindAnimatedProperty(std::string_view property) {
    static constexpr const char* channels[4] = {"color.r", "color.g", "color.b", "color.a"};
    for (int i = 0; i < 4; ++i)
        if (property == channels[i]) return [this, i](float v) { color[i] = v; };
    if (property == "alpha" && !GetComponent<CanvasGroup>()) return [this](float v) { color.a = v; };
    return {};
}

} // namespace Vantorel::Engine::UI
