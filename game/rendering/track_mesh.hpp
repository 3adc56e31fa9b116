#pragma once
// Looks of the game's content from data, for templates made by the chunk tool and by hand.
//
// TrackMesh: the ground of a track piece. `profile` is the drivable surface seen from the
// side (x strictly increasing); the mesh is the area between it and `bottom`, extruded
// over `depth` in z around `zCenter`, with a band of `surfaceColor` along the top (grass,
// asphalt, sand) over the body's `color`. In Awake it sets the mesh on the object's
// MeshRenderer (adding one if missing) and, with `collider` set, the same triangles on
// the object's MeshCollider. Everything here is CPU data; the renderer uploads it when it draws.
#include <core/reflection.hpp>
#include <render/material.hpp>
#include <render/mesh.hpp>
#include <physics/collider.hpp>
#include <scene/component.hpp>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <string>
#include <vector>

namespace Vantorel::Rendering {

class TrackMesh : public Engine::Component {
public:
    std::vector<glm::vec2> profile;
    float bottom = -6.0f;
    float depth = 6.0f;
    float zCenter = 0.0f;
    std::string color = "#8A5A36";
    std::string surfaceColor = "#5DAA3A";
    float bandThickness = 0.5f;
    bool collider = true;

    void Awake() override;

    // The mesh the component shows (nothing, with the reason, when the profile cannot make one).
    std::shared_ptr<Engine::Mesh> BuildMesh(std::string* problem = nullptr) const;
    // Triangles of the ground body alone (no band), for the collider.
    Engine::MeshData BuildColliderData() const;

    static void Describe(Engine::Fields<TrackMesh>& f) {
        f.Field("profile", &TrackMesh::profile);
        f.Field("bottom", &TrackMesh::bottom);
        f.Field("depth", &TrackMesh::depth);
        f.Field("zCenter", &TrackMesh::zCenter);
        f.Field("color", &TrackMesh::color);
        f.Field("surfaceColor", &TrackMesh::surfaceColor);
        f.Field("bandThickness", &TrackMesh::bandThickness);
        f.Field("collider", &TrackMesh::collider);
    }

private:
    std::shared_ptr<Engine::Mesh> BodyMesh() const;
};

// A box, cylinder (along the object's Y), cone (apex up) or sphere in one flat colour,
// added to the object's MeshRenderer: several on one object make one mesh (a tree is a
// trunk and a canopy). `size` is the full extent: box edges; cylinder and cone
// (diameter, height, -); sphere (diameter, -, -).
class PrimitiveVisual : public Engine::Component {
public:
    std::string shape = "box";
    glm::vec3 size{1.0f};
    glm::vec3 offset{0.0f};
    glm::vec3 rotation{0.0f}; // Euler degrees, local to the object
    std::string color = "#FFFFFF";

    void Awake() override;
    // The shape with its offset and rotation applied; nothing for an unknown shape or a bad size.
    std::shared_ptr<Engine::Mesh> BuildMesh(std::string* problem = nullptr) const;
    // Builds the shared meshes of every primitive at and below `root` (a pooled instance not
    // yet awake), so that its first activation builds none.
    static void BuildShared(Engine::SceneObject& root);

    static void Describe(Engine::Fields<PrimitiveVisual>& f) {
        f.Field("shape", &PrimitiveVisual::shape);
        f.Field("size", &PrimitiveVisual::size);
        f.Field("offset", &PrimitiveVisual::offset);
        f.Field("rotation", &PrimitiveVisual::rotation);
        f.Field("color", &PrimitiveVisual::color);
    }

private:
    static std::shared_ptr<Engine::Mesh> SharedMesh(const PrimitiveVisual& p, const std::shared_ptr<Engine::Mesh>& current);
};

// The white lit material the content's vertex-coloured meshes share.
std::shared_ptr<Engine::Material> SharedVertexColorMaterial();

} // namespace Vantorel::Rendering
