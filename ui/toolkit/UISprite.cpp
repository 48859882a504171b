/*
 * Looks up a named record in an atlas and turns its pixel rectangle, borders and padding into the
 * widget's size, drawn area and texture coordinates. The record is fetched again on each use, so
 * changes of atlas, name or atlas contents need no cached pointer to be refreshed. Setters mark
 * the widget as changed, and the fill methods later produce the geometry, or none when the record
 * or the material is absent.
 */
#include "ui/toolkit/UISprite.h"

#include <cmath>

namespace kez {

void UISprite::SetAtlas(UIAtlas* atlas) {
    if (mAtlas.get() == atlas) return;
    // The sprite leaves its panel while mAtlas still names the old atlas. A new sprite name stays
    // within the same atlas, so SetSpriteName skips this step.
    RemoveFromPanel();
    mAtlas = atlas;
    MarkAsChanged();
}

void UISprite::SetSpriteName(const std::string& name) {
    if (name == mSpriteName) return;
    mSpriteName = name;
    MarkAsChanged();
}

const UISpriteData* UISprite::GetAtlasSprite() const { return mAtlas ? mAtlas->GetSprite(mSpriteName) : nullptr; }

// A material set on the sprite (the resource cache's depth-offset material)
// draws instead of the atlas's.
std::shared_ptr<engine::Material> UISprite::material() const {
    if (mMat) return mMat;
    return mAtlas ? mAtlas->spriteMaterial : nullptr;
}

engine::Vector4 UISprite::border() const {
    const UISpriteData* s = GetAtlasSprite();
    if (!s) return {};
    return {float(s->borderLeft), float(s->borderBottom), float(s->borderRight), float(s->borderTop)};
}

engine::Vector4 UISprite::drawingDimensions() const {
    engine::Vector4 v = UIWidget::drawingDimensions();
    const UISpriteData* s = GetAtlasSprite();
    // The bitwise OR is zero just when all four paddings are zero, in which case the full area is
    // drawn.
    if (!s || (s->paddingLeft | s->paddingRight | s->paddingTop | s->paddingBottom) == 0) return v;
    // Padding is transparent space around the sprite's pixels: the drawn part
    // shrinks by its share of the full (padded) size.
    const float fw = float(s->width + s->paddingLeft + s->paddingRight);
    const float fh = float(s->height + s->paddingTop + s->paddingBottom);
    const float w = v.z - v.x;
    const float h = v.w - v.y;
    if (fw > 0 && fh > 0) {
        // A sprite 80 wide with 10 of padding on each side has fw = 100; in a widget spanning -100
        // to 100 each side gives up 200 * 10 / 100 = 20, so it draws from -80 to 80. Bottom
        // padding goes with v.y because y points up.
        v.x += w * float(s->paddingLeft) / fw;
        v.z -= w * float(s->paddingRight) / fw;
        v.y += h * float(s->paddingBottom) / fh;
        v.w -= h * float(s->paddingTop) / fh;
    }
    return v;
}

void UISprite::MakePixelPerfect() {
    const UISpriteData* s = GetAtlasSprite();
    // Sliced and other bordered types keep their size, since their middle is meant to stretch;
    // without a border they are sized like simple ones.
    if (s && (mType == Type::Simple || mType == Type::Filled || !s->hasBorder())) {
        const float ps = pixelSize();
        // Padding counts towards the size: with a pixel size of 2, 80 pixels plus 10 on each side
        // give a width of 200.
        SetDimensions(int(std::nearbyint(ps * float(s->width + s->paddingLeft + s->paddingRight))),
                      int(std::nearbyint(ps * float(s->height + s->paddingTop + s->paddingBottom))));
    }
    UIWidget::MakePixelPerfect();
}

// The count is zero under the same conditions that make OnFill return without adding anything, so
// the two must be changed together.
int UISprite::FillVertexCount() { return isValid() && material() ? UIBasicSprite::FillVertexCount() : 0; }

void UISprite::OnFill(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                      std::vector<engine::Color>& cols) {
    const UISpriteData* s = GetAtlasSprite();
    const auto tex = mainTexture();
    if (!s || !material()) return;
    // Without a texture the sprite's far edge stands in for the texture size.
    const float tw = tex ? float(tex->width()) : float(s->x + s->width);
    const float th = tex ? float(tex->height()) : float(s->y + s->height);
    const engine::Rect outer =
        ConvertToTexCoords(engine::Rect(float(s->x), float(s->y), float(s->width), float(s->height)), tw, th);
    // The rectangle inside the borders: x = 10, width 64 and side borders of 8 give x = 18 and
    // width 48. The top border is added to y because atlas records count y from the top.
    const engine::Rect inner = ConvertToTexCoords(engine::Rect(float(s->x + s->borderLeft), float(s->y + s->borderTop),
                                                               float(s->width - s->borderLeft - s->borderRight),
                                                               float(s->height - s->borderBottom - s->borderTop)),
                                                  tw, th);
    Fill(verts, uvs, cols, outer, inner);
}

}  // namespace kez
