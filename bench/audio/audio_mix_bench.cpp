// How fast the mix is: 32 playing sources, each with its low-pass and high-pass filter and
// its own pitch, mixed by OpenAL Soft's loopback device into one second of 48 kHz stereo,
// beside the same number of samples merely copied (the memory-bandwidth floor), in the
// same run. Prints JSON lines; the figures are for reading, nothing checks them.
//
//   audio_mix_bench [--sources N] [--seconds S] [--repeats R]
#include <audio/audio_clip.hpp>
#include <audio/audio_device.hpp>
#include <audio/audio_mixer.hpp>
#include <audio/audio_voice.hpp>
#include <audio/audio_filters.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

using namespace Vantorel::Engine;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    int sources = 32, repeats = 5;
    double seconds = 1.0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sources" && i + 1 < argc) sources = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seconds" && i + 1 < argc) seconds = std::max(0.01, std::atof(argv[++i]));
        else if (a == "--repeats" && i + 1 < argc) repeats = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: audio_mix_bench [--sources N] [--seconds S] [--repeats R]\n");
            return 2;
        }
    }
    constexpr int kRate = 48000;
    auto device = AudioDevice::OpenLoopback(kRate);
    auto mixer = AudioMixer::CreateDefault();

    // Clips as the game's are: 22.05 kHz mono engine-like loops, so every source resamples.
    std::vector<std::shared_ptr<AudioClip>> clips;
    for (int c = 0; c < 4; ++c) {
        std::vector<float> d(22050);
        for (std::size_t i = 0; i < d.size(); ++i)
            d[i] = 0.2f * float(std::sin(2 * std::numbers::pi * (40.0 + 20 * c) * double(i) / 22050) +
                                0.5 * std::sin(2 * std::numbers::pi * (120.0 + 60 * c) * double(i) / 22050));
        clips.push_back(AudioClip::FromSamples("loop" + std::to_string(c), std::move(d), 1, 22050));
    }
    std::vector<std::unique_ptr<AudioVoice>> voices;
    for (int s = 0; s < sources; ++s) {
        auto v = std::make_unique<AudioVoice>(*device);
        v->SetClip(clips[std::size_t(s) % clips.size()]);
        v->SetLoop(true);
        v->SetPitch(0.6f + 0.05f * float(s % 20));
        v->SetVolume(0.5f);
        v->SetGroup(mixer->FindGroup(s % 2 ? "SFX" : "Music"));
        v->SetFilter({LowPassShelfGain(1500.0f + 200.0f * float(s)), HighPassShelfGain(80.0f + 10.0f * float(s))});
        v->Play();
        voices.push_back(std::move(v));
    }
    const auto frames = std::size_t(seconds * kRate);
    std::vector<float> out(frames * 2);
    device->Render(std::span<float>(out.data(), 2048)); // warm up

    double bestMix = 1e9, bestCopy = 1e9;
    // The floor: every source's samples for the same time, copied once into the output.
    std::vector<float> src(frames * 2 * std::size_t(sources));
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = float(i % 977) * 1e-3f;
    float sink = 0;
    for (int r = 0; r < repeats; ++r) {
        auto t0 = Clock::now();
        device->Render(out);
        auto t1 = Clock::now();
        bestMix = std::min(bestMix, std::chrono::duration<double>(t1 - t0).count());
        sink += out[frames];

        t0 = Clock::now();
        for (int s = 0; s < sources; ++s) std::memcpy(out.data(), src.data() + std::size_t(s) * frames * 2, frames * 2 * sizeof(float));
        t1 = Clock::now();
        bestCopy = std::min(bestCopy, std::chrono::duration<double>(t1 - t0).count());
        sink += out[frames];
    }
    std::printf("{\"bench\": \"mix\", \"sources\": %d, \"audioSeconds\": %.3f, \"wallSeconds\": %.6f, \"realTimeFactor\": %.1f}\n", sources,
                seconds, bestMix, seconds / bestMix);
    std::printf("{\"bench\": \"copy\", \"sources\": %d, \"audioSeconds\": %.3f, \"wallSeconds\": %.6f, \"realTimeFactor\": %.1f}\n", sources,
                seconds, bestCopy, seconds / bestCopy);
    std::printf("{\"bench\": \"summary\", \"mixOverCopy\": %.1f, \"check\": %g}\n", bestMix / bestCopy, double(sink));
    return 0;
}
