/*
 * Simulates particles on the CPU, from birth to removal, and supplies a default material for them.
 * Awake seeds the random numbers and may start a run; Update then passes the frame time to
 * Simulate, which moves and removes old particles, emits new ones, and refreshes size and colour
 * from curves over each particle's life. Play and Stop only switch the flags and counters that
 * Simulate reads. Positions are held in world or emitter space according to simulationSpace, so
 * readers should go through WorldPosition.
 */
#include "render/particle_system.hpp"

#include "scene/scene_object.hpp"
#include "scene/transform.hpp"
#include "time/time.hpp"

#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <cmath>

namespace Vantorel::Engine {

float Curve::Evaluate(float t) const {
    // An empty curve gives 1, which leaves the size it multiplies unchanged.
    if (keys.empty()) return 1.0f;
    if (t <= keys.front().first) return keys.front().second;
    // Keys must be in ascending t, as nothing sorts them. Keys (0, 1) and (1, 0) give 0.75 at t =
    // 0.25; two keys at the same t make a step.
    for (size_t i = 1; i < keys.size(); ++i)
        if (t <= keys[i].first) {
            float span = keys[i].first - keys[i - 1].first;
            float f = span > 0 ? (t - keys[i - 1].first) / span : 1.0f;
            return keys[i - 1].second + (keys[i].second - keys[i - 1].second) * f;
        }
    return keys.back().second;
}

void JsonConverter<Curve>::Read(const Json& j, Curve& out, BindContext& ctx) {
    if (!j.is_array()) ctx.Fail("expected a list of [t, value] keys");
    out.keys.clear();
    for (const auto& k : j) {
        if (!k.is_array() || k.size() != 2 || !k[0].is_number() || !k[1].is_number()) ctx.Fail("a curve key is [t, value]");
        out.keys.emplace_back(k[0].get<float>(), k[1].get<float>());
    }
}
Json JsonConverter<Curve>::Write(const Curve& c) {
    Json j = Json::array();
    for (auto& [t, v] : c.keys) j.push_back({t, v});
    return j;
}
void JsonConverter<Gradient>::Read(const Json& j, Gradient& out, BindContext& ctx) {
    if (!j.is_array()) ctx.Fail("expected a list of [t, r, g, b, a] keys");
    out.keys.clear();
    for (const auto& k : j) {
        if (!k.is_array() || k.size() != 5) ctx.Fail("a gradient key is [t, r, g, b, a]");
        for (const auto& n : k)
            if (!n.is_number()) ctx.Fail("a gradient key holds numbers");
        out.keys.emplace_back(k[0].get<float>(), glm::vec4(k[1].get<float>(), k[2].get<float>(), k[3].get<float>(), k[4].get<float>()));
    }
}
Json JsonConverter<Gradient>::Write(const Gradient& g) {
    Json j = Json::array();
    for (auto& [t, c] : g.keys) j.push_back({t, c.r, c.g, c.b, c.a});
    return j;
}

glm::vec4 Gradient::Evaluate(float t) const {
    if (keys.empty()) return glm::vec4(1.0f);
    if (t <= keys.front().first) return keys.front().second;
    for (size_t i = 1; i < keys.size(); ++i)
        if (t <= keys[i].first) {
            float span = keys[i].first - keys[i - 1].first;
            float f = span > 0 ? (t - keys[i - 1].first) / span : 1.0f;
            return glm::mix(keys[i - 1].second, keys[i].second, f);
        }
    return keys.back().second;
}

void ParticleSystem::Awake() {
    // Seeded here and not in Play, so a replay continues the random sequence instead of repeating
    // it.
    _rng.seed(randomSeed);
    // The clamp keeps a negative limit from turning into a huge size. Systems allowed more than
    // 256 particles may still grow later.
    _particles.reserve(std::size_t(std::clamp(maxParticles, 0, 256))); // grown once, not while it emits
    if (playOnAwake) Play();
}

void ParticleSystem::Update() { Simulate(Time::deltaTime()); }

void ParticleSystem::Play() {
    // Calling Play during a run that is still emitting does not restart it. After Stop it begins a
    // new run, and particles still alive stay.
    if (!_playing || !_emitting) {
        _time = 0;
        _emitCarry = 0;
        _burstFired.assign(bursts.size(), 0);
    }
    _playing = true;
    _emitting = true;
}

void ParticleSystem::Stop(bool clear) {
    // _playing stays set so the remaining particles can live out their time; Simulate clears it
    // when none are left.
    _emitting = false;
    if (clear) _particles.clear();
}

float ParticleSystem::Random01() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(_rng); }

void ParticleSystem::Emit(int count) {
    // Particles over the limit are dropped, not owed to a later step.
    for (int i = 0; i < count && int(_particles.size()) < maxParticles; ++i) Spawn();
}

