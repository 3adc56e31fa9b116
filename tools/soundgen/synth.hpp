#pragma once
// The few sound-making parts soundgen builds everything from: oscillators, envelopes,
// filters, a seeded noise source, and buffers that can wrap around (for loops). All of
// it is plain arithmetic on floats, so the same build makes the same files every time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace Vantorel::SoundGen {

inline constexpr double kTau = 2.0 * std::numbers::pi;

// xorshift64*: our own generator, so no library's distribution changes the sounds.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : _s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t Next() {
        _s ^= _s >> 12;
        _s ^= _s << 25;
        _s ^= _s >> 27;
        return _s * 2685821657736338717ull;
    }
    // Uniform in [-1, 1).
    float White() { return float(double(Next() >> 11) * (1.0 / 9007199254740992.0) * 2.0 - 1.0); }
    float Uniform01() { return 0.5f * (White() + 1.0f); }

private:
    std::uint64_t _s;
};

// A mono or stereo buffer of float samples.
struct Buffer {
    int rate = 22050;
    int channels = 1;
    std::vector<float> data; // interleaved
    bool wrap = false;       // a loop: writes past the end come round to the start

    Buffer() = default;
    Buffer(int r, int ch, double seconds, bool loop = false)
        : rate(r), channels(ch), data(std::size_t(std::llround(seconds * r)) * std::size_t(ch), 0.0f), wrap(loop) {}
    std::size_t frames() const { return data.size() / std::size_t(channels); }
    double seconds() const { return double(frames()) / rate; }
    // Adds `v` at frame i on channel c (both when c < 0).
    void Add(std::int64_t i, float v, int c = -1) {
        const auto n = std::int64_t(frames());
        if (wrap) i = ((i % n) + n) % n;
        else if (i < 0 || i >= n) return;
        if (c < 0)
            for (int k = 0; k < channels; ++k) data[std::size_t(i) * std::size_t(channels) + std::size_t(k)] += v;
        else data[std::size_t(i) * std::size_t(channels) + std::size_t(c)] += v;
    }
    // Adds a mono buffer at `startFrame` with a gain and a pan (-1 left .. 1 right).
    void Mix(const Buffer& src, std::int64_t startFrame, float gain = 1.0f, float pan = 0.0f) {
        const float l = channels == 2 ? gain * float(std::cos((pan + 1) * std::numbers::pi / 4) * std::numbers::sqrt2) : gain;
        const float r = channels == 2 ? gain * float(std::sin((pan + 1) * std::numbers::pi / 4) * std::numbers::sqrt2) : gain;
        for (std::size_t i = 0; i < src.frames(); ++i) {
            const float v = src.data[i * std::size_t(src.channels)];
            if (channels == 2) {
                Add(startFrame + std::int64_t(i), v * l, 0);
                Add(startFrame + std::int64_t(i), v * r, 1);
            } else {
                Add(startFrame + std::int64_t(i), v * gain);
            }
        }
    }
    float Peak() const {
        float m = 0;
        for (float v : data) m = std::max(m, std::abs(v));
        return m;
    }
    double Rms() const {
        double s = 0;
        for (float v : data) s += double(v) * v;
        return data.empty() ? 0 : std::sqrt(s / double(data.size()));
    }
    void Scale(float g) {
        for (float& v : data) v *= g;
    }
    // Scales so that the loudest sample sits at `db` dBFS.
    void NormalizePeak(float db) {
        const float p = Peak();
        if (p > 0) Scale(float(std::pow(10.0, db / 20.0)) / p);
    }
    // Scales to an RMS level, then pulls the peak under `ceilingDb` if it went over.
    void NormalizeRms(float db, float ceilingDb = -1.0f) {
        const double r = Rms();
        if (r > 0) Scale(float(std::pow(10.0, db / 20.0) / r));
        const float ceiling = float(std::pow(10.0, ceilingDb / 20.0));
        if (Peak() > ceiling) NormalizePeak(ceilingDb);
    }
};

// ---- envelopes --------------------------------------------------------------------------

// Attack (linear) then exponential decay with time constant `decay` seconds.
inline float Pluck(double t, double attack, double decay) {
    if (t < 0) return 0;
    if (t < attack) return float(t / attack);
    return float(std::exp(-(t - attack) / decay));
}

// Attack, hold, release (all linear), zero outside.
inline float Ahr(double t, double attack, double hold, double release) {
    if (t < 0) return 0;
    if (t < attack) return float(t / attack);
    if (t < attack + hold) return 1;
    if (t < attack + hold + release) return float(1 - (t - attack - hold) / release);
    return 0;
}

// ---- filters ----------------------------------------------------------------------------

struct OnePole {
    float a = 0, z = 0;
    void SetLowPass(double hz, int rate) { a = float(1 - std::exp(-kTau * hz / rate)); }
    float Low(float x) { return z += a * (x - z); }
    float High(float x) { return x - Low(x); }
};

// RBJ biquad.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    void Set(double cb0, double cb1, double cb2, double a0, double ca1, double ca2) {
        b0 = cb0 / a0, b1 = cb1 / a0, b2 = cb2 / a0, a1 = ca1 / a0, a2 = ca2 / a0;
    }
    void LowPass(double hz, double q, int rate) {
        const double w = kTau * std::min(hz, rate * 0.45) / rate, al = std::sin(w) / (2 * q), c = std::cos(w);
        Set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + al, -2 * c, 1 - al);
    }
    void HighPass(double hz, double q, int rate) {
        const double w = kTau * std::min(hz, rate * 0.45) / rate, al = std::sin(w) / (2 * q), c = std::cos(w);
        Set((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + al, -2 * c, 1 - al);
    }
    void BandPass(double hz, double q, int rate) {
        const double w = kTau * std::min(hz, rate * 0.45) / rate, al = std::sin(w) / (2 * q), c = std::cos(w);
        Set(al, 0, -al, 1 + al, -2 * c, 1 - al);
    }
    float Run(float x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return float(y);
    }
};

// ---- oscillators ------------------------------------------------------------------------

// Band-limited sawtooth and square by summing harmonics below `limitHz`.
inline float Saw(double phase, double hz, double limitHz) {
    double s = 0;
    for (int k = 1; k * hz < limitHz && k < 64; ++k) s += std::sin(kTau * k * phase) / k;
    return float(s * 2 / std::numbers::pi);
}
inline float Square(double phase, double hz, double limitHz) {
    double s = 0;
    for (int k = 1; k * hz < limitHz && k < 64; k += 2) s += std::sin(kTau * k * phase) / k;
    return float(s * 4 / std::numbers::pi);
}
inline float Tri(double phase, double hz, double limitHz) {
    double s = 0;
    int sign = 1;
    for (int k = 1; k * hz < limitHz && k < 64; k += 2, sign = -sign) s += sign * std::sin(kTau * k * phase) / (double(k) * k);
    return float(s * 8 / (std::numbers::pi * std::numbers::pi));
}

inline double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

} // namespace Vantorel::SoundGen
