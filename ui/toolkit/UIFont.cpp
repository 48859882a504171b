/*
 * Stores the glyphs and symbols of a font and finds them again by character code or by text.
 * Glyphs sit in one list, reached through a direct table for low codes and a map for the rest.
 * Glyph changes take a new revision number, by which cached layouts can tell that they are stale.
 */
#include "ui/toolkit/UIFont.h"

#include "platform/assets/Font.h"
#include "ui/toolkit/UIAtlas.h"

namespace kez {

// One counter serves all fonts, so a number is not handed out twice, even to different fonts; the
// first is 1.
std::uint64_t UIFont::NextRevision() {
    static std::uint64_t next = 0;
    return ++next;
}

void UIFont::AddGlyph(BMGlyph glyph) {
    revision_ = NextRevision();
    const int ch = glyph.index;
    std::size_t at;
    // Codes 0 to 255 use the table, where -1 means no glyph; negative and higher codes use the
    // map. A known code keeps its slot and is overwritten.
    if (ch >= 0 && ch < int(kDirect) && direct_[std::size_t(ch)] >= 0) {
        at = std::size_t(direct_[std::size_t(ch)]);
    } else if (auto it = others_.find(ch); it != others_.end()) {
        at = it->second;
    } else {
        // Growing the list can move the glyphs, so pointers from `GetGlyph` do not outlive an
        // added glyph.
        at = glyphs_.size();
        glyphs_.emplace_back();
        if (ch >= 0 && ch < int(kDirect)) direct_[std::size_t(ch)] = int(at);
        else others_.emplace(ch, at);
    }
    glyphs_[at] = std::move(glyph);
}

void UIFont::LoadFrom(const engine::Font& font) {
    // `AddGlyph` renews the number too, but a font without characters never gets there and still
    // has to invalidate layouts.
    revision_ = NextRevision();
    glyphs_.clear();
    others_.clear();
    direct_.assign(kDirect, -1);
    charSize = font.fontSize > 0 ? font.fontSize : 16;
    material = font.material;
    if (material && material->mainTexture()) {
        texWidth = material->mainTexture()->width();
        texHeight = material->mainTexture()->height();
    }
    for (const auto& [index, info] : font.characters) {
        BMGlyph g;
        g.index = index;
        g.x = info.rect[0];
        g.y = info.rect[1];
        g.width = info.rect[2];
        g.height = info.rect[3];
        g.advance = info.advance;
        AddGlyph(std::move(g));
    }
}

void UIFont::AddSymbol(std::string sequence, std::string spriteName) {
    // An empty sequence would match at every offset.
    if (sequence.empty()) return;
    for (auto& s : mSymbols) {
        if (s.sequence == sequence) {
            s.spriteName = std::move(spriteName);
            return;
        }
    }
    mSymbols.push_back(BMSymbol{std::move(sequence), std::move(spriteName)});
}

void UIFont::RemoveSymbol(std::string_view sequence) {
    std::erase_if(mSymbols, [&](const BMSymbol& s) { return s.sequence == sequence; });
}

const BMSymbol* UIFont::MatchSymbol(std::string_view text, std::size_t offset) const {
    const BMSymbol* best = nullptr;
    const std::string_view rest = text.substr(offset);
    for (const auto& s : mSymbols) {
        // The longest match wins whatever the order of adding: with ":)" and ":))" listed, the
        // text ":))" gives the second.
        if (rest.starts_with(s.sequence) && (!best || s.sequence.size() > best->sequence.size())) best = &s;
    }
    return best;
}

}  // namespace kez
