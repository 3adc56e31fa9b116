// PNG (and whatever else stb_image reads): the renderer's texture decoder and the UI's
// sprite decoder, both held to the image size limit.
#include "fuzz_support.hpp"

#include <core/image_limits.hpp>
#include <render/image_io.hpp>
#include <ui/sprite.hpp>

using namespace Vantorel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::QuietLog();
    std::string why;
    if (auto img = Engine::DecodeImage({data, size}, &why)) {
        if (!Engine::ImageSizeProblem(img->width, img->height).empty()) Fuzz::Finding();
        if (img->rgba.size() != std::size_t(img->width) * std::size_t(img->height) * 4) Fuzz::Finding();
    } else if (why.empty()) {
        Fuzz::Finding();
    }
    (void)Engine::UI::Sprites::DecodePng(std::vector<std::uint8_t>(data, data + size), "fuzz.png");
    return 0;
}
