#include "render/components.hpp"

#include "scene/scene_object.hpp"
#include "scene/transform.hpp"

namespace Vantorel::Engine {

std::shared_ptr<Material> MeshRenderer::materialFor(std::size_t submesh) const {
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
    for (int i = 0; i < 3; ++i) we += glm::abs(glm::vec3(m[i])) * e[i];
    b.min = c - we;
    b.max = c + we;
    return b;
}

glm::vec3 Light::direction() const { return glm::normalize(transform().forward()); }

glm::vec3& RenderSettings::ambientLight() {
    static glm::vec3 ambient{0.45f, 0.48f, 0.55f};
    return ambient;
}

glm::vec3& RenderSettings::defaultLightDirection() {
    static glm::vec3 dir = glm::normalize(glm::vec3(0.5f, -0.8f, 0.35f));
    return dir;
}

} // namespace Vantorel::Engine
