/*
 * Turns a sprite's drawing rectangle and texture coordinates into quads for the simple, sliced and
 * filled types. The setters store a value and call MarkAsChanged only when it differs.
 * FillVertexCount and Fill test the same conditions, so the count matches the vertices that Fill
 * appends; a change to one needs the same change in the other.
 */
#include "ui/toolkit/UIBasicSprite.h"

#include <algorithm>
#include <cmath>

#include "platform/log/Debug.h"

namespace kez {

namespace {

void Quad(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs, std::vector<engine::Color>& cols,
          float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, engine::Color c) {
    // Corners run (x0, y0), (x0, y1), (x1, y1), (x1, y0), and the texture coordinates below must
    // keep that order to stay paired with them.
    verts.push_back({x0, y0, 0});
    verts.push_back({x0, y1, 0});
    verts.push_back({x1, y1, 0});
    verts.push_back({x1, y0, 0});
    uvs.push_back({u0, v0});
    uvs.push_back({u0, v1});
    uvs.push_back({u1, v1});
    uvs.push_back({u1, v0});
    for (int i = 0; i < 4; ++i) cols.push_back(c);
}

}  // namespace

void UIBasicSprite::SetType(Type t) {
    if (t == mType) return;
    mType = t;
    MarkAsChanged();
}

void UIBasicSprite::SetFillDirection(FillDirection d) {
    if (d == mFillDirection) return;
    mFillDirection = d;
    MarkAsChanged();
}

void UIBasicSprite::SetFillAmount(float value) {
    // Tested before the clamp, which would let NaN through; NaN also never compares equal, so the
    // change test below could not stop it.
    if (std::isnan(value)) {
        engine::Debug::LogError("[UISprite] fillAmount, val is NaN, GameObject: " + HierarchyPath());
        return;
    }
    value = std::clamp(value, 0.0f, 1.0f);
    if (value == mFillAmount) return;
    mFillAmount = value;
    MarkAsChanged();
}

void UIBasicSprite::SetInvert(bool value) {
    if (value == mInvert) return;
    mInvert = value;
    MarkAsChanged();
}

bool UIBasicSprite::hasBorder() const {
    const engine::Vector4 b = border();
    return b.x != 0 || b.y != 0 || b.z != 0 || b.w != 0;
}

int UIBasicSprite::FillVertexCount() {
    // Nine quads of four vertices each. A sliced sprite without a border falls through to a single
    // quad.
    if (mType == Type::Sliced && hasBorder()) return 36;
    if (mType == Type::Filled && mFillAmount < 0.001f) return 0;
    return 4;
}

engine::Rect UIBasicSprite::ConvertToTexCoords(const engine::Rect& r, float w, float h) {
    if (w <= 0 || h <= 0) return {0, 0, 1, 1};
    // Flips y from a top-left to a bottom-left origin. In a 256 by 128 texture, the pixel
    // rectangle (64, 32, 32, 16) becomes u 0.25, v 1 - 48/128 = 0.625, width 0.125 and height
    // 0.125.
    return {r.x / w, 1.0f - (r.y + r.height) / h, r.width / w, r.height / h};
}

void UIBasicSprite::Fill(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                         std::vector<engine::Color>& cols, const engine::Rect& outer, const engine::Rect& inner) {
    const engine::Vector4 v = drawingDimensions();
    const engine::Color c = drawingColor();
    if (mType == Type::Sliced && hasBorder()) {
        // The border at its drawn size, shrunk where the rectangle is smaller.
        const engine::Vector4 b = border() * pixelSize();
        const float w = v.z - v.x;
        const float h = v.w - v.y;
        // Borders of 20 and 20 in a width of 30 give a factor of 0.75, so each is drawn 15 wide
        // and the middle column has no width. All nine quads are still emitted, which keeps the
        // count at 36.
        const float sx = b.x + b.z > w && b.x + b.z > 0 ? w / (b.x + b.z) : 1.0f;
        const float sy = b.y + b.w > h && b.y + b.w > 0 ? h / (b.y + b.w) : 1.0f;
        const float xs[4] = {v.x, v.x + b.x * sx, v.z - b.z * sx, v.z};
        const float ys[4] = {v.y, v.y + b.y * sy, v.w - b.w * sy, v.w};
        const float us[4] = {outer.xMin(), inner.xMin(), inner.xMax(), outer.xMax()};
        const float vs[4] = {outer.yMin(), inner.yMin(), inner.yMax(), outer.yMax()};
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 3; ++y)
                Quad(verts, uvs, cols, xs[x], ys[y], xs[x + 1], ys[y + 1], us[x], vs[y], us[x + 1], vs[y + 1], c);
        return;
    }
    float x0 = v.x, y0 = v.y, x1 = v.z, y1 = v.w;
    float u0 = outer.xMin(), v0 = outer.yMin(), u1 = outer.xMax(), v1 = outer.yMax();
    if (mType == Type::Filled) {
        if (mFillAmount < 0.001f) return;
        // Position and texture coordinate are cut by the same fraction, so the image is cropped
        // and not squeezed. With x from 0 to 100 and an amount of 0.25, the quad covers 0 to 25,
        // or 75 to 100 when inverted.
        const float f = mFillAmount;
        if (mFillDirection == FillDirection::Horizontal) {
            if (mInvert) {
                x0 = x1 - (x1 - x0) * f;
                u0 = u1 - (u1 - u0) * f;
            } else {
                x1 = x0 + (x1 - x0) * f;
                u1 = u0 + (u1 - u0) * f;
            }
        } else {
            if (mInvert) {
                y0 = y1 - (y1 - y0) * f;
                v0 = v1 - (v1 - v0) * f;
            } else {
                y1 = y0 + (y1 - y0) * f;
                v1 = v0 + (v1 - v0) * f;
            }
        }
    }
    Quad(verts, uvs, cols, x0, y0, x1, y1, u0, v0, u1, v1, c);
}

}  // namespace kez
