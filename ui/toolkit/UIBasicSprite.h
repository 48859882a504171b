#pragma once

#include "platform/math/Rect.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {

// What sprite-like widgets share: how the image fills the rectangle.
// Simple stretches it; Sliced keeps the border at its pixel size and
// stretches the middle; Filled shows the part `fillAmount` of it.
class UIBasicSprite : public UIWidget {
public:
    enum class Type { Simple = 0, Sliced = 1, Filled = 3 };
    enum class FillDirection { Horizontal = 0, Vertical = 1 };

    UIBasicSprite() = default;
    std::string_view GetTypeName() const override { return "UIBasicSprite"; }

    Type type() const { return mType; }
    void SetType(Type t);
    FillDirection fillDirection() const { return mFillDirection; }
    void SetFillDirection(FillDirection d);
    float fillAmount() const { return mFillAmount; }
    // Clamped to 0..1; a value that is not a number is reported and ignored.
    void SetFillAmount(float value);
    // Fill from the right or the top instead.
    bool invert() const { return mInvert; }
    void SetInvert(bool value);

    // World units per image pixel of the border.
    virtual float pixelSize() const { return 1; }

protected:
    int FillVertexCount() override;
    // Fills quads for the image's outer and inner (border-free) rectangles in
    // texture coordinates.
    void Fill(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs, std::vector<engine::Color>& cols,
              const engine::Rect& outer, const engine::Rect& inner);
    // The image's texture coordinates of a pixel rectangle (top-left origin).
    static engine::Rect ConvertToTexCoords(const engine::Rect& pixels, float textureWidth, float textureHeight);

    Type mType = Type::Simple;
    FillDirection mFillDirection = FillDirection::Horizontal;
    float mFillAmount = 1;
    bool mInvert = false;

private:
    bool hasBorder() const;
};

}  // namespace kez
