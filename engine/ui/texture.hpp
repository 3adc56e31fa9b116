#pragma once
// Inside the UI toolkit "Image" is the component; the renderer's CPU image is a Texture.
#include "render/ui_draw_list.hpp"

#include <memory>

namespace Vantorel::Engine::UI {
using Texture = ::Vantorel::Engine::Image;
using TexturePtr = std::shared_ptr<const Texture>;
} // namespace Vantorel::Engine::UI
