/*
 * Converts between encoded PNG or JPEG data and raw 8-bit pixels. Raw rows run bottom first while
 * the codecs work top first, so rows are reversed in both directions. DecodeImage sends JPEG data
 * to libjpeg and everything else to stb, and gives RGBA either way. Encoding goes through stb,
 * which passes its output to appendBytes. libjpeg reports errors by a long jump, which shapes how
 * the JPEG decoding is split into functions.
 */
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
// The same limit as kMaxDimension, so PNG and JPEG accept the same sizes; change them together.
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
    // Row 0 of 3 lands in row 2. The two buffers must not overlap, as rows are copied straight
    // across.
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + row * std::size_t(height - 1 - y), src + row * std::size_t(y), row);
}

struct JpegError {
    // Must stay the first member: libjpeg keeps a pointer to it, and jpegFail casts that back to
    // JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg expects error_exit not to return. The text is saved before the jump so that decodeJpeg
// can report it.
void jpegFail(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}
// Drops libjpeg's warnings and trace messages, which do not stop a decode.
void jpegQuiet(j_common_ptr, int) {}

// The decoder's state lives outside the frames that set the jump, and those
// frames hold nothing with a destructor: a jump skips destructors.
struct JpegDecode {
    // Zeroed, so destroying it finds nothing to free if creation itself fails.
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    // Set when the size is refused here, in which case err.message holds no text from libjpeg.
    bool badSize = false;
};

// Reads the header and starts decompressing RGB rows; false on bad data (the
// decoder is then destroyed).
bool jpegStart(JpegDecode& d, const std::uint8_t* data, std::size_t size) {
    // Fills in the default handlers, so the two replacements must come after it.
    d.cinfo.err = jpeg_std_error(&d.err.mgr);
    d.err.mgr.error_exit = jpegFail;
    d.err.mgr.emit_message = jpegQuiet;
    // The jump target must be set before the first decoder call that can fail.
    if (setjmp(d.err.jump)) {
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    jpeg_create_decompress(&d.cinfo);
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.cinfo, TRUE);
    // Must stand between reading the header, which picks a default, and starting the decoder. It
    // makes rows 3 bytes a pixel, which decodeJpeg counts on.
    d.cinfo.out_color_space = JCS_RGB;
    if (d.cinfo.image_width == 0 || d.cinfo.image_height == 0 || d.cinfo.image_width > kMaxDimension ||
        d.cinfo.image_height > kMaxDimension) {
        d.badSize = true;
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    jpeg_start_decompress(&d.cinfo);
    return true;
}

// Reads every row into `top` (rows top first, `row` bytes each) and ends
// the decoder.
bool jpegRows(JpegDecode& d, std::uint8_t* top, std::size_t row) {
    // The jump has to be set again, because the frame of jpegStart has returned and can no longer
    // be jumped to.
    if (setjmp(d.err.jump)) {
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        // libjpeg advances output_scanline as it delivers rows, which moves the target and ends
        // the loop.
        JSAMPROW line = top + row * d.cinfo.output_scanline;
        jpeg_read_scanlines(&d.cinfo, &line, 1);
    }
    jpeg_finish_decompress(&d.cinfo);
    jpeg_destroy_decompress(&d.cinfo);
    return true;
}

// The outputs are written only after the decoder has succeeded, so a failure leaves width, height
// and rgba as they were.
bool decodeJpeg(std::span<const std::uint8_t> encoded, int& width, int& height, std::vector<std::uint8_t>& rgba,
                std::string& error) {
    JpegDecode d;
    if (!jpegStart(d, encoded.data(), encoded.size())) {
        error = d.badSize ? std::string("image decode failed: bad size")
                          : std::string("image decode failed: ") + d.err.message;
        return false;
    }
    const int w = int(d.cinfo.output_width), h = int(d.cinfo.output_height);
    const std::size_t row = std::size_t(w) * 3;
    // Owned here and not in jpegRows, so a jump inside that function does not skip its destructor.
    std::vector<std::uint8_t> top(row * std::size_t(h));
    if (!jpegRows(d, top.data(), row)) {
        error = std::string("image decode failed: ") + d.err.message;
        return false;
    }
    rgba.resize(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = top.data() + std::size_t(y) * row;
        // Reverses the rows while widening RGB to RGBA with full alpha.
        std::uint8_t* dst = rgba.data() + std::size_t(h - 1 - y) * std::size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
            dst[4 * x] = src[3 * x];
            dst[4 * x + 1] = src[3 * x + 1];
            dst[4 * x + 2] = src[3 * x + 2];
            dst[4 * x + 3] = 255;
        }
    }
    width = w;
    height = h;
    return true;
}

// stb may call this many times for one image, so it appends.
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* b = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), b, b + size);
}

// The size must match exactly, with no padding between rows: 2 by 2 pixels with 3 channels need 12
// bytes. Two channels are refused.
bool validInput(std::span<const std::uint8_t> pixels, int width, int height, int channels) {
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension &&
           (channels == 1 || channels == 3 || channels == 4) &&
           pixels.size() == std::size_t(width) * std::size_t(height) * std::size_t(channels);
}

}  // namespace

bool DecodeImage(std::span<const std::uint8_t> encoded, int& width, int& height, std::vector<std::uint8_t>& rgba,
                 std::string& error) {
    // stb takes the length as an int, hence the upper bound.
    if (encoded.empty() || encoded.size() > std::size_t(INT_MAX)) {
        error = "empty image";
        return false;
    }
    if (isJpeg(encoded)) return decodeJpeg(encoded, width, height, rgba, error);
    int w = 0, h = 0, n = 0;
    // The final 4 asks for RGBA whatever the file holds; n receives the file's own channel count
    // and is not used.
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

// Invalid input or a failed write gives an empty vector.
std::vector<std::uint8_t> EncodePNG(std::span<const std::uint8_t> pixels, int width, int height, int channels) {
    std::vector<std::uint8_t> out;
    if (!validInput(pixels, width, height, channels)) return out;
    const std::size_t row = std::size_t(width) * std::size_t(channels);
    std::vector<std::uint8_t> top(pixels.size());
    flipRows(pixels.data(), top.data(), row, height);
    // Clearing drops whatever was appended before the failure.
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
    // A quality of 0 becomes 1 and 150 becomes 100. JPEG has no alpha, so a fourth channel is
    // lost.
    if (!stbi_write_jpg_to_func(appendBytes, &out, width, height, channels, top.data(), std::clamp(quality, 1, 100)))
        out.clear();
    return out;
}

}  // namespace engine
