/*
 * Opens font bytes with FreeType and answers metric queries in pixels. Of looks a font up by
 * instance id and calls Load on the first request; Reset drops those shared entries. Glyph and
 * Ascent each consult their own cache first, and on a miss put the face at the wanted size through
 * SetSize. Failures are cached too, so they are not retried.
 */
#include "ui/toolkit/TrueTypeFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <cmath>
#include <map>

#include "platform/assets/Font.h"
#include "platform/log/Debug.h"
#include "platform/loop/ResetList.h"

namespace kez {

namespace {

FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// Faces by the engine font's instance id; a null entry is a font whose bytes
// were refused (reported once).
std::map<int, std::shared_ptr<TrueTypeFace>>& Faces() {
    static std::map<int, std::shared_ptr<TrueTypeFace>> faces;
    return faces;
}

const bool kResetRegistered = engine::ResetList::Add("TrueTypeFace", &TrueTypeFace::Reset);

}  // namespace

TrueTypeFace::~TrueTypeFace() {
    // This runs before bytes_ is destroyed, which matters because FreeType reads from that buffer
    // for as long as the face is open.
    if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
}

std::shared_ptr<TrueTypeFace> TrueTypeFace::Load(std::vector<std::uint8_t> bytes, std::string* error) {
    (void)kResetRegistered;
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return nullptr;
    };
    if (!Library()) return fail("the font library could not start");
    if (bytes.empty()) return fail("no font data");
    static std::uint64_t serials = 0;
    std::shared_ptr<TrueTypeFace> f(new TrueTypeFace());
    f->serial_ = ++serials;
    // The bytes move into the object before the face is opened, since FT_New_Memory_Face keeps a
    // pointer to them and makes no copy.
    f->bytes_ = std::move(bytes);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(Library(), f->bytes_.data(), FT_Long(f->bytes_.size()), 0, &face) != 0 || !face)
        return fail("the font data is not a font face");
    // Stored before the outline check so that the destructor closes the face if that check fails.
    f->face_ = face;
    if (!FT_IS_SCALABLE(face)) return fail("the font face has no outlines");
    if (face->family_name) f->family_ = face->family_name;
    return f;
}

std::shared_ptr<TrueTypeFace> TrueTypeFace::Of(const engine::Font& font) {
    auto& faces = Faces();
    auto it = faces.find(font.GetInstanceID());
    if (it != faces.end()) return it->second;
    std::string error;
    auto face = Load(font.fontData, &error);
    if (!face) engine::Debug::LogError("Font \"" + font.name() + "\" has no usable glyph data: " + error);
    // A null face is stored as well, so a bad font is neither parsed nor logged again until Reset.
    faces.emplace(font.GetInstanceID(), face);
    return face;
}

void TrueTypeFace::Reset() { Faces().clear(); }

bool TrueTypeFace::SetSize(int size) {
    if (size == size_) return true;
    if (size < 1 || size > 4096) return false;
    if (FT_Set_Pixel_Sizes(static_cast<FT_Face>(face_), 0, FT_UInt(size)) != 0) return false;
    size_ = size;
    return true;
}

float TrueTypeFace::Ascent(int size) {
    if (auto it = ascents_.find(size); it != ascents_.end()) return it->second;
    float a = float(size);
    if (SetSize(size)) {
        // With 2048 units per em, an ascender of 1900 at size 16 scales to 950 in 26.6 fixed
        // point, which is 14.84 pixels.
        FT_Face face = static_cast<FT_Face>(face_);
        // The face's own ascender scaled to the size, unhinted.
        a = float(FT_MulFix(face->ascender, face->size->metrics.y_scale)) / 64.0f;
    }
    ascents_.emplace(size, a);
    return a;
}

const FaceGlyph* TrueTypeFace::Glyph(char32_t ch, int size, UIFontStyle style) {
    // Style takes bits 0 and 1, size starts at bit 2 and the code point at bit 16. Sizes up to
    // 4096 reach bit 14 at most, so they stay clear of the code point.
    const std::uint64_t key = (std::uint64_t(ch) << 16) | (std::uint64_t(std::uint16_t(size)) << 2) | unsigned(style);
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second.present ? &it->second.glyph : nullptr;
    // The entry starts as not present, so each early return below leaves a cached miss. Map nodes
    // do not move on a rehash, so returned pointers survive later insertions.
    Cached& c = glyphs_[key];
    if (!SetSize(size)) return nullptr;
    FT_Face face = static_cast<FT_Face>(face_);
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(ch));
    if (index == 0) return nullptr;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return nullptr;
    // Emboldening changes the slot's metrics and advance, so it has to happen before they are
    // read.
    if (style == UIFontStyle::Bold || style == UIFontStyle::BoldAndItalic) FT_GlyphSlot_Embolden(face->glyph);
    if (style == UIFontStyle::Italic || style == UIFontStyle::BoldAndItalic) FT_GlyphSlot_Oblique(face->glyph);
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    c.present = true;
    c.glyph.advance = int(std::lround(double(face->glyph->advance.x) / 64.0));
    c.glyph.minX = float(m.horiBearingX) / 64.0f;
    c.glyph.maxX = float(m.horiBearingX + m.width) / 64.0f;
    c.glyph.maxY = float(m.horiBearingY) / 64.0f;
    c.glyph.minY = float(m.horiBearingY - m.height) / 64.0f;
    return &c.glyph;
}

}  // namespace kez
