#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/assets/Asset.h"
#include "platform/math/Color.h"
#include "platform/math/Rect.h"

namespace engine {

enum class TextureWrapMode { Repeat = 0, Clamp = 1, Mirror = 2 };
enum class FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 };

// The CPU texel formats, numbered as the engine numbers them.
enum class TextureFormat { RGB24 = 3, RGBA32 = 4, ARGB32 = 5, RGBAHalf = 17, R8 = 63 };

std::string_view TextureFormatName(TextureFormat format);
std::optional<TextureFormat> TextureFormatFromName(std::string_view name);
// Bytes per texel: RGB24 3, RGBA32 and ARGB32 4, R8 1, RGBAHalf 8.
int TexelSize(TextureFormat format);
// Levels of a full mip chain: floor(log2(max(w, h))) + 1.
int MipChainLength(int width, int height);
// Bytes of `mips` levels of a w x h image, level 0 first, no padding.
std::size_t RawTextureSize(int width, int height, TextureFormat format, int mips);

using Rgba32 = std::array<std::uint8_t, 4>;

// Texels of one image with its mip levels, in the engine's raw layout: level 0
// first, each level's rows bottom first, texels packed in the format's byte
// order. The pixel-holding textures keep theirs in one.
class TexelImage {
public:
    TexelImage() = default;
    TexelImage(int width, int height, TextureFormat format, int mips);

    int width() const { return width_; }
    int height() const { return height_; }
    int mips() const { return mips_; }
    TextureFormat format() const { return format_; }
    int MipWidth(int mip) const { return std::max(1, width_ >> mip); }
    int MipHeight(int mip) const { return std::max(1, height_ >> mip); }
    std::size_t MipOffset(int mip) const;

    // Texel (x, y) of a level, with x and y inside it.
    Color Read(int x, int y, int mip = 0) const;
    void Write(int x, int y, Color c, int mip = 0);
    // Every level below 0 from the one above it (2 x 2 box average).
    void GenerateMips();
    void Fill(Color c);

    std::vector<std::uint8_t>& bytes() { return data_; }
    const std::vector<std::uint8_t>& bytes() const { return data_; }
    bool empty() const { return data_.empty(); }

private:
    int width_ = 0;
    int height_ = 0;
    int mips_ = 0;
    TextureFormat format_ = TextureFormat::RGBA32;
    std::vector<std::uint8_t> data_;
};

// Base of every texture. Pixels live with the kinds that keep them.
class Texture : public Asset {
    KEZ_OBJECT_TYPE_DECL(Texture)
public:
    int width() const { return width_; }
    int height() const { return height_; }
    virtual int mipmapCount() const { return 1; }
    virtual bool isReadable() const { return false; }
    TextureWrapMode wrapMode = TextureWrapMode::Repeat;
    FilterMode filterMode = FilterMode::Bilinear;
    int anisoLevel = 1;

    static constexpr int kMaxSize = 16384;
    static bool ValidSize(int w, int h) { return w > 0 && h > 0 && w <= kMaxSize && h <= kMaxSize; }
    // The pixel memory of one RGBA32 image of the largest size (1 GiB). A
    // texture declared without its pixels (a blank cubemap or render target
    // in a bundle) may not need more, as it takes that memory on first write.
    static constexpr std::size_t kMaxPixelBytes = std::size_t(kMaxSize) * kMaxSize * 4;

protected:
    Texture() = default;
    Texture(int width, int height) : width_(width), height_(height) {}
    // The texel at (x, y) after the wrap mode placed it inside a w x h level.
    void WrapCoordinates(int& x, int& y, int w, int h) const;
    int width_ = 0;
    int height_ = 0;
};

class RenderTexture;

