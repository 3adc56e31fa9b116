/*
 * Bakes the opaque mesh renderers under a root into one mesh per material, in the root's local
 * space. The first pass copies each sub-mesh into the mesh of its material; only then are the
 * sources disabled and a child object made for each result. Positions are fixed at the time of the
 * call, so moving a source piece afterwards does not change the combined mesh.
 */
#include "render/static_batching.hpp"

#include "render/components.hpp"
#include "scene/scene_object.hpp"
#include "scene/world.hpp"

#include <map>

namespace Vantorel::Engine {

int CombineStaticMeshes(SceneObject& root) {
    std::vector<MeshRenderer*> renderers = root.GetComponentsInChildren<MeshRenderer>();
    const glm::mat4 toRoot = root.transform().worldToLocalMatrix();
    std::map<Material*, std::pair<std::shared_ptr<Material>, std::shared_ptr<Mesh>>> combined;
    // The map sorts by pointer, which can differ between runs; this keeps first-seen order for
    // creating the children.
    std::vector<Material*> order;
    std::vector<MeshRenderer*> used;
    for (MeshRenderer* r : renderers) {
        if (!r->isActiveAndEnabled() || !r->mesh || r->mesh->isPlaceholder || r->materials.empty()) continue;
        bool anyTransparent = false;
        // One transparent sub-mesh rules out the whole renderer, since disabling works per
        // renderer and would hide that part too.
        for (size_t s = 0; s < r->mesh->submeshes.size(); ++s) anyTransparent |= r->materialFor(s)->transparent();
        if (anyTransparent) continue;
        const glm::mat4 m = toRoot * r->transform().localToWorldMatrix();
        for (size_t s = 0; s < r->mesh->submeshes.size(); ++s) {
            std::shared_ptr<Material> mat = r->materialFor(s);
            auto& slot = combined[mat.get()];
            if (!slot.second) {
                slot = {mat, std::make_shared<Mesh>()};
                slot.second->name = "Combined " + mat->name;
                order.push_back(mat.get());
            }
            // Only the vertices this sub-mesh uses.
            const Mesh& src = *r->mesh;
            Mesh one;
            // Maps source index to new index, UINT32_MAX meaning not copied yet. Indices 7, 9, 7
            // become 0, 1, 0 with two vertices copied, so shared vertices stay shared.
            std::vector<uint32_t> remap(src.positions.size(), UINT32_MAX);
            one.submeshes.emplace_back();
            for (uint32_t i : src.submeshes[s]) {
                if (i >= src.positions.size()) continue;
                if (remap[i] == UINT32_MAX) {
                    remap[i] = uint32_t(one.positions.size());
                    one.positions.push_back(src.positions[i]);
                    one.normals.push_back(i < src.normals.size() ? src.normals[i] : glm::vec3(0, 1, 0));
                    one.uvs.push_back(i < src.uvs.size() ? src.uvs[i] : glm::vec2(0));
                    if (!src.colors.empty()) one.colors.push_back(i < src.colors.size() ? src.colors[i] : glm::vec4(1));
                }
                one.submeshes[0].push_back(remap[i]);
            }
            slot.second->Append(one, m);
        }
        used.push_back(r);
    }
    // Without this the pieces would be drawn twice, once alone and once combined.
    for (MeshRenderer* r : used) r->SetEnabled(false);
    int made = 0;
    for (Material* key : order) {
        auto& [mat, mesh] = combined[key];
        SceneObject& o = root.world().CreateObject(mesh->name, &root);
        o.SetLayer(root.layer());
        auto& r = o.AddComponent<MeshRenderer>();
        r.mesh = mesh;
        r.SetMaterial(mat);
        ++made;
    }
    return made;
}

} // namespace Vantorel::Engine
