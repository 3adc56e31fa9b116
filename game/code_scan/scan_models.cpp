#include "code_scan/scan_models.hpp"

#include "foundation/authored_storages.hpp"
#include "foundation/config_manager.hpp"
#include "foundation/service_container.hpp"
#include "front_end/driver_records.hpp"
#include "progression/upgrade_interface.hpp"
#include "progression/zimbo_checkers.hpp"
#include "track/object_pools.hpp"

#include <core/log.hpp>
#include <io/resources.hpp>
#include <scene/template.hpp>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(QRScanModelsController);

void QRScanModelsController::Describe(Fields<QRScanModelsController>& f) {
    f.Field("vehicleSpawnPoint", &QRScanModelsController::vehicleSpawnPoint);
    f.Field("zimboSpawnPoint", &QRScanModelsController::zimboSpawnPoint);
}

namespace {
void PlaceOnUiLayer(SceneObject* o) {
    if (!o) return;
    o->SetLayerRecursively(QRScanModelsController::UI_LAYER);
    o->transform().SetLocalPosition(glm::vec3(0));
    o->transform().SetLocalRotation(glm::quat(1, 0, 0, 0));
}
} // namespace

void QRScanModelsController::ReturnModels() {
    auto* pool = DependencyManager::Get<PrefabPool>();
    for (Ref<SceneObject>* m : {&zimboModel, &vehicleModel}) {
        if (SceneObject* o = m->Get(); o && pool) pool->Despawn(o);
        m->Reset(nullptr);
    }
}

void QRScanModelsController::Initialize(const Backend::InventoryItem& item) {
    const DriverConfig* driver = nullptr;
    if (auto* configs = DependencyManager::Get<ConfigManager>())
        for (const DriverConfig* d : configs->GetAllConfigs<DriverConfig>())
            if (d->codeName == item.name) {
                driver = d;
                break;
            }
    if (!driver) {
        Log::Errorf("Code scan: no driver file has the code name '{}'", item.name);
        return;
    }
    auto* zimbos = DependencyManager::Get<IZimbosChecker>();
    stage = zimbos ? zimbos->GetUniqueZimbosAmount(driver->type) : 1;
    labelKey = stage >= 0 ? NEW_PART_KEY : NEW_VEHICLE_KEY;
    ReturnModels();
    auto* pool = DependencyManager::Get<PrefabPool>();
    if (!pool) return;
    if (SceneObject* point = zimboSpawnPoint.Get()) {
        auto* db = DependencyManager::Get<PrefabAssetDatabase>();
        const std::string* path = db ? db->GetAssetByName(driver->driverPrefab) : nullptr;
        if (auto tmpl = path ? Resources::Load<ObjectTemplate>(*path) : nullptr) {
            zimboModel.Reset(pool->Spawn(tmpl, *point));
            PlaceOnUiLayer(zimboModel.Get());
        } else {
            Log::Errorf("Code scan: no figure template '{}' for {}", driver->driverPrefab, driver->configName());
        }
    }
    if (SceneObject* point = vehicleSpawnPoint.Get()) {
        auto* stages = DependencyManager::Get<UpgradeStagesStorage>();
        if (auto tmpl = stages ? stages->GetHighlithedStage(driver->type, stage) : nullptr) {
            vehicleModel.Reset(pool->Spawn(tmpl, *point));
            PlaceOnUiLayer(vehicleModel.Get());
        }
    }
}

} // namespace Vantorel
