/*
 * Carries out what happens when the vehicle touches something on the track. A trigger collects the
 * matching roles on the touched object, runs Process on each to add coins, refuel, end the game or
 * spawn an effect, and then lets the object destroy itself. That returns it to the prefab pool and
 * marks its slot as picked. Spawned effects hang on the slot and go back to the pool through their
 * lifetime components. Trackable objects register with a container as they leave the pool and sign
 * off when they return or are destroyed.
 */
#include "track/collidables.hpp"

#include "foundation/authored_storages.hpp"
#include "foundation/events/track_events.hpp"
#include "foundation/global_event_system.hpp"
#include "foundation/service_container.hpp"
#include "level_flow/game_state_machine.hpp"
#include "rendering/track_mesh.hpp"
#include "track/fuel.hpp"
#include "track/level_coin_storage.hpp"

#include <audio/audio_clip.hpp>
#include <audio/audio_mixer.hpp>
#include <audio/audio_source.hpp>
#include <core/log.hpp>
#include <physics/collider.hpp>
#include <render/particle_system.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>
#include <time/time.hpp>

#include <cmath>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(PickupableCollisionTrigger);
VANTOREL_COMPONENT(WinCollisionTrigger);
VANTOREL_COMPONENT(DeathCollisionTrigger);
VANTOREL_COMPONENT(LooseCollidableTrigger);
VANTOREL_COMPONENT(Coin);
VANTOREL_COMPONENT(FuelReplenishToken);
VANTOREL_COMPONENT(WinCollidable);
VANTOREL_COMPONENT(LoseCollidable);
VANTOREL_COMPONENT(CollidablesVFXController);
VANTOREL_COMPONENT(CollidableSFXController);
VANTOREL_COMPONENT(DestroyableCollidable);
VANTOREL_COMPONENT(ControlledLifeTime);
VANTOREL_COMPONENT(SFXLifeTime);
VANTOREL_COMPONENT(VFXLifeTime);
VANTOREL_COMPONENT(VFXFixedLifeTime);

template <class T>
void CollidableObjectTrigger<T>::OnTriggerEnter(Collider& other) {
    if (!isWorking) return;
    SceneObject& obj = other.sceneObject();
    // Only the other collider's own object counts, not its children. Taken first (a pick-up
    // may change the object), into a list on the stack: a pick-up allocates nothing.
    constexpr std::size_t kFew = 8;
    // With ten matches the first eight go here and two into the vector, so index 8 below reads
    // more[0].
    T* few[kFew];
    std::size_t count = 0;
    std::vector<T*> more;
    for (std::size_t i = 0; i < obj.componentCount(); ++i) {
        Component& c = obj.component(i);
        if (c.destroyed()) continue;
        if (auto* t = dynamic_cast<T*>(&c)) {
            if (count < kFew) few[count++] = t;
            else more.push_back(t);
        }
    }
    if (count == 0) return;
    // A Process call may destroy the object, and the collected pointers would then dangle; the Ref
    // is tested after each call to stop in time.
    Ref<SceneObject> alive(&obj);
    for (std::size_t i = 0; i < count + more.size(); ++i) {
        (i < kFew ? few[i] : more[i - kFew])->Process();
        if (!alive) return;
    }
    // Comes after all Process calls, because effects look up the object's parent slot while they
    // spawn. An object without a matching role has already been left alone above.
    if (auto* d = obj.GetComponent<IDestroyable>()) d->SelfDestroy();
}
// The template's body is visible only here, so each role used with it needs its own instantiation.
template class CollidableObjectTrigger<IPickUpable>;
template class CollidableObjectTrigger<WinCollidable>;
template class CollidableObjectTrigger<LoseCollidable>;

// Switches the flag and the collider together; the flag alone still stops OnTriggerEnter when
// there is no collider.
void DeathCollisionTrigger::SetState(bool state) {
    isWorking = state;
    if (auto* c = GetComponent<Collider>()) c->SetEnabled(state);
}

void LooseCollidableTrigger::OnTriggerEnter(Collider& other) {
    if (auto* bus = DependencyManager::Get<GlobalEventSystem>())
        bus->CallEvent(EventSystem::LooseCollidableEnterEvent(&other.sceneObject()));
}
void LooseCollidableTrigger::OnTriggerExit(Collider& other) {
    if (auto* bus = DependencyManager::Get<GlobalEventSystem>())
        bus->CallEvent(EventSystem::LooseCollidableExitEvent(&other.sceneObject()));
}

