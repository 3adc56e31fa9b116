/*
 * Delivers grey 8-bit pictures from still files or a Linux video device through one interface, and
 * keeps the process-wide camera permission. Still files are listed at start and decoded as they
 * are asked for; the device feed negotiates a format, maps the driver's buffers and copies a frame
 * out when one is ready. Start must succeed before Grab yields a frame. Neither feed looks at the
 * permission flag, so that check falls to the caller.
 */
#include "camera/camera_feed.hpp"

#include "core/log.hpp"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_HDR
#define STBI_NO_PSD
#define STBI_NO_PIC
#define STBI_NO_PNM
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Vantorel::Engine::Camera {

// The weights add up to 1000 and the added 500 rounds to nearest, so white stays 255 and pure red
// gives (76245 + 500) / 1000 = 76. Alpha is ignored. The caller must supply width * height * 4
// bytes with no row padding.
LumaFrame LumaFromRgba(int width, int height, const std::uint8_t* rgba) {
    LumaFrame f;
    f.width = width;
    f.height = height;
    f.pixels.resize(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < f.pixels.size(); ++i) {
        const std::uint8_t* p = rgba + i * 4;
        f.pixels[i] = static_cast<std::uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114 + 500) / 1000);
    }
    return f;
}

std::optional<LumaFrame> LoadPicture(const std::filesystem::path& file, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<LumaFrame> {
        if (error) *error = file.string() + ": " + why;
        return std::nullopt;
    };
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot be opened");
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 256 MB cap also keeps the byte count within int, which the stb_image calls take as their
    // length.
    if (bytes.empty() || bytes.size() > (std::size_t(256) << 20)) return fail("is empty or larger than 256 MB");
    int w = 0, h = 0, n = 0;
    const int len = static_cast<int>(bytes.size());
    // Only the header is read here, so the side limit is enforced before the decoder allocates a
    // pixel buffer.
    if (!stbi_info_from_memory(bytes.data(), len, &w, &h, &n)) return fail("is not a picture this game reads");
    if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide)
        return fail("is " + std::to_string(w) + "x" + std::to_string(h) + ", more than " + std::to_string(kMaxPictureSide) +
                    " pixels on a side");
    stbi_uc* grey = stbi_load_from_memory(bytes.data(), len, &w, &h, &n, 1);
    if (!grey) return fail(std::string("does not decode: ") + (stbi_failure_reason() ? stbi_failure_reason() : "unknown"));
    LumaFrame f;
    f.width = w;
    f.height = h;
    f.pixels.assign(grey, grey + std::size_t(w) * std::size_t(h));
    stbi_image_free(grey);
    return f;
}

namespace {

bool IsPictureFile(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".tga" || ext == ".gif";
}

class PictureFeed : public ICameraFeed {
public:
    explicit PictureFeed(std::filesystem::path source) : _source(std::move(source)) {}

