#pragma once
// The new-driver popup's little stage: the claimed driver's figure and the vehicle at the
// stage its collection has now reached, both from the object pool on the UI layer.
#include <core/reflection.hpp>
#include <scene/component.hpp>
#include <scene/scene_object.hpp>

#include "backend/backend_request.hpp"

#include <protocol/records.hpp>

#include <string>

namespace Vantorel {

class QRScanModelsController : public Engine::Component {
public:
    static constexpr const char* LABEL_NAME = "VehicleDescription";
    static constexpr const char* NEW_PART_KEY = "Popup:NewPart";
    static constexpr const char* NEW_VEHICLE_KEY = "Popup:NewVehicle";
    static constexpr int UI_LAYER = 5;

    Engine::Ref<Engine::SceneObject> vehicleSpawnPoint;
    Engine::Ref<Engine::SceneObject> zimboSpawnPoint;
    Engine::Ref<Engine::SceneObject> zimboModel;
    Engine::Ref<Engine::SceneObject> vehicleModel;
    // What was shown last: the label's key and the vehicle stage.
    std::string labelKey;
    int stage = -1;

    void Initialize(const Backend::InventoryItem& item);
    void OnDestroy() override;
    static void Describe(Engine::Fields<QRScanModelsController>& f);

private:
    void ReturnModels();
};

} // namespace Vantorel
