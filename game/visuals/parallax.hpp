#pragma once
// The endless layered background behind a level: far hills, a middle row of trees or
// buildings, clouds. Each layer is a wide strip that follows the camera by its share of the
// camera's movement (parallaxAmount: (1, 1) stays fixed on the screen, (0, 0) stays in the
// world), so near layers slide by faster than far ones. A layer's silhouette repeats with a
// period that divides its width, so its two ends meet without a seam.
//
// The layers of a level type are listed in a parallax asset (a resource file):
//   {"parallaxObjects": ["Prefabs/Parallax/ForestHills", ...], "worldOffset": [0, 0, 1],
//    "parallaxUniformScale": 1}
#include <core/object.hpp>
#include <core/reflection.hpp>
#include <scene/component.hpp>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Vantorel::Engine {
struct Image;
class MeshRenderer;
class Mesh;
class SceneObject;
class Transform;
} // namespace Vantorel::Engine

namespace Vantorel::Visuals {

class ParallaxObject;

struct ParallaxAsset {
    std::vector<std::string> parallaxObjects; // layer templates, far to near
    glm::vec3 worldOffset{0, 0, 1};
    float parallaxUniformScale = 1.0f;
    static void Describe(Engine::Fields<ParallaxAsset>& f) {
        f.Field("parallaxObjects", &ParallaxAsset::parallaxObjects);
        f.Field("worldOffset", &ParallaxAsset::worldOffset);
        f.Field("parallaxUniformScale", &ParallaxAsset::parallaxUniformScale);
    }
    // Makes every layer under root, in order, and returns them.
    std::vector<ParallaxObject*> CreateParallax(Engine::SceneObject& root, Engine::SceneObject* camera) const;
};

class ParallaxObject : public Engine::Component {
public:
    static constexpr float REFERENCE_INFINITE_OBJECT_WIDTH = 850.0f;
    static constexpr float PARALLAX_GLOBAL_X_OFFSET_COEF = 1.3f;
    glm::vec2 parallaxAmount{0.9f, 0.9f};
    glm::vec3 offset{0.0f};
    int sortingOrder = 0;
    Engine::Ref<Engine::SceneObject> cameraTransform; // the camera's object
    glm::vec3 startPosition{0.0f};

    virtual void Init(Engine::SceneObject& root, Engine::SceneObject* camera);
    // Places the layer for a camera at this position.
    void Follow(const glm::vec3& cameraPosition);

    static void Describe(Engine::Fields<ParallaxObject>& f) {
        f.Field("parallaxAmount", &ParallaxObject::parallaxAmount);
        f.Field("offset", &ParallaxObject::offset);
        f.Field("sortingOrder", &ParallaxObject::sortingOrder);
    }
};

// A silhouette the mesh layer draws, in metres, before the layer's width is applied:
// "hills" (rolling), "pines", "broadleaf" (rows of trees), "buildings", "mesas", "clouds",
// "waves". Heights vary with the seed; every feature repeats each `period` metres.
struct ParallaxProfile {
    std::string kind = "hills";
    float height = 12.0f;  // m, the tallest feature
    float base = 0.0f;     // m, the strip's bottom below the layer's origin
    float period = 85.0f;  // m; REFERENCE_INFINITE_OBJECT_WIDTH / period is made whole
    std::string color = "#4E8F35";
    std::string bottomColor; // empty: the same colour (a gradient into the haze otherwise)
    float opacity = 1.0f;
    std::uint32_t seed = 1;
    static void Describe(Engine::Fields<ParallaxProfile>& f) {
        f.Field("kind", &ParallaxProfile::kind);
        f.Field("height", &ParallaxProfile::height);
        f.Field("base", &ParallaxProfile::base);
        f.Field("period", &ParallaxProfile::period);
        f.Field("color", &ParallaxProfile::color);
        f.Field("bottomColor", &ParallaxProfile::bottomColor);
        f.Field("opacity", &ParallaxProfile::opacity);
        f.Field("seed", &ParallaxProfile::seed);
    }
};

// The strip of one profile, from x = left to x = left + width (metres, z = 0).
std::shared_ptr<Engine::Mesh> BuildParallaxMesh(const ParallaxProfile& profile, float left, float width);
// The silhouette's top at x (periodic in the profile's whole-number period).
float ParallaxProfileHeight(const ParallaxProfile& profile, float x);
// Clouds float at their own heights: the middle line of the puff at x.
float ParallaxCloudLift(const ParallaxProfile& profile, float x);
// The period made to divide the layer's width a whole number of times.
float SeamlessPeriod(float period, float width);

// A layer drawn as a mesh strip REFERENCE_INFINITE_OBJECT_WIDTH wide.
class ParallaxMeshObject : public ParallaxObject {
public:
    static constexpr float SORTING_MULTIPLIER = 0.01f;
    ParallaxProfile profile;

