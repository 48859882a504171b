/*
 * Keeps texture contents in CPU memory and implements reading, writing, resizing, encoding and
 * render targets on top of it. TexelImage does the format work: it finds a texel's bytes in a
 * packed mip chain and converts them to and from Color. Texture2D and Texture2DArray add
 * readability, range and size checks before they reach it, while Cubemap stores plain RGBA bytes
 * itself. RenderTexture allocates its colour buffer late and remembers a clear as a single colour
 * until texels are needed. Its active target and temporary pool are process-wide state.
 */
#include "platform/assets/Texture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/app/SystemInfo.h"
#include "platform/assets/ImageCodec.h"
#include "platform/log/Debug.h"
#include "platform/math/Mathf.h"

namespace engine {

KEZ_OBJECT_TYPE_DEF(Texture, &Asset::StaticType())
KEZ_OBJECT_TYPE_DEF(Texture2D, &Texture::StaticType())
KEZ_OBJECT_TYPE_DEF(Cubemap, &Texture::StaticType())
KEZ_OBJECT_TYPE_DEF(Texture2DArray, &Texture::StaticType())
KEZ_OBJECT_TYPE_DEF(RenderTexture, &Texture::StaticType())

// ---------------------------------------------------------------- formats

namespace {

struct FormatName {
    TextureFormat format;
    std::string_view name;
};
// One table serves both name lookups, and matching is case sensitive. A new format also needs its
// cases in TexelSize(), TexelImage::Read() and TexelImage::Write().
constexpr FormatName kFormats[] = {
    {TextureFormat::RGB24, "RGB24"},       {TextureFormat::RGBA32, "RGBA32"}, {TextureFormat::ARGB32, "ARGB32"},
    {TextureFormat::RGBAHalf, "RGBAHalf"}, {TextureFormat::R8, "R8"},
};

// Borrows Color32's own conversion, so bytes written here agree with those of a Color32 made from
// the same colour.
std::uint8_t toByte(float v) { return Color32(Color(v, v, v, v)).r; }
float fromByte(std::uint8_t b) { return b / 255.0f; }

}  // namespace

std::string_view TextureFormatName(TextureFormat format) {
    for (const auto& f : kFormats)
        if (f.format == format) return f.name;
    return "Unknown";
}

std::optional<TextureFormat> TextureFormatFromName(std::string_view name) {
    for (const auto& f : kFormats)
        if (f.name == name) return f.format;
    return std::nullopt;
}

int TexelSize(TextureFormat format) {
    switch (format) {
        case TextureFormat::RGB24: return 3;
        case TextureFormat::RGBA32:
        case TextureFormat::ARGB32: return 4;
        case TextureFormat::RGBAHalf: return 8;
        case TextureFormat::R8: return 1;
    }
    // Reached only by a value outside the enumerators.
    return 4;
}

// Counts the levels from full size down to 1 by halving the longer side and rounding down. For 300
// x 20 the longer side runs 300, 150, 75, 37, 18, 9, 4, 2, 1, which gives 9 levels.
int MipChainLength(int width, int height) {
    int m = std::max(width, height), n = 1;
    while (m > 1) {
        m >>= 1;
        ++n;
    }
    return n;
}

// Sums the texels of the first `mips` levels, with each side held at 1 or more, then multiplies by
// the texel size. A 4 x 2 RGBA32 image with 3 levels has 8 + 2 + 1 = 11 texels, so 44 bytes. A
// zero side still counts as 1.
std::size_t RawTextureSize(int width, int height, TextureFormat format, int mips) {
    std::size_t total = 0;
    for (int i = 0; i < mips; ++i)
        total += std::size_t(std::max(1, width >> i)) * std::size_t(std::max(1, height >> i));
    return total * std::size_t(TexelSize(format));
}

// ---------------------------------------------------------------- TexelImage

TexelImage::TexelImage(int width, int height, TextureFormat format, int mips)
    : width_(width), height_(height), mips_(mips), format_(format) {
    data_.assign(RawTextureSize(width, height, format, mips), 0);
}

// Levels lie one after another, largest first, so the size of the first `mip` levels is also the
// start of level `mip`. Level 0 gives 0.
std::size_t TexelImage::MipOffset(int mip) const { return RawTextureSize(width_, height_, format_, mip); }

// Does no bounds checking: callers must pass a level that exists and coordinates inside it. In a 4
// x 4 RGBA32 image, texel (1, 1) of level 1 sits at 64 + (1 * 2 + 1) * 4 = byte 76. Channels that
// the format lacks read as 0, and a missing alpha as 1.
Color TexelImage::Read(int x, int y, int mip) const {
    const std::size_t at = MipOffset(mip) + (std::size_t(y) * std::size_t(MipWidth(mip)) + std::size_t(x)) *
                                                std::size_t(TexelSize(format_));
    const std::uint8_t* p = data_.data() + at;
    switch (format_) {
        case TextureFormat::RGB24: return {fromByte(p[0]), fromByte(p[1]), fromByte(p[2]), 1};
        case TextureFormat::RGBA32: return {fromByte(p[0]), fromByte(p[1]), fromByte(p[2]), fromByte(p[3])};
        case TextureFormat::ARGB32: return {fromByte(p[1]), fromByte(p[2]), fromByte(p[3]), fromByte(p[0])};
        case TextureFormat::R8: return {fromByte(p[0]), 0, 0, 1};
        case TextureFormat::RGBAHalf: {
            std::uint16_t h[4];
            // Copied out with memcpy because the storage is a byte array, which should not be read
            // through a 16-bit pointer.
            std::memcpy(h, p, sizeof h);
            return {Mathf::HalfToFloat(h[0]), Mathf::HalfToFloat(h[1]), Mathf::HalfToFloat(h[2]),
                    Mathf::HalfToFloat(h[3])};
        }
    }
    return {};
}

// The counterpart of Read(), with the same preconditions and byte orders. Channels that the format
// lacks are dropped, and only the given level changes, so smaller levels stay as they were until
// GenerateMips() runs.
void TexelImage::Write(int x, int y, Color c, int mip) {
    const std::size_t at = MipOffset(mip) + (std::size_t(y) * std::size_t(MipWidth(mip)) + std::size_t(x)) *
                                                std::size_t(TexelSize(format_));
    std::uint8_t* p = data_.data() + at;
    switch (format_) {
        case TextureFormat::RGB24: p[0] = toByte(c.r), p[1] = toByte(c.g), p[2] = toByte(c.b); break;
        case TextureFormat::RGBA32:
            p[0] = toByte(c.r), p[1] = toByte(c.g), p[2] = toByte(c.b), p[3] = toByte(c.a);
            break;
        case TextureFormat::ARGB32:
            p[0] = toByte(c.a), p[1] = toByte(c.r), p[2] = toByte(c.g), p[3] = toByte(c.b);
            break;
        case TextureFormat::R8: p[0] = toByte(c.r); break;
        case TextureFormat::RGBAHalf: {
            const std::uint16_t h[4] = {Mathf::FloatToHalf(c.r), Mathf::FloatToHalf(c.g), Mathf::FloatToHalf(c.b),
                                        Mathf::FloatToHalf(c.a)};
            std::memcpy(p, h, sizeof h);
            break;
        }
    }
}

// Builds each level from the one above it, so levels must be made in rising order. Whatever was
// stored in levels 1 and up is replaced; with a single level nothing happens.
void TexelImage::GenerateMips() {
    for (int m = 1; m < mips_; ++m) {
        const int pw = MipWidth(m - 1), ph = MipHeight(m - 1);
        for (int y = 0; y < MipHeight(m); ++y) {
            for (int x = 0; x < MipWidth(m); ++x) {
                // The clamps matter once a side has shrunk to 1: in a 4 x 1 level both row indices
                // become 0, so that row is counted twice and the weights still add up to 1. With
                // an odd width of 5, the two texels below average columns 0-1 and 2-3.
                const int x0 = std::min(2 * x, pw - 1), x1 = std::min(2 * x + 1, pw - 1);
                const int y0 = std::min(2 * y, ph - 1), y1 = std::min(2 * y + 1, ph - 1);
                const Color s = Read(x0, y0, m - 1) + Read(x1, y0, m - 1) + Read(x0, y1, m - 1) + Read(x1, y1, m - 1);
                Write(x, y, s * 0.25f, m);
            }
        }
    }
}

void TexelImage::Fill(Color c) {
    // One texel encoded, then the filled part doubled over every level.
    if (data_.empty()) return;
    // Going through Write() gives the colour in the image's own format, so the copies below need
    // no conversion.
    Write(0, 0, c, 0);
    const std::size_t texel = std::size_t(TexelSize(format_));
    const std::size_t total = data_.size() / texel * texel;
    // Each pass copies the part already filled, so the source and destination never overlap.
    // Sixteen R8 texels take four copies, of 1, 2, 4 and 8 bytes; the min() trims the last copy
    // when the total is not a power of two.
    for (std::size_t done = texel; done < total; done *= 2)
        std::memcpy(data_.data() + done, data_.data(), std::min(done, total - done));
}

// ---------------------------------------------------------------- Texture

void Texture::WrapCoordinates(int& x, int& y, int w, int h) const {
    // Maps a coordinate into 0..n-1, and n must be above zero because two of the modes divide by
    // it.
    auto wrap = [this](int v, int n) {
        switch (wrapMode) {
            case TextureWrapMode::Clamp: return std::clamp(v, 0, n - 1);
            case TextureWrapMode::Mirror: {
                const int period = 2 * n;
                // The remainder in C++ keeps the sign of v, so the period is added and the
                // remainder taken again. For n = 4, v = 5 gives m = 5 and mirrors to 2, while v =
                // -1 gives m = 7 and mirrors to 0.
                int m = ((v % period) + period) % period;
                return m < n ? m : period - 1 - m;
            }
            case TextureWrapMode::Repeat: break;
        }
        // With n = 4, v = -1 wraps to 3.
        return ((v % n) + n) % n;
    };
    x = wrap(x, w);
    y = wrap(y, h);
}

namespace {

void logNotReadable(const Asset& t) {
    Debug::LogError("Texture '" + t.name() +
                    "' is not readable, the texture memory can not be accessed from scripts. You can make the "
                    "texture readable in the Texture Import Settings.");
}

}  // namespace

// ---------------------------------------------------------------- Texture2D

Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipChain, bool linear)
    : Texture(width, height), mipChain_(mipChain), linear_(linear) {
    // The engine makes an empty texture for a size it cannot hold.
    if (width != 0 || height != 0) {
        if (!ValidSize(width, height)) {
            Debug::LogError("Texture has out of range width / height");
            width_ = height_ = 0;
        }
    }
    image_ = TexelImage(width_, height_, format, width_ > 0 && mipChain ? MipChainLength(width_, height_) : 1);
    // RawTextureSize() counts at least one texel per level, so an empty texture would otherwise
    // own the bytes of one texel and pass the empty() tests in the pixel methods.
    if (width_ == 0) image_.bytes().clear();
    TexelsChanged();
}

