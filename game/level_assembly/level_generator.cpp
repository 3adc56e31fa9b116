/*
 * Lays a level from its hash as a row of chunks, follows the vehicle along it and shows the chunks
 * around it. LevelBuilder::Start picks the hash and type, and GenerateLevel lays the chunks as
 * children of its own object, then calls its listeners. ChunkChecker compares the vehicle's x with
 * the current chunk's ends and raises ChunkChanged, which moves the window of shown chunks in
 * ControlledOcclusion. Generator, checker and occlusion belong on one object, since they find each
 * other there and read its children. The game state machine runs only if at least one hash slot
 * was laid.
 */
#include "level_assembly/level_generator.hpp"

#include "foundation/config_values.hpp"
#include "foundation/service_container.hpp"
#include "level_flow/game_state_machine.hpp"
#include "level_flow/scene_loading.hpp"
#include "rendering/track_mesh.hpp"
#include "track/collidable_effects.hpp"
#include "track/object_pools.hpp"

#include <core/log.hpp>
#include <physics/physics_world.hpp>
#include <scene/template.hpp>
#include <scene/world.hpp>

#include <algorithm>
#include <map>
#include <sstream>

namespace Vantorel {

using namespace Engine;

VANTOREL_COMPONENT(LevelGenerator);
VANTOREL_COMPONENT(ChunkChecker);
VANTOREL_COMPONENT(ControlledOcclusion);
VANTOREL_COMPONENT(LevelBuilder);
VANTOREL_COMPONENT(InvisibleWall);
VANTOREL_COMPONENT(DebugHashLabel);
VANTOREL_COMPONENT(ChunksDebugLabelHandler);

// ---- generator -------------------------------------------------------------------------

void LevelGenerator::Awake() {
    // The scene's listeners, in the order that matters: occlusion first, then the checker.
    if (onLevelGenerated.empty()) {
        // Hides every chunk and clears the shown list; run after the checker, it would hide the
        // opening window again.
        onLevelGenerated.push_back([this] {
            if (auto* o = GetComponent<ControlledOcclusion>()) o->OnLevelGenerated();
        });
        // Announces the first chunk, which makes the occlusion show the opening window.
        onLevelGenerated.push_back([this] {
            if (auto* c = GetComponent<ChunkChecker>()) c->OnChunksSpawned();
        });
    }
}

// Catalogue numbers count from one and indices from zero, so digits reading 3 give 2.
int LevelGenerator::ParseToChunkID(const std::string& text) { return Utils::GetDigitsFromString(text) - 1; }

// joint is where the next chunk must begin, and is moved to this chunk's end. With joint at x 100,
// a start point at -5 and an end point at 40, the object shifts by 105 and joint becomes 145. If
// nothing can be made, or the end points are missing, joint stays where it was.
Chunk* LevelGenerator::LayChunk(const std::shared_ptr<ObjectTemplate>& t, glm::vec3& joint) {
    if (!t) return nullptr;
    // Placed before anything in it wakes up, so bodies and joints start where they belong.
    SceneObject* obj = Instantiate(*t, {.parent = &sceneObject(), .awaken = false});
    if (!obj) return nullptr;
    // Set before the points are measured, since turning the chunk afterwards would move them off
    // the joint.
    obj->transform().SetLocalRotation(glm::quat(1, 0, 0, 0));
    Chunk* chunk = obj->GetComponent<Chunk>();
    if (!chunk || !chunk->startPoint() || !chunk->endPoint()) {
        Log::Errorf("Chunk template {} has no Chunk with start and end points", t->path());
        obj->transform().SetPosition(joint);
    } else {
        // Its start point falls on the joint.
        const glm::vec3 offset = joint - chunk->startPoint()->transform().position();
        obj->transform().SetPosition(obj->transform().position() + offset);
        joint = chunk->endPoint()->transform().position();
    }
    // Chunk::Awake reads currentChunkId during this call, so the id has to be set before LayChunk.
    World::Current().AwakenTreePublic(*obj);
    PhysicsWorld::Of(World::Current()).PrepareShapes(*obj); // its ground and parts, hidden or not
    return chunk;
}

int LevelGenerator::GenerateLevel(const std::string& uniqueHash, LevelType levelType) {
    // The old chunks go before the hash is checked, so a hash that cannot be split leaves the
    // object empty.
    World& world = World::Current();
    while (sceneObject().childCount() > 0) world.DestroyImmediate(sceneObject().child(sceneObject().childCount() - 1));
    coinsTotal = 0;

    std::string why;
    const auto split = SplitHash(uniqueHash, &why);
    if (!split) {
        Log::Errorf("The level hash cannot be laid: {}", why);
        return 0;
    }
    const std::vector<std::string_view>& slots = *split;
    auto* storage = DependencyManager::Get<GeneralChunkStorage>();
    const ChunksList* list = storage ? storage->GetValue(levelType) : nullptr;
    if (!list) {
        Log::Errorf("No chunk catalogue for {}", ToString(levelType));
        return 0;
    }
    glm::vec3 joint = transform().position();
    // The start and finish chunks get their id only through Chunk::Awake, and neither counts in
    // the returned number.
    currentChunkId = "Start";
    LayChunk(list->_startChunk.Get(), joint);

    int laid = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::string slot(slots[i]);
        auto parsed = ParseHashSlot(slot);
        const auto* group = parsed ? list->GetChunksWithDifficulty(parsed->difficulty) : nullptr;
        // Numbers run from one: a group of four accepts 1 to 4, and 3 takes index 2. Anything else
        // ends the row here, though the finish chunk is still laid.
        if (!parsed || !group || parsed->chunkNumber < 1 || parsed->chunkNumber > static_cast<int>(group->size())) {
            Log::Error("Can't generate non-existent chunk: " + slot);
            break;
        }
        const auto& ref = (*group)[static_cast<std::size_t>(parsed->chunkNumber - 1)];
        auto tmpl = ref.Get();
        // A missing template costs only its own slot; the next chunk joins on where this one would
        // have begun.
        if (!tmpl) {
            Log::Errorf("Chunk template {} is missing; slot {} is skipped", ref.path(), slot);
            continue;
        }
        // The number is the slot's place in the hash, so a skipped slot leaves a gap: if the
        // second is skipped, the third still starts with 3.
        currentChunkId = std::to_string(i + 1) + CHUNK_ID_SEPARATOR + slot;
        Chunk* chunk = LayChunk(tmpl, joint);
        if (!chunk) continue;
        ++laid;
        chunk->chunkID = currentChunkId;
        // The templates are handed over before the listeners run, because PrewarmPickUps counts
        // only the kinds enabled by then.
        if (parsed->coins) {
            chunk->EnableCoinPickUps(list->_coinPrefab.Get());
            coinsTotal += chunk->coinsCount();
        }
        if (parsed->fuel) chunk->EnableFuelPickUps(list->_fuelPrefab.Get());
    }
    CoinsSpawned.Invoke(coinsTotal);
    currentChunkId = "Finish";
    LayChunk(list->_finishChunk.Get(), joint);
    for (auto& listener : onLevelGenerated) listener();
    return laid;
}

