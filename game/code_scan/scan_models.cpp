/*
 * Puts a claimed driver's figure and vehicle on show. Initialize finds the driver's config by the
 * item's name, asks the checker how far the collection has come, sets the label, and then spawns
 * both models from the shared PrefabPool. The models are borrowed: ReturnModels hands them back
 * before a new pair is spawned and again in OnDestroy.
 */
#include "code_scan/scan_models.hpp"

#include "foundation/authored_storages.hpp"
#include "foundation/config_manager.hpp"
#include "foundation/service_container.hpp"
#include "audio_localization/localized_label.hpp"
#include "front_end/driver_records.hpp"
#include "front_end/menus/garage.hpp"
#include "front_end/model_slot.hpp"
#include "progression/upgrade_interface.hpp"
#include "progression/zimbo_checkers.hpp"
#include "track/object_pools.hpp"

#include <core/log.hpp>
#include <io/resources.hpp>
#include <scene/template.hpp>

#include <algorithm>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(QRScanModelsController);

void QRScanModelsController::Describe(Fields<QRScanModelsController>& f) {
    f.Field("vehicleSpawnPoint", &QRScanModelsController::vehicleSpawnPoint);
    f.Field("zimboSpawnPoint", &QRScanModelsController::zimboSpawnPoint);
}

void QRScanModelsController::OnDestroy() { ReturnModels(); }

void QRScanModelsController::ReturnModels() {
    auto* pool = DependencyManager::Get<PrefabPool>();
    // Only objects the pool still counts as used are handed back. Both references are cleared in
    // either case, so a second call finds nothing to return.
    for (Ref<SceneObject>* m : {&zimboModel, &vehicleModel}) {
        // At the end the pool may have let them go already: the world takes them then.
        if (SceneObject* o = m->Get(); o && pool && pool->used.count(o)) pool->Despawn(o);
        m->Reset(nullptr);
    }
}

void QRScanModelsController::Initialize(const Backend::InventoryItem& item) {
    const DriverConfig* driver = nullptr;
    if (auto* configs = DependencyManager::Get<ConfigManager>())
        for (const DriverConfig* d : configs->GetAllConfigs<DriverConfig>())
            if (d->codeName == item.name) {
                // The first config with a matching code name wins.
                driver = d;
                break;
            }
    if (!driver) {
        Log::Errorf("Code scan: no driver file has the code name '{}'", item.name);
        // Leaving here keeps the label, the stage and the models of an earlier call as they were.
        return;
    }
    auto* zimbos = DependencyManager::Get<IZimbosChecker>();
    // The number of unique drivers of this type serves directly as the stage; without a checker it
    // is taken as 1.
    stage = zimbos ? zimbos->GetUniqueZimbosAmount(driver->type) : 1;
    labelKey = stage >= 0 ? NEW_PART_KEY : NEW_VEHICLE_KEY;
    if (SceneObject* label = sceneObject().Find(LABEL_NAME))
        if (auto* l = label->GetComponent<LocalizedLabel>()) l->SetLocalizationKey(labelKey);
    // Has to come before the spawns below, which overwrite both references; the earlier models
    // could then no longer be returned.
    ReturnModels();
    auto* pool = DependencyManager::Get<PrefabPool>();
    if (!pool) return;
    // Only what draws them: a showpiece has no body, sounds or controllers of its own.
    if (SceneObject* point = ModelSlot::SpawnParentFor(zimboSpawnPoint.Get())) {
        // The config names the figure's prefab, and the database turns that name into a resource
        // path.
        auto* db = DependencyManager::Get<PrefabAssetDatabase>();
        const std::string* path = db ? db->GetAssetByName(driver->driverPrefab) : nullptr;
        if (auto tmpl = ShowroomTemplate(path ? Resources::Load<ObjectTemplate>(*path) : nullptr)) {
            zimboModel.Reset(pool->Spawn(tmpl, *point));
            if (SceneObject* placed = zimboModel.Get()) ModelSlot::Place(*placed);
        } else {
            // A missing figure is logged but does not stop the vehicle below from being shown.
            Log::Errorf("Code scan: no figure template '{}' for {}", driver->driverPrefab, driver->configName());
        }
    }
    if (SceneObject* point = ModelSlot::SpawnParentFor(vehicleSpawnPoint.Get())) {
        auto* stages = DependencyManager::Get<UpgradeStagesStorage>();
        // Past the last stage (more drivers of a type than stages), the last one.
        int shown = stage;
        // With four highlighted stages the last index is 3, so stage 5 is shown as 3 while stage 2
        // stays 2. Types with an empty list are skipped, as the size minus one would give -1. The
        // stage member keeps the unclamped number.
        if (stages)
            for (const auto& st : stages->stagesWithTypes)
                if (st.levelType == driver->type && !st.highlightedStages.empty())
                    shown = std::min(shown, int(st.highlightedStages.size()) - 1);
        auto tmpl = stages ? stages->GetHighlithedStage(driver->type, shown) : nullptr;
        if (auto show = ShowroomTemplate(tmpl)) {
            vehicleModel.Reset(pool->Spawn(show, *point));
            if (SceneObject* placed = vehicleModel.Get()) ModelSlot::Place(*placed);
        }
    }
}

} // namespace Vantorel