// Takes the next number from a counter shared by all textures, so a stamp is not repeated between
// two textures or two states of one. Code that caches something made from the texels can compare
// stamps. Methods that change the image must call this after the change.
void Texture2D::TexelsChanged() {
    static std::atomic<std::uint64_t> stamps{0};
    texelStamp_ = ++stamps;
}

std::shared_ptr<Texture2D> Texture2D::FromPixels(int width, int height, std::vector<std::uint8_t> rgba) {
    // The exact length is required because the vector becomes the image storage as it is, and
    // later reads trust its size.
    if (!ValidSize(width, height) || rgba.size() != std::size_t(width) * std::size_t(height) * 4) return nullptr;
    // Starts from an empty texture, and the real size and bytes are then put in place directly,
    // without a conversion for each texel.
    auto t = std::make_shared<Texture2D>(0, 0, TextureFormat::RGBA32, false);
    t->mipChain_ = false;
    t->width_ = width;
    t->height_ = height;
    t->image_ = TexelImage(width, height, TextureFormat::RGBA32, 1);
    t->image_.bytes() = std::move(rgba);
    t->TexelsChanged();
    return t;
}

namespace {

std::shared_ptr<Texture2D> builtinTexture(const char* name, Color c) {
    auto t = std::make_shared<Texture2D>(4, 4, TextureFormat::RGBA32, false);
    t->SetName(name);
    // Sixteen colours for the 4 x 4 texture; SetPixels() refuses any other count.
    std::vector<Color> px(16, c);
    t->SetPixels(px);
    t->Apply(false);
    return t;
}

}  // namespace