std::vector<Chunk*> LevelGenerator::chunks() const {
    std::vector<Chunk*> out;
    for (std::size_t i = 0; i < sceneObject().childCount(); ++i)
        if (auto* c = sceneObject().child(i).GetComponent<Chunk>()) out.push_back(c);
    return out;
}

// ---- checker ---------------------------------------------------------------------------

void ChunkChecker::OnChunksSpawned() {
    // The checker steps through this list by index, so the children must stand in the order they
    // were laid.
    chunks.clear();
    for (std::size_t i = 0; i < sceneObject().childCount(); ++i)
        if (auto* c = sceneObject().child(i).GetComponent<Chunk>()) chunks.emplace_back(c);
    currentChunk = 0;
    reachedLastChunk = false;
    if (!chunks.empty()) ChunkChanged.Invoke(chunks[0].Get());
}

// Moves at most one chunk per call, so a vehicle that jumps several chunks ahead catches up over
// the following frames, with ChunkChanged raised for each one passed. The index is held within the
// list at both ends.
void ChunkChecker::Update() {
    SceneObject* v = vehicle.Get();
    if (!v || chunks.empty()) return;
    Chunk* current = chunks[static_cast<std::size_t>(currentChunk)].Get();
    if (!current || !current->startPoint() || !current->endPoint()) return;
    const float x = v->transform().position().x;
    int next = currentChunk;
    if (x > current->endPoint()->transform().position().x)
        next = std::min(static_cast<int>(chunks.size()) - 1, currentChunk + 1);
    if (x < current->startPoint()->transform().position().x) next = std::max(0, currentChunk - 1);
    if (next != currentChunk) {
        currentChunk = next;
        reachedLastChunk = currentChunk == static_cast<int>(chunks.size()) - 1;
        ChunkChanged.Invoke(chunks[static_cast<std::size_t>(next)].Get());
    }
}

// ---- occlusion -------------------------------------------------------------------------

void ControlledOcclusion::Describe(Fields<ControlledOcclusion>& f) {
    f.Field("showingForwardChunkCount", &ControlledOcclusion::showingForwardChunkCount);
    f.Field("showingBackChunkCount", &ControlledOcclusion::showingBackChunkCount);
}

