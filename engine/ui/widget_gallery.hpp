#pragma once
// A screen that shows every widget of the toolkit: the demo program's UI and the
// benchmark's workload. Built from code in the game's look (rounded panels, DejaVu fonts,
// white text with a dark outline, touch targets of at least 120 units).
#include "ui/button.hpp"
#include "ui/canvas.hpp"
#include "ui/image.hpp"
#include "ui/scroll_rect.hpp"
#include "ui/slider.hpp"
#include "ui/text.hpp"
#include "ui/toggle.hpp"

namespace Vantorel::Engine {
class World;
}

namespace Vantorel::Engine::UI {

struct WidgetGallery {
    Canvas* canvas = nullptr;
    Button* playButton = nullptr;
    Button* garageButton = nullptr;
    Button* accelerateButton = nullptr;
    Button* decelerateButton = nullptr;
    Toggle* soundToggle = nullptr;
    Slider* volumeSlider = nullptr;
    ScrollRect* cardScroll = nullptr;
    Image* radialFill = nullptr;
    Text* title = nullptr;
    Text* cyrillicText = nullptr;
    Text* status = nullptr; // shows the last thing the user did
};

// `cards` sets how many cards the scroll view holds (the benchmark raises it).
WidgetGallery BuildWidgetGallery(World& world, int cards = 10);

} // namespace Vantorel::Engine::UI