std::shared_ptr<Texture2D> Texture2D::whiteTexture() {
    // Made on first use and then shared: each caller gets the same object, so a write to it is
    // seen by all of them.
    static const std::shared_ptr<Texture2D> t = builtinTexture("UnityWhite", Color::white());
    return t;
}

std::shared_ptr<Texture2D> Texture2D::blackTexture() {
    static const std::shared_ptr<Texture2D> t = builtinTexture("UnityBlack", Color::clear());
    return t;
}

bool Texture2D::CheckReadable() const {
    if (readable_) return true;
    logNotReadable(*this);
    return false;
}

// Must pass before MipWidth(), MipHeight() or Read() is used with a caller's level, since those
// have no error path of their own here.
bool Texture2D::CheckMip(int mip) const {
    if (mip >= 0 && mip < image_.mips()) return true;
    Debug::LogError("Invalid mip level " + std::to_string(mip) + " of texture '" + name() + "'");
    return false;
}

Color Texture2D::GetPixel(int x, int y, int mip) const {
    // Both checks log their own reason; an empty image returns the default colour silently.
    // Testing for empty here also keeps the wrap below from working on a texture without texels.
    if (!CheckReadable() || !CheckMip(mip) || image_.empty()) return {};
    // Wraps against the size of the chosen level, so coordinates are in texels of that level, not
    // of level 0.
    WrapCoordinates(x, y, image_.MipWidth(mip), image_.MipHeight(mip));
    return image_.Read(x, y, mip);
}

std::vector<Color> Texture2D::GetPixels(int mip) const {
    std::vector<Color> out;
    if (!CheckReadable() || !CheckMip(mip) || image_.empty()) return out;
    const int w = image_.MipWidth(mip), h = image_.MipHeight(mip);
    out.reserve(std::size_t(w) * std::size_t(h));
    // Rows run from y = 0 upwards with x fastest, the same order SetPixels() expects, so the
    // result can be written straight back.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(image_.Read(x, y, mip));
    return out;
}

std::vector<Color32> Texture2D::GetPixels32(int mip) const {
    std::vector<Color32> out;
    for (const Color& c : GetPixels(mip)) out.emplace_back(c);
    return out;
}

// Coordinates outside the level wrap by the texture's wrap mode instead of being refused, unlike
// in the block form of SetPixels().
void Texture2D::SetPixel(int x, int y, Color color, int mip) {
    if (!CheckReadable() || !CheckMip(mip) || image_.empty()) return;
    WrapCoordinates(x, y, image_.MipWidth(mip), image_.MipHeight(mip));
    image_.Write(x, y, color, mip);
    TexelsChanged();
}

bool Texture2D::SetPixels(std::span<const Color> colors, int mip) {
    // Checked here as well as in the block overload, because the level's size is needed to form
    // the call.
    if (!CheckMip(mip)) return false;
    return SetPixels(0, 0, image_.MipWidth(mip), image_.MipHeight(mip), colors, mip);
}

