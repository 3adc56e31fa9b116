/*
 * Holds the GLSL text of the two built-in shaders, wraps each in one shared Shader, and builds
 * materials on top of them. A material keeps its values in maps keyed by property name, and the
 * lookups answer an unknown name with zero or null instead of failing. The keys must match the
 * uniform names in the GLSL text exactly, since nothing here checks them.
 */
#include "render/material.hpp"

#include "render/image_io.hpp"

namespace Vantorel::Engine {

namespace {
// Normals go through the inverse transpose so they stay perpendicular under uneven scale: with a
// scale of (2, 1, 1) their x is halved, not doubled.
const char* kVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
layout(location = 4) in mat4 a_model;
uniform mat4 u_viewProj;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
void main() {
    vec4 world = a_model * vec4(a_position, 1.0);
    v_normal = transpose(inverse(mat3(a_model))) * a_normal;
    v_uv = a_uv;
    v_color = a_color;
    gl_Position = u_viewProj * world;
}
)";

// Back faces flip the normal, so a double-sided surface is lit on both sides. Emission is added
// after the lighting, so a dark scene does not dim it.
const char* kLitFragment = R"(
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _EmissionColor;
uniform vec3 u_lightDir;   // the direction the light travels
uniform vec3 u_lightColor;
uniform vec3 u_ambient;
out vec4 fragColor;
void main() {
    vec4 base = texture(_MainTex, v_uv) * _Color * v_color;
    vec3 n = normalize(v_normal);
    if (!gl_FrontFacing) n = -n;
    float diffuse = max(dot(n, -u_lightDir), 0.0);
    vec3 rgb = base.rgb * (u_ambient + u_lightColor * diffuse) + _EmissionColor.rgb;
    fragColor = vec4(rgb, base.a);
}
)";

const char* kUnlitFragment = R"(
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D _MainTex;
uniform vec4 _Color;
out vec4 fragColor;
void main() {
    fragColor = texture(_MainTex, v_uv) * _Color * v_color;
}
)";
} // namespace

std::shared_ptr<const Shader> Shader::Lit() {
    static const auto s = std::make_shared<const Shader>(Shader{"Lit", kVertex, kLitFragment, true});
    return s;
}

std::shared_ptr<const Shader> Shader::Unlit() {
    static const auto s = std::make_shared<const Shader>(Shader{"Unlit", kVertex, kUnlitFragment, false});
    return s;
}

// A null shader falls back to Lit. _Color starts white because the shaders multiply by it and an
// unset colour reads as zero.
Material::Material(std::shared_ptr<const Shader> s, std::string n) : name(std::move(n)), shader(s ? std::move(s) : Shader::Lit()) {
    _colors["_Color"] = glm::vec4(1.0f);
}

std::shared_ptr<Material> Material::Lit(const glm::vec4& color, std::string name) {
    auto m = std::make_shared<Material>(Shader::Lit(), std::move(name));
    m->SetColor(color);
    return m;
}

std::shared_ptr<Material> Material::Unlit(const glm::vec4& color, std::string name) {
    auto m = std::make_shared<Material>(Shader::Unlit(), std::move(name));
    m->SetColor(color);
    return m;
}

std::shared_ptr<Material> Material::Placeholder() {
    // One shared, mutable material: a change made through one pointer shows for every holder.
    static const auto m = [] {
        auto p = Unlit(glm::vec4(1, 0, 1, 1), "Placeholder");
        return p;
    }();
    return m;
}

void Material::SetTransparent(BlendMode mode) {
    // Opaque is turned into Alpha, so the material ends up blended whichever mode is passed.
    blend = mode == BlendMode::Opaque ? BlendMode::Alpha : mode;
    renderQueue = RenderQueue::Transparent;
    zWrite = false;
}

glm::vec4 Material::GetColor(const std::string& prop) const {
    auto it = _colors.find(prop);
    // An unset colour is zero in alpha too; HasProperty tells it from one set to zero.
    return it == _colors.end() ? glm::vec4(0.0f) : it->second;
}

float Material::GetFloat(const std::string& prop) const {
    auto it = _floats.find(prop);
    return it == _floats.end() ? 0.0f : it->second;
}

std::shared_ptr<const Image> Material::GetTexture(const std::string& prop) const {
    auto it = _textures.find(prop);
    return it == _textures.end() ? nullptr : it->second;
}

bool Material::HasProperty(const std::string& prop) const {
    return _colors.count(prop) || _floats.count(prop) || _textures.count(prop);
}

} // namespace Vantorel::Engine
