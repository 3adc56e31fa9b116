/*
 * Stages a driver figure and a vehicle of one level type at two points. Start takes the type from
 * the LevelLoader, or Forest without one, and hands it to Configure, which may be called again to
 * swap the pair. The set owns both models through its refs and destroys them when it is destroyed
 * itself. Figure and vehicle are built independently, so one can be missing while the other shows.
 */
#include "front_end/menus/zimbo_vehicle_set.hpp"

#include "foundation/authored_storages.hpp"
#include "foundation/service_container.hpp"
#include "front_end/driver_records.hpp"
#include "front_end/menus/garage.hpp"
#include "front_end/model_slot.hpp"
#include "level_flow/scene_loading.hpp"
#include "progression/upgrade_interface.hpp"

#include <anim/animator.hpp>
#include <core/log.hpp>
#include <io/resources.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>

#include <glm/gtc/quaternion.hpp>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(ZimboVehicleSet);

void ZimboVehicleSet::Describe(Fields<ZimboVehicleSet>& f) {
    f.Field("zimboPoint", &ZimboVehicleSet::zimboPoint);
    f.Field("vehiclePoint", &ZimboVehicleSet::vehiclePoint);
}

namespace {
// Returns null when the point yields no parent or the copy fails; the caller stores that null as
// "no model".
SceneObject* Stage(const ObjectTemplate& tmpl, SceneObject* point) {
    SceneObject* parent = ModelSlot::SpawnParentFor(point);
    if (!parent) return nullptr;
    SceneObject* model = SpawnShowroomCopy(tmpl, *parent, false);
    if (!model) return nullptr;
    ModelSlot::Place(*model);
    return model;
}
} // namespace

void ZimboVehicleSet::Start() {
    auto* loader = DependencyManager::Get<LevelLoader>();
    Configure(loader ? loader->levelType : LevelType::Forest);
}

void ZimboVehicleSet::OnDestroy() {
    for (Ref<SceneObject>* m : {&zimboModel, &vehicleModel})
        if (SceneObject* o = m->Get()) world().Destroy(*o);
}

void ZimboVehicleSet::Configure(LevelType type) {
    for (Ref<SceneObject>* m : {&zimboModel, &vehicleModel}) {
        // The old pair goes before new copies are spawned at the same points, and clearing the
        // refs means a failed load below leaves null there.
        if (SceneObject* o = m->Get()) world().DestroyImmediate(*o);
        m->Reset(nullptr);
    }
    auto* drivers = DependencyManager::Get<DriversStorage>();
    if (const DriverConfig* driver = drivers ? drivers->GetDriver(type) : nullptr) {
        // The driver's prefab name itself serves as the path unless the database knows an asset by
        // that name.
        std::string path = driver->driverPrefab;
        if (auto* db = DependencyManager::Get<PrefabAssetDatabase>())
            if (const std::string* p = db->GetAssetByName(driver->driverPrefab)) path = *p;
        if (auto tmpl = Resources::Load<ObjectTemplate>(path)) {
            zimboModel.Reset(Stage(*tmpl, zimboPoint.Get()));
            // The pose plays while the game stands still behind the popup.
            if (SceneObject* z = zimboModel.Get())
                for (Animator* a : z->GetComponentsInChildren<Animator>()) {
                    a->useUnscaledTime = true;
                    // Animators without this parameter are left alone.
                    if (a->HasParameter(WIN_TRIGGER)) a->SetBool(WIN_TRIGGER, true);
                }
        } else {
            Log::Warningf("ZimboVehicleSet: no figure template '{}' for {}", path, driver->configName());
        }
    }
    auto* stages = DependencyManager::Get<VehiclePrefsStageHandler>();
    // The vehicle wears the stored visual stage of its type; without a handler, 0 goes through
    // StageIndex.
    const int stage = GarageViewController::StageIndex(stages ? stages->GetStoredStage(type) : 0);
    if (auto tmpl = GarageStageTemplate(type, stage)) vehicleModel.Reset(Stage(*tmpl, vehiclePoint.Get()));
    // Fires last, and also when a model is missing, so listeners must check both refs.
    onVisualConfigure.Invoke();
}

} // namespace Vantorel
