#pragma once
// The game's sounds, each made from a recipe in sounds.cpp.
#include "synth.hpp"

#include <functional>
#include <string>
#include <vector>

namespace Vantorel::SoundGen {

enum class Encoding { Wav16, Vorbis };

struct SoundRecipe {
    std::string assetName; // name in the audio asset database ("Coin")
    std::string path;      // resource path under Resources, without extension ("Sounds/coin")
    Encoding encoding;
    std::function<Buffer()> make;
};

std::vector<SoundRecipe> AllSounds();

} // namespace Vantorel::SoundGen
