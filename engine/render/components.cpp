/*
 * Resolves what a template or code put on a MeshRenderer into a mesh and materials, and holds the
 * scene-wide light defaults. Awake fills in what is still unset; materialFor and worldBounds then
 * answer from those fields. A static initialiser registers LoadMesh as the resource loader for
 * meshes.
 */
#include "render/components.hpp"

#include "core/log.hpp"
#include "render/camera.hpp"
#include "render/image_io.hpp"
#include "render/particle_system.hpp"
#include "scene/scene_object.hpp"
#include "scene/template.hpp"
#include "scene/transform.hpp"

namespace Vantorel::Engine {

std::shared_ptr<Material> MeshRenderer::materialFor(std::size_t submesh) const {
    // Tested first, because size() - 1 would wrap around on an empty vector. With two materials,
    // sub-mesh 5 gets slot min(5, 1) = 1.
    if (materials.empty()) return nullptr;
    return materials[std::min(submesh, materials.size() - 1)];
}

Bounds MeshRenderer::worldBounds() const {
    Bounds b;
    if (!mesh) return b;
    const Bounds& local = mesh->bounds();
    glm::mat4 m = transform().localToWorldMatrix();
    glm::vec3 c = glm::vec3(m * glm::vec4(local.center(), 1.0f));
    glm::vec3 e = local.extents();
    glm::vec3 we(0.0f);
    // Absolute values stop negative matrix entries from cancelling positive ones and shrinking the
    // box. Half-sizes of 0.5 turned 45 degrees about y give 2 * 0.5 * 0.707 = 0.707 along x and z.
    for (int i = 0; i < 3; ++i) we += glm::abs(glm::vec3(m[i])) * e[i];
    b.min = c - we;
    b.max = c + we;
    return b;
}

void MeshRenderer::Awake() {
    if (!mesh) {
        // A mesh set in code wins over the asset, and the asset wins over the primitive.
        if (!meshAsset.empty()) {
            mesh = meshAsset.Get();
            if (!mesh) mesh = Mesh::Placeholder();
        } else if (!primitive.empty()) {
            if (primitive == "box") mesh = Mesh::Box();
            else if (primitive == "sphere") mesh = Mesh::Sphere();
            else if (primitive == "cylinder") mesh = Mesh::Cylinder();
            else if (primitive == "quad") mesh = Mesh::Quad();
            else {
                Log::Errorf("MeshRenderer on {}: unknown primitive '{}'", sceneObject().name(), primitive);
                mesh = Mesh::Placeholder();
            }
        }
    }
    if (materials.empty() && (mesh || !primitive.empty() || !meshAsset.empty())) {
        auto m = unlit ? Material::Unlit(color) : Material::Lit(color);
        if (transparent || color.a < 1.0f) m->SetTransparent();
        if (!texture.empty()) m->SetMainTexture(LoadTexture(texture));
        SetMaterial(m);
    }
}

glm::vec3 Light::direction() const { return glm::normalize(transform().forward()); }

glm::vec3& RenderSettings::ambientLight() {
    // Handed out by reference, so a caller's write changes the value for later callers too.
    static glm::vec3 ambient{0.45f, 0.48f, 0.55f};
    return ambient;
}

glm::vec3& RenderSettings::defaultLightDirection() {
    static glm::vec3 dir = glm::normalize(glm::vec3(0.5f, -0.8f, 0.35f));
    return dir;
}

} // namespace Vantorel::Engine

namespace Vantorel::Engine {
namespace {
// Meshes as resources: "Models/Car" finds Models/Car.glb or .gltf.
const bool kMeshLoader = [] {
    Resources::RegisterLoader<Mesh>([](std::string_view path) { return LoadMesh(std::string(path)); });
    return true;
}();
} // namespace

VANTOREL_COMPONENT(MeshRenderer);
VANTOREL_COMPONENT(Light);
VANTOREL_COMPONENT(Camera);
VANTOREL_COMPONENT(ParticleSystem);
} // namespace Vantorel::Engine
