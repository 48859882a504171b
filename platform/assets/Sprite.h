#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/assets/Texture.h"
#include "platform/math/Vector2.h"

namespace engine {

// A rectangle of a texture, in pixels, with its pivot (0..1 of the rectangle)
// and nine-slice border (left, bottom, right, top, pixels). Its geometry is a
// full-rectangle quad unless authored or overridden: vertices in units
// relative to the pivot, 16-bit triangle indices, texture coordinates.
class Sprite : public Asset {
    KEZ_OBJECT_TYPE_DECL(Sprite)
public:
    std::shared_ptr<Texture> texture;
    std::array<float, 4> rect{};  // x, y, width, height
    std::array<float, 2> pivot{0.5f, 0.5f};
    std::array<float, 4> border{};  // left, bottom, right, top
    float pixelsPerUnit = 100.f;

    Rect textureRect() const { return {rect[0], rect[1], rect[2], rect[3]}; }
    // The quad: top left, top right, bottom left, bottom right; triangles
    // (0, 1, 2) and (2, 1, 3). Authored geometry replaces it.
    std::vector<Vector2> vertices() const;
    std::vector<std::uint16_t> triangles() const;
    std::vector<Vector2> uv() const;
    // Replaces the geometry: vertices in pixels of the rectangle (origin at
    // its lower left), as the engine takes them; refused when an index
    // points past the vertices or the count is not a multiple of 3.
    bool OverrideGeometry(std::vector<Vector2> pixelVertices, std::vector<std::uint16_t> triangles);

protected:
    void OnUnload() override { texture.reset(); }

private:
    bool custom_ = false;
    std::vector<Vector2> pixelVertices_;
    std::vector<std::uint16_t> triangles_;
};

}  // namespace engine
