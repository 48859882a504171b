/*
 * Draws whole textures and engine sprites as widgets, without an atlas. Both classes prefer their
 * own texture and shader and fall back on the material's, and both hand the base class an outer
 * and an inner rectangle in texture coordinates, the inner one lying inside the borders. Setters
 * ignore equal values, so assigning the same thing again costs no rebuild.
 */
#include "ui/toolkit/UITexture.h"

#include <cmath>

#include "ui/toolkit/ToolkitHooks.h"

namespace kez {

std::shared_ptr<engine::Shader> DefaultWidgetShader() {
    return ToolkitHooks::Get().LoadShader("Unlit/Transparent Colored");
}

namespace {

// The given shader, else the material's, else the default one.
std::shared_ptr<engine::Shader> WidgetShader(const std::shared_ptr<engine::Shader>& own,
                                             const std::shared_ptr<engine::Material>& material) {
    if (own) return own;
    if (material && material->shader) return material->shader;
    return DefaultWidgetShader();
}

}  // namespace

std::shared_ptr<engine::Texture> UITexture::mainTexture() const {
    // A texture set on the widget wins over the material's; the result is null when neither has
    // one.
    if (mTexture) return mTexture;
    return mMat ? mMat->mainTexture() : nullptr;
}

void UITexture::SetMainTexture(std::shared_ptr<engine::Texture> texture) {
    if (texture == mTexture) return;
    // Texture and shader changes take the widget off its panel while the old value is still in
    // place. The UV rectangle and the border change geometry alone, so their setters just mark the
    // widget.
    RemoveFromPanel();
    mTexture = std::move(texture);
    MarkAsChanged();
}

std::shared_ptr<engine::Shader> UITexture::shader() const { return WidgetShader(mShader, mMat); }

void UITexture::SetShader(std::shared_ptr<engine::Shader> shader) {
    if (shader == mShader) return;
    RemoveFromPanel();
    mShader = std::move(shader);
    MarkAsChanged();
}

void UITexture::SetUVRect(engine::Rect r) {
    if (r == mRect) return;
    mRect = r;
    MarkAsChanged();
}

void UITexture::SetBorder(engine::Vector4 b) {
    if (b == mBorder) return;
    mBorder = b;
    MarkAsChanged();
}

void UITexture::MakePixelPerfect() {
    const auto tex = mainTexture();
    // The size covers the part of the texture in use: 512 pixels with a UV width of 0.5 give 256.
    // Sliced textures keep the size they were given.
    if (tex && mType != Type::Sliced)
        SetDimensions(int(std::nearbyint(float(tex->width()) * mRect.width)),
                      int(std::nearbyint(float(tex->height()) * mRect.height)));
    UIWidget::MakePixelPerfect();
}

// A material without a texture is enough to draw; OnFill tests the same condition.
int UITexture::FillVertexCount() { return mainTexture() || mMat ? UIBasicSprite::FillVertexCount() : 0; }

void UITexture::OnFill(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                       std::vector<engine::Color>& cols) {
    const auto tex = mainTexture();
    if (!tex && !mMat) return;
    // Without a usable texture size, borders can't be converted from pixels, so the inner
    // rectangle stays equal to the outer one.
    engine::Rect inner = mRect;
    if (tex && tex->width() > 0 && tex->height() > 0) {
        // Border pixels become fractions of the whole texture, not of mRect: 16 of 256 is 0.0625,
        // so with 16 on both sides a full-width rectangle has an inner width of 0.875.
        const float bx = mBorder.x / float(tex->width()), bz = mBorder.z / float(tex->width());
        const float by = mBorder.y / float(tex->height()), bw = mBorder.w / float(tex->height());
        inner = engine::Rect(mRect.x + bx, mRect.y + by, mRect.width - bx - bz, mRect.height - by - bw);
    }
    Fill(verts, uvs, cols, mRect, inner);
}

void UI2DSprite::SetSprite2D(std::shared_ptr<engine::Sprite> sprite) {
    if (sprite == mSprite) return;
    RemoveFromPanel();
    mSprite = std::move(sprite);
    MarkAsChanged();
}

std::shared_ptr<engine::Texture> UI2DSprite::mainTexture() const {
    if (mSprite && mSprite->texture) return mSprite->texture;
    return mMat ? mMat->mainTexture() : nullptr;
}

std::shared_ptr<engine::Shader> UI2DSprite::shader() const { return WidgetShader(mShader, mMat); }

void UI2DSprite::SetShader(std::shared_ptr<engine::Shader> shader) {
    if (shader == mShader) return;
    RemoveFromPanel();
    mShader = std::move(shader);
    MarkAsChanged();
}

engine::Vector4 UI2DSprite::border() const {
    if (!mSprite) return {};
    // The order is left, bottom, right, top, as OnFill's use of the same values shows.
    return {mSprite->border[0], mSprite->border[1], mSprite->border[2], mSprite->border[3]};
}

void UI2DSprite::MakePixelPerfect() {
    if (mSprite && mType != Type::Sliced)
        SetDimensions(int(std::nearbyint(mSprite->rect[2])), int(std::nearbyint(mSprite->rect[3])));
    UIWidget::MakePixelPerfect();
}

// Unlike UITexture, a material alone draws nothing here, because the geometry comes from the
// sprite's rectangle.
int UI2DSprite::FillVertexCount() { return mSprite ? UIBasicSprite::FillVertexCount() : 0; }

void UI2DSprite::OnFill(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                        std::vector<engine::Color>& cols) {
    if (!mSprite) return;
    const auto tex = mainTexture();
    // Without a texture size the sprite's own size is the divisor, which makes the outer rectangle
    // one unit wide and high.
    const float tw = tex && tex->width() > 0 ? float(tex->width()) : mSprite->rect[2];
    const float th = tex && tex->height() > 0 ? float(tex->height()) : mSprite->rect[3];
    // A sprite with an empty rectangle and no texture size would otherwise divide by zero.
    if (tw <= 0 || th <= 0) return;
    // Engine sprite rectangles have their origin at the lower left.
    const auto& r = mSprite->rect;
    const auto& b = mSprite->border;
    const engine::Rect outer(r[0] / tw, r[1] / th, r[2] / tw, r[3] / th);
    // In a texture 256 wide, x = 64 and width 128 give an outer x of 0.25 and width 0.5; side
    // borders of 16 make the inner x 80 / 256 = 0.3125 and its width 96 / 256 = 0.375.
    const engine::Rect inner((r[0] + b[0]) / tw, (r[1] + b[1]) / th, (r[2] - b[0] - b[2]) / tw,
                             (r[3] - b[1] - b[3]) / th);
    Fill(verts, uvs, cols, outer, inner);
}

}  // namespace kez
