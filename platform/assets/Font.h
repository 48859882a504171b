#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/assets/Material.h"

namespace engine {

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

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

    // Puts the glyphs of a dynamic font into its texture ahead of use, at a
    // pixel size (0: the font's own size) and style; a bitmap font already
    // holds all it has. Headless, the texture is the set of glyphs placed.
    void RequestCharactersInTexture(std::u32string_view text, int size = 0, FontStyle style = FontStyle::Normal);
    bool IsInTexture(char32_t c, int size, FontStyle style) const;
    std::size_t glyphsInTexture() const { return texture_.size(); }

private:
    std::set<std::tuple<char32_t, int, FontStyle>> texture_;

protected:
    void OnUnload() override;
};

}  // namespace engine
