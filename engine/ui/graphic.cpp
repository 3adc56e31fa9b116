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
    toScreen[0][0] = scale;
    toScreen[1][1] = -scale;
    toScreen[3][1] = screenHeight;
    _toScreen = toScreen * toCanvas;
    const glm::vec2 ax(_toScreen[0][0], _toScreen[0][1]);
    _pixelScale = glm::length(ax);
}

std::uint32_t MeshBuilder::Vertex(glm::vec2 local, glm::vec2 uv, const Color& c) {
    const glm::vec4 p = _toScreen * glm::vec4(local, 0.0f, 1.0f);
    UiVertex v;
    v.x = p.x;
    v.y = p.y;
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

std::function<void(float)> Graphic::BindAnimatedProperty(std::string_view property) {
    static constexpr const char* channels[4] = {"color.r", "color.g", "color.b", "color.a"};
    for (int i = 0; i < 4; ++i)
        if (property == channels[i]) return [this, i](float v) { color[i] = v; };
    if (property == "alpha" && !GetComponent<CanvasGroup>()) return [this](float v) { color.a = v; };
    return {};
}

} // namespace Vantorel::Engine::UI
