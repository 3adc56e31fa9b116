#pragma once
// ParticleSystem: a CPU-simulated emitter drawn as camera-facing quads, one draw call per
// system. Emission by rate over time and by bursts; start lifetime, speed, size and colour
// (each a random range); gravity; colour and size over lifetime; simulated in the
// emitter's local space (particles follow it) or in world space (they stay behind).
#include "core/reflection.hpp"
#include "render/material.hpp"
#include "scene/component.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <random>
#include <vector>

namespace Vantorel::Engine {

struct MinMax {
    float min = 1, max = 1;
    MinMax() = default;
    MinMax(float v) : min(v), max(v) {}
    MinMax(float a, float b) : min(a), max(b) {}
    static void Describe(Fields<MinMax>& f) {
        f.Field("min", &MinMax::min);
        f.Field("max", &MinMax::max);
    }
};

// Piecewise-linear over a particle's normalised age 0..1; empty = constant 1.
struct Curve {
    std::vector<std::pair<float, float>> keys;
    float Evaluate(float t) const;
};
struct Gradient {
    std::vector<std::pair<float, glm::vec4>> keys;
    glm::vec4 Evaluate(float t) const;
};

struct ParticleBurst {
    float time = 0;     // seconds into each cycle of the system
    int count = 10;
    int cycles = 1;     // 0: every interval, forever
    float interval = 1;
};

enum class SimulationSpace { Local, World };
enum class EmitShape { Cone, Sphere };

struct Particle {
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    float age = 0;
    float lifetime = 1;
    float startSize = 1;
    glm::vec4 startColor{1.0f};
    float size = 1;      // current, after size over lifetime
    glm::vec4 color{1};  // current, after colour over lifetime
};

// Curves and gradients in templates: [[t, value], ...] and [[t, r, g, b, a], ...].
template <>
struct JsonConverter<Curve> {
    static void Read(const Json& j, Curve& out, BindContext& ctx);
    static Json Write(const Curve& c);
};
template <>
struct JsonConverter<Gradient> {
    static void Read(const Json& j, Gradient& out, BindContext& ctx);
    static Json Write(const Gradient& g);
};

class ParticleSystem : public Component {
public:
    // Main
    float duration = 5.0f;
    bool loop = true;
    bool playOnAwake = true;
    MinMax startLifetime{1.0f};
    MinMax startSpeed{2.0f};
    MinMax startSize{0.3f};
    glm::vec4 startColorA{1.0f}, startColorB{1.0f}; // each particle picks between them
    float gravityModifier = 0.0f; // times 9.81 m/s^2 downwards
    SimulationSpace simulationSpace = SimulationSpace::Local;
    int maxParticles = 1000;
    // Emission
    float rateOverTime = 10.0f; // particles per second
    std::vector<ParticleBurst> bursts;
    // Shape: a cone around the transform's up axis, or a sphere
    EmitShape shape = EmitShape::Cone;
    float coneAngle = 25.0f; // degrees from the axis
    float radius = 0.1f;
    // Over lifetime
    Gradient colorOverLifetime;
    Curve sizeOverLifetime;
    std::shared_ptr<Material> material; // null: soft unlit alpha-blended dots
    uint32_t randomSeed = 1;

    void Awake() override;
    void Update() override;

    void Play();
    // Stops emitting; with clear, also removes the live particles at once.
    void Stop(bool clear = false);
    void Clear() { _particles.clear(); }
    void Emit(int count);
    // Advances the system by dt seconds (Update does this with the frame's delta).
    void Simulate(float dt);

    // Playing: started and not stopped, or stopped with particles still alive.
    bool isPlaying() const { return _playing && (_emitting || !_particles.empty()); }
    bool isEmitting() const { return _playing && _emitting; }
    std::size_t particleCount() const { return _particles.size(); }
    const std::vector<Particle>& particles() const { return _particles; }
    float time() const { return _time; }
    // Particle positions in world space.
    glm::vec3 WorldPosition(const Particle& p) const;

    std::shared_ptr<Material> renderMaterial() const;

    static void Describe(Fields<ParticleSystem>& f) {
        f.Field("duration", &ParticleSystem::duration);
        f.Field("loop", &ParticleSystem::loop);
        f.Field("playOnAwake", &ParticleSystem::playOnAwake);
        f.Field("startColor", &ParticleSystem::startColorA);
        f.Field("startColorB", &ParticleSystem::startColorB);
        f.Field("gravityModifier", &ParticleSystem::gravityModifier);
        f.Field("maxParticles", &ParticleSystem::maxParticles);
        f.Field("rateOverTime", &ParticleSystem::rateOverTime);
        f.Field("coneAngle", &ParticleSystem::coneAngle);
        f.Field("radius", &ParticleSystem::radius);
        f.Field("randomSeed", &ParticleSystem::randomSeed);
        f.Field("startLifetime", &ParticleSystem::startLifetime);
        f.Field("startSpeed", &ParticleSystem::startSpeed);
        f.Field("startSize", &ParticleSystem::startSize);
        f.Field("simulationSpace", &ParticleSystem::simulationSpace); // 0 local, 1 world
        f.Field("shape", &ParticleSystem::shape);                     // 0 cone, 1 sphere
        f.Field("sizeOverLifetime", &ParticleSystem::sizeOverLifetime);
        f.Field("colorOverLifetime", &ParticleSystem::colorOverLifetime);
    }

private:
    void Spawn();
    float Random01();
    std::vector<Particle> _particles;
    std::mt19937 _rng{1};
    bool _playing = false;
    bool _emitting = false;
    float _time = 0;
    float _emitCarry = 0;
    std::vector<int> _burstFired;
    glm::vec3 _lastWorldPos{0.0f};
};

} // namespace Vantorel::Engine