class Texture2D : public Texture {
    KEZ_OBJECT_TYPE_DECL(Texture2D)
public:
    // As the engine makes them: RGBA32 with a full mip chain unless told otherwise.
    Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32, bool mipChain = true,
              bool linear = false);
    // Takes RGBA32 pixels without mips; returns null when the size does not match.
    static std::shared_ptr<Texture2D> FromPixels(int width, int height, std::vector<std::uint8_t> rgba);
    // The engine's built-in 4 x 4 textures: opaque white, and black with alpha 0.
    static std::shared_ptr<Texture2D> whiteTexture();
    static std::shared_ptr<Texture2D> blackTexture();

    TextureFormat format() const { return image_.format(); }
    int mipmapCount() const override { return image_.mips(); }
    bool isReadable() const override { return readable_; }
    bool linear() const { return linear_; }

    // Reads and writes refuse a texture that is no longer readable (error in
    // the log, nothing read or written). Coordinates outside follow the wrap mode.
    Color GetPixel(int x, int y, int mip = 0) const;
    std::vector<Color> GetPixels(int mip = 0) const;
    std::vector<Color32> GetPixels32(int mip = 0) const;
    void SetPixel(int x, int y, Color color, int mip = 0);
    // The whole level, rows bottom first; refuses an array of another size.
    bool SetPixels(std::span<const Color> colors, int mip = 0);
    bool SetPixels(int x, int y, int blockWidth, int blockHeight, std::span<const Color> colors, int mip = 0);
    bool SetPixels32(std::span<const Color32> colors, int mip = 0);
    // Uploads the pixels: with updateMipmaps the levels below 0 are made from
    // level 0; makeNoLongerReadable ends CPU access for good.
    void Apply(bool updateMipmaps = true, bool makeNoLongerReadable = false);

    // The texels of every level as the engine exposes them (no header).
    const std::vector<std::uint8_t>& GetRawTextureData() const;
    // Takes exactly as many bytes as GetRawTextureData has (more are ignored
    // after a warning-free copy of what fits); refuses fewer.
    bool LoadRawTextureData(std::span<const std::uint8_t> data);
    // Decodes PNG or JPEG bytes into this texture, which takes the image's
    // size and keeps its format and mip switch; false on bytes it cannot decode.
    bool LoadImage(std::span<const std::uint8_t> data, bool markNonReadable = false);
    // Empty (with an error in the log) for a texture that is not readable.
    std::vector<std::uint8_t> EncodeToPNG() const;
    std::vector<std::uint8_t> EncodeToJPG(int quality = 75) const;
    // Copies `source` (pixels, origin lower left) of the active render target
    // to (destX, destY) of level 0; pixels outside either side are skipped
    // with an error in the log.
    void ReadPixels(Rect source, int destX, int destY, bool recalculateMipMaps = true);

    // New size (and format), every texel cleared.
    bool Reinitialize(int width, int height);
    bool Reinitialize(int width, int height, TextureFormat format, bool mipChain);
    bool Resize(int width, int height) { return Reinitialize(width, height); }

    // The texels whatever the readable flag, as the device holds them.
    const TexelImage& image() const { return image_; }
    // Moves on whenever the texels may have changed, drawn from one counter
    // for every texture: a stamp seen before means the same texels as then.
    std::uint64_t texelStamp() const { return texelStamp_; }

protected:
    void OnUnload() override;

private:
    bool CheckReadable() const;
    bool CheckMip(int mip) const;
    void TexelsChanged();
    TexelImage image_;
    std::uint64_t texelStamp_ = 0;
    bool mipChain_ = true;
    bool readable_ = true;
    bool linear_ = false;
};

// Six square RGBA32 faces in the order +X, -X, +Y, -Y, +Z, -Z; blank (all
// zero) until written, so that a size declared by a bundle costs no memory
// until pixels are really written.
class Cubemap : public Texture {
    KEZ_OBJECT_TYPE_DECL(Cubemap)
public:
    explicit Cubemap(int size);
    bool isReadable() const override { return true; }
    Color GetPixel(int face, int x, int y) const;
    void SetPixel(int face, int x, int y, Color color);
    // The six faces' texels one after the other (made on this first request).
    std::vector<std::uint8_t>& RawPixels();
    std::size_t ByteSize() const { return std::size_t(width_) * std::size_t(height_) * 4 * 6; }

protected:
    void OnUnload() override;

private:
    std::vector<std::uint8_t> pixels_;
};

// Slices of one size and format, each with its mip levels.
class Texture2DArray : public Texture {
    KEZ_OBJECT_TYPE_DECL(Texture2DArray)
public:
    Texture2DArray(int width, int height, int depth, TextureFormat format, bool mipChain, bool linear = false);
    int depth() const { return int(slices_.size()); }
    TextureFormat format() const { return format_; }
    int mipmapCount() const override { return slices_.empty() ? 1 : slices_.front().mips(); }
    bool isReadable() const override { return readable_; }
    std::vector<Color> GetPixels(int arrayElement, int mip = 0) const;
    bool SetPixels(std::span<const Color> colors, int arrayElement, int mip = 0);
    void Apply(bool updateMipmaps = true, bool makeNoLongerReadable = false);
    const TexelImage* slice(int arrayElement) const;

protected:
    void OnUnload() override;

private:
    TextureFormat format_;
    std::vector<TexelImage> slices_;
    bool readable_ = true;
};

// Render target formats, numbered as the engine numbers them.
enum class RenderTextureFormat {
    ARGB32 = 0,
    Depth = 1,
    ARGBHalf = 2,
    Shadowmap = 3,
    Default = 7,
    ARGB2101010 = 8,
    DefaultHDR = 9,
    R8 = 16,
    RGB111110Float = 22,
};
std::string_view RenderTextureFormatName(RenderTextureFormat format);
enum class TextureDimension { Tex2D = 2, Tex3D = 3, Cube = 4, Tex2DArray = 5 };

