/*
 * Turns a sprite's pixel rectangle into a size in units, builds world bounds from it, and loads
 * the renderer from JSON. The stored size is derived from the sprite in simple mode and kept as
 * set in the other modes, so loading depends on reading the draw mode, then the sprite, then the
 * size.
 */
#include "platform/render/SpriteRenderer.h"

#include "platform/assets/ObjectTemplate.h"
#include "platform/scene/ComponentRegistry.h"

namespace engine {
namespace {

const bool registered = [] {
    ComponentRegistry::Register<SpriteRenderer>(&SpriteRenderer::ReadFields);
    return true;
}();

}  // namespace

Vector2 SpriteRenderer::SpriteSize() const {
    if (!sprite_) return {0, 0};
    // A pixels-per-unit of zero or less falls back to 100, so the division is always defined: a
    // 200 by 50 rectangle then measures 2 by 0.5 units.
    const float ppu = sprite_->pixelsPerUnit > 0 ? sprite_->pixelsPerUnit : 100.f;
    return {sprite_->rect[2] / ppu, sprite_->rect[3] / ppu};
}

void SpriteRenderer::SetSprite(std::shared_ptr<Sprite> sprite) {
    sprite_ = std::move(sprite);
    if (drawMode_ == SpriteDrawMode::Simple) size_ = SpriteSize();
}

void SpriteRenderer::SetDrawMode(SpriteDrawMode mode) {
    drawMode_ = mode;
    if (mode == SpriteDrawMode::Simple) size_ = SpriteSize();
}

Bounds SpriteRenderer::ComputeBounds() const {
    if (!sprite_) return Renderer::ComputeBounds();
    // Centred on the pivot's offset from the rectangle's middle, in units.
    const Vector2 s = drawMode_ == SpriteDrawMode::Simple ? SpriteSize() : size_;
    // With pivot (0, 0) and size 2 by 1 the centre is (1, 0.5); flipX mirrors it about the pivot
    // to (-1, 0.5).
    float cx = (0.5f - sprite_->pivot[0]) * s.x, cy = (0.5f - sprite_->pivot[1]) * s.y;
    if (flipX) cx = -cx;
    if (flipY) cy = -cy;
    return ToWorld(Bounds(Vector3(cx, cy, 0), Vector3(s.x, s.y, 0)));
}

void SpriteRenderer::ReadFields(Component& component, const nlohmann::json& f) {
    auto& r = dynamic_cast<SpriteRenderer&>(component);
    ReadRendererFields(r, f);
    if (!f.is_object()) return;
    if (auto it = f.find("drawMode"); it != f.end() && it->is_number_integer())
        r.drawMode_ = static_cast<SpriteDrawMode>(it->get<int>());
    if (auto it = f.find("sprite"); it != f.end()) r.SetSprite(ObjectTemplate::ResolveReference<Sprite>(*it));
    if (auto it = f.find("color"); it != f.end() && it->is_array() && it->size() == 4)
        r.color = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(), (*it)[3].get<float>()};
    r.flipX = f.value("flipX", r.flipX);
    r.flipY = f.value("flipY", r.flipY);
    // Read last, since SetSprite in simple mode would overwrite it.
    if (auto it = f.find("size"); it != f.end() && it->is_array() && it->size() == 2)
        r.size_ = {(*it)[0].get<float>(), (*it)[1].get<float>()};
}

}  // namespace engine
