#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/assets/Texture.h"
#include "platform/math/Color.h"

namespace kez {

// The scripts' texture painters (KEZUtils for the scripts): cell states or
// colours written into textures, and four textures combined into one. A
// texture whose size does not fit the data is refused with an error line and
// left as it was.
class FogPainter {
public:
    // One colour per pixel, in pixel order.
    static void SetTextureColor(engine::Texture2D* texture, std::span<const engine::Color> colors);
    // States joined by "|": "1" temporary, "2" open, anything else closed;
    // one pixel per state.
    static void SetFogColor(engine::Texture2D* texture, std::string_view states, engine::Color closed,
                            engine::Color temporary, engine::Color open);
    // Cells packed as bits of `datas`, each painted as a ratio x ratio block
    // on a square texture of side fogWidth x ratio. `tmpData` holds the keys
    // y + fogWidth x x of the cells shown as temporary; null when none is given.
    static void SetFogColor(engine::Texture2D* texture, std::span<const int> datas,
                            const std::unordered_set<long long>* tmpData, int fogWidth, int ratio,
                            int perNumberSaveValue, int numberPerLine, int finalNumber, engine::Color closed,
                            engine::Color temporary, engine::Color open);
    // A new len x len texture with the first four textures as its quarters:
    // 0 top left, 1 top right, 2 bottom left, 3 bottom right (y grows
    // upwards), each block its source's size, clipped to the texture. Null
    // for a len below 1.
    static std::shared_ptr<engine::Texture2D> FourToOne(int len, std::span<engine::Texture2D* const> textures);

    // The colour array kept between calls while its length fits.
    static const std::vector<engine::Color>& fogColors();
    static void Reset();
};

}  // namespace kez
