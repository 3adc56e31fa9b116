#pragma once
// Reads a QR code out of a camera picture (ZXing-C++ underneath): rotated, small, blurred or
// low in contrast pictures are tried harder before giving up.
#include "camera/camera_feed.hpp"

#include <optional>
#include <string>

namespace Vantorel::Engine::Camera {

// The text of the first QR code found in the picture, exactly as encoded (any bytes; UTF-8
// where the code says so), or nothing.
std::optional<std::string> DecodeQr(const LumaFrame& frame);

} // namespace Vantorel::Engine::Camera
