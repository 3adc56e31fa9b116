/*
 * Synthesises clips in memory and boils rendered samples down to single numbers that tests can
 * compare. The builders return interleaved clips, while MaxStep and SoundingLength treat their
 * input as one channel, so stereo output goes through Left first.
 */
#pragma once
// Small helpers for the sound tests: made-up clips and measurements of rendered frames.
#include <audio/audio_clip.hpp>

#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

namespace Vantorel::Engine::Testing {

inline constexpr int kRate = 48000;

// Every channel gets the same sine, its phase taken from the frame index so no error accumulates.
// At 48000 Hz a 1000 Hz tone has 48 frames per period, so 4800 frames loop seamlessly.
inline std::shared_ptr<AudioClip> ToneClip(float hz, float amplitude, std::size_t frames, int channels = 2, int rate = kRate) {
    std::vector<float> d(frames * std::size_t(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            d[i * std::size_t(channels) + std::size_t(c)] = amplitude * float(std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return AudioClip::FromSamples("tone", std::move(d), channels, rate);
}

inline std::shared_ptr<AudioClip> ConstantClip(float value, std::size_t frames, int channels = 2) {
    return AudioClip::FromSamples("constant", std::vector<float>(frames * std::size_t(channels), value), channels, kRate);
}

// Left channel of interleaved stereo frames.
inline std::vector<float> Left(std::span<const float> stereo) {
    std::vector<float> l(stereo.size() / 2);
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = stereo[2 * i];
    return l;
}

inline double Rms(std::span<const float> x) {
    double s = 0;
    for (float v : x) s += double(v) * v;
    // Without the empty check this would be 0/0, a NaN.
    return x.empty() ? 0 : std::sqrt(s / double(x.size()));
}

// For amplitude ratios: 0.5 gives about -6.02, and 0 gives minus infinity.
inline double Db(double linear) { return 20 * std::log10(linear); }

inline float MaxAbs(std::span<const float> x) {
    float m = 0;
    for (float v : x) m = std::max(m, std::abs(v));
    return m;
}

// Largest difference between neighbouring samples of one channel.
inline float MaxStep(std::span<const float> x) {
    float m = 0;
    for (std::size_t i = 1; i < x.size(); ++i) m = std::max(m, std::abs(x[i] - x[i - 1]));
    return m;
}

// Index one past the last sample louder than `threshold`.
inline std::size_t SoundingLength(std::span<const float> x, float threshold = 1e-4f) {
    // Counting down one past the sample keeps the unsigned index from wrapping; all-quiet input
    // gives 0.
    for (std::size_t i = x.size(); i > 0; --i)
        if (std::abs(x[i - 1]) > threshold) return i;
    return 0;
}

} // namespace Vantorel::Engine::Testing
