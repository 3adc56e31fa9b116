#pragma once
// The level's camera: it watches the vehicle from the side (the track runs along +X and
// the camera stands on -Z looking along +Z). How it frames the vehicle comes from a preset
// of framing points chosen by the screen's shape: the vehicle sits left of centre, more so
// as it speeds up (the camera shifts ahead), the camera pulls back with speed, and its
// height holds still until the vehicle nears the top or bottom mark of the frame.
//
// Beside that, two things the levels rely on: the camera looks a little down on the road,
// and a vehicle moved far in one frame (a restart) is framed again at once. Scenery on the
// occluder layer that stands between the camera and the vehicle is not drawn while it
// covers the vehicle (levels whose scenery all stands behind the road switch this off).
#include <core/event.hpp>
#include <core/object.hpp>
#include <core/reflection.hpp>
#include <io/resources.hpp>
#include <render/camera.hpp>
#include <scene/component.hpp>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Vantorel::Engine {
// Integer pairs ("aspectRatio": [16, 9]).
template <>
struct JsonConverter<glm::ivec2> {
    static void Read(const Json& j, glm::ivec2& out, BindContext& ctx) {
        if (!j.is_array() || j.size() != 2 || !j[0].is_number_integer() || !j[1].is_number_integer())
            ctx.Fail(std::string("expected two whole numbers, got ") + JsonTypeName(j));
        else
            out = {j[0].get<int>(), j[1].get<int>()};
    }
    static Json Write(const glm::ivec2& v) { return Json::array({v.x, v.y}); }
};
} // namespace Vantorel::Engine

namespace Vantorel::Engine {
class MeshRenderer;
} // namespace Vantorel::Engine

namespace Vantorel {

class ICameraTarget;

// One framing preset: the screen shape it is for and where the vehicle may sit in the frame.
struct CameraAspectRatioPoints {
    std::string presetName = "Mobile Phones";
    glm::ivec2 aspectRatio{16, 9};
    glm::vec3 leftMostPoint{0.0f};   // x: the camera's lag behind the vehicle at standstill (negative: ahead)
    glm::vec3 rightMostPoint{0.0f};  // x: the same at top speed
    glm::vec3 topMostPoint{0.0f};    // y: the upper height mark above the spawn height
    glm::vec3 bottomMostPoint{0.0f}; // y: the lower height mark
    float GetAspect() const { return aspectRatio.y != 0 ? float(aspectRatio.x) / float(aspectRatio.y) : 0.0f; }
    static void Describe(Engine::Fields<CameraAspectRatioPoints>& f);
};

// The authored list of presets ("Configs/CameraPointsConfig").
class CameraPointsHandlerConfig : public Engine::Object {
public:
    std::vector<CameraAspectRatioPoints> settings;
    bool IsInitialized() const { return !settings.empty(); }
    // The preset whose aspect is nearest `aspect` (on equal distance the later one); none
    // for an empty list. A preset repeating an earlier one's aspect is passed over.
    const CameraAspectRatioPoints* GetClosestToRatioPoints(float aspect) const;
    static void Describe(Engine::Fields<CameraPointsHandlerConfig>& f) { f.Field("settings", &CameraPointsHandlerConfig::settings); }
};

class CameraController : public Engine::Component {
public:
    static constexpr float CUT_THRESHOLD = 0.1f;

    glm::vec3 globalOffset{0.0f, 2.5f, 0.0f};
    Engine::AssetRef<CameraPointsHandlerConfig> cameraPointsConfig{"Configs/CameraPointsConfig"};
    float minCameraZoom = -21.0f; // the camera's z from the vehicle at standstill
    float maxCameraZoom = -29.0f; // and at top speed
    float triggerYAxisDistance = 3.0f;
    float cameraSpeed = 3.0f;     // 1/s
    float zoomChangeSpeed = 1.5f; // 1/s
    bool isYAxisUnlocked = true;

    Engine::Ref<Engine::SceneObject> objectToFollow;
    ICameraTarget* vehicleMovement = nullptr;
    glm::vec3 currentOffset{0.0f};
    float cameraProximity = 0;
    float unlockedPositionY = 0;
    std::optional<CameraAspectRatioPoints> cameraPoints;

    // Room the framing points leave: the look down on the road, the jump a vehicle may make
    // in one frame before it is framed again at once, and the scenery hidden in front of it.
    float pitch = 4.0f;
    float snapDistance = 40.0f;
    int occluderLayer = 14; // -1: nothing is hidden
    glm::vec2 vehicleHalfSize{2.6f, 1.6f};

    static void Describe(Engine::Fields<CameraController>& f);

    // value moved towards target at `rate` per second of game time; within CUT_THRESHOLD it is the target.
    static float smooth(float value, float target, float rate, float deltaTime);

    // The vehicle to follow from now on (what a spawned vehicle does): frames it at once.
    void OnVehicleSpawned(Engine::SceneObject* vehicle);
    // The preset chosen for the camera's screen (none without a configuration).
    const CameraAspectRatioPoints* points() const { return cameraPoints ? &*cameraPoints : nullptr; }
    // Where the camera stands for the current offsets and the vehicle at `vehicle`.
    glm::vec3 PositionFor(const glm::vec3& vehicle) const;
    // The scenery hidden this frame because it stood in front of the vehicle.
    std::size_t hiddenOccluders() const { return _hidden.size(); }

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void LateUpdate() override;

private:
    float Aspect() const;
    void ChoosePoints();
    void Place();
    void HideOccluders(const glm::vec3& target);
    void ShowAll();
    std::vector<Engine::Ref<Engine::Component>> _hidden, _hiding;
    // The enabled renderers on the occluder layer, by x, kept while the world's list of
    // enabled renderers, the scene tree and the layer stay as they were when they were found.
    struct Occluder {
        float x;
        std::uint32_t order;
        Engine::MeshRenderer* renderer;
    };
    std::vector<Occluder> _occluders;
    std::uint64_t _occludersVersion = 0, _occludersHierarchy = 0;
    int _occludersLayer = -1;
    bool _occludersFound = false;
    glm::vec3 _lastVehicle{0.0f};
    Engine::Ref<Engine::Component> _movement; // keeps vehicleMovement's owner in sight
    Engine::SubscriptionToken _spawnToken = 0;
};

// Sets its camera's depth texture mode while it lives (effects that read the scene's depth need it).
class CameraDepthTextureMode : public Engine::Component {
public:
    Engine::DepthTextureMode depthTextureMode = Engine::DepthTextureMode::Depth;
    Engine::Ref<Engine::Camera> camera;
    static void Describe(Engine::Fields<CameraDepthTextureMode>& f) {
        f.Field("depthTextureMode", &CameraDepthTextureMode::depthTextureMode);
    }
    void Awake() override;
    void OnDestroy() override;
};

} // namespace Vantorel
