#pragma once
// Low-pass and high-pass filters for the AudioSource on the same object, set by a cutoff
// frequency in hertz (the engine sound follows the revolutions with them).
//
// OpenAL's EFX filters are shelves at fixed reference frequencies (5 kHz for the
// low-pass, 250 Hz for the high-pass) with a gain there. We give the shelf the gain that a
// first-order filter with the asked cutoff has at the reference frequency, so that a
// lower low-pass cutoff darkens the sound and a higher high-pass cutoff thins it,
// monotonically and smoothly. A disabled filter filters nothing.
#include "core/reflection.hpp"
#include "scene/component.hpp"

namespace Vantorel::Engine {

inline constexpr float kLowPassReferenceHz = 5000.0f;
inline constexpr float kHighPassReferenceHz = 250.0f;
// Shelf gains for a cutoff, in [0, 1].
float LowPassShelfGain(float cutoffHz);
float HighPassShelfGain(float cutoffHz);

class AudioLowPassFilter : public Component {
public:
    float cutoffFrequency() const { return _cutoffFrequency; }
    void SetCutoffFrequency(float hz); // clamped to [10, 22000]
    float shelfGain() const;           // 1 while disabled

    void OnEnable() override;
    void OnDisable() override;
    static void Describe(Fields<AudioLowPassFilter>& f);

private:
    void Notify();
    float _cutoffFrequency = 5000.0f;
    bool _on = false; // enabled in an active object
};

class AudioHighPassFilter : public Component {
public:
    float cutoffFrequency() const { return _cutoffFrequency; }
    void SetCutoffFrequency(float hz); // clamped to [10, 22000]
    float shelfGain() const;           // 1 while disabled

    void OnEnable() override;
    void OnDisable() override;
    static void Describe(Fields<AudioHighPassFilter>& f);

private:
    void Notify();
    float _cutoffFrequency = 10.0f;
    bool _on = false;
};

} // namespace Vantorel::Engine