    bool Start(std::string& error) override {
        _files.clear();
        _next = 0;
        std::error_code ec;
        // With an error_code a missing or unreadable path tests as false and ends in the message
        // below instead of throwing.
        if (std::filesystem::is_directory(_source, ec)) {
            for (const auto& e : std::filesystem::directory_iterator(_source, ec))
                if (e.is_regular_file(ec) && IsPictureFile(e.path())) _files.push_back(e.path());
            std::sort(_files.begin(), _files.end());
            if (_files.empty()) {
                error = "No pictures in " + _source.string();
                return false;
            }
        } else if (std::filesystem::is_regular_file(_source, ec)) {
            _files.push_back(_source);
        } else {
            error = "No picture at " + _source.string();
            return false;
        }
        _running = true;
        return true;
    }
    void Stop() override { _running = false; }
    bool running() const override { return _running; }
    std::optional<LumaFrame> Grab() override {
        if (!_running || _files.empty()) return std::nullopt;
        // With three files the index runs 0, 1, 2 and then stays at 2, because _next stops at 3.
        const std::size_t i = std::min(_next, _files.size() - 1);
        if (_next < _files.size()) ++_next;
        if (i == _lastIndex && _last) return _last; // the last picture, read once
        std::string error;
        _last = LoadPicture(_files[i], &error);
        _lastIndex = i;
        if (!_last) Log::Warningf("Camera pictures: {}", error);
        return _last;
    }
    std::string description() const override { return "pictures from " + _source.string(); }

private:
    std::filesystem::path _source;
    std::vector<std::filesystem::path> _files;
    std::size_t _next = 0, _lastIndex = std::size_t(-1);
    std::optional<LumaFrame> _last;
    bool _running = false;
};

// Repeats the call when a signal interrupts it, so callers see -1 only for other failures.
int Xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do r = ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

// A V4L2 capture device streaming YUYV (or grey) through memory-mapped buffers, read
// without blocking: Grab takes whatever frame is ready.
class V4l2Feed : public ICameraFeed {
public:
    explicit V4l2Feed(std::string device) : _device(std::move(device)) {}
    ~V4l2Feed() override { Stop(); }

