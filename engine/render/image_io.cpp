#include "render/image_io.hpp"

#include "core/image_limits.hpp"
#include "core/log.hpp"
#include "io/resources.hpp"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>

namespace Vantorel::Engine {

namespace {
// stb's reason for the last failure; some failures leave none (or an empty one).
std::string FailureReason() {
    const char* r = stbi_failure_reason();
    return r && *r ? std::string(r) : std::string("not an image stb_image can decode");
}
} // namespace

std::optional<Image> DecodeImage(std::span<const uint8_t> bytes, std::string* error) {
    if (bytes.empty()) {
        if (error) *error = "empty file";
        return std::nullopt;
    }
    // stb takes the length as an int, so a larger size would not survive the casts below.
    if (bytes.size() > size_t(std::numeric_limits<int>::max())) {
        if (error) *error = "the file is too large";
        return std::nullopt;
    }
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n)) {
        if (error) *error = FailureReason();
        return std::nullopt;
    }
    // The header's size decides the decoder's allocation: checked before decoding.
    if (std::string why = ImageSizeProblem(w, h); !why.empty()) {
        if (error) *error = why;
        return std::nullopt;
    }
    // The last argument asks for four channels whatever the file has; n still reports the file's
    // own count.
    stbi_uc* px = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 4);
    if (!px) {
        if (error) *error = FailureReason();
        return std::nullopt;
    }
    Image img(w, h);
    // Relies on Image sizing rgba as width * height * 4: a 16 by 8 image copies 512 bytes. The
    // decoder's buffer is separate and is freed right after.
    std::memcpy(img.rgba.data(), px, img.rgba.size());
    stbi_image_free(px);
    return img;
}

bool SavePng(const Image& image, const std::filesystem::path& file) {
    if (!image.valid()) {
        Log::Errorf("Cannot write {}: the image is empty", file.string());
        return false;
    }
    std::error_code ec;
    // An error here is not reported on its own; the write below then fails and logs it.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    // The last argument is the distance between rows in bytes, four per pixel.
    if (!stbi_write_png(file.string().c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4)) {
        Log::Errorf("Could not write the PNG {}", file.string());
        return false;
    }
    return true;
}

// The format is judged from the content, not from the extension, so other formats stb_image
// decodes load as well.
std::optional<Image> LoadPngFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Log::Errorf("Texture {} not found", file.string());
        return std::nullopt;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string err;
    auto img = DecodeImage(bytes, &err);
    if (!img) Log::Errorf("Texture {} could not be read: {}", file.string(), err);
    return img;
}

std::shared_ptr<const Image> PlaceholderTexture() {
    static const std::shared_ptr<const Image> tex = [] {
        auto img = std::make_shared<Image>(8, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                uint8_t* p = &img->rgba[size_t(y * 8 + x) * 4];
                // Makes squares of 4 by 4 pixels: (0, 0) is magenta, while (5, 1) gives 1 + 0,
                // which is odd, and is dark.
                bool on = ((x / 4) + (y / 4)) % 2 == 0;
                p[0] = on ? 255 : 40; p[1] = 0; p[2] = on ? 255 : 40; p[3] = 255;
            }
        img->linearFilter = false;
        return img;
    }();
    return tex;
}

std::shared_ptr<const Image> WhiteTexture() {
    static const std::shared_ptr<const Image> tex = [] {
        auto img = std::make_shared<Image>(1, 1);
        img->rgba = {255, 255, 255, 255};
        return img;
    }();
    return tex;
}

// Compares pointers, not pixels, so a copy of the placeholder does not count.
bool IsPlaceholder(const std::shared_ptr<const Image>& image) { return image && image == PlaceholderTexture(); }

// Tries path + ".png", then the path itself as a resource, then the path as a plain file name. The
// cache key is the path as requested.
std::shared_ptr<const Image> LoadTexture(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Image>> cache;
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(path); it != cache.end()) return it->second;
    }
    std::shared_ptr<const Image> result;
    std::filesystem::path file;
    if (auto located = Resources::Locate(path + ".png")) file = *located;
    else if (auto located2 = Resources::Locate(path)) file = *located2;
    else file = path;
    // Runs outside the lock, so two threads may decode the same file; the later result stays in
    // the cache.
    if (auto img = LoadPngFile(file)) result = std::make_shared<Image>(std::move(*img));
    else return PlaceholderTexture(); // looked up again next time
    std::lock_guard lock(mutex);
    cache[path] = result;
    return result;
}

} // namespace Vantorel::Engine
