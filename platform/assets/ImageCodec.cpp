#include "platform/assets/ImageCodec.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

// stb is compiled into this file only (static linkage), so it cannot clash
// with another copy elsewhere in the process.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace engine {
namespace {

constexpr int kMaxDimension = 16384;

bool isJpeg(std::span<const std::uint8_t> b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

// Rows top first (as the codecs have them) to bottom first, or back.
void flipRows(const std::uint8_t* src, std::uint8_t* dst, std::size_t row, int height) {
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + row * std::size_t(height - 1 - y), src + row * std::size_t(y), row);
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegFail(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}
void jpegQuiet(j_common_ptr, int) {}

// Everything the jump can skip lives outside this function's frame.
struct JpegDecode {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    std::vector<std::uint8_t> top;  // RGB rows, top first
    int width = 0, height = 0;
};

bool decodeJpeg(std::span<const std::uint8_t> encoded, JpegDecode& d, std::string& error) {
    d.cinfo.err = jpeg_std_error(&d.err.mgr);
    d.err.mgr.error_exit = jpegFail;
    d.err.mgr.emit_message = jpegQuiet;
    if (setjmp(d.err.jump)) {
        jpeg_destroy_decompress(&d.cinfo);
        error = std::string("image decode failed: ") + d.err.message;
        return false;
    }
    jpeg_create_decompress(&d.cinfo);
    jpeg_mem_src(&d.cinfo, encoded.data(), static_cast<unsigned long>(encoded.size()));
    jpeg_read_header(&d.cinfo, TRUE);
    d.cinfo.out_color_space = JCS_RGB;
    if (d.cinfo.image_width == 0 || d.cinfo.image_height == 0 || d.cinfo.image_width > kMaxDimension ||
        d.cinfo.image_height > kMaxDimension) {
        jpeg_destroy_decompress(&d.cinfo);
        error = "image decode failed: bad size";
        return false;
    }
    jpeg_start_decompress(&d.cinfo);
    d.width = int(d.cinfo.output_width);
    d.height = int(d.cinfo.output_height);
    const std::size_t row = std::size_t(d.width) * 3;
    d.top.resize(row * std::size_t(d.height));
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW line = d.top.data() + row * d.cinfo.output_scanline;
        jpeg_read_scanlines(&d.cinfo, &line, 1);
    }
    jpeg_finish_decompress(&d.cinfo);
    jpeg_destroy_decompress(&d.cinfo);
    return true;
}

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* b = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), b, b + size);
}

bool validInput(std::span<const std::uint8_t> pixels, int width, int height, int channels) {
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension &&
           (channels == 1 || channels == 3 || channels == 4) &&
           pixels.size() == std::size_t(width) * std::size_t(height) * std::size_t(channels);
}

}  // namespace

bool DecodeImage(std::span<const std::uint8_t> encoded, int& width, int& height, std::vector<std::uint8_t>& rgba,
                 std::string& error) {
    if (encoded.empty() || encoded.size() > std::size_t(INT_MAX)) {
        error = "empty image";
        return false;
    }
    if (isJpeg(encoded)) {
        JpegDecode d;
        if (!decodeJpeg(encoded, d, error)) return false;
        const std::size_t texels = std::size_t(d.width) * std::size_t(d.height);
        rgba.resize(texels * 4);
        for (int y = 0; y < d.height; ++y) {
            const std::uint8_t* src = d.top.data() + std::size_t(y) * std::size_t(d.width) * 3;
            std::uint8_t* dst = rgba.data() + std::size_t(d.height - 1 - y) * std::size_t(d.width) * 4;
            for (int x = 0; x < d.width; ++x) {
                dst[4 * x] = src[3 * x];
                dst[4 * x + 1] = src[3 * x + 1];
                dst[4 * x + 2] = src[3 * x + 2];
                dst[4 * x + 3] = 255;
            }
        }
        width = d.width;
        height = d.height;
        return true;
    }
    int w = 0, h = 0, n = 0;
    stbi_uc* data = stbi_load_from_memory(encoded.data(), int(encoded.size()), &w, &h, &n, 4);
    if (data == nullptr) {
        error = std::string("image decode failed: ") + stbi_failure_reason();
        return false;
    }
    const std::size_t row = std::size_t(w) * 4;
    rgba.resize(row * std::size_t(h));
    flipRows(data, rgba.data(), row, h);
    stbi_image_free(data);
    width = w;
    height = h;
    return true;
}

std::vector<std::uint8_t> EncodePNG(std::span<const std::uint8_t> pixels, int width, int height, int channels) {
    std::vector<std::uint8_t> out;
    if (!validInput(pixels, width, height, channels)) return out;
    const std::size_t row = std::size_t(width) * std::size_t(channels);
    std::vector<std::uint8_t> top(pixels.size());
    flipRows(pixels.data(), top.data(), row, height);
    if (!stbi_write_png_to_func(appendBytes, &out, width, height, channels, top.data(), int(row))) out.clear();
    return out;
}

std::vector<std::uint8_t> EncodeJPG(std::span<const std::uint8_t> pixels, int width, int height, int channels,
                                    int quality) {
    std::vector<std::uint8_t> out;
    if (!validInput(pixels, width, height, channels)) return out;
    const std::size_t row = std::size_t(width) * std::size_t(channels);
    std::vector<std::uint8_t> top(pixels.size());
    flipRows(pixels.data(), top.data(), row, height);
    if (!stbi_write_jpg_to_func(appendBytes, &out, width, height, channels, top.data(), std::clamp(quality, 1, 100)))
        out.clear();
    return out;
}

}  // namespace engine
