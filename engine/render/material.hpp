#pragma once
// Material: a shader and its named properties. Colours, floats and textures are set by
// name ("_Color", "_MainTex", "_EmissionColor", ...); the renderer hands each property to
// the shader's uniform of the same name, so a custom shader reads any property it names.
//
// Built-in shaders:
//   Lit    tex(_MainTex) * _Color * vertex colour, lit by the scene's directional light
//          and ambient, plus _EmissionColor.
//   Unlit  tex(_MainTex) * _Color * vertex colour.
// Transparent materials (renderQueue >= Transparent) are blended and drawn after the
// opaque ones, back to front.
#include "render/ui_draw_list.hpp"

#include <glm/glm.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Vantorel::Engine {

// GLSL source in the GLES 3.0 subset, without the #version line (the renderer adds the
// right one for the context). Attributes: a_position (0), a_normal (1), a_uv (2),
// a_color (3), a_model (4..7, per instance). Uniforms the renderer sets: u_viewProj,
// u_lightDir, u_lightColor, u_ambient, plus every material property by name.
struct Shader {
    std::string name;
    std::string vertexSource;
    std::string fragmentSource;
    bool lit = false;

    static std::shared_ptr<const Shader> Lit();
    static std::shared_ptr<const Shader> Unlit();
};

enum class BlendMode { Opaque, Alpha, Additive };

namespace RenderQueue {
constexpr int Geometry = 2000;
constexpr int Transparent = 3000;
} // namespace RenderQueue

class Material {
public:
    explicit Material(std::shared_ptr<const Shader> shader = Shader::Lit(), std::string name = "");
    static std::shared_ptr<Material> Lit(const glm::vec4& color, std::string name = "");
    static std::shared_ptr<Material> Unlit(const glm::vec4& color, std::string name = "");
    // Drawn where a mesh or material is missing.
    static std::shared_ptr<Material> Placeholder();

    std::string name;
    std::shared_ptr<const Shader> shader;
    int renderQueue = RenderQueue::Geometry;
    BlendMode blend = BlendMode::Opaque;
    bool doubleSided = false;
    bool zWrite = true;

    bool transparent() const { return renderQueue >= RenderQueue::Transparent; }
    // Alpha blending, no depth writes, transparent queue.
    void SetTransparent(BlendMode mode = BlendMode::Alpha);

    void SetColor(const std::string& prop, const glm::vec4& c) { _colors[prop] = c; }
    void SetFloat(const std::string& prop, float v) { _floats[prop] = v; }
    void SetTexture(const std::string& prop, std::shared_ptr<const Image> t) { _textures[prop] = std::move(t); }
    glm::vec4 GetColor(const std::string& prop) const;
    float GetFloat(const std::string& prop) const;
    std::shared_ptr<const Image> GetTexture(const std::string& prop) const;
    bool HasProperty(const std::string& prop) const;

    // Shorthands for "_Color" and "_MainTex".
    glm::vec4 color() const { return GetColor("_Color"); }
    void SetColor(const glm::vec4& c) { SetColor("_Color", c); }
    std::shared_ptr<const Image> mainTexture() const { return GetTexture("_MainTex"); }
    void SetMainTexture(std::shared_ptr<const Image> t) { SetTexture("_MainTex", std::move(t)); }

    const std::map<std::string, glm::vec4>& colors() const { return _colors; }
    const std::map<std::string, float>& floats() const { return _floats; }
    const std::map<std::string, std::shared_ptr<const Image>>& textures() const { return _textures; }

    // Stable per material for the process' life; the batching key.
    uint64_t id() const { return _id; }

private:
    static uint64_t NextId() {
        static std::atomic<uint64_t> next{1};
        return next++;
    }
    std::map<std::string, glm::vec4> _colors;
    std::map<std::string, float> _floats;
    std::map<std::string, std::shared_ptr<const Image>> _textures;
    uint64_t _id = NextId();
};

} // namespace Vantorel::Engine
