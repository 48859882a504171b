#pragma once

#include <memory>

#include "platform/assets/Sprite.h"
#include "platform/math/Vector2.h"
#include "platform/render/Renderer.h"
#include "platform/scene/ComponentPool.h"

namespace engine {

enum class SpriteDrawMode { Simple = 0, Sliced = 1, Tiled = 2 };

// Draws a sprite as it is (simple) or stretched to `size` with its border
// kept (sliced) or repeated (tiled).
class SpriteRenderer : public Renderer {
public:
    ENGINE_COMPONENT(SpriteRenderer)
    ENGINE_POOLED(SpriteRenderer)

private:
    // First: the sprite animators' frame changes read these with the
    // renderer's last fields (its materials), in one cache line.
    std::shared_ptr<Sprite> sprite_;
    Vector2 size_{0, 0};
    SpriteDrawMode drawMode_ = SpriteDrawMode::Simple;

public:
    const std::shared_ptr<Sprite>& sprite() const { return sprite_; }
    // In simple mode the size follows the sprite.
    void SetSprite(std::shared_ptr<Sprite> sprite);
    Color color = Color::white();
    bool flipX = false;
    bool flipY = false;
    SpriteDrawMode drawMode() const { return drawMode_; }
    void SetDrawMode(SpriteDrawMode mode);
    // Units; what sliced and tiled modes draw.
    Vector2 size() const { return size_; }
    void SetSize(Vector2 size) { size_ = size; }

    // Fields: sprite (asset reference), color, flipX, flipY, drawMode, size,
    // and the renderer fields.
    static void ReadFields(Component& component, const nlohmann::json& fields);

protected:
    Bounds ComputeBounds() const override;

private:
    Vector2 SpriteSize() const;
};

}  // namespace engine
