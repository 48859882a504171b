#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine {

// Decodes PNG or JPEG bytes to RGBA32 with the bottom row first (the engine's
// texture layout). Returns false and sets `error` on failure.
bool DecodeImage(std::span<const std::uint8_t> encoded, int& width, int& height, std::vector<std::uint8_t>& rgba,
                 std::string& error);

}  // namespace engine
