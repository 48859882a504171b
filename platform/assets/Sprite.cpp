/*
 * Derives a sprite's mesh on demand from its rectangle, pivot and texture size, so edits to those
 * public fields show in the next call. Corner pixels come from either the default quad or the
 * overriding geometry, and vertices() and uv() convert the same list, which keeps their indices
 * matched with triangles().
 */
#include "platform/assets/Sprite.h"

#include "platform/log/Debug.h"

namespace engine {

KEZ_OBJECT_TYPE_DEF(Sprite, &Asset::StaticType())

namespace {

// The quad's corners in rectangle pixels, in the engine's order.
std::vector<Vector2> quadPixels(float w, float h) { return {{0, h}, {w, h}, {0, 0}, {w, 0}}; }

}  // namespace

std::vector<Vector2> Sprite::vertices() const {
    const auto px = custom_ ? pixelVertices_ : quadPixels(rect[2], rect[3]);
    const float ppu = pixelsPerUnit > 0 ? pixelsPerUnit : 100.f;
    const Vector2 pivotPx(pivot[0] * rect[2], pivot[1] * rect[3]);
    std::vector<Vector2> out;
    out.reserve(px.size());
    // With a 200 x 100 rectangle, a centred pivot and 100 pixels per unit, the top left corner (0,
    // 100) becomes (-1, 0.5).
    for (const Vector2& p : px) out.emplace_back((p.x - pivotPx.x) / ppu, (p.y - pivotPx.y) / ppu);
    return out;
}

std::vector<std::uint16_t> Sprite::triangles() const {
    if (custom_) return triangles_;
    return {0, 1, 2, 2, 1, 3};
}

std::vector<Vector2> Sprite::uv() const {
    const auto px = custom_ ? pixelVertices_ : quadPixels(rect[2], rect[3]);
    // A missing or zero-width texture divides by 1, which leaves the coordinates in pixels.
    const float tw = texture && texture->width() > 0 ? float(texture->width()) : 1.f;
    const float th = texture && texture->height() > 0 ? float(texture->height()) : 1.f;
    std::vector<Vector2> out;
    out.reserve(px.size());
    for (const Vector2& p : px) out.emplace_back((rect[0] + p.x) / tw, (rect[1] + p.y) / th);
    return out;
}

// Everything is checked before anything is stored, so a refused call keeps the previous geometry.
// The bounds use the rectangle as it is now.
bool Sprite::OverrideGeometry(std::vector<Vector2> pixelVertices, std::vector<std::uint16_t> triangles) {
    if (triangles.size() % 3 != 0) {
        Debug::LogError("Sprite.OverrideGeometry: the triangle indices must be a multiple of 3");
        return false;
    }
    for (std::uint16_t i : triangles) {
        if (i >= pixelVertices.size()) {
            Debug::LogError("Sprite.OverrideGeometry: an index points past the vertices");
            return false;
        }
    }
    for (const Vector2& v : pixelVertices) {
        if (v.x < 0 || v.y < 0 || v.x > rect[2] || v.y > rect[3]) {
            Debug::LogError("Sprite.OverrideGeometry: a vertex lies outside the sprite's rectangle");
            return false;
        }
    }
    custom_ = true;
    pixelVertices_ = std::move(pixelVertices);
    triangles_ = std::move(triangles);
    return true;
}

}  // namespace engine