// Replaces a block and either writes all of it or nothing: the range and the colour count are
// tested before the first texel. The block must lie fully inside the level, without wrapping. A
// block of zero size with no colours succeeds.
bool Texture2D::SetPixels(int x, int y, int blockWidth, int blockHeight, std::span<const Color> colors, int mip) {
    if (!CheckReadable() || !CheckMip(mip) || image_.empty()) return false;
    const int w = image_.MipWidth(mip), h = image_.MipHeight(mip);
    if (x < 0 || y < 0 || blockWidth < 0 || blockHeight < 0 || x + blockWidth > w || y + blockHeight > h) {
        Debug::LogError("Texture2D.SetPixels: the block lies outside the texture");
        return false;
    }
    if (colors.size() != std::size_t(blockWidth) * std::size_t(blockHeight)) {
        Debug::LogError("Texture2D.SetPixels: size of data to be filled was larger than the size of data available");
        return false;
    }
    for (int j = 0; j < blockHeight; ++j)
        for (int i = 0; i < blockWidth; ++i)
            image_.Write(x + i, y + j, colors[std::size_t(j) * std::size_t(blockWidth) + std::size_t(i)], mip);
    TexelsChanged();
    return true;
}

bool Texture2D::SetPixels32(std::span<const Color32> colors, int mip) {
    std::vector<Color> c(colors.begin(), colors.end());
    return SetPixels(c, mip);
}

// Rebuilds the smaller levels if asked and marks the texels as changed. Pixel writes land in the
// image at once, so this is not needed to see them in level 0. After makeNoLongerReadable the
// pixel methods, and a further Apply(), log an error and do nothing.
void Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable) {
    if (!CheckReadable()) return;
    if (updateMipmaps) image_.GenerateMips();
    TexelsChanged();
    // The device keeps its copy: the pipeline can still sample the texture.
    if (makeNoLongerReadable) readable_ = false;
}

// Returns a reference to the live storage with all mip levels in it, so later writes show through
// it and a resize replaces its contents. An unreadable texture gives a shared empty vector, which
// keeps the reference valid.
const std::vector<std::uint8_t>& Texture2D::GetRawTextureData() const {
    static const std::vector<std::uint8_t> none;
    if (!CheckReadable()) return none;
    return image_.bytes();
}

bool Texture2D::LoadRawTextureData(std::span<const std::uint8_t> data) {
    if (!CheckReadable()) return false;
    auto& bytes = image_.bytes();
    // Expects bytes in the texture's own format for the whole mip chain. Extra bytes at the end
    // are ignored; too few are refused before anything is overwritten.
    if (data.size() < bytes.size()) {
        Debug::LogError("LoadRawTextureData: not enough data provided (will result in overread).");
        return false;
    }
    std::copy_n(data.begin(), bytes.size(), bytes.begin());
    TexelsChanged();
    return true;
}

// Replaces size and contents from an encoded image but keeps the texture's format and its mip
// setting.
bool Texture2D::LoadImage(std::span<const std::uint8_t> data, bool markNonReadable) {
    if (!CheckReadable()) return false;
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    std::string error;
    // Decoding goes into local buffers first, so data that cannot be decoded leaves the texture as
    // it was.
    if (!DecodeImage(data, w, h, rgba, error)) return false;
    if (!Reinitialize(w, h, image_.format(), mipChain_)) return false;
    if (image_.format() == TextureFormat::RGBA32) {
        // The decoded bytes already have the RGBA32 layout and cover level 0, which lies at the
        // start of the storage.
        std::copy(rgba.begin(), rgba.end(), image_.bytes().begin());
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = rgba.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
                image_.Write(x, y, Color(Color32(p[0], p[1], p[2], p[3])));
            }
    }
    // Reinitialize() left the smaller levels zeroed, so they must be filled from the new level 0.
    image_.GenerateMips();
    TexelsChanged();
    if (markNonReadable) readable_ = false;
    return true;
}

namespace {

// Level 0 as bytes of 1, 3 or 4 channels for the encoders.
int encodeChannels(TextureFormat f) {
    switch (f) {
        case TextureFormat::R8: return 1;
        case TextureFormat::RGB24: return 3;
        default: return 4;
    }
}

std::vector<std::uint8_t> encoderPixels(const TexelImage& image, int channels) {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(image.width()) * std::size_t(image.height()) * std::size_t(channels));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const Color32 c(image.Read(x, y));
            const std::uint8_t all[4] = {c.r, c.g, c.b, c.a};
            // Reading through Color32 puts the channels in RGBA order whatever the storage order,
            // so taking the first `channels` values gives R, RGB or RGBA.
            out.insert(out.end(), all, all + channels);
        }
    return out;
}

}  // namespace

std::vector<std::uint8_t> Texture2D::EncodeToPNG() const {
    if (!CheckReadable() || image_.empty()) return {};
    const int channels = encodeChannels(image_.format());
    return EncodePNG(encoderPixels(image_, channels), width_, height_, channels);
}

std::vector<std::uint8_t> Texture2D::EncodeToJPG(int quality) const {
    if (!CheckReadable() || image_.empty()) return {};
    // Alpha is left out, as JPEG has no alpha channel; a single-channel texture stays
    // single-channel.
    const int channels = image_.format() == TextureFormat::R8 ? 1 : 3;
    return EncodeJPG(encoderPixels(image_, channels), width_, height_, channels, quality);
}