    // Tries the candidates in order and keeps the first that opens fully. Names that do not exist
    // are skipped without touching the reason, so the error tells why the last existing device
    // failed.
    bool Start(std::string& error) override {
        Stop();
        std::vector<std::string> candidates;
        if (!_device.empty()) candidates.push_back(_device);
        else
            for (int i = 0; i < 64; ++i) candidates.push_back("/dev/video" + std::to_string(i));
        std::string lastWhy = "no /dev/video* device";
        for (const std::string& dev : candidates) {
            if (!std::filesystem::exists(dev)) continue;
            if (Open(dev, lastWhy)) return true;
            // Open can fail halfway with the descriptor open and some buffers mapped; Stop
            // releases both before the next candidate reuses the fields.
            Stop();
        }
        error = "No camera: " + lastWhy;
        return false;
    }
    // Returns at once when no descriptor is open, so Start, the destructor and callers may call it
    // repeatedly. Streaming ends before the buffers are unmapped, so the driver is no longer
    // filling them.
    void Stop() override {
        if (_fd < 0) return;
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Xioctl(_fd, VIDIOC_STREAMOFF, &type);
        for (auto& b : _buffers) munmap(b.first, b.second);
        _buffers.clear();
        close(_fd);
        _fd = -1;
    }
    bool running() const override { return _fd >= 0; }
    std::optional<LumaFrame> Grab() override {
        if (_fd < 0) return std::nullopt;
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (Xioctl(_fd, VIDIOC_DQBUF, &buf) == -1) return std::nullopt; // EAGAIN: nothing new yet
        LumaFrame f;
        f.width = _width;
        f.height = _height;
        f.pixels.resize(std::size_t(_width) * std::size_t(_height));
        const auto* src = static_cast<const std::uint8_t*>(_buffers[buf.index].first);
        // The driver's byte count is capped by the mapping length so the copy stays inside the
        // buffer. Pixels a short frame does not cover keep the zero from resize.
        const std::size_t n = std::min<std::size_t>(buf.bytesused, _buffers[buf.index].second);
        // A YUYV pair is stored as Y0 U Y1 V, so pixel 1 comes from byte 2 and a 640x480 frame
        // takes 614400 bytes.
        if (_format == V4L2_PIX_FMT_GREY)
            std::copy_n(src, std::min(n, f.pixels.size()), f.pixels.begin());
        else // YUYV: every other byte is the luma
            for (std::size_t i = 0; i < f.pixels.size() && i * 2 < n; ++i) f.pixels[i] = src[i * 2];
        // The buffer goes back only after the copy, since the driver may overwrite it from then
        // on. Without this the queue would run dry after a few frames.
        Xioctl(_fd, VIDIOC_QBUF, &buf);
        return f;
    }
    std::string description() const override { return "camera " + (_device.empty() ? std::string("/dev/video*") : _device); }

private:
    // Fills in why and returns false at the first step the device refuses, without undoing earlier
    // steps; cleaning up is left to Start.
    bool Open(const std::string& dev, std::string& why) {
        // O_NONBLOCK makes dequeuing return at once with EAGAIN instead of waiting for a frame.
        _fd = open(dev.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (_fd < 0) {
            why = dev + " cannot be opened (" + std::strerror(errno) + ")";
            return false;
        }
        v4l2_capability cap{};
        if (Xioctl(_fd, VIDIOC_QUERYCAP, &cap) == -1 || !(cap.capabilities & V4L2_CAP_VIDEO_CAPTURE) ||
            !(cap.capabilities & V4L2_CAP_STREAMING)) {
            why = dev + " is not a streaming capture device";
            return false;
        }
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = 640;
        fmt.fmt.pix.height = 480;
        fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        fmt.fmt.pix.field = V4L2_FIELD_ANY;
        // The driver may alter the request and still report success, so the format it wrote back
        // is checked, and the size is taken from there, not assumed to be 640x480.
        if (Xioctl(_fd, VIDIOC_S_FMT, &fmt) == -1 ||
            (fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV && fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_GREY)) {
            why = dev + " gives no YUYV or grey pictures";
            return false;
        }
        _width = static_cast<int>(fmt.fmt.pix.width);
        _height = static_cast<int>(fmt.fmt.pix.height);
        _format = fmt.fmt.pix.pixelformat;
        v4l2_requestbuffers req{};
        req.count = 4;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (Xioctl(_fd, VIDIOC_REQBUFS, &req) == -1 || req.count < 2) {
            why = dev + " has no capture buffers";
            return false;
        }
        for (unsigned i = 0; i < req.count; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (Xioctl(_fd, VIDIOC_QUERYBUF, &buf) == -1) {
                why = dev + " refused a buffer";
                return false;
            }
            void* p = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, _fd, buf.m.offset);
            if (p == MAP_FAILED) {
                why = dev + " buffers cannot be mapped";
                return false;
            }
            // Recorded before queuing so Stop unmaps it even if queuing fails. Pushing in index
            // order lets Grab use buf.index directly as the position.
            _buffers.push_back({p, buf.length});
            if (Xioctl(_fd, VIDIOC_QBUF, &buf) == -1) {
                why = dev + " refused a buffer";
                return false;
            }
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Xioctl(_fd, VIDIOC_STREAMON, &type) == -1) {
            why = dev + " does not start streaming";
            return false;
        }
        // Remembers the device found by the search, so a later Start tries only this one and
        // description names it.
        _device = dev;
        Log::Infof("Camera {} streaming {}x{}", dev, _width, _height);
        return true;
    }

    std::string _device;
    int _fd = -1, _width = 0, _height = 0;
    std::uint32_t _format = 0;
    std::vector<std::pair<void*, std::size_t>> _buffers;
};

} // namespace

std::unique_ptr<ICameraFeed> MakePictureFeed(const std::filesystem::path& fileOrFolder) {
    return std::make_unique<PictureFeed>(fileOrFolder);
}
std::unique_ptr<ICameraFeed> MakeV4l2Feed(const std::string& device) { return std::make_unique<V4l2Feed>(device); }

} // namespace Vantorel::Engine::Camera

#include "camera/camera_permission.hpp"

#include <atomic>

namespace Vantorel::Engine::Camera {
namespace {
// Starts granted, so a program that never calls SetGranted(false) needs no Request.
std::atomic<bool> g_granted{true};
std::atomic<int> g_requests{0};
} // namespace
bool CameraPermission::IsGranted() { return g_granted; }
// Counts each request, even when access is already granted.
void CameraPermission::Request() {
    ++g_requests;
    g_granted = true;
}
void CameraPermission::SetGranted(bool granted) { g_granted = granted; }
int CameraPermission::requests() { return g_requests; }
} // namespace Vantorel::Engine::Camera
