#pragma once

#include <string>

#include "ui/toolkit/UIAtlas.h"
#include "ui/toolkit/UIBasicSprite.h"

namespace kez {

// A sprite of an atlas: draws the named sprite with the atlas's material.
class UISprite : public UIBasicSprite {
public:
    ENGINE_COMPONENT(UISprite)

    UIAtlas* atlas() const { return mAtlas.get(); }
    void SetAtlas(UIAtlas* atlas);
    const std::string& spriteName() const { return mSpriteName; }
    void SetSpriteName(const std::string& name);
    // The atlas's record of the sprite, or null (valid until the atlas's
    // list changes).
    const UISpriteData* GetAtlasSprite() const;
    bool isValid() const { return GetAtlasSprite() != nullptr; }

    std::shared_ptr<engine::Material> material() const override;
    engine::Vector4 border() const override;
    float pixelSize() const override { return mAtlas ? mAtlas->pixelSize : 1.0f; }
    engine::Vector4 drawingDimensions() const override;
    // The size of the sprite's pixels (with padding) for simple and filled
    // sprites, then the position snapped.
    void MakePixelPerfect() override;

protected:
    int FillVertexCount() override;
    void OnFill(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                std::vector<engine::Color>& cols) override;

private:
    engine::Ref<UIAtlas> mAtlas;
    std::string mSpriteName;
};

}  // namespace kez