// Copies a rectangle of the active render target into level 0 of this texture, texel by texel
// through Color, so the two formats may differ. SetActive() must have been called first with a
// target that is still alive.
void Texture2D::ReadPixels(Rect source, int destX, int destY, bool recalculateMipMaps) {
    if (!CheckReadable() || image_.empty()) return;
    auto target = RenderTexture::active();
    if (!target) {
        Debug::LogError(
            "ReadPixels was called to read pixels from system frame buffer, while not inside drawing frame.");
        return;
    }
    if (!target->HasColor()) {
        Debug::LogError("ReadPixels: the active render target has no colour buffer");
        return;
    }
    // Flooring rather than truncating sends -0.5 to -1, which is then seen as outside. A source x
    // of 1.7 with width 2.9 reads columns 1 and 2.
    const int sx = int(std::floor(source.x)), sy = int(std::floor(source.y));
    const int sw = int(std::floor(source.width)), sh = int(std::floor(source.height));
    bool outside = false;
    for (int j = 0; j < sh; ++j) {
        for (int i = 0; i < sw; ++i) {
            const int rx = sx + i, ry = sy + j, dx = destX + i, dy = destY + j;
            if (rx < 0 || ry < 0 || rx >= target->width() || ry >= target->height() || dx < 0 || dy < 0 ||
                dx >= width_ || dy >= height_) {
                // Only the texels out of range on either side are skipped; the rest are still
                // copied. The flag gives one error for the call instead of one for each texel.
                outside = true;
                continue;
            }
            image_.Write(dx, dy, target->GetPixel(rx, ry));
        }
    }
    if (outside) Debug::LogError("Trying to read pixel out of bounds");
    if (recalculateMipMaps) image_.GenerateMips();
    TexelsChanged();
}

bool Texture2D::Reinitialize(int width, int height) { return Reinitialize(width, height, image_.format(), mipChain_); }

// Gives the texture new zeroed storage, so the old texels are lost even if size and format stay
// the same. A refused size changes nothing.
bool Texture2D::Reinitialize(int width, int height, TextureFormat format, bool mipChain) {
    if (!CheckReadable()) return false;
    if (!ValidSize(width, height)) {
        Debug::LogError("Texture has out of range width / height");
        return false;
    }
    width_ = width;
    height_ = height;
    mipChain_ = mipChain;
    image_ = TexelImage(width, height, format, mipChain ? MipChainLength(width, height) : 1);
    TexelsChanged();
    return true;
}

void Texture2D::OnUnload() {
    image_ = TexelImage();
    // The new stamp tells holders of the old one that the contents have gone.
    TexelsChanged();
}

// ---------------------------------------------------------------- Cubemap

namespace {

// Faces are stored one after another, each as rows of 4-byte texels. For size 2, texel (1, 0) of
// face 1 starts at 16 + 4 = byte 20.
std::size_t cubeIndex(int size, int face, int x, int y) {
    return std::size_t(face) * std::size_t(size) * std::size_t(size) * 4 +
           (std::size_t(y) * std::size_t(size) + std::size_t(x)) * 4;
}

}  // namespace

Cubemap::Cubemap(int size) : Texture(size, size) {
    if (!ValidSize(size, size)) width_ = height_ = 0;
}

// Allocates zeroed storage on first use, so a cubemap that nobody writes costs no pixel memory.
// After unloading it stays empty instead of being allocated again.
std::vector<std::uint8_t>& Cubemap::RawPixels() {
    if (pixels_.empty() && !IsUnloaded()) pixels_.assign(ByteSize(), 0);
    return pixels_;
}

Color Cubemap::GetPixel(int face, int x, int y) const {
    // Reading does not allocate: a cubemap without storage yet reads as clear. Bad faces give
    // clear too, while x and y are clamped to the edge.
    if (face < 0 || face > 5 || width_ == 0 || pixels_.empty()) return Color::clear();
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    const std::uint8_t* p = pixels_.data() + cubeIndex(width_, face, x, y);
    return Color(Color32(p[0], p[1], p[2], p[3]));
}

void Cubemap::SetPixel(int face, int x, int y, Color c) {
    // RawPixels() is tested last because it also allocates, so a write that is out of range does
    // not create the storage.
    if (face < 0 || face > 5 || x < 0 || y < 0 || x >= width_ || y >= height_ || RawPixels().empty()) return;
    const Color32 b(c);
    std::uint8_t* p = pixels_.data() + cubeIndex(width_, face, x, y);
    p[0] = b.r, p[1] = b.g, p[2] = b.b, p[3] = b.a;
}

// Swapping with an empty vector gives the memory back, which clear() would not do.
void Cubemap::OnUnload() { std::vector<std::uint8_t>().swap(pixels_); }

// ---------------------------------------------------------------- Texture2DArray

Texture2DArray::Texture2DArray(int width, int height, int depth, TextureFormat format, bool mipChain, bool)
    : Texture(width, height), format_(format) {
    if (!ValidSize(width, height) || depth <= 0 || depth > 2048) {
        Debug::LogError("Texture2DArray has out of range width / height / depth");
        width_ = height_ = 0;
        // Leaves the slice list empty, so slice() returns null for each index.
        return;
    }
    const int mips = mipChain ? MipChainLength(width, height) : 1;
    // Each slice is a complete image with its own mip chain, copied from one zeroed prototype.
    slices_.assign(std::size_t(depth), TexelImage(width, height, format, mips));
}

const TexelImage* Texture2DArray::slice(int arrayElement) const {
    if (arrayElement < 0 || arrayElement >= depth()) return nullptr;
    return &slices_[std::size_t(arrayElement)];
}

std::vector<Color> Texture2DArray::GetPixels(int arrayElement, int mip) const {
    std::vector<Color> out;
    if (!readable_) {
        logNotReadable(*this);
        return out;
    }
    const TexelImage* s = slice(arrayElement);
    // A missing slice or level gives an empty result without a log entry, whereas SetPixels() logs
    // it.
    if (!s || mip < 0 || mip >= s->mips()) return out;
    for (int y = 0; y < s->MipHeight(mip); ++y)
        for (int x = 0; x < s->MipWidth(mip); ++x) out.push_back(s->Read(x, y, mip));
    return out;
}