// What a render target is made of. Equal by value, so pools can match them.
struct RenderTextureDescriptor {
    int width = 0;
    int height = 0;
    RenderTextureFormat colorFormat = RenderTextureFormat::Default;
    int depthBufferBits = 0;
    int msaaSamples = 1;
    bool useMipMap = false;
    bool autoGenerateMips = true;
    bool sRGB = false;
    TextureDimension dimension = TextureDimension::Tex2D;
    int volumeDepth = 1;

    RenderTextureDescriptor() = default;
    RenderTextureDescriptor(int w, int h, RenderTextureFormat format = RenderTextureFormat::Default, int depth = 0)
        : width(w), height(h), colorFormat(format), depthBufferBits(depth) {}
    bool operator==(const RenderTextureDescriptor&) const = default;
};

// A render target with a CPU colour buffer (made on first use) in the
// nearest texel format, so that clears, copies and read-backs are real.
class RenderTexture : public Texture {
    KEZ_OBJECT_TYPE_DECL(RenderTexture)
public:
    RenderTexture(int width, int height, int depth, RenderTextureFormat format = RenderTextureFormat::Default);
    explicit RenderTexture(const RenderTextureDescriptor& descriptor);

    const RenderTextureDescriptor& descriptor() const { return desc_; }
    int depth() const { return desc_.depthBufferBits; }
    RenderTextureFormat format() const { return desc_.colorFormat; }
    int antiAliasing() const { return desc_.msaaSamples; }
    bool useMipMap() const { return desc_.useMipMap; }
    bool autoGenerateMips() const { return desc_.autoGenerateMips; }
    bool sRGB() const { return desc_.sRGB; }
    int mipmapCount() const override;
    // Settable until the texture is created; the engine refuses otherwise
    // (and refuses values it has no buffer for), with an error in the log.
    bool SetWidth(int width);
    bool SetHeight(int height);
    bool SetDepth(int depthBits);
    bool SetFormat(RenderTextureFormat format);
    bool SetAntiAliasing(int samples);
    bool SetUseMipMap(bool on);
    bool SetDescriptor(const RenderTextureDescriptor& descriptor);

    bool Create();
    void Release();
    bool IsCreated() const { return created_; }

    // Colour texels; a depth-only target has none. Creates the target.
    bool HasColor() const;
    // Bytes the colour buffer takes once made (0 for a depth-only target).
    std::size_t ColorByteSize() const;
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Color color);
    void Clear(Color color);
    TexelImage& ColorBuffer();
    // When `source`'s colour texels are known to be of one colour (cleared
    // and not drawn since, or never written), makes this target's texels
    // what a nearest-texel copy of them would, without touching a texel
    // until something reads them. False, with nothing done, otherwise.
    bool CopyUniformColorFrom(RenderTexture& source);
    // The colour buffer for a write that covers every texel: a pending clear
    // is dropped instead of written.
    TexelImage& ColorBufferToOverwrite();

    // The target the next read-back (and the pipeline) draws to; null is
    // the screen.
    static std::shared_ptr<RenderTexture> active();
    static void SetActive(std::shared_ptr<RenderTexture> target);

    // Temporaries: a released one with an equal descriptor is handed out
    // again before a new one is made.
    static std::shared_ptr<RenderTexture> GetTemporary(const RenderTextureDescriptor& descriptor);
    // The same, taking `preferred` when it is a free temporary of that
    // descriptor (its texels kept), so that a name asked for again gets
    // its texture back.
    static std::shared_ptr<RenderTexture> GetTemporary(const RenderTextureDescriptor& descriptor,
                                                       const RenderTexture* preferred);
    static std::shared_ptr<RenderTexture> GetTemporary(int width, int height, int depth = 0,
                                                       RenderTextureFormat format = RenderTextureFormat::Default);
    static void ReleaseTemporary(const std::shared_ptr<RenderTexture>& temporary);
    // Temporaries handed out and not given back.
    static std::size_t TemporariesInUse();
    // Drops every pooled temporary that is not in use.
    static void ReleaseUnusedTemporaries();

    static bool SupportsRenderTextureFormat(RenderTextureFormat format);
    static bool ValidDepthBits(int bits) { return bits == 0 || bits == 16 || bits == 24 || bits == 32; }

protected:
    void OnUnload() override;

private:
    bool CheckNotCreated(const char* property) const;
    bool ValidDescriptor(const RenderTextureDescriptor& d) const;
    RenderTextureDescriptor desc_;
    void ApplyPendingClear() const;
    // The colour value every texel holds when they are known to be one
    // (cleared and not touched since, or never written: zero bytes).
    std::optional<Color> UniformColor() const;
    bool created_ = false;
    bool temporary_ = false;
    bool inUse_ = false;
    // Mutable: a read after a clear writes the cleared texels first.
    mutable TexelImage color_;
    mutable std::optional<Color> pendingClear_;
};

}  // namespace engine
