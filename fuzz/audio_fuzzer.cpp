// Sounds (WAV, Ogg Vorbis, FLAC through libsndfile): a clip within the length limit, or
// a silent one.
#include "fuzz_support.hpp"

#include <audio/audio_clip.hpp>

using namespace Vantorel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietLog();
    auto clip = Engine::AudioClip::Decode("fuzz", {data, size});
    if (!clip) Fuzz::Finding();
    if (clip->data().size() > Engine::AudioClip::MAX_SAMPLES) Fuzz::Finding();
    return 0;
}