bool Texture2DArray::SetPixels(std::span<const Color> colors, int arrayElement, int mip) {
    if (!readable_) {
        logNotReadable(*this);
        return false;
    }
    if (arrayElement < 0 || arrayElement >= depth() || mip < 0 || mip >= mipmapCount()) {
        Debug::LogError("Texture2DArray.SetPixels: no slice " + std::to_string(arrayElement) + " level " +
                        std::to_string(mip));
        return false;
    }
    TexelImage& s = slices_[std::size_t(arrayElement)];
    const int w = s.MipWidth(mip), h = s.MipHeight(mip);
    // A whole level must be supplied, row by row from y = 0. The count is checked before writing,
    // so a refused call leaves the slice unchanged.
    if (colors.size() != std::size_t(w) * std::size_t(h)) {
        Debug::LogError(
            "Texture2DArray.SetPixels: size of data to be filled was larger than the size of data available");
        return false;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.Write(x, y, colors[std::size_t(y) * std::size_t(w) + std::size_t(x)], mip);
    return true;
}

void Texture2DArray::Apply(bool updateMipmaps, bool makeNoLongerReadable) {
    if (!readable_) {
        logNotReadable(*this);
        return;
    }
    if (updateMipmaps)
        for (auto& s : slices_) s.GenerateMips();
    if (makeNoLongerReadable) readable_ = false;
}

void Texture2DArray::OnUnload() { std::vector<TexelImage>().swap(slices_); }

// ---------------------------------------------------------------- RenderTexture

std::string_view RenderTextureFormatName(RenderTextureFormat format) {
    switch (format) {
        case RenderTextureFormat::ARGB32: return "ARGB32";
        case RenderTextureFormat::Depth: return "Depth";
        case RenderTextureFormat::ARGBHalf: return "ARGBHalf";
        case RenderTextureFormat::Shadowmap: return "Shadowmap";
        case RenderTextureFormat::Default: return "Default";
        case RenderTextureFormat::ARGB2101010: return "ARGB2101010";
        case RenderTextureFormat::DefaultHDR: return "DefaultHDR";
        case RenderTextureFormat::R8: return "R8";
        case RenderTextureFormat::RGB111110Float: return "RGB111110Float";
    }
    return "Unknown";
}

namespace {

// The texel format of a target's CPU colour buffer; none for depth targets.
std::optional<TextureFormat> colorStorage(RenderTextureFormat f) {
    switch (f) {
        case RenderTextureFormat::ARGB32:
        case RenderTextureFormat::Default: return TextureFormat::ARGB32;
        case RenderTextureFormat::R8: return TextureFormat::R8;
        // The packed and HDR formats share half-float storage of 8 bytes a texel, so the CPU
        // buffer's size need not match the named format's own bit count.
        case RenderTextureFormat::ARGBHalf:
        case RenderTextureFormat::DefaultHDR:
        case RenderTextureFormat::ARGB2101010:
        case RenderTextureFormat::RGB111110Float: return TextureFormat::RGBAHalf;
        case RenderTextureFormat::Depth:
        case RenderTextureFormat::Shadowmap: return std::nullopt;
    }
    return std::nullopt;
}

// Holds strong references, so a temporary that was handed back stays alive for reuse until
// ReleaseUnusedTemporaries() drops it.
struct TemporaryPool {
    std::vector<std::shared_ptr<RenderTexture>> all;
};
TemporaryPool& temporaries() {
    static TemporaryPool p;
    return p;
}

// Weak, so being active does not keep a target alive; when its last owner lets go, active()
// returns null.
std::weak_ptr<RenderTexture>& activeTarget() {
    static std::weak_ptr<RenderTexture> t;
    return t;
}

}  // namespace

RenderTexture::RenderTexture(int width, int height, int depth, RenderTextureFormat format)
    : RenderTexture(RenderTextureDescriptor(width, height, format, depth)) {}

// Does not fail on a bad descriptor: ValidDescriptor() logs the reason and the bad values are
// replaced. GetTemporary() depends on this, as it detects a refusal by comparing the stored
// descriptor with the one requested.
RenderTexture::RenderTexture(const RenderTextureDescriptor& d) : Texture(d.width, d.height), desc_(d) {
    // A refused descriptor leaves the nearest one the engine can make.
    if (!ValidDescriptor(d)) {
        desc_.width = std::clamp(d.width, 0, kMaxSize);
        desc_.height = std::clamp(d.height, 0, kMaxSize);
        if (!ValidDepthBits(d.depthBufferBits)) desc_.depthBufferBits = 0;
        if (d.msaaSamples != 1 && d.msaaSamples != 2 && d.msaaSamples != 4 && d.msaaSamples != 8) desc_.msaaSamples = 1;
    }
    width_ = desc_.width;
    height_ = desc_.height;
}

// Logs only the first problem it meets, in the order depth bits, sample count, size. A width or
// height of 0 passes here and is turned down later by Create().
bool RenderTexture::ValidDescriptor(const RenderTextureDescriptor& d) const {
    if (!ValidDepthBits(d.depthBufferBits)) {
        Debug::LogError("RenderTexture: depth buffer bits must be 0, 16, 24 or 32, not " +
                        std::to_string(d.depthBufferBits));
        return false;
    }
    if (d.msaaSamples != 1 && d.msaaSamples != 2 && d.msaaSamples != 4 && d.msaaSamples != 8) {
        Debug::LogError("Invalid antiAliasing value (must be 1, 2, 4 or 8)");
        return false;
    }
    if (d.width < 0 || d.height < 0 || d.width > kMaxSize || d.height > kMaxSize) {
        Debug::LogError("RenderTexture: width and height must be between 1 and " + std::to_string(kMaxSize));
        return false;
    }
    return true;
}

// Guards the setters: size and format are fixed from Create() until Release(), because the colour
// buffer is made from them.
bool RenderTexture::CheckNotCreated(const char* property) const {
    if (!created_) return true;
    Debug::LogError(std::string("Setting ") + property + " of already created render texture is not supported!");
    return false;
}

int RenderTexture::mipmapCount() const { return desc_.useMipMap ? MipChainLength(width_, height_) : 1; }

// Like the other setters, changes one field in a copy and hands it to SetDescriptor(), so the
// whole combination is validated and a refusal changes nothing. The check comes first so that the
// error names this property rather than "descriptor".
bool RenderTexture::SetWidth(int width) {
    if (!CheckNotCreated("width")) return false;
    auto d = desc_;
    d.width = width;
    return SetDescriptor(d);
}

bool RenderTexture::SetHeight(int height) {
    if (!CheckNotCreated("height")) return false;
    auto d = desc_;
    d.height = height;
    return SetDescriptor(d);
}

bool RenderTexture::SetDepth(int bits) {
    if (!CheckNotCreated("depth")) return false;
    auto d = desc_;
    d.depthBufferBits = bits;
    return SetDescriptor(d);
}

// Only stores the format; whether the device supports it is tested in Create().
bool RenderTexture::SetFormat(RenderTextureFormat format) {
    if (!CheckNotCreated("format")) return false;
    auto d = desc_;
    d.colorFormat = format;
    return SetDescriptor(d);
}

bool RenderTexture::SetAntiAliasing(int samples) {
    if (!CheckNotCreated("antiAliasing")) return false;
    auto d = desc_;
    d.msaaSamples = samples;
    return SetDescriptor(d);
}

bool RenderTexture::SetUseMipMap(bool on) {
    if (!CheckNotCreated("useMipMap")) return false;
    auto d = desc_;
    d.useMipMap = on;
    return SetDescriptor(d);
}

bool RenderTexture::SetDescriptor(const RenderTextureDescriptor& d) {
    if (!CheckNotCreated("descriptor") || !ValidDescriptor(d)) return false;
    desc_ = d;
    width_ = d.width;
    height_ = d.height;
    return true;
}

// Marks the target as created after checking size and format, but allocates no texels;
// ColorBuffer() does that at first need. Calling it again is harmless and returns true.
bool RenderTexture::Create() {
    if (created_) return true;
    if (IsUnloaded()) return false;
    if (width_ <= 0 || height_ <= 0) {
        Debug::LogError("RenderTexture.Create failed: width & height must be larger than 0");
        return false;
    }
    if (!SupportsRenderTextureFormat(desc_.colorFormat)) {
        Debug::LogError(std::string("RenderTexture.Create failed: format unsupported - ") +
                        std::string(RenderTextureFormatName(desc_.colorFormat)) + ".");
        return false;
    }
    created_ = true;
    return true;
}

// Drops the texels and any waiting clear, and makes the setters usable again. The object itself
// can be created anew, now without its old contents.
void RenderTexture::Release() {
    created_ = false;
    color_ = TexelImage();
    pendingClear_.reset();
}

// Writes a waiting clear into the buffer, then forgets it. It is forgotten even when there is no
// buffer, so callers that need the colour must allocate first.
void RenderTexture::ApplyPendingClear() const {
    if (!pendingClear_) return;
    if (!color_.empty()) color_.Fill(*pendingClear_);
    pendingClear_.reset();
}

bool RenderTexture::HasColor() const { return colorStorage(desc_.colorFormat).has_value() && width_ > 0; }

// The size of the CPU buffer for one level, whether or not it has been allocated yet. A 10 x 10
// ARGBHalf target gives 800.
std::size_t RenderTexture::ColorByteSize() const {
    if (!HasColor()) return 0;
    return RawTextureSize(width_, height_, *colorStorage(desc_.colorFormat), 1);
}

std::optional<Color> RenderTexture::UniformColor() const {
    // The waiting clear is looked at first because it overrides whatever the buffer still holds.
    // With neither a clear nor a buffer, the target counts as zero; a filled buffer is not scanned
    // and gives no answer.
    if (pendingClear_) return pendingClear_;
    if (color_.empty()) return Color(0, 0, 0, 0);
    return std::nullopt;
}

// Copies a target that is one flat colour by handing over the colour alone, without touching
// texels. False means the caller has to copy the texels itself.
bool RenderTexture::CopyUniformColorFrom(RenderTexture& source) {
    // Targets not made yet take the texel path, which makes them.
    if (!HasColor() || !source.HasColor() || !created_ || !source.created_) return false;
    const auto uniform = source.UniformColor();
    if (!uniform) return false;
    // A byte copy keeps the stored value; a resampled or converted copy
    // stores what reading the source gives.
    Color value = *uniform;
    const TextureFormat from = *colorStorage(source.desc_.colorFormat);
    if (from != *colorStorage(desc_.colorFormat) || source.width_ != width_ || source.height_ != height_) {
        // A one-texel image in the source's format applies the rounding that reading the source
        // would show. From an R8 source, for example, green and blue become 0 and alpha 1.
        TexelImage texel(1, 1, from, 1);
        texel.Write(0, 0, value);
        value = texel.Read(0, 0);
    }
    pendingClear_ = value;
    return true;
}

// For callers that will write each texel: dropping the waiting clear saves a fill that would be
// overwritten. Texels left unwritten keep their older contents, not the clear colour.
TexelImage& RenderTexture::ColorBufferToOverwrite() {
    pendingClear_.reset();
    return ColorBuffer();
}

// Gives the buffer ready for use, creating the target and allocating zeroed texels when needed.
// The result is empty for depth formats and when Create() fails, so test it before writing.
TexelImage& RenderTexture::ColorBuffer() {
    if (color_.empty() && HasColor() && (created_ || Create()))
        color_ = TexelImage(width_, height_, *colorStorage(desc_.colorFormat), 1);
    ApplyPendingClear();
    return color_;
}

Color RenderTexture::GetPixel(int x, int y) const {
    // Allocates only if a clear is waiting to be stored; a target never drawn to reads as clear
    // without using memory.
    if (pendingClear_ && color_.empty() && HasColor())
        color_ = TexelImage(width_, height_, *colorStorage(desc_.colorFormat), 1);
    ApplyPendingClear();
    if (color_.empty() || x < 0 || y < 0 || x >= width_ || y >= height_) return Color::clear();
    return color_.Read(x, y);
}

void RenderTexture::SetPixel(int x, int y, Color c) {
    // Tested before ColorBuffer(), so a write outside the target neither creates nor allocates it.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    TexelImage& buf = ColorBuffer();
    if (!buf.empty()) buf.Write(x, y, c);
}

// Creates the target if needed and records the colour. A later clear simply replaces an earlier
// one, so repeated clears cost no fill. Depth formats are ignored.
void RenderTexture::Clear(Color c) {
    // The texels are written when something reads or draws them next.
    if (!HasColor() || (!created_ && !Create())) return;
    pendingClear_ = c;
}

std::shared_ptr<RenderTexture> RenderTexture::active() {
    auto t = activeTarget().lock();
    return t && !t->IsUnloaded() ? t : nullptr;
}

// Creates the target if needed, so that it can be drawn to at once. Null leaves no target active.
// The caller must keep its own reference.
void RenderTexture::SetActive(std::shared_ptr<RenderTexture> target) {
    if (target && !target->IsCreated()) target->Create();
    activeTarget() = target;
}

std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(const RenderTextureDescriptor& d,
                                                           const RenderTexture* preferred) {
    // Takes back a particular temporary, for example to find its former contents again, but only
    // if it is free and its descriptor is equal in full. The pool is searched because the result
    // must be an owning pointer; otherwise any match will do.
    if (preferred && preferred->temporary_ && !preferred->inUse_ && !preferred->IsUnloaded() && preferred->desc_ == d)
        for (auto& t : temporaries().all)
            if (t.get() == preferred) {
                t->inUse_ = true;
                return t;
            }
    return GetTemporary(d);
}

std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(const RenderTextureDescriptor& d) {
    auto& pool = temporaries().all;
    for (auto& t : pool) {
        // A reused target still has the texels of its last user, because ReleaseTemporary() clears
        // nothing. Callers must clear it or overwrite it.
        if (!t->inUse_ && !t->IsUnloaded() && t->desc_ == d) {
            t->inUse_ = true;
            return t;
        }
    }
    auto t = std::make_shared<RenderTexture>(d);
    if (!(t->desc_ == d)) return nullptr;  // refused, with the reason in the log
    t->SetName("TempBuffer " + std::to_string(pool.size() + 1) + " " + std::to_string(d.width) + "x" +
               std::to_string(d.height));
    t->temporary_ = true;
    t->inUse_ = true;
    t->Create();
    pool.push_back(t);
    return t;
}

std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(int width, int height, int depth,
                                                           RenderTextureFormat format) {
    return GetTemporary(RenderTextureDescriptor(width, height, format, depth));
}

void RenderTexture::ReleaseTemporary(const std::shared_ptr<RenderTexture>& t) {
    if (!t) return;
    if (!t->temporary_) {
        Debug::LogError("Attempting to release RenderTexture that was not gotten as a temp buffer");
        return;
    }
    // Only marks it as free; the texels and the pool's reference remain. The caller should stop
    // using its pointer, as the next GetTemporary() may hand out the same object.
    t->inUse_ = false;
}

std::size_t RenderTexture::TemporariesInUse() {
    std::size_t n = 0;
    for (const auto& t : temporaries().all) n += t->inUse_ ? 1 : 0;
    return n;
}

void RenderTexture::ReleaseUnusedTemporaries() {
    auto& pool = temporaries().all;
    std::erase_if(pool, [](const std::shared_ptr<RenderTexture>& t) {
        if (t->inUse_) return false;
        // Released before it leaves the pool, so that its texels go even if someone still holds a
        // pointer to it.
        t->Release();
        return true;
    });
}

bool RenderTexture::SupportsRenderTextureFormat(RenderTextureFormat format) {
    return SystemInfo::SupportsRenderTextureFormat(RenderTextureFormatName(format));
}

void RenderTexture::OnUnload() { Release(); }

}  // namespace engine
