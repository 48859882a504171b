#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "ui/toolkit/TrueTypeFace.h"
#include "ui/toolkit/UIAtlas.h"

namespace engine {
class Font;
}

namespace kez {

// One character of a bitmap font: its pixel rectangle in the font texture
// (top-left origin), where it sits in the line cell (offset from the cell's
// top left) and how far the pen moves after it, all at the font's own size.
struct BMGlyph {
    int index = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int offsetX = 0, offsetY = 0;
    int advance = 0;
    // Extra advance after a given previous character.
    std::vector<std::pair<int, int>> kerning;
    int GetKerning(int previous) const {
        for (const auto& [prev, amount] : kerning)
            if (prev == previous) return amount;
        return 0;
    }
};

// A sequence of characters shown as a sprite of the font's atlas (an emoticon
// ":)" or a named icon "[gold]").
struct BMSymbol {
    std::string sequence;
    std::string spriteName;
};

// A font of the interface: either a bitmap font (glyph rectangles in a
// texture, drawn with the font's material) or a dynamic font (an engine font
// with TrueType data, at any size), with symbols drawn from an atlas.
class UIFont : public engine::Component {
public:
    ENGINE_COMPONENT(UIFont)

    // The size the bitmap glyphs were made at; labels scale them to theirs.
    int charSize = 16;
    // Texture size the glyph rectangles refer to.
    int texWidth = 1;
    int texHeight = 1;
    std::shared_ptr<engine::Material> material;

    // A dynamic font, with the size and style it is used at by default.
    std::shared_ptr<engine::Font> dynamicFont;
    int dynamicFontSize = 16;
    UIFontStyle dynamicFontStyle = UIFontStyle::Normal;
    bool isDynamic() const { return dynamicFont != nullptr; }
    // The size labels take when they are given this font.
    int defaultSize() const { return isDynamic() ? dynamicFontSize : charSize; }

    // Bitmap glyphs.
    void AddGlyph(BMGlyph glyph);
    const BMGlyph* GetGlyph(int ch) const {
        if (ch >= 0 && ch < int(kDirect)) return direct_[ch] < 0 ? nullptr : &glyphs_[std::size_t(direct_[ch])];
        auto it = others_.find(ch);
        return it == others_.end() ? nullptr : &glyphs_[it->second];
    }
    std::size_t glyphCount() const { return glyphs_.size(); }
    // Changes whenever the glyphs change (layouts keep advances until then).
    std::uint64_t revision() const { return revision_; }
    // Takes the characters of an engine bitmap font (advance and rectangle;
    // each glyph fills its cell from the top left), its size and material.
    void LoadFrom(const engine::Font& font);

    // The atlas symbols are drawn from.
    UIAtlas* atlas() const { return mAtlas.get(); }
    void SetAtlas(UIAtlas* atlas) { mAtlas = atlas; }
    const std::vector<BMSymbol>& symbols() const { return mSymbols; }
    // Adds a symbol, or gives an existing sequence a new sprite.
    void AddSymbol(std::string sequence, std::string spriteName);
    void RemoveSymbol(std::string_view sequence);
    // The longest symbol whose sequence starts at `offset`, or null.
    const BMSymbol* MatchSymbol(std::string_view text, std::size_t offset) const;
    bool hasSymbols() const { return !mSymbols.empty() && mAtlas; }

private:
    static constexpr std::size_t kDirect = 256;
    std::vector<BMGlyph> glyphs_;
    std::vector<int> direct_ = std::vector<int>(kDirect, -1);
    std::unordered_map<int, std::size_t> others_;
    engine::Ref<UIAtlas> mAtlas;
    std::vector<BMSymbol> mSymbols;
    std::uint64_t revision_ = NextRevision();
    static std::uint64_t NextRevision();
};

}  // namespace kez