void ParticleSystem::Spawn() {
    Particle p;
    glm::vec3 dir;
    if (shape == EmitShape::Sphere) {
        // A uniform height with a matching ring radius spreads directions evenly over the sphere:
        // z = 0.6 gives r = 0.8. The height goes to y.
        float z = Random01() * 2 - 1, a = Random01() * glm::two_pi<float>();
        float r = std::sqrt(std::max(0.0f, 1 - z * z));
        dir = {r * std::cos(a), z, r * std::sin(a)};
        p.position = dir * radius * Random01();
    } else {
        float a = Random01() * glm::two_pi<float>();
        // coneAngle is measured from the +Y axis to the cone's side. The square root keeps
        // directions from bunching at the axis: 30 degrees with a draw of 0.25 gives 15.
        float spread = glm::radians(coneAngle) * std::sqrt(Random01());
        dir = {std::sin(spread) * std::cos(a), std::cos(spread), std::sin(spread) * std::sin(a)};
        p.position = glm::vec3(std::cos(a), 0, std::sin(a)) * radius * Random01();
    }
    p.velocity = dir * (startSpeed.min + (startSpeed.max - startSpeed.min) * Random01());
    // The lower limit keeps the division of age by lifetime in Simulate valid.
    p.lifetime = std::max(1e-3f, startLifetime.min + (startLifetime.max - startLifetime.min) * Random01());
    p.startSize = startSize.min + (startSize.max - startSize.min) * Random01();
    p.startColor = glm::mix(startColorA, startColorB, Random01());
    // World-space particles take the emitter's transform once, at birth, so moving the emitter
    // later does not drag them along.
    if (simulationSpace == SimulationSpace::World) {
        const Transform& t = transform();
        p.position = t.TransformPoint(p.position);
        p.velocity = t.TransformDirection(p.velocity);
    }
    p.size = p.startSize * sizeOverLifetime.Evaluate(0);
    p.color = p.startColor * colorOverLifetime.Evaluate(0);
    _particles.push_back(p);
}

void ParticleSystem::Simulate(float dt) {
    if (dt <= 0) return;
    // Age and move what is alive.
    glm::vec3 g(0, -9.81f * gravityModifier, 0);
    // Local particles need gravity in emitter space, or a tilted emitter would make them fall
    // sideways.
    if (simulationSpace == SimulationSpace::Local) g = transform().InverseTransformDirection(g);
    for (auto& p : _particles) {
        p.age += dt;
        p.velocity += g * dt;
        p.position += p.velocity * dt;
    }
    // Removal comes before emission so the freed places count towards maxParticles in this same
    // step.
    _particles.erase(std::remove_if(_particles.begin(), _particles.end(), [](const Particle& p) { return p.age >= p.lifetime; }),
                     _particles.end());
    // Emit.
    if (_playing && _emitting) {
        float before = _time;
        _time += dt;
        // Cuts the last step of a single run short: with duration 1, time 0.95 and dt 0.1, only
        // 0.05 seconds of rate are emitted.
        if (!loop && _time >= duration) _time = duration;
        float emitted = rateOverTime * (_time - before) + _emitCarry;
        int whole = int(std::floor(emitted));
        // The fraction carries over, so low rates still emit. At 10 per second and 0.016 second
        // steps, the seventh step reaches 1.12, emits one and keeps 0.12.
        _emitCarry = emitted - float(whole);
        Emit(whole);
        if (_burstFired.size() != bursts.size()) _burstFired.resize(bursts.size(), 0);
        for (size_t b = 0; b < bursts.size(); ++b) {
            const ParticleBurst& burst = bursts[b];
            // The burst's k-th firing is at time + k*interval within the looped run.
            for (;;) {
                int k = _burstFired[b];
                if (burst.cycles > 0 && k >= burst.cycles) break;
                // The minimum interval makes the firing time advance on each pass, so a burst
                // without a cycle limit still ends this loop. Time 0.5, interval 0.25 and 3 cycles
                // fire at 0.5, 0.75 and 1.0.
                float at = burst.time + float(k) * std::max(burst.interval, 1e-3f);
                if (at > _time || (at >= duration && loop)) break;
                Emit(burst.count);
                _burstFired[b]++;
            }
        }
        if (_time >= duration) {
            if (loop) {
                // Subtracting instead of zeroing keeps the overshoot: 2.03 with duration 2 becomes
                // 0.03. Bursts due at the start of the new run fire in the next step.
                _time -= duration;
                _burstFired.assign(bursts.size(), 0);
            } else {
                _emitting = false;
            }
        }
    }
    // Runs after removal and emission, so t stays below 1 and new particles are covered too.
    for (auto& p : _particles) {
        float t = p.age / p.lifetime;
        p.size = p.startSize * sizeOverLifetime.Evaluate(t);
        p.color = p.startColor * colorOverLifetime.Evaluate(t);
    }
    if (!_emitting && _particles.empty()) _playing = false;
}

glm::vec3 ParticleSystem::WorldPosition(const Particle& p) const {
    return simulationSpace == SimulationSpace::Local ? transform().TransformPoint(p.position) : p.position;
}

std::shared_ptr<Material> ParticleSystem::renderMaterial() const {
    if (material) return material;
    static const auto m = [] {
        auto mat = Material::Unlit(glm::vec4(1.0f), "Default particle");
        mat->SetTransparent(BlendMode::Alpha);
        mat->doubleSided = true;
        auto dot = std::make_shared<Image>(32, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // Samples pixel centres, mapping the image to -1..1 so the dot is symmetric.
                float dx = (float(x) + 0.5f) / 16.0f - 1.0f, dy = (float(y) + 0.5f) / 16.0f - 1.0f;
                float a = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
                uint8_t* p = &dot->rgba[size_t(y * 32 + x) * 4];
                p[0] = p[1] = p[2] = 255;
                // The power below 1 fattens the soft edge: halfway out, 0.5 becomes about 0.62,
                // stored as 157. Colour stays white so the tint comes from elsewhere.
                p[3] = uint8_t(std::lround(std::pow(a, 0.7f) * 255));
            }
        mat->SetMainTexture(dot);
        return mat;
    }();
    return m;
}

} // namespace Vantorel::Engine
