// UI frame cost: layout and draw-list building of a screen of 150 elements, per frame,
// with the heap allocations each frame makes. Two runs: a still screen, and one where
// something changes every frame (a counter text, a radial fill, the scroll view moving).
// Prints one line per run and a JSON summary line last.
#include "scene/world.hpp"
#include "time/frame_loop.hpp"
#include "ui/ui_system.hpp"
#include "ui/widget_gallery.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
// Counts calls to the replaced operator new forms below. It only ever grows, so a measurement is
// the difference of two readings. Relaxed ordering is enough because no other data is published
// through it.
std::atomic<long long> g_allocations{0};
}

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The nothrow forms count too, but report failure by returning null instead of throwing.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
// Memory from the replaced new comes from malloc, so these delete forms must hand it to free; a
// form left to the library might not match.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace Vantorel::Engine;
using namespace Vantorel::Engine::UI;

struct Result {
    double microsPerFrame;
    double allocationsPerFrame;
    std::size_t vertices, batches;
};

// Calls change and rebuilds the draw list once per frame, then averages over the measured frames.
// The vertex and batch counts are those the last frame left in the list.
template <class Change>
Result Run(UiDrawList& list, glm::ivec2 screen, int frames, Change change) {
    for (int i = 0; i < 30; ++i) { // warm up: glyphs rasterised, buffers grown
        change(i);
        BuildDrawList(list, screen);
    }
    const long long a0 = g_allocations.load();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        // Carries on from the warm-up's 0 to 29, so the animated values do not jump when measuring
        // starts.
        change(30 + i);
        BuildDrawList(list, screen);
    }
    const auto t1 = std::chrono::steady_clock::now();
    const long long a1 = g_allocations.load();
    return {std::chrono::duration<double, std::micro>(t1 - t0).count() / frames, static_cast<double>(a1 - a0) / frames,
            list.vertices.size(), list.batches.size()};
}

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
    World world;
    world.MakeCurrent();
    // Size the card strip so that the screen holds 150 elements (graphics).
    WidgetGallery probe = BuildWidgetGallery(world, 0);
    probe.canvas->Layout();
    const int base = static_cast<int>(probe.canvas->drawOrder().size());
    // The probe goes before the real gallery is built, since BuildDrawList is told no canvas and
    // could otherwise draw both.
    world.DestroyImmediate(probe.canvas->sceneObject());
    // Rounds up: a base of 41 gives 110 / 2 = 55 cards and 151 elements, a base of 40 gives 55
    // cards and exactly 150. A base already above 150 gives no cards.
    const int cards = std::max(0, (150 - base + 1) / 2); // a card is a panel and a label
    WidgetGallery g = BuildWidgetGallery(world, cards);
    g.canvas->Layout();
    const std::size_t elements = g.canvas->drawOrder().size();

    const glm::ivec2 screen(1920, 1080);
    UiDrawList list;
    const Result still = Run(list, screen, frames, [](int) {});
    char counter[32];
    // Room for the longest text counter can hold, reserved before measuring so that growth of this
    // string is not counted.
    g.status->text.reserve(32);
    RectTransform* content = g.cardScroll->content.Get();
    // At i = 130 the label reads "Frame 130", the fill is 0.30 and the content sits at x = -130;
    // the fill repeats after 100 frames, the scroll after 500.
    const Result moving = Run(list, screen, frames, [&](int i) {
        std::snprintf(counter, sizeof counter, "Frame %d", i);
        g.status->SetText(counter);
        g.radialFill->fillAmount = (i % 100) / 100.0f;
        content->anchoredPosition.x = -static_cast<float>(i % 500);
    });
    std::printf("ui elements=%zu cards=%d frames=%d\n", elements, cards, frames);
    std::printf("still : %8.2f us/frame  %6.2f allocations/frame  %zu vertices  %zu batches\n", still.microsPerFrame,
                still.allocationsPerFrame, still.vertices, still.batches);
    std::printf("moving: %8.2f us/frame  %6.2f allocations/frame  %zu vertices  %zu batches\n", moving.microsPerFrame,
                moving.allocationsPerFrame, moving.vertices, moving.batches);
    std::printf("{\"bench\":\"ui_frame\",\"elements\":%zu,\"still_us_per_frame\":%.2f,\"still_allocations_per_frame\":%.2f,"
                "\"moving_us_per_frame\":%.2f,\"moving_allocations_per_frame\":%.2f,\"batches\":%zu}\n",
                elements, still.microsPerFrame, still.allocationsPerFrame, moving.microsPerFrame, moving.allocationsPerFrame,
                moving.batches);
    return 0;
}
