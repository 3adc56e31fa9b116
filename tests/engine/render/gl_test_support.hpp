#pragma once
// A hidden window on the offscreen driver, a world and a renderer, for tests that draw.
#include "render/renderer.hpp"
#include "render/window.hpp"
#include "scene/world.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace Vantorel::Engine::Testing {

class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the context (GLES 3 when gles); skips the test if none can be had here.
    bool OpenContext(bool gles = false);

    Window* window = nullptr;
    std::unique_ptr<World> world;
    std::unique_ptr<Renderer> renderer;
};

// Mean absolute difference per channel (0..255) and the share of pixels differing by more
// than `threshold` in any channel.
struct ImageDiff {
    double meanAbs = 0;
    double shareOver = 0;
};
ImageDiff Compare(const Image& a, const Image& b, int threshold = 24);
glm::u8vec4 PixelAt(const Image& img, int x, int y);

} // namespace Vantorel::Engine::Testing