void ControlledOcclusion::Awake() {
    _checker.Reset(GetComponent<ChunkChecker>());
    if (auto* c = _checker.Get()) _token = c->ChunkChanged.Subscribe([this](Chunk* ch) { OnChunkChanged(ch); });
}
// The subscription captures this object, so it ends with it.
void ControlledOcclusion::OnDestroy() {
    if (auto* c = _checker.Get()) c->ChunkChanged.Unsubscribe(_token);
}

void ControlledOcclusion::OnLevelGenerated() {
    chunks = sceneObject().GetComponentsInChildren<DynamicOcclusionObject>(true);
    showedObject.clear();
    for (auto* o : chunks) o->ChangeVisibility(false);
    // With 1 chunk back and 2 forward this makes room for 4. Both lists get the same room because
    // OnChunkChanged swaps them.
    _range.reserve(static_cast<std::size_t>(std::max(0, showingBackChunkCount) + std::max(0, showingForwardChunkCount) + 1));
    showedObject.reserve(_range.capacity());
    PrewarmPickUps();
}

// Fills the pool for the fullest window instead of the whole level. With none back, one forward
// and chunks of 3, 5 and 2 coins, the windows need 8, 7 and 2, so 8 are preloaded.
void ControlledOcclusion::PrewarmPickUps() {
    auto* pool = DependencyManager::Get<PrefabPool>();
    if (!pool) return;
    // The most instances of each template that the window of shown chunks holds at once.
    std::map<std::shared_ptr<ObjectTemplate>, std::size_t> most;
    const int n = static_cast<int>(chunks.size());
    for (int a = 0; a < n; ++a) {
        std::map<std::shared_ptr<ObjectTemplate>, std::size_t> shown;
        for (int i = std::max(0, a - showingBackChunkCount); i <= std::min(n - 1, a + showingForwardChunkCount); ++i) {
            const Chunk* c = chunks[i]->chunk.Get();
            if (!c) c = chunks[i]->GetComponent<Chunk>();
            if (!c) continue;
            if (c->coinPrefab) shown[c->coinPrefab] += c->coinSpawnPoints.size();
            if (c->fuelPrefab) shown[c->fuelPrefab] += c->fuelSpawnPoints.size();
        }
        for (const auto& [t, count] : shown) most[t] = std::max(most[t], count);
    }
    for (const auto& [t, count] : most) {
        if (count == 0) continue;
        pool->Preload(t, count);
        // The effects a taken pick-up leaves: a few at once (they outlive the pick-up briefly).
        auto it = pool->pools.find(t.get());
        // The pooled instances sit below this holder; the first one stands for the others of its
        // template.
        SceneObject* holder = it == pool->pools.end() ? nullptr : it->second->parent.Get();
        if (!holder || holder->childCount() == 0) continue;
        Rendering::PrimitiveVisual::BuildShared(holder->child(0));
        for (auto* effect : holder->child(0).GetComponentsInChildren<CollidableBaseController>(true))
            effect->Prewarm(*pool, std::min<std::size_t>(count, 8));
        // Every instance knows its effects' templates before it is first taken.
        for (std::size_t i = 0; i < holder->childCount(); ++i)
            for (auto* effect : holder->child(i).GetComponentsInChildren<CollidableBaseController>(true))
                (void)effect->effectPrefab.Get();
    }
    // A slot holds its pick-up and, for a moment once it is taken, the effects it leaves
    // there: room for them all, so that showing a chunk allocates nothing.
    auto effectsOf = [&](const std::shared_ptr<ObjectTemplate>& t) -> std::size_t {
        // A null template, or one with no pooled instance, counts as having no effects.
        auto it = t ? pool->pools.find(t.get()) : pool->pools.end();
        SceneObject* holder = it == pool->pools.end() ? nullptr : it->second->parent.Get();
        if (!holder || holder->childCount() == 0) return 0;
        std::size_t n = 0;
        for (auto* effect : holder->child(0).GetComponentsInChildren<CollidableBaseController>(true))
            n += effect->effectPrefab.empty() ? 0 : 1;
        return n;
    };
    for (auto* o : chunks)
        if (const Chunk* c = o->GetComponent<Chunk>()) {
            // A kind without a template places nothing, so 6 coin slots with one and 2 fuel slots
            // without need room for 6.
            o->ReservePickUps((c->coinPrefab ? c->coinSpawnPoints.size() : 0) + (c->fuelPrefab ? c->fuelSpawnPoints.size() : 0));
            auto room = [](auto& slots, std::size_t extra) {
                for (auto& slot : slots)
                    if (auto* s = slot.Get()) s->sceneObject().ReserveChildren(s->sceneObject().childCount() + extra);
            };
            // Room on top of the slot's present children: one pick-up with two effects needs 3
            // more.
            if (c->coinPrefab) room(c->coinSpawnPoints, 1 + effectsOf(c->coinPrefab));
            if (c->fuelPrefab) room(c->fuelSpawnPoints, 1 + effectsOf(c->fuelPrefab));
        }
}

