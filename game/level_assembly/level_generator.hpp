#pragma once
// Laying a level from its hash, following the vehicle along it, and keeping only the
// chunks around the vehicle active.
#include "level_assembly/chunk.hpp"

#include <core/event.hpp>
#include <scene/component.hpp>

#include <functional>
#include <string>
#include <vector>

namespace Vantorel {

class GameStateMachine;
class LevelLoader;

class LevelGenerator : public Engine::Component {
public:
    static constexpr const char* CHUNK_ID_SEPARATOR = ".";
    Engine::Event<int> CoinsSpawned;
    // Listeners run after the level is laid, in order (the scene's occlusion first, then
    // the chunk checker: the checker's first ChunkChanged needs the occlusion's list).
    std::vector<std::function<void()>> onLevelGenerated;
    std::string currentChunkId;
    int coinsTotal = 0;

    // Lays start, the hash's chunks (up to its first bad slot) and finish; how many of
    // the hash's own chunks were laid (0 for a hash refused as a whole).
    int GenerateLevel(const std::string& uniqueHash, LevelType levelType);
    static int ParseToChunkID(const std::string& text);
    // The chunks laid by the last GenerateLevel, start and finish included.
    std::vector<Chunk*> chunks() const;
    void Awake() override;

private:
    Chunk* LayChunk(const std::shared_ptr<Engine::ObjectTemplate>& t, glm::vec3& joint);
};

class ChunkChecker : public Engine::Component {
public:
    Engine::Event<Chunk*> ChunkChanged;
    Engine::Ref<Engine::SceneObject> vehicle;
    std::vector<Engine::Ref<Chunk>> chunks;
    int currentChunk = 0;
    bool reachedLastChunk = false;

    void OnChunksSpawned();
    void SetVehicle(Engine::SceneObject* v) { vehicle.Reset(v); }
    void Update() override;
};

class ControlledOcclusion : public Engine::Component {
public:
    int showingForwardChunkCount = 2;
    int showingBackChunkCount = 1;
    std::vector<DynamicOcclusionObject*> chunks;
    std::vector<DynamicOcclusionObject*> showedObject;

    void OnLevelGenerated();
    void OnChunkChanged(Chunk* chunk);
    void Awake() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<ControlledOcclusion>& f);

private:
    Engine::Ref<ChunkChecker> _checker;
    Engine::SubscriptionToken _token = 0;
    std::vector<DynamicOcclusionObject*> _range; // kept between chunk changes
    // Fills the pools with what the chunk window can show at once (pick-ups and the effects
    // they leave), so that no template is read and no instance built while the level runs.
    void PrewarmPickUps();
};

// Lays the level of the loader's hash on its first frame and starts the state machine;
// leaves the machine idle when the level goes away.
class LevelBuilder : public Engine::Component {
public:
    std::string defaultHash;
    LevelType defaultType = LevelType::Forest;
    void Start() override;
    void OnDestroy() override;
    static void Describe(Engine::Fields<LevelBuilder>& f);

private:
    int _run = -1; // the state machine's run this level started
};

// Trails the furthest point the vehicle reached, so it cannot drive far back.
class InvisibleWall : public Engine::Component {
public:
    float distanceToVehicle = 80.0f;
    float vehicleLastPosition = 0;
    float vehicleCurrentPosition = 0;
    Engine::Ref<Engine::SceneObject> vehicle;
    void SetVehicle(Engine::SceneObject* v);
    void Update() override;
    static void Describe(Engine::Fields<InvisibleWall>& f) {
        f.Field("distanceToVehicle", &InvisibleWall::distanceToVehicle);
    }
};

// Developer labels (hidden when made): the level hash, and the chunk the vehicle is on.
class DebugHashLabel : public Engine::Component {
public:
    std::string text;
    void Awake() override;
};
class ChunksDebugLabelHandler : public Engine::Component {
public:
    std::string text;
    void Awake() override;
    void OnDestroy() override;

private:
    Engine::Ref<ChunkChecker> _checker;
    Engine::SubscriptionToken _token = 0;
};

} // namespace Vantorel