// With no storage the coin adds nothing, but the trigger still goes on to SelfDestroy.
void Coin::Process() {
    if (auto* storage = DependencyManager::Get<LevelCoinStorage>()) storage->AddCoins(1);
}

void FuelReplenishToken::Process() {
    if (auto* fuel = DependencyManager::Get<FuelProcessor>()) fuel->ReplenishFuel(_fuelAmount);
}

void TrackableCollidable::OnSpawned() {
    // AddTrackable does not check for duplicates, so this flag keeps a repeated spawn from listing
    // the object twice. It is set only once a container has taken the object.
    if (_registered) return;
    if (auto* c = DependencyManager::Get<TrackableContainer>()) {
        c->AddTrackable(this);
        _registered = true;
    }
}
void TrackableCollidable::OnDespawned() {
    if (!_registered) return;
    if (auto* c = DependencyManager::Get<TrackableContainer>()) c->RemoveTrackable(this);
    _registered = false;
}
// The container holds plain pointers, so an object still registered must be removed before it
// goes. After a normal despawn the flag is already false and nothing happens.
void TrackableCollidable::OnDestroy() {
    if (!_registered) return;
    // Destroyed with its chunk while out of the pool: whoever tracks it hears it go.
    if (auto* c = DependencyManager::Get<TrackableContainer>()) c->RemoveTrackable(this);
    _registered = false;
}

GameStateMachine* GameFinishCollidable::gameStateMachine() {
    if (!_machine) _machine.Reset(DependencyManager::Get<GameStateMachine>());
    return _machine.Get();
}
void WinCollidable::Process() {
    if (auto* m = gameStateMachine()) m->SetTrigger(TriggerType::Won);
}
void LoseCollidable::Process() {
    if (auto* m = gameStateMachine()) m->SetTrigger(TriggerType::Lost);
}

SceneObject* CollidableBaseController::Spawn() {
    auto prefab = effectPrefab.Get();
    if (!prefab) return nullptr;
    auto* pool = DependencyManager::Get<PrefabPool>();
    // An object without a parent carries the effect itself, so the effect then shares its fate.
    SceneObject* anchor = sceneObject().parent() ? sceneObject().parent() : &sceneObject();
    return pool ? pool->Spawn(prefab, *anchor) : nullptr;
}

void CollidableBaseController::Prewarm(PrefabPool& pool, std::size_t count) {
    auto prefab = effectPrefab.Get();
    if (!prefab) return;
    pool.Preload(prefab, count);
    // Needs one instance under the pool's holder to build from; if the pool or its first child is
    // absent, this step is skipped.
    if (auto it = pool.pools.find(prefab.get()); it != pool.pools.end())
        if (SceneObject* holder = it->second->parent.Get(); holder && holder->childCount() > 0)
            Rendering::PrimitiveVisual::BuildShared(holder->child(0));
}

void CollidableSFXController::Prewarm(PrefabPool& pool, std::size_t count) {
    CollidableBaseController::Prewarm(pool, count);
    // Resolves the name just as Spawn does, falling back to sfxClip itself as the path, so the
    // clip loaded here is the one played later.
    const std::string* path = &sfxClip;
    if (auto* db = DependencyManager::Get<AudioAssetDatabase>())
        if (const std::string* p = db->GetAssetByName(sfxClip)) path = p;
    if (!path->empty()) (void)Resources::Load<AudioClip>(*path);
}

SceneObject* CollidableSFXController::Spawn() {
    SceneObject* instance = CollidableBaseController::Spawn();
    if (!instance) return nullptr;
    // Pools are keyed by prefab, so controllers with different clips can receive the same
    // instance; group and clip are therefore set on every spawn. Without a source the effect is
    // still returned, just silent.
    auto* source = instance->GetComponentInChildren<AudioSource>();
    if (!source) return instance;
    if (auto mixer = AudioMixer::Main())
        if (auto* sfx = mixer->FindGroup("SFX")) source->SetOutputAudioMixerGroup(sfx);
    const std::string* path = &sfxClip; // named, not copied: this runs on every pick-up
    if (auto* db = DependencyManager::Get<AudioAssetDatabase>())
        if (const std::string* p = db->GetAssetByName(sfxClip)) path = p;
    if (auto clip = Resources::Load<AudioClip>(*path)) {
        source->SetClip(clip);
        source->Play();
    }
    return instance;
}

