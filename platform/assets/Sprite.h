#pragma once

#include <array>

#include "platform/assets/Texture.h"

namespace engine {

// A rectangle of a texture, in pixels, with its pivot (0..1) and nine-slice border.
class Sprite : public Asset {
    KEZ_OBJECT_TYPE_DECL(Sprite)
public:
    std::shared_ptr<Texture> texture;
    std::array<float, 4> rect{};  // x, y, width, height
    std::array<float, 2> pivot{0.5f, 0.5f};
    std::array<float, 4> border{};  // left, bottom, right, top
    float pixelsPerUnit = 100.f;

protected:
    void OnUnload() override { texture.reset(); }
};

}  // namespace engine
