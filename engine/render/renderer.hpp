#pragma once
// Renderer: draws a world into the current GL framebuffer (or into an image).
//
// Per frame: every enabled Camera in order of depth (its clear, then the opaque mesh
// renderers whose layer is in its culling mask and whose bounds touch its view, then the
// transparent ones and particles back to front), then the screen-space UI overlay (every
// enabled IUiDrawSource of the world, then extraUiLists), then the statistics overlay.
//
// Batching: opaque draws that share material, mesh and sub-mesh become one instanced draw
// call (per-instance model matrices), so a track of many pieces made from a few meshes
// costs a few draw calls. With `batching` off every renderer is drawn on its own (the
// benchmark's comparison).
#include "render/ui_draw_list.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace Vantorel::Engine {

class World;
class Camera;

struct FrameStats {
    int drawCalls = 0;
    int triangles = 0;
    int vertices = 0;
    int renderersDrawn = 0;  // mesh renderers that passed culling (counted per camera)
    int renderersCulled = 0;
    int particles = 0;
    int uiBatches = 0;       // UI draw calls (batches sharing a clip rectangle are merged)
    float frameTimeMs = 0;   // the whole frame, as the loop measured it (SetFrameTime)
    float renderCpuMs = 0;   // CPU time of the last Render call
};

class Renderer {
public:
    // Needs a current GL context (a Window); the GL objects live as long as the renderer.
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws the world into the bound framebuffer of `width` x `height` pixels.
    void Render(World& world, int width, int height);
    // Draws into an offscreen framebuffer of that size and reads it back (rows top to bottom).
    Image RenderToImage(World& world, int width, int height);

    // UI lists drawn over every frame after the world's own UI sources (not owned).
    std::vector<const UiDrawList*> extraUiLists;
    bool batching = true;
    bool frustumCulling = true;
    bool showStats = false; // the debug overlay with the figures below

    const FrameStats& stats() const { return _stats; }
    // The loop's measured frame time, shown in the overlay and kept in stats().
    void SetFrameTime(float seconds);

    // The one renderer of the process, if any (what the debug key toggles). Defined in the
    // render library, not the GL one, so that headless code may ask whether anything draws.
    static Renderer* Current();

    struct Impl; // the GL side, private to renderer.cpp

private:
    static Renderer*& CurrentSlot();
    std::unique_ptr<Impl> _impl;
    FrameStats _stats;
    float _smoothedFrameMs = 0;
};

} // namespace Vantorel::Engine
