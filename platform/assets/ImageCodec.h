#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine {

// Decodes PNG or JPEG bytes to RGBA32 with the bottom row first (the engine's
// texture layout). Returns false and sets `error` on failure. Safe on bytes
// from anywhere: PNG goes through stb, JPEG through libjpeg, whose error
// handler ends a malformed stream cleanly (the packaged stb JPEG decoder
// writes out of bounds on some malformed data, so it is not used).
bool DecodeImage(std::span<const std::uint8_t> encoded, int& width, int& height, std::vector<std::uint8_t>& rgba,
                 std::string& error);

// Encodes `channels` (1, 3 or 4) bytes per pixel, bottom row first, as PNG or
// JPEG (quality 1 to 100; JPEG drops alpha). Empty on failure.
std::vector<std::uint8_t> EncodePNG(std::span<const std::uint8_t> pixels, int width, int height, int channels);
std::vector<std::uint8_t> EncodeJPG(std::span<const std::uint8_t> pixels, int width, int height, int channels,
                                    int quality);

}  // namespace engine
