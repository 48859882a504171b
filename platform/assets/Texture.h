#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/assets/Asset.h"

namespace engine {

enum class TextureWrapMode { Repeat = 0, Clamp = 1, Mirror = 2 };
enum class FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 };

using Rgba32 = std::array<std::uint8_t, 4>;

// A texture with CPU pixels in RGBA32, row 0 at the bottom as the engine has it.
class Texture : public Asset {
    KEZ_OBJECT_TYPE_DECL(Texture)
public:
    int width() const { return width_; }
    int height() const { return height_; }
    TextureWrapMode wrapMode = TextureWrapMode::Repeat;
    FilterMode filterMode = FilterMode::Bilinear;

protected:
    Texture() = default;
    Texture(int width, int height) : width_(width), height_(height) {}
    void OnUnload() override;
    // Pixels of a blank texture are made on its first write, so that a size
    // declared by a bundle costs no memory until pixels are really written.
    std::vector<std::uint8_t>& WritablePixels(std::size_t bytes);
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
};

class Texture2D : public Texture {
    KEZ_OBJECT_TYPE_DECL(Texture2D)
public:
    Texture2D(int width, int height);
    // Takes RGBA32 pixels; returns null when the size does not match.
    static std::shared_ptr<Texture2D> FromPixels(int width, int height, std::vector<std::uint8_t> rgba);

    Rgba32 GetPixel(int x, int y) const;  // clamped to the edge
    void SetPixel(int x, int y, Rgba32 color);
    const std::vector<std::uint8_t>& GetRawTextureData() const { return pixels_; }
    std::vector<std::uint8_t>& RawPixels() { return pixels_; }
    bool Resize(int width, int height);
};

// Six square faces in the order +X, -X, +Y, -Y, +Z, -Z; blank (all zero)
// until written.
class Cubemap : public Texture {
    KEZ_OBJECT_TYPE_DECL(Cubemap)
public:
    explicit Cubemap(int size);
    Rgba32 GetPixel(int face, int x, int y) const;
    void SetPixel(int face, int x, int y, Rgba32 color);
    std::vector<std::uint8_t>& RawPixels() { return WritablePixels(ByteSize()); }
    std::size_t ByteSize() const { return std::size_t(width_) * std::size_t(height_) * 4 * 6; }
};

class RenderTexture : public Texture {
    KEZ_OBJECT_TYPE_DECL(RenderTexture)
public:
    // Blank (all zero) until written.
    RenderTexture(int width, int height, int depth);
    int depth() const { return depth_; }
    Rgba32 GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Rgba32 color);
    std::vector<std::uint8_t>& RawPixels() { return WritablePixels(std::size_t(width_) * std::size_t(height_) * 4); }

private:
    int depth_ = 0;
};

}  // namespace engine