void DestroyableCollidable::SelfDestroy() {
    SceneObject& self = sceneObject();
    // Listeners are told first, while the object still sits in its slot.
    _destroyed.Invoke(&self);
    // Read before the object is despawned or destroyed, so marking the slot does not depend on the
    // parent link afterwards.
    SceneObject* slot = self.parent();
    if (auto* pool = DependencyManager::Get<PrefabPool>()) pool->Despawn(&self);
    else world().Destroy(self);
    if (slot)
        if (auto* p = slot->GetComponent<IPickUp>()) p->SetPicked(true);
}

// ---- lifetimes -------------------------------------------------------------------------

void BaseLifeTime::Update() {
    // Checked every frame until the subclass reports the end; without a pool the object simply
    // stays.
    if (!isFinished()) return;
    if (auto* pool = DependencyManager::Get<PrefabPool>()) pool->Despawn(&sceneObject());
}

// Restarts the clock each time a pooled instance is enabled. Enabled at 10 with a lifeTime of 2,
// it is finished from 12 on.
void ControlledLifeTime::OnEnable() { startTime = Time::time(); }
bool ControlledLifeTime::isFinished() const { return Time::time() >= startTime + lifeTime; }

void SFXLifeTime::Awake() { _audioSource.Reset(GetComponentInChildren<AudioSource>(true)); }
// A missing source counts as finished, so an effect without sound does not linger outside the
// pool.
bool SFXLifeTime::isFinished() const {
    auto* s = dynamic_cast<AudioSource*>(_audioSource.Get());
    return !s || !s->isPlaying();
}

void VFXLifeTime::Awake() { _particleSystem.Reset(GetComponentInChildren<ParticleSystem>(true)); }
bool VFXLifeTime::isFinished() const {
    auto* p = dynamic_cast<ParticleSystem*>(_particleSystem.Get());
    return !p || !p->isPlaying();
}

// Expiry comes on the call after the time has dropped below zero. From 0.02 with steps of 0.02,
// the first call leaves 0, the second -0.02, and the third raises OnTimeExpired; later calls do
// nothing.
void CountDownTimer::Update(float deltaTime) {
    if (currentTime >= 0) {
        currentTime -= deltaTime;
    } else if (!isTimeExpired) {
        isTimeExpired = true;
        OnTimeExpired.Invoke();
    }
}

void VFXFixedLifeTime::OnSpawned() {
    _timer.emplace(lifeTime); // in place: an effect spawned per pick-up allocates nothing
}
void VFXFixedLifeTime::OnDespawned() { _timer.reset(); }
void VFXFixedLifeTime::Update() {
    if (!_timer) return;
    _timer->Update(Time::deltaTime());
    if (_timer->isTimeExpired) {
        // The timer is cleared before the despawn, so expiry is acted on once per spawn.
        _timer.reset();
        if (auto* pool = DependencyManager::Get<PrefabPool>()) pool->Despawn(&sceneObject());
    }
}

// ---- trackables ------------------------------------------------------------------------

void TrackableContainer::AddTrackable(ITrackable* t) {
    trackables.push_back(t);
    TrackableUpdated.Invoke();
}
void TrackableContainer::RemoveTrackable(ITrackable* t) {
    auto it = std::find(trackables.begin(), trackables.end(), t);
    // An unknown pointer is ignored, and listeners hear nothing because the list did not change.
    if (it == trackables.end()) return;
    trackables.erase(it);
    TrackableUpdated.Invoke();
}
// Compares x alone and passes over what lies behind. From x = 10 with trackables at 4, 25 and 13,
// the first is skipped, 25 leads at distance 15, and 13 wins with 3. A tie keeps the one added
// earlier; the result is null when nothing lies at or ahead of x.
ITrackable* TrackableContainer::GetClosestTrackable(const Transform& from) const {
    const float x = from.position().x;
    ITrackable* best = nullptr;
    float bestDistance = 0;
    for (ITrackable* t : trackables) {
        const float tx = t->trackedTransform().position().x;
        if (tx < x) continue;
        const float d = std::abs(tx - x);
        if (!best || d < bestDistance) {
            best = t;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace Vantorel
