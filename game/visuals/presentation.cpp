/*
 * Answers both questions afresh on each call, from the forced value if one is set, otherwise from
 * the current renderer or audio device.
 */
#include "visuals/presentation.hpp"

#include <audio/audio_device.hpp>
#include <render/renderer.hpp>

namespace Vantorel::Visuals::Presentation {

namespace {
std::optional<bool> g_forced;
}

bool Seen() {
    if (g_forced) return *g_forced;
    return Engine::Renderer::Current() != nullptr;
}

bool Heard() {
    if (g_forced) return *g_forced;
    // Current() is reached only once a device is known to exist.
    if (!Engine::AudioDevice::HasCurrent()) return false;
    const Engine::AudioDevice& device = Engine::AudioDevice::Current();
    return !device.isLoopback() || device.capturing();
}

void Force(std::optional<bool> presented) { g_forced = presented; }

} // namespace Vantorel::Visuals::Presentation