    void Init(Engine::SceneObject& root, Engine::SceneObject* camera) override;
    static void Describe(Engine::Fields<ParallaxMeshObject>& f) {
        f.Base<ParallaxObject>();
        f.Field("profile", &ParallaxMeshObject::profile);
    }
};

// One picture of a sprite layer, tiled along the strip: a PNG resource, or, without one, the
// profile painted into a tile of its period (soft edges, the colour running into the haze).
struct ParallaxSprite {
    std::string sprite;         // resource path of a picture ("Textures/Parallax/Pines"); empty: painted
    ParallaxProfile paint;      // what is painted when there is no picture
    glm::vec2 size{85.0f, 12.0f}; // m: one tile's width (made to divide the strip) and height
    glm::vec3 offset{0.0f};     // m, from the layer's origin
    static void Describe(Engine::Fields<ParallaxSprite>& f) {
        f.Field("sprite", &ParallaxSprite::sprite);
        f.Field("paint", &ParallaxSprite::paint);
        f.Field("size", &ParallaxSprite::size);
        f.Field("offset", &ParallaxSprite::offset);
    }
};

// The tile of a painted sprite: `pixels` wide, as tall as the sprite's height at the same
// pixel size; its columns repeat seamlessly from one tile to the next.
std::shared_ptr<Engine::Image> PaintParallaxSprite(const ParallaxSprite& sprite, int pixels);
// The strip of quads that tiles a sprite from x = left to left + width (each tile's uv 0..1).
std::shared_ptr<Engine::Mesh> BuildTiledSpriteMesh(const ParallaxSprite& sprite, float left, float width);

// A layer drawn as a tiled sprite REFERENCE_INFINITE_OBJECT_WIDTH wide, with more sprites
// over it in the same drawing order (a second row of clouds, a haze band).
class ParallaxSpriteObject : public ParallaxObject {
public:
    ParallaxSprite sprite;
    std::vector<ParallaxSprite> additionalSprites;
    Engine::Ref<Engine::MeshRenderer> spriteRenderer;

    void Init(Engine::SceneObject& root, Engine::SceneObject* camera) override;
    static void Describe(Engine::Fields<ParallaxSpriteObject>& f) {
        f.Base<ParallaxObject>();
        f.Field("sprite", &ParallaxSpriteObject::sprite);
        f.Field("additionalSprites", &ParallaxSpriteObject::additionalSprites);
    }
};

// On a scene object of the level: makes the layers once the level's camera exists and moves
// them after every frame.
class ParallaxProcessor : public Engine::Component {
public:
    static constexpr const char* PARALLAX_ROOT_NAME = "Parallax Root Object";
    std::string parallaxAsset; // resource path of the layer list
    std::vector<Engine::Ref<ParallaxObject>> parallaxObjects;

    // Makes the root and the layers for this camera (once).
    void Create(Engine::SceneObject* camera);
    void LateUpdate() override;
    static void Describe(Engine::Fields<ParallaxProcessor>& f) { f.Field("parallaxAsset", &ParallaxProcessor::parallaxAsset); }

private:
    bool _created = false;
    Engine::Ref<Engine::SceneObject> _camera;
};

} // namespace Vantorel::Visuals
