#include "platform/assets/ImageCodec.h"

#include <climits>
#include <cstring>

// The decoder is compiled into this file only (static linkage), so it cannot
// clash with another copy of stb elsewhere in the process.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace engine {

bool DecodeImage(std::span<const std::uint8_t> encoded, int& width, int& height, std::vector<std::uint8_t>& rgba,
                 std::string& error) {
    if (encoded.empty() || encoded.size() > std::size_t(INT_MAX)) {
        error = "empty image";
        return false;
    }
    int w = 0, h = 0, n = 0;
    stbi_uc* data = stbi_load_from_memory(encoded.data(), int(encoded.size()), &w, &h, &n, 4);
    if (data == nullptr) {
        error = std::string("image decode failed: ") + stbi_failure_reason();
        return false;
    }
    const std::size_t row = std::size_t(w) * 4;
    rgba.resize(row * std::size_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(rgba.data() + row * std::size_t(h - 1 - y), data + row * std::size_t(y), row);
    stbi_image_free(data);
    width = w;
    height = h;
    return true;
}

}  // namespace engine
