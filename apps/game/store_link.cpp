// On a desktop the rating prompt's store page opens in the desktop's browser.
#include <rating_prompt/rate_us.hpp>

#include <core/log.hpp>

#include <SDL.h>

namespace {

const bool kStoreLinkInstalled = [] {
    Vantorel::RateUsManager::openUri() = [](const std::string& uri) {
        if (SDL_OpenURL(uri.c_str()) == 0) return true;
        Vantorel::Engine::Log::Warningf("The store page {} could not be opened: {}", uri, SDL_GetError());
        return false;
    };
    return true;
}();

} // namespace
