#pragma once

#include <memory>

#include "platform/assets/Sprite.h"
#include "ui/toolkit/UIBasicSprite.h"

namespace kez {

// The shader a texture or standalone-sprite widget draws with when it is
// given neither a material nor a shader, loaded through the toolkit's shader
// hook on first use.
std::shared_ptr<engine::Shader> DefaultWidgetShader();

// A whole texture (or a part of it, `uvRect`) as a widget.
class UITexture : public UIBasicSprite {
public:
    ENGINE_COMPONENT(UITexture)

    std::shared_ptr<engine::Texture> mainTexture() const override;
    void SetMainTexture(std::shared_ptr<engine::Texture> texture);
    std::shared_ptr<engine::Shader> shader() const override;
    void SetShader(std::shared_ptr<engine::Shader> shader);
    // The part of the texture shown, in texture coordinates.
    engine::Rect uvRect() const { return mRect; }
    void SetUVRect(engine::Rect r);
    // Nine-slice border in pixels (left, bottom, right, top).
    engine::Vector4 border() const override { return mBorder; }
    void SetBorder(engine::Vector4 b);
    // The texture's size for simple and filled textures, then the position snapped.
    void MakePixelPerfect() override;

protected:
    int FillVertexCount() override;
    void OnFill(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                std::vector<engine::Color>& cols) override;

private:
    std::shared_ptr<engine::Texture> mTexture;
    std::shared_ptr<engine::Shader> mShader;
    engine::Rect mRect{0, 0, 1, 1};
    engine::Vector4 mBorder;
};

// An engine sprite as a widget.
class UI2DSprite : public UIBasicSprite {
public:
    ENGINE_COMPONENT(UI2DSprite)

    const std::shared_ptr<engine::Sprite>& sprite2D() const { return mSprite; }
    void SetSprite2D(std::shared_ptr<engine::Sprite> sprite);
    std::shared_ptr<engine::Texture> mainTexture() const override;
    std::shared_ptr<engine::Shader> shader() const override;
    void SetShader(std::shared_ptr<engine::Shader> shader);
    engine::Vector4 border() const override;
    // The sprite's pixel size for simple and filled sprites, then the position snapped.
    void MakePixelPerfect() override;

protected:
    int FillVertexCount() override;
    void OnFill(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                std::vector<engine::Color>& cols) override;

private:
    std::shared_ptr<engine::Sprite> mSprite;
    std::shared_ptr<engine::Shader> mShader;
};

}  // namespace kez
