#pragma once
// Camera feeds: where the code scanner's pictures come from. A feed is started, asked for
// its latest frame as often as the scanner likes, and stopped. Two sources exist on a
// desktop: a V4L2 camera (/dev/video*) and still pictures (one image file, or a folder of
// them shown one after another), which is also how tests and the headless scanner work.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vantorel::Engine::Camera {

// One grey picture, 8 bits a pixel, rows top first.
struct LumaFrame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    bool valid() const { return width > 0 && height > 0 && pixels.size() == std::size_t(width) * std::size_t(height); }
};

class ICameraFeed {
public:
    virtual ~ICameraFeed() = default;
    // False, with `error` saying why in a sentence a player can read, when it cannot start.
    virtual bool Start(std::string& error) = 0;
    virtual void Stop() = 0;
    virtual bool running() const = 0;
    // The newest frame since the last call, or nothing yet.
    virtual std::optional<LumaFrame> Grab() = 0;
    virtual std::string description() const = 0;
};

// Pictures larger than this on either side are refused unread (a hostile header could
// otherwise ask for gigabytes).
inline constexpr int kMaxPictureSide = 8192;

// A picture file (PNG, JPEG, BMP...) as grey; nothing, with `error`, if it does not read.
std::optional<LumaFrame> LoadPicture(const std::filesystem::path& file, std::string* error = nullptr);
// Grey from RGBA8 (Rec. 601 weights).
LumaFrame LumaFromRgba(int width, int height, const std::uint8_t* rgba);

// Still pictures: an image file, or every image file of a folder in name order. Each Grab
// gives the next picture; after the last one the feed keeps giving the last.
std::unique_ptr<ICameraFeed> MakePictureFeed(const std::filesystem::path& fileOrFolder);
// The first V4L2 capture device (/dev/video0 .. /dev/video63), or the one named.
std::unique_ptr<ICameraFeed> MakeV4l2Feed(const std::string& device = {});

} // namespace Vantorel::Engine::Camera
