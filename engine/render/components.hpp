#pragma once
// The scene-graph side of drawing: MeshRenderer (a mesh with one material per sub-mesh
// slot), Light (the directional sun) and the scene-wide RenderSettings.
#include "core/reflection.hpp"
#include "io/resources.hpp"
#include "render/material.hpp"
#include "render/mesh.hpp"
#include "scene/component.hpp"

#include <glm/glm.hpp>

#include <memory>
#include <vector>

namespace Vantorel::Engine {

class MeshRenderer : public Component {
public:
    std::shared_ptr<Mesh> mesh;
    // Slot i draws sub-mesh i; a missing slot reuses the last material, none at all
    // draws the placeholder.
    std::vector<std::shared_ptr<Material>> materials;

    void SetMesh(std::shared_ptr<Mesh> m) { mesh = std::move(m); }
    std::shared_ptr<Material> sharedMaterial() const { return materials.empty() ? nullptr : materials[0]; }
    void SetMaterial(std::shared_ptr<Material> m) { materials = {std::move(m)}; }
    std::shared_ptr<Material> materialFor(std::size_t submesh) const;
    // The mesh's bounds in world space (an axis-aligned box around the transformed box).
    Bounds worldBounds() const;

    // From templates: a glTF resource path or a primitive ("box", "sphere", "cylinder",
    // "quad"), and a plain material of one colour. Resolved in Awake, when the mesh or
    // the materials were not given in code. An unknown primitive logs an error and
    // gives the placeholder.
    AssetRef<Mesh> meshAsset;
    std::string primitive;
    glm::vec4 color{1.0f};
    bool unlit = false;
    bool transparent = false;
    std::string texture; // "_MainTex" of that material: a PNG resource path
    void Awake() override;

    static void Describe(Fields<MeshRenderer>& f) {
        f.Field("mesh", &MeshRenderer::meshAsset);
        f.Field("primitive", &MeshRenderer::primitive);
        f.Field("color", &MeshRenderer::color);
        f.Field("unlit", &MeshRenderer::unlit);
        f.Field("transparent", &MeshRenderer::transparent);
        f.Field("texture", &MeshRenderer::texture);
    }
};

enum class LightType { Directional };

class Light : public Component {
public:
    LightType type = LightType::Directional;
    glm::vec3 color{1.0f, 0.96f, 0.88f}; // warm sun
    float intensity = 1.0f;
    // The light travels along its transform's forward.
    glm::vec3 direction() const;

    static void Describe(Fields<Light>& f) {
        f.Field("color", &Light::color);
        f.Field("intensity", &Light::intensity);
    }
};

struct RenderSettings {
    static glm::vec3& ambientLight();
    // Used when the scene has no enabled Light.
    static glm::vec3& defaultLightDirection();
};

} // namespace Vantorel::Engine
