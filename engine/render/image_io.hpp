#pragma once
// PNG textures in and out, and the magenta placeholder that stands in for a texture that
// is missing or broken (so the fault is visible on screen, never a crash).
#include "render/ui_draw_list.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace Vantorel::Engine {

// Decodes PNG (or any format stb_image reads) into RGBA8; nothing if the bytes are not an image.
std::optional<Image> DecodeImage(std::span<const uint8_t> bytes, std::string* error = nullptr);
// Writes an image as PNG; false (with a logged error) if the file cannot be written.
bool SavePng(const Image& image, const std::filesystem::path& file);
std::optional<Image> LoadPngFile(const std::filesystem::path& file);

// A texture by resource path ("Textures/Grass" finds Textures/Grass.png) or by file path;
// a logged error naming the file and the placeholder if it is missing or broken. Cached.
std::shared_ptr<const Image> LoadTexture(const std::string& path);

// A magenta/black checkerboard, shared.
std::shared_ptr<const Image> PlaceholderTexture();
std::shared_ptr<const Image> WhiteTexture();
bool IsPlaceholder(const std::shared_ptr<const Image>& image);

} // namespace Vantorel::Engine
