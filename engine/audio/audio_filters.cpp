/*
 * Turns a cutoff in hertz into a shelf gain and tells the AudioSource on the same object when the
 * cutoff or enabled state changes. Each change is stored before Notify(), so shelfGain() already
 * gives the new value during RefreshFilters().
 */
#include "audio/audio_filters.hpp"

#include "audio/audio_source.hpp"
#include "scene/scene_object.hpp"

#include <algorithm>
#include <cmath>

namespace Vantorel::Engine {

namespace {
// NaN is caught first because std::clamp would return it unchanged; the 10 Hz floor also keeps the
// low-pass division away from zero.
float ClampCutoff(float hz) { return std::isnan(hz) ? 22000.0f : std::clamp(hz, 10.0f, 22000.0f); }
} // namespace

float LowPassShelfGain(float cutoffHz) {
    // A 5000 Hz cutoff gives r = 1 and gain 0.707; 10 Hz gives r = 500 and gain 0.002.
    const float r = kLowPassReferenceHz / ClampCutoff(cutoffHz);
    return std::clamp(1.0f / std::sqrt(1.0f + r * r), 0.0f, 1.0f);
}

float HighPassShelfGain(float cutoffHz) {
    // Inverse ratio to the low-pass: 10 Hz gives r = 0.04 and gain 0.999.
    const float r = ClampCutoff(cutoffHz) / kHighPassReferenceHz;
    return std::clamp(1.0f / std::sqrt(1.0f + r * r), 0.0f, 1.0f);
}

void AudioLowPassFilter::Describe(Fields<AudioLowPassFilter>& f) {
    f.Field("cutoffFrequency", &AudioLowPassFilter::_cutoffFrequency);
}
void AudioHighPassFilter::Describe(Fields<AudioHighPassFilter>& f) {
    f.Field("cutoffFrequency", &AudioHighPassFilter::_cutoffFrequency);
}

void AudioLowPassFilter::SetCutoffFrequency(float hz) {
    _cutoffFrequency = ClampCutoff(hz);
    Notify();
}
float AudioLowPassFilter::shelfGain() const { return _on ? LowPassShelfGain(_cutoffFrequency) : 1.0f; }
void AudioLowPassFilter::OnEnable() {
    _on = true;
    Notify();
}
void AudioLowPassFilter::OnDisable() {
    _on = false;
    Notify();
}
void AudioLowPassFilter::Notify() {
    // Before awakening, a change is only stored and no source is looked up.
    if (!awakened()) return;
    if (auto* s = GetComponent<AudioSource>()) s->RefreshFilters();
}

void AudioHighPassFilter::SetCutoffFrequency(float hz) {
    _cutoffFrequency = ClampCutoff(hz);
    Notify();
}
float AudioHighPassFilter::shelfGain() const { return _on ? HighPassShelfGain(_cutoffFrequency) : 1.0f; }
void AudioHighPassFilter::OnEnable() {
    _on = true;
    Notify();
}
void AudioHighPassFilter::OnDisable() {
    _on = false;
    Notify();
}
void AudioHighPassFilter::Notify() {
    if (!awakened()) return;
    // Without an AudioSource the new state simply stays in the filter.
    if (auto* s = GetComponent<AudioSource>()) s->RefreshFilters();
}

} // namespace Vantorel::Engine