// The window is cut off at the ends of the level: at index 0, with 1 back and 2 forward, it covers
// 0 to 2. A chunk that is not in the list leaves everything as it is.
void ControlledOcclusion::OnChunkChanged(Chunk* chunk) {
    if (!chunk) return;
    auto* target = chunk->GetComponent<DynamicOcclusionObject>();
    auto it = std::find(chunks.begin(), chunks.end(), target);
    if (it == chunks.end()) return;
    const int a = static_cast<int>(it - chunks.begin());
    const int from = std::max(0, a - showingBackChunkCount);
    const int to = std::min(static_cast<int>(chunks.size()) - 1, a + showingForwardChunkCount);
    _range.assign(chunks.begin() + from, chunks.begin() + to + 1);
    // Chunks leaving the window are hidden first, so their pick-ups are back in the pool before
    // the new chunks ask for theirs. This keeps the need within what PrewarmPickUps counted.
    for (auto* o : showedObject)
        if (std::find(_range.begin(), _range.end(), o) == _range.end()) o->ChangeVisibility(false);
    // Chunks that stay in the window are passed too, but ChangeVisibility returns at once for
    // them.
    for (auto* o : _range) o->ChangeVisibility(true);
    showedObject.swap(_range);
}

// ---- builder and wall ------------------------------------------------------------------

void LevelBuilder::Describe(Fields<LevelBuilder>& f) {
    f.Field("defaultHash", &LevelBuilder::defaultHash);
    f.Field("defaultType", &LevelBuilder::defaultType);
}

// A hash already set on the loader wins; otherwise the defaults are stored there, and without a
// loader they are used directly. The generator's and the occlusion's Awake must have run by now,
// as they add the listeners this relies on.
void LevelBuilder::Start() {
    auto* loader = DependencyManager::Get<LevelLoader>();
    if (loader && !loader->levelHash) loader->SetLevel(defaultType, defaultHash);
    const LevelType type = loader ? loader->levelType : defaultType;
    const std::string hash = loader && loader->levelHash ? *loader->levelHash : defaultHash;
    auto* gen = GetComponent<LevelGenerator>();
    if (!gen) Log::Error("LevelBuilder has no LevelGenerator beside it");
    // Start and finish alone are no level: driving from one to the other would be "won".
    else if (gen->GenerateLevel(hash, type) == 0) {
        Log::Errorf("The level hash '{}' lays no chunks; the level does not start",
                    hash.size() > 60 ? hash.substr(0, 60) + "..." : hash);
        return;
    }
    if (auto* machine = DependencyManager::Get<GameStateMachine>()) {
        machine->Run(type);
        // Kept so that OnDestroy can tell whether the machine is still on this level's run.
        _run = machine->runCount();
    }
}

// The machine goes idle only if its run count is still the one noted in Start, so a run begun
// since then is left alone.
void LevelBuilder::OnDestroy() {
    if (!DependencyManager::loader.instance) return; // the container is going too
    if (auto* machine = DependencyManager::Get<GameStateMachine>(); machine && machine->runCount() == _run)
        machine->SetState(std::make_unique<IdleGameState>(*machine));
}

void InvisibleWall::SetVehicle(SceneObject* v) {
    vehicle.Reset(v);
    if (v) vehicleLastPosition = v->transform().position().x;
}

// Follows at distanceToVehicle behind and moves only forward. With the distance at 20, a vehicle
// that started at 10 and reaches 35 pulls a wall at 0 up to 15; when it turns back to 25 the wall
// stays at 15.
void InvisibleWall::Update() {
    SceneObject* v = vehicle.Get();
    if (!v) return;
    vehicleCurrentPosition = v->transform().position().x;
    glm::vec3 p = transform().position();
    if (vehicleCurrentPosition > p.x + distanceToVehicle && vehicleCurrentPosition > vehicleLastPosition) {
        p.x = vehicleCurrentPosition - distanceToVehicle;
        transform().SetPosition(p);
    }
}

void DebugHashLabel::Awake() {
    if (auto* loader = DependencyManager::Get<LevelLoader>()) text = loader->levelHash.value_or("");
    sceneObject().SetActive(false);
}

void ChunksDebugLabelHandler::Awake() {
    _checker.Reset(World::Current().FindObjectOfType<ChunkChecker>());
    // The event reaches this object even while it is inactive, so the text is current whenever the
    // label is switched on.
    if (auto* c = _checker.Get())
        _token = c->ChunkChanged.Subscribe([this](Chunk* ch) {
            if (ch) text = ch->sceneObject().name();
        });
    sceneObject().SetActive(false);
}
void ChunksDebugLabelHandler::OnDestroy() {
    if (auto* c = _checker.Get()) c->ChunkChanged.Unsubscribe(_token);
}

} // namespace Vantorel
