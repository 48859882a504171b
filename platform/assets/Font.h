#pragma once

#include <map>
#include <string>

#include "platform/assets/Material.h"

namespace engine {

struct CharacterInfo {
    int index = 0;
    int advance = 0;
    std::array<int, 4> rect{};  // x, y, width, height in the font texture
};

class Font : public Asset {
    KEZ_OBJECT_TYPE_DECL(Font)
public:
    int fontSize = 16;
    int lineHeight = 16;
    int ascent = 12;
    bool dynamic = false;
    std::map<int, CharacterInfo> characters;
    std::shared_ptr<Material> material;
    std::vector<std::uint8_t> fontData;  // TrueType bytes of a dynamic font
    bool HasCharacter(int c) const { return dynamic || characters.count(c) != 0; }

protected:
    void OnUnload() override;
};

}  // namespace engine
