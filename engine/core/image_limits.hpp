#pragma once
// The largest image any decoder of the tree accepts. An image file's header states its
// size in a few bytes, and the decoder allocates for it before reading a pixel: the size
// is checked against these first. Phones draw textures of at most 8192 on a side, and no
// picture of the game comes near 16 megapixels.
#include <cstdint>
#include <string>

namespace Vantorel::Engine {

constexpr int MAX_IMAGE_SIDE = 8192;
constexpr std::int64_t MAX_IMAGE_PIXELS = std::int64_t(4096) * 4096;

// Why an image of that size is refused; empty when it is accepted.
inline std::string ImageSizeProblem(int width, int height) {
    if (width <= 0 || height <= 0) return "the image has no pixels";
    if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE || std::int64_t(width) * height > MAX_IMAGE_PIXELS)
        return "the image is " + std::to_string(width) + "x" + std::to_string(height) + ", larger than the " +
               std::to_string(MAX_IMAGE_SIDE) + " a side and " + std::to_string(MAX_IMAGE_PIXELS) + " pixels an image allows";
    return {};
}

} // namespace Vantorel::Engine
