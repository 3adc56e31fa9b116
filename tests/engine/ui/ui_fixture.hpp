/*
 * Gives UI tests a world with one canvas, a 60 Hz headless clock and helpers that create elements
 * below that canvas or a given parent.
 */
#pragma once
#include "scene/template.hpp"
#include "scene/world.hpp"
#include "time/frame_loop.hpp"
#include "ui/canvas_group.hpp"
#include "ui/event_system.hpp"
#include "ui/image.hpp"
#include "ui/ui_system.hpp"

#include <gtest/gtest.h>

namespace Vantorel::Engine::UI {

// A world with one canvas at a chosen screen size.
class UiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        world.MakeCurrent();
        Canvas::SetScreenSize({1920, 1080});
        canvas = &CreateCanvas(world, "Canvas");
    }
    // The screen size is static and outlives the fixture, so it is put back for the next test.
    void TearDown() override { Canvas::SetScreenSize({1920, 1080}); }

    RectTransform& Element(const std::string& name, SceneObject* parent = nullptr) {
        // Without a parent the element goes directly under the canvas, so canvas must already be
        // set.
        return CreateElement(world, name, parent ? *parent : canvas->sceneObject());
    }
    Image& Box(const std::string& name, glm::vec2 anchor, glm::vec2 pos, glm::vec2 size, SceneObject* parent = nullptr) {
        RectTransform& rt = Element(name, parent);
        rt.Pin(anchor, pos, size, glm::vec2(0.5f));
        return rt.sceneObject().AddComponent<Image>();
    }

    InstantiateOptions UnderCanvas() const {
        InstantiateOptions o;
        o.parent = &canvas->sceneObject();
        return o;
    }

    World world;
    // Members are built in this order: the loop refers to the world and the clock to the loop.
    FrameLoop loop{world};
    HeadlessClock clock{loop, 1.0f / 60.0f};
    Canvas* canvas = nullptr;
    EventSystem events;
};

// Press and release share the same id and point, so no movement lies between them.
inline void Tap(EventSystem& es, glm::vec2 p, int id = 0) {
    es.PointerDown(id, p);
    es.PointerUp(id, p);
}

} // namespace Vantorel::Engine::UI
