/*
 * Measures, wraps and places text with bracket tags, in a scalable face or a bitmap font. Calls
 * that need metrics begin with `Prepare`, which turns the settings into sizes and keeps the ASCII
 * advance table valid; `Next` then cuts the bytes into breaks, tags, symbols and characters. Tags
 * change a running `Style`, which `Advance` and `GlyphOf` need together with the previous
 * character for kerning. `Wrap` writes a broken copy of the text with its tags kept, while
 * `Layout` places text at its existing breaks for `Print` and the character boxes. Measuring and
 * drawing have to treat spacing and style alike, or lines would not fill the width they were
 * wrapped for.
 */
#include "ui/toolkit/UiText.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/assets/Font.h"
#include "ui/toolkit/UIAtlas.h"
#include "ui/toolkit/UIFont.h"

namespace kez {

namespace {

// One code point at `i`; a byte that starts no well-formed sequence reads as
// U+FFFD of length 1, so that any bytes walk forward.
inline char32_t DecodeAt(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        len = 1;
        return b;
    }
    std::size_t n = 0;
    // Bounds for the second byte, narrowed after some lead bytes: they shut out overlong forms
    // (E0, F0), surrogates (ED) and values above U+10FFFF (F4). C0 and C1 could begin nothing but
    // overlong forms, so they are no lead bytes here.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, lo = (b == 0xE0 ? 0xA0 : 0x80), hi = (b == 0xED ? 0x9F : 0xBF);
    else if (b >= 0xF0 && b <= 0xF4) n = 4, lo = (b == 0xF0 ? 0x90 : 0x80), hi = (b == 0xF4 ? 0x8F : 0xBF);
    // The length is tested before any following byte is read, so a sequence cut off by the end of
    // the text is rejected without reading past it.
    bool ok = n != 0 && i + n <= s.size();
    if (ok) {
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        ok = b1 >= lo && b1 <= hi;
        for (std::size_t k = 2; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    }
    if (!ok) {
        len = 1;
        return 0xFFFD;
    }
    // The shift leaves the lead byte's payload bits: 5, 4 or 3 for lengths 2, 3 and 4. E3 80 81
    // starts with 3 and takes in six bits twice, giving U+3001.
    char32_t cp = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    len = n;
    return cp;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "RRGGBB" or "RRGGBBAA".
bool ParseHexColor(std::string_view s, engine::Color& out) {
    if (s.size() != 6 && s.size() != 8) return false;
    // Alpha stays 255 when six digits are given. `out` is written after all digits have passed, so
    // a failure leaves it untouched.
    std::uint8_t bytes[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = HexDigit(s[i]);
        const int lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    out = engine::Color(engine::Color32(bytes[0], bytes[1], bytes[2], bytes[3]));
    return true;
}

bool IsHex(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return HexDigit(c) >= 0; });
}

}  // namespace

UIFontStyle UiText::Style::fontStyle(UIFontStyle base) const {
    // Tags add to the base style and cannot take it away: after "[/b]" a text with a bold base is
    // still bold.
    const bool b = bold || base == UIFontStyle::Bold || base == UIFontStyle::BoldAndItalic;
    const bool i = italic || base == UIFontStyle::Italic || base == UIFontStyle::BoldAndItalic;
    return b && i ? UIFontStyle::BoldAndItalic
                  : (b ? UIFontStyle::Bold : (i ? UIFontStyle::Italic : UIFontStyle::Normal));
}

// Returns the length in bytes of the tag that starts at `i`, brackets included, or 0 when the
// bracket is ordinary text. "[b]" gives 3, "[/b]" 4 and "[FF0000]" 8. `Next` and `StripSymbols`
// both rely on it, so what is stripped is also what is not drawn.
std::size_t UiText::ParseSymbol(std::string_view text, std::size_t i) {
    if (i >= text.size() || text[i] != '[') return 0;
    const std::string_view r = text.substr(i);
    if (r.size() >= 3 && r[2] == ']') {
        switch (r[1]) {
            case '-':
            case 'b':
            case 'i':
            case 'u':
            case 's':
            case 'c': return 3;
            default: break;
        }
    }
    if (r.size() >= 4 && r[1] == '/' && r[3] == ']') {
        switch (r[2]) {
            case 'b':
            case 'i':
            case 'u':
            case 's':
            case 'c': return 4;
            default: break;
        }
    }
    if (r.starts_with("[sub]") || r.starts_with("[sup]")) return 5;
    if (r.starts_with("[/sub]") || r.starts_with("[/sup]") || r.starts_with("[/url]")) return 6;
    if (r.starts_with("[url=")) {
        // The search starts after the equals sign, so an empty "[url=]" is a tag of length 6;
        // without a closing bracket the whole stays visible text.
        const std::size_t close = r.find(']', 5);
        return close == std::string_view::npos ? 0 : close + 1;
    }
    if (r.size() >= 8 && r[7] == ']' && IsHex(r.substr(1, 6))) return 8;
    if (r.size() >= 10 && r[9] == ']' && IsHex(r.substr(1, 8))) return 10;
    return 0;
}

std::string UiText::StripSymbols(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass that does not look again at what it joined: "[[b]b]" loses its inner tag and comes
    // out as "[b]". Copying single bytes is enough, since no byte of a longer UTF-8 sequence
    // equals a bracket.
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = ParseSymbol(text, i)) {
            i += n;
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

std::string UiText::EncodeColor(engine::Color c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const engine::Color32 b(c);
    std::string s;
    // Alpha is left out, so the result has six digits, the shorter form that a colour tag accepts.
    for (std::uint8_t v : {b.r, b.g, b.b}) {
        s.push_back(kHex[v >> 4]);
        s.push_back(kHex[v & 15]);
    }
    return s;
}

// Has to run before `Next`, `Advance` or `GlyphOf`, which read the members set here. The settings
// are public fields that can change between calls, so everything is derived afresh; the advance
// table alone survives while font and size stay the same.
void UiText::Prepare() {
    size_ = std::max(0.0f, float(fontSize) * fontScale);
    spacing_ = spacingX * fontScale;
    lineHeight_ = lineHeight();
    face_ = nullptr;
    faceHold_.reset();
    const engine::Font* dyn = nullptr;
    // A bitmap font takes precedence: `dynamicFont` is looked at when no bitmap font is set.
    if (bitmapFont) dyn = bitmapFont->isDynamic() ? bitmapFont->dynamicFont.get() : nullptr;
    else dyn = dynamicFont.get();
    ascent_ = size_;
    glyphScale_ = 1;
    if (dyn) {
        // `face_` is a plain pointer into what `faceHold_` owns, so the two must be replaced
        // together.
        faceHold_ = TrueTypeFace::Of(*dyn);
        face_ = faceHold_.get();
        // Glyphs are fetched at a whole pixel size and scaled by the remainder: size 20.4 uses 20
        // pixels and a scale of 1.02. The lower limit of 1 keeps the division valid at size 0,
        // where the scale becomes 0.
        pixelSize_ = std::clamp(int(std::lround(size_)), 1, 4096);
        glyphScale_ = size_ / float(pixelSize_);
        if (face_) ascent_ = face_->Ascent(pixelSize_) * glyphScale_;
    } else if (bitmapFont) {
        glyphScale_ = size_ / float(std::max(1, bitmapFont->charSize));
    }
    symbols_ = symbolStyle != UISymbolStyle::None && bitmapFont && bitmapFont->hasSymbols();
    // The top bit marks a bitmap font's key, so that face serial 3 and bitmap revision 3 do not
    // pass for the same font.
    const std::uint64_t key = face_ ? face_->serial() : (bitmapFont ? bitmapFont->revision() | (1ull << 63) : 0);
    if (key != tableFont_ || size_ != tableSize_) {
        tableFont_ = key;
        tableSize_ = size_;
        // -1 means not yet known, because 0 is a valid advance for a character without a glyph.
        // There is one row of 128 entries for each of the four font styles, so a change of style
        // needs no reset.
        std::fill(&asciiAdvance_[0][0], &asciiAdvance_[0][0] + 4 * 128, -1.0f);
    }
}

bool UiText::hasFont() {
    Prepare();
    return face_ != nullptr || (bitmapFont && !bitmapFont->isDynamic());
}

// Cuts one unit at `i`, which must lie inside the text. The order sets the priority: a break, then
// a tag, then a symbol, then a character, so a symbol sequence that looks like a tag is taken as
// the tag while encoding is on.
inline UiText::Unit UiText::Next(std::string_view text, std::size_t i) const {
    Unit u;
    const char c = text[i];
    if (c == '\n') {
        u.kind = Unit::Break;
        u.end = i + 1;
        u.ch = '\n';
        return u;
    }
    if (encoding && c == '[') {
        if (const std::size_t n = ParseSymbol(text, i)) {
            u.kind = Unit::Tag;
            u.end = i + n;
            return u;
        }
    }
    if (symbols_) {
        if (const BMSymbol* s = bitmapFont->MatchSymbol(text, i)) {
            u.kind = Unit::Symbol;
            u.symbol = s;
            u.end = i + s->sequence.size();
            return u;
        }
    }
    std::size_t len = 1;
    u.ch = DecodeAt(text, i, len);
    u.end = i + len;
    return u;
}

void UiText::ApplyTag(std::string_view tag, Style& s, std::vector<engine::Color>* colors) const {
    // `ParseSymbol` has accepted the tag, so there is at least one character between the brackets.
    const std::string_view in = tag.substr(1, tag.size() - 2);
    const bool closing = in[0] == '/';
    const std::string_view name = closing ? in.substr(1) : in;
    if (name.size() == 1) {
        switch (name[0]) {
            case '-':
                // The bottom entry is the tint and stays, so surplus "[-]" tags do no harm and
                // `back()` has something to return.
                if (colors && colors->size() > 1) colors->pop_back();
                return;
            case 'b': s.bold = !closing; return;
            case 'i': s.italic = !closing; return;
            case 'u': s.underline = !closing; return;
            case 's': s.strike = !closing; return;
            case 'c': s.ignoreColor = !closing; return;
            default: return;
        }
    }
    if (name == "sub" || name == "sup") {
        const std::uint8_t script = name == "sub" ? 1 : 2;
        if (!closing) s.script = script;
        else if (s.script == script) s.script = 0;
        return;
    }
    // Measuring passes no colour stack, since colours do not change widths. A tag such as
    // "[url=ab]" also has six characters inside and gets this far, but its letters fail the hex
    // parse.
    if (colors && !closing && (in.size() == 6 || in.size() == 8)) {
        engine::Color c;
        if (ParseHexColor(in, c)) {
            c.a *= tint.a;  // the tag sets the colour, the tint keeps its alpha
            colors->push_back(c);
        }
    }
}

// Works out an advance without spacing, which callers add for nonzero widths. Results that depend
// on nothing but character, style and size are put in the ASCII table on the way.
float UiText::SlowAdvance(const Unit& u, char32_t prev, const Style& style) const {
    if (u.kind == Unit::Symbol) {
        const UISpriteData* sd = bitmapFont->atlas()->GetSprite(u.symbol->spriteName);
        if (!sd) return 0;
        // Symbols scale by the font's default size, not by `glyphScale_`: at size 30 with a
        // default of 20, a sprite 16 wide with no padding advances 24.
        const float scale = size_ / float(std::max(1, bitmapFont->defaultSize()));
        return float(sd->width + sd->paddingLeft + sd->paddingRight) * scale;
    }
    if (u.kind != Unit::Char) return 0;
    if (face_) {
        // Sub- and superscripts use a glyph of three quarters the pixel size, 15 for 20. `GlyphOf`
        // must choose the same size, or the glyph would not match its advance.
        const int px = style.script ? std::max(1, int(std::lround(float(pixelSize_) * 0.75f))) : pixelSize_;
        const FaceGlyph* g = face_->Glyph(u.ch, px, style.fontStyle(fontStyle));
        const float a = g ? float(g->advance) * glyphScale_ : 0.0f;
        // Script advances are kept out, as the table has no rows for them and normal text would
        // read the smaller width.
        if (u.ch < 128 && style.script == 0) asciiAdvance_[int(style.fontStyle(fontStyle))][u.ch] = a;
        return a;
    }
    if (!bitmapFont) return 0;
    const BMGlyph* g = bitmapFont->GetGlyph(int(u.ch));
    if (!g) {
        // A missing glyph is remembered as 0, which spares the next lookup.
        if (u.ch < 128 && style.script == 0) asciiAdvance_[0][u.ch] = 0;
        return 0;
    }
    // A glyph with kerning is not stored, because its advance depends on the character before it.
    // Bold and italic do not change bitmap advances, so row 0 is enough.
    if (u.ch < 128 && style.script == 0 && g->kerning.empty()) asciiAdvance_[0][u.ch] = float(g->advance) * glyphScale_;
    return float(g->advance + g->GetKerning(int(prev))) * glyphScale_ * ScriptScale(style);
}

// Gives the quad relative to the pen at the line's top, with y growing upwards, so most of a glyph
// lies at negative y. `present` stays false when there is nothing to draw, while the advance is
// still filled in.
UiText::Glyph UiText::GlyphOf(const Unit& u, char32_t prev, const Style& style) const {
    Glyph g;
    g.advance = Advance(u, prev, style);
    if (u.kind == Unit::Symbol) {
        const UIAtlas* atlas = bitmapFont->atlas();
        const UISpriteData* sd = atlas->GetSprite(u.symbol->spriteName);
        if (!sd) return g;
        const float s = size_ / float(std::max(1, bitmapFont->defaultSize()));
        const auto tex = atlas->texture();
        const float tw = tex ? float(std::max(1, tex->width())) : 1.0f;
        const float th = tex ? float(std::max(1, tex->height())) : 1.0f;
        g.present = true;
        g.x0 = float(sd->paddingLeft) * s;
        g.x1 = g.x0 + float(sd->width) * s;
        g.yTop = -float(sd->paddingTop) * s;
        g.yBottom = g.yTop - float(sd->height) * s;
        g.u0 = float(sd->x) / tw;
        g.u1 = float(sd->x + sd->width) / tw;
        // Sprite rows count from the top of the texture and v from the bottom, hence the flip: y =
        // 0 gives v1 = 1.
        g.v1 = 1.0f - float(sd->y) / th;
        g.v0 = 1.0f - float(sd->y + sd->height) / th;
        return g;
    }
    if (u.kind != Unit::Char) return g;
    if (face_) {
        const int px = style.script ? std::max(1, int(std::lround(float(pixelSize_) * 0.75f))) : pixelSize_;
        const FaceGlyph* f = face_->Glyph(u.ch, px, style.fontStyle(fontStyle));
        if (!f || f->maxX <= f->minX || f->maxY <= f->minY) return g;  // nothing to draw (a space)
        float shift = 0;
        if (style.script == 1) shift = -0.1f * size_;
        if (style.script == 2) shift = 0.35f * size_;
        g.present = true;
        g.x0 = f->minX * glyphScale_;
        g.x1 = f->maxX * glyphScale_;
        // The baseline lies `ascent_` below the line's top: with an ascent of 16, a glyph reaching
        // 12 above the baseline has its top at -4.
        g.yTop = -ascent_ + f->maxY * glyphScale_ + shift;
        g.yBottom = -ascent_ + f->minY * glyphScale_ + shift;
        return g;  // the engine makes the glyph texture: no coordinates here
    }
    const BMGlyph* b = bitmapFont ? bitmapFont->GetGlyph(int(u.ch)) : nullptr;
    if (!b || b->width <= 0 || b->height <= 0) return g;
    const float s = glyphScale_ * ScriptScale(style);
    // With a bitmap font a subscript is lowered by a quarter of the size, while a superscript
    // keeps the normal top offset and differs in scale alone.
    const float shift = style.script == 1 ? -0.25f * size_ : 0.0f;
    g.present = true;
    g.x0 = float(b->offsetX) * s;
    g.x1 = float(b->offsetX + b->width) * s;
    g.yTop = -float(b->offsetY) * s + shift;
    g.yBottom = -float(b->offsetY + b->height) * s + shift;
    const float tw = float(std::max(1, bitmapFont->texWidth));
    const float th = float(std::max(1, bitmapFont->texHeight));
    g.u0 = float(b->x) / tw;
    g.u1 = float(b->x + b->width) / tw;
    g.v1 = 1.0f - float(b->y) / th;
    g.v0 = 1.0f - float(b->y + b->height) / th;
    return g;
}

// Measures the text at its existing breaks, without wrapping. Zero-width characters add no
// spacing, and a break at the very end counts as one more line.
engine::Vector2 UiText::CalculatePrintedSize(std::string_view text) {
    Prepare();
    if (text.empty()) return {};
    Style style;
    float x = 0, maxX = 0;
    bool any = false;
    int lines = 1;
    char32_t prev = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Unit u = Next(text, i);
        if (u.kind == Unit::Tag) {
            ApplyTag(text.substr(i, u.end - i), style, nullptr);
        } else if (u.kind == Unit::Break) {
            // The pen includes spacing after the last character, which is no part of the width:
            // three characters 10 wide with spacing 2 leave the pen at 36 and measure 34.
            maxX = std::max(maxX, any ? x - spacing_ : 0.0f);
            x = 0;
            any = false;
            prev = 0;
            ++lines;
        } else {
            const float w = Advance(u, prev, style);
            if (w != 0) {
                x += w + spacing_;
                any = true;
            }
            prev = u.ch;
        }
        i = u.end;
    }
    maxX = std::max(maxX, any ? x - spacing_ : 0.0f);
    return {maxX, float(lines) * lineHeight_};
}

bool UiText::WrapText(std::string_view text, std::string& out, bool useEllipsis, engine::Vector2* printedSize,
                      bool separateText) {
    return Wrap(text, out, useEllipsis, printedSize, WrapRules{true, separateText, false});
}

bool UiText::WrapText(std::string_view text, std::string& out, bool separateText, WrapCheckpoint& checkpoint) {
    // The checkpoint lets a later call with the same settings and a longer text resume at the last
    // line instead of wrapping from the start.
    return Wrap(text, out, false, nullptr, WrapRules{true, separateText, false}, &checkpoint);
}

bool UiText::WrapTextR(std::string_view text, std::string& out, bool useEllipsis, engine::Vector2* printedSize) {
    return Wrap(text, out, useEllipsis, printedSize, WrapRules{false, false, true});
}

namespace {

// The ideographic comma and full stop, the closing lenticular bracket, and the fullwidth closing
// parenthesis and comma.
bool IsCJKClosing(char32_t c) { return c == 0x3001 || c == 0x3002 || c == 0x3011 || c == 0xFF09 || c == 0xFF0C; }

// What may stand inside or at the start of an ASCII run that should stay together. It takes raw
// output bytes; bytes of longer UTF-8 sequences match none of the ranges.
bool IsBeginASCII(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '#' || c == '$' ||
           c == '(' || c == '+' || c == '-' || c == '/' || c == '@' || c == '[' || c == '{';
}

// What may follow such a run without a break between, so closing marks and the full stop are here
// and opening marks are not.
bool IsNextASCII(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '%' ||
           c == ')' || c == '.' || c == '/' || c == ']' || c == '}';
}

}  // namespace

// Copies the text into `out` piece by piece, turning a space into a break or inserting one when a
// piece passes the edge. False means the text was cut at the line limit, or that not one line fits
// and `out` is empty. The output position, pen, last space and style describe the current line and
// must change together, since the checkpoint saves and restores them as a set.
bool UiText::Wrap(std::string_view text, std::string& out, bool useEllipsis, engine::Vector2* printedSize,
                  WrapRules rules, WrapCheckpoint* checkpoint) {
    Prepare();
    out.clear();
    if (printedSize) *printedSize = {};
    if (text.empty()) return true;

    // Lines the height holds: the last line needs no spacing below it.
    int maxLineCount = maxLines > 0 ? maxLines : INT_MAX;
    if (lineHeight_ > 0) {
        // In double: a tiny line height must not overflow the count.
        const double room = (double(regionHeight) + double(spacingY * fontScale)) / double(lineHeight_);
        // The small addition keeps a quotient just under a whole number from losing a line. A
        // height of 58 with spacing 2 and line height 20 gives 60 / 20 = 3 lines; without the
        // spacing it would be 2.
        maxLineCount = int(std::clamp(std::floor(room + 1e-4), -1.0, double(maxLineCount)));
    }
    if (maxLineCount < 1) return false;
    // At most one break is added per character: write straight into room
    // for that, and cut to size at the end.
    out.resize(2 * text.size() + 1);
    char* o = out.data();
    std::size_t n = 0;

    Style style;
    int lineCount = 1;
    float x = 0;  // pen, with the spacing after the last character
    bool lineHasGlyph = false;
    std::size_t lastSpace = std::string::npos;  // in `out`
    float xAfterSpace = 0;
    float xBeforeSpace = 0;
    std::size_t lineStart = 0;  // in `out`
    char32_t prev = 0;
    bool fits = true;
    // Past the edge once the right side rounds above it.
    const float edge = float(regionWidth) + 0.5f;
    // With a region 100 wide, a piece ending at 100.4 still fits and one ending at 100.5 does not.
    const auto overflows = [&](float w) { return x + w >= edge; };
    // The widest line so far (without the spacing after its last character).
    float maxX = 0;
    const auto endLine = [&](float width) { maxX = std::max(maxX, width > 0 ? width - spacing_ : 0.0f); };
    const auto newLine = [&] {
        ++lineCount;
        // A space on the finished line is no break point for the new one, and kerning does not
        // reach across a break.
        lastSpace = std::string::npos;
        prev = 0;
    };
    // A CJK closing mark ended the line past its width.
    bool breakPending = false;
    const auto breakHere = [&] {
        o[n++] = '\n';
        lineStart = n;
        endLine(x);
        x = 0;
        lineHasGlyph = false;
        newLine();
    };
    // How far the text was read beyond the pieces placed (npos: too far to
    // tell), for the checkpoint.
    std::size_t read = 0;
    // Breaks the line's first word before the character at input `i`: with
    // the ASCII-run rule before the run that ends there, else right there.
    const auto breakInsideWord = [&](std::size_t i, char32_t ch) {
        read = std::max(read, i + 2);  // whether the character is the last
        // The end of the line's first character: the run is sought after it.
        std::size_t first = lineStart + 1;
        while (first < n && (static_cast<unsigned char>(o[first]) & 0xC0) == 0x80) ++first;
        if (rules.asciiRuns && i > 0 && i + 1 < text.size() && first < n && ch >= 0x21 && ch <= 0x7E &&
            IsNextASCII(ch) && o[n - 1] >= 0x21 && IsBeginASCII(o[n - 1])) {
            // Walks back to the start of the run. For two CJK characters followed by "ab", with
            // "c" not fitting, it stops at "a"; "ab" moves down and "c" joins it. If the run
            // reaches back to the line's first character there is nothing to split before it, and
            // the plain break below is used.
            std::size_t q = n - 1;
            while (q > first && IsBeginASCII(o[q - 1])) --q;
            if (q > first) {
                // o[q - 1] cannot begin a run: the run from q moves down.
                std::copy_backward(o + q, o + n, o + n + 1);
                o[q] = '\n';
                ++n;
                // One style covers the moved run: a tag ends in a closing bracket, which cannot
                // belong to the run, so the walk stopped after the last tag.
                const Style plainStyle = style;
                float moved = 0;
                char32_t p = 0;
                // The run is measured again rather than taken from the old pen, because its first
                // character now begins a line and has no predecessor to kern with.
                for (std::size_t k = q + 1; k < n; ++k) {
                    Unit c;
                    c.ch = static_cast<unsigned char>(o[k]);
                    c.end = k + 1;
                    const float cw = Advance(c, p, plainStyle);
                    if (cw != 0) moved += cw + spacing_;
                    p = c.ch;
                }
                endLine(x - moved);
                lineStart = q + 1;
                x = moved;
                lineHasGlyph = moved > 0;
                newLine();
                prev = p;
                return;
            }
        }
        breakHere();
    };

    std::size_t i = 0;
    WrapCheckpoint::Settings settings{};
    bool saving = false;
    if (checkpoint) {
        settings = {fontSize,   fontScale, spacingX,        spacingY,    fontStyle,   bitmapFont,   dynamicFont.get(),
                    tableFont_, encoding,  rules.asciiRuns, symbolStyle, regionWidth, regionHeight, maxLines};
        const WrapCheckpoint& c = *checkpoint;
        // Resuming needs equal settings and a text that begins with everything the saved pass had
        // read, including the bytes it looked at ahead. Then every decision up to that point would
        // come out the same. `saving` stays false, so the checkpoint is kept for the next call.
        if (c.saved_ && c.settings_ == settings && text.starts_with(c.read_)) {
            std::copy(c.out_.begin(), c.out_.end(), o);
            n = c.out_.size();
            i = c.input_;
            style = c.style_;
            lineCount = c.lineCount_;
            x = c.x_;
            maxX = c.maxX_;
            xBeforeSpace = c.xBeforeSpace_;
            xAfterSpace = c.xAfterSpace_;
            lineHasGlyph = c.lineHasGlyph_;
            breakPending = c.breakPending_;
            lineStart = c.lineStart_;
            lastSpace = c.lastSpace_;
            prev = c.prev_;
        } else {
            // A symbol is matched against as much text as its sequence.
            saving = !symbols_;
        }
    }
    // Once the last line began, the state before the piece at `next`.
    const auto save = [&](std::size_t next) {
        // Nothing is saved before the last permitted line begins, nor at the end of the text,
        // where no piece is left to resume with.
        if (!saving || lineCount < maxLineCount || next >= text.size()) return;
        // Cleared before the test below, so the state is offered for saving once, whether or not
        // it can be stored.
        saving = false;
        const std::size_t upTo = std::max(read, next);
        // Some decision looked past the end of the text or an unknown distance ahead, so appended
        // text could change it and the state must not be reused.
        if (upTo > text.size()) return;
        WrapCheckpoint& c = *checkpoint;
        c.saved_ = true;
        c.settings_ = settings;
        c.read_.assign(text.substr(0, upTo));
        c.out_.assign(o, n);
        c.input_ = next;
        c.style_ = style;
        c.lineCount_ = lineCount;
        c.x_ = x;
        c.maxX_ = maxX;
        c.xBeforeSpace_ = xBeforeSpace;
        c.xAfterSpace_ = xAfterSpace;
        c.lineHasGlyph_ = lineHasGlyph;
        c.breakPending_ = breakPending;
        c.lineStart_ = lineStart;
        c.lastSpace_ = lastSpace;
        c.prev_ = prev;
    };

    // The known ASCII advances of the current style (none in a sub- or
    // superscript); it changes only at a tag.
    const float* row = AsciiRow(style);
    while (i < text.size()) {
        // Plain ASCII is the common case: no tag, symbol or break to look for.
        Unit u;
        const auto b = static_cast<unsigned char>(text[i]);
        // Symbols may start with any character, so with symbols in use every piece has to go
        // through `Next`.
        const bool plain = b < 0x80 && b != '\n' && b != '[' && !symbols_;
        float w = plain && row ? row[b] : -1.0f;
        // An advance of -1 (not known) or 0 takes the long way, as do spaces and a pending break,
        // which need the bookkeeping below. The first glyph of a line is placed even when it is
        // wider than the region; otherwise breaking would make no progress.
        if (w > 0 && b != ' ' && !breakPending && !(lineHasGlyph && overflows(w))) {
            // A known glyph that fits: the common case.
            o[n++] = char(b);
            x += w + spacing_;
            lineHasGlyph = true;
            prev = b;
            ++i;
            continue;
        }
        if (plain) {
            u.ch = b;
            u.end = i + 1;
        } else {
            u = Next(text, i);
            // A broken sequence is read as far as its lead byte promised; a
            // bracket that opens no tag up to wherever its tag would close.
            if (b >= 0x80) read = std::max(read, i + 4);
            if (b == '[' && encoding && u.kind != Unit::Tag) read = std::string_view::npos;
        }
        if (u.kind == Unit::Tag) {
            ApplyTag(text.substr(i, u.end - i), style, nullptr);
            // The tag may have changed bold, italic or script, so the row must be chosen again
            // before the next character.
            row = AsciiRow(style);
            std::copy(text.begin() + std::ptrdiff_t(i), text.begin() + std::ptrdiff_t(u.end), o + n);
            n += u.end - i;
            i = u.end;
            continue;
        }
        if (u.kind == Unit::Break) {
            breakPending = false;
            // A break on the last permitted line counts as a cut even with nothing after it: "a"
            // and a break with a limit of one line returns false.
            if (lineCount >= maxLineCount) {
                fits = false;
                break;
            }
            o[n++] = '\n';
            newLine();
            endLine(x);
            x = 0;
            lineHasGlyph = false;
            lineStart = n;
            i = u.end;
            save(i);
            continue;
        }
        // Still negative when no table row applied or the entry was not known.
        if (w < 0) w = Advance(u, prev, style);
        if (u.kind == Unit::Char && u.ch == ' ') {
            breakPending = false;
            // Spaces may hang past the edge; they are where lines break.
            lastSpace = n;
            o[n++] = ' ';
            xBeforeSpace = x;
            if (w != 0) x += w + spacing_;
            xAfterSpace = x;
            prev = ' ';
            i = u.end;
            continue;
        }
        // The mark before this piece already passed the edge, so the next piece with a width
        // starts a new line. Zero-width pieces stay with the mark.
        if (breakPending && w != 0) {
            breakPending = false;
            if (lineCount >= maxLineCount) {
                fits = false;
                break;
            }
            breakHere();
        }
        if (w != 0 && lineHasGlyph && overflows(w)) {
            // A closing mark may hang past the edge if the character before it is not one too, and
            // if no word would be torn from it: the line has no space, or the space comes right
            // before the mark.
            if (rules.cjk && u.kind == Unit::Char && IsCJKClosing(u.ch) && !IsCJKClosing(prev) &&
                (lastSpace == std::string::npos || lastSpace + 1 == n)) {
                // The mark stays on this line, past the width.
                for (std::size_t k = i; k < u.end; ++k) o[n++] = text[k];
                x += w + spacing_;
                prev = u.ch;
                i = u.end;
                breakPending = true;
                continue;
            }
            if (lineCount >= maxLineCount) {
                fits = false;
                break;
            }
            if (lastSpace != std::string::npos) {
                // The word moves down whole; it fitted on the line above.
                o[lastSpace] = '\n';
                lineStart = lastSpace + 1;
                endLine(xBeforeSpace);
                x -= xAfterSpace;
                lineHasGlyph = x > 0;
                newLine();
            } else {
                breakInsideWord(i, u.ch);
            }
            // The break changed the previous character, and the advance may depend on it through
            // kerning.
            w = Advance(u, prev, style);
            // Wider than a line with the word it ends: break inside the word.
            while (lineHasGlyph && overflows(w) && fits) {
                if (lineCount >= maxLineCount) {
                    fits = false;
                    break;
                }
                breakInsideWord(i, u.ch);
                w = Advance(u, prev, style);
            }
            if (!fits) break;
        }
        for (std::size_t k = i; k < u.end; ++k) o[n++] = text[k];
        if (w != 0) {
            x += w + spacing_;
            lineHasGlyph = true;
        }
        prev = u.ch;
        i = u.end;
        // The piece is now fully placed, so the state is consistent and a resumed pass can start
        // with the next one.
        save(i);
    }
    out.resize(n);

    // A cut line does not end in the space it broke at.
    if (!fits)
        while (out.size() > lineStart && out.back() == ' ') out.pop_back();
    if (!fits && useEllipsis) {
        // The last line keeps the characters that leave room for the dots.
        Style s;
        // The style at the start of the last line comes from tags on the lines before it, so these
        // are replayed before anything is measured.
        for (std::size_t i = 0; i < lineStart;) {
            const Unit u = Next(out, i);
            if (u.kind == Unit::Tag) ApplyTag(std::string_view(out).substr(i, u.end - i), s, nullptr);
            i = u.end;
        }
        Unit dot;
        dot.ch = '.';
        const float dw = Advance(dot, 0, s);
        // Three dots with the two spacings between them; the spacing before the first dot is added
        // in the test below. A font without a dot reserves no room.
        const float dots = dw != 0 ? 3 * dw + 2 * spacing_ : 0.0f;
        std::size_t cut = lineStart;
        float pen = 0;
        char32_t p = 0;
        bool scriptAtCut = s.script != 0;
        for (std::size_t i = lineStart; i < out.size();) {
            const Unit u = Next(out, i);
            if (u.kind == Unit::Tag) {
                ApplyTag(std::string_view(out).substr(i, u.end - i), s, nullptr);
                i = u.end;
                continue;
            }
            const float w = Advance(u, p, s);
            const float right = pen + w;
            // With width 100, dots of 12 and no spacing, characters are kept as long as they end
            // at 88 or before.
            if (std::lround(right + (w != 0 ? spacing_ : 0.0f) + dots) > long(regionWidth)) break;
            if (w != 0) pen = right + spacing_;
            p = u.ch;
            i = u.end;
            // The cut follows the last character that fits, so tags after it are dropped. If no
            // character fits, the line holds the dots alone.
            cut = i;
            scriptAtCut = s.script != 0;
        }
        out.resize(cut);
        while (out.size() > lineStart && out.back() == ' ') out.pop_back();
        if (rules.closeScript && encoding && scriptAtCut) out += "[/sub]";
        out += "...";
    }
    if (printedSize) {
        if (fits) {
            // The last line did not end in a break, so its width has not been counted yet.
            endLine(x);
            *printedSize = {maxX, float(lineCount) * lineHeight_};
        } else {
            *printedSize = CalculatePrintedSize(out);  // what was cut and added
        }
    }
    return fits;
}

// Measures from `i` to the next break or the end of the text. The style is taken by value, because
// `Layout` walks the same line again and must apply its tags from the same starting state. `gaps`
// counts the places between characters that have a width, which justified text can widen.
float UiText::LineWidth(std::string_view text, std::size_t i, Style style, std::size_t& end, int& gaps) const {
    float x = 0;
    bool any = false;
    int glyphs = 0;
    char32_t prev = 0;
    while (i < text.size()) {
        const Unit u = Next(text, i);
        if (u.kind == Unit::Break) break;
        if (u.kind == Unit::Tag) {
            ApplyTag(text.substr(i, u.end - i), style, nullptr);
        } else {
            const float w = Advance(u, prev, style);
            if (w != 0) {
                x += w + spacing_;
                any = true;
                ++glyphs;
            }
            prev = u.ch;
        }
        i = u.end;
    }
    end = i;
    gaps = std::max(0, glyphs - 1);
    return any ? x - spacing_ : 0.0f;
}

// Walks the text line by line, placing each piece; `emit(unit, index, x,
// lineTop, line, glyph, style, colour)` sees every character and symbol, and
// a line break unit at each line's end (also the last).
template <class Emit>
void UiText::Layout(std::string_view text, Emit&& emit) {
    Prepare();
    // The tint lies at the bottom of the stack, so untagged text takes its colour from there.
    colors_.assign(1, tint);
    Style style;
    float y = 0;
    int line = 0;
    const float rw = float(regionWidth);
    for (std::size_t i = 0;;) {
        std::size_t lineEnd = 0;
        int gaps = 0;
        // The width has to be known before the first glyph is placed, since right and centred
        // lines start at an offset that depends on it.
        const float w = LineWidth(text, i, style, lineEnd, gaps);
        float x = 0, perGap = 0;
        switch (alignment) {
            case UITextAlignment::Right: x = rw - w; break;
            // Rounded to a whole offset: a line of 45 in a width of 100 starts at 28 under the
            // default rounding, not at 27.5.
            case UITextAlignment::Center: x = std::nearbyint((rw - w) * 0.5f); break;
            // A line of 170 in a width of 200 with 5 gaps gets 6 more per gap. Below 65 percent of
            // the width, here 130, it stays at its natural spacing.
            case UITextAlignment::Justified:
                // Wrapped lines that fill most of the width stretch to it; the last does not.
                if (lineEnd < text.size() && gaps > 0 && w < rw && w >= 0.65f * rw) perGap = (rw - w) / float(gaps);
                break;
            default: break;
        }
        char32_t prev = 0;
        for (std::size_t j = i; j < lineEnd;) {
            const Unit u = Next(text, j);
            if (u.kind == Unit::Tag) {
                ApplyTag(text.substr(j, u.end - j), style, &colors_);
                j = u.end;
                continue;
            }
            const Glyph g = GlyphOf(u, prev, style);
            const engine::Color c = style.ignoreColor ? tint : colors_.back();
            emit(u, j, x, y, line, g, style, c);
            // The pen moves by the same amount as in `LineWidth`, plus the justified share. Pieces
            // without an advance take neither spacing nor a share.
            if (g.advance != 0) x += g.advance + spacing_ + perGap;
            prev = u.ch;
            j = u.end;
        }
        Unit end;
        end.kind = Unit::Break;
        end.end = lineEnd;
        emit(end, lineEnd, x, y, line, Glyph{}, style, tint);
        // If the text ends in a break, the loop goes round once more with an empty line, so that
        // line gets its own end unit and a caret can stand there.
        if (lineEnd >= text.size()) break;
        i = lineEnd + 1;
        y -= lineHeight_;
        ++line;
    }
}

// Appends quads to the three lists without clearing them; vertices, coordinates and colours grow
// by four entries per quad and so stay parallel.
void UiText::Print(std::string_view text, std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                   std::vector<engine::Color>& cols) {
    if (text.empty()) return;
    const auto quad = [&](float x0, float y0, float x1, float y1, float skew, const Glyph& g, engine::Color c) {
        // Order is bottom left, top left, top right, bottom right, and the texture coordinates
        // follow it. The skew moves the lower edge left and the upper edge right by the same
        // amount.
        verts.push_back({x0 - skew, y0, 0});
        verts.push_back({x0 + skew, y1, 0});
        verts.push_back({x1 + skew, y1, 0});
        verts.push_back({x1 - skew, y0, 0});
        uvs.push_back({g.u0, g.v0});
        uvs.push_back({g.u0, g.v1});
        uvs.push_back({g.u1, g.v1});
        uvs.push_back({g.u1, g.v0});
        for (int k = 0; k < 4; ++k) cols.push_back(c);
    };
    Layout(text, [&](const Unit& u, std::size_t, float x, float top, int, const Glyph& g, const Style& s,
                     engine::Color c) {
        if (u.kind == Unit::Break) return;
        if (g.present) {
            engine::Color gc = c;
            if (u.kind == Unit::Symbol && symbolStyle != UISymbolStyle::Colored) gc = engine::Color(1, 1, 1, c.a);
            // Bitmap glyphs slant for italics; dynamic glyphs come slanted.
            const float skew = (s.italic && !face_ && u.kind == Unit::Char) ? 0.05f * (g.yTop - g.yBottom) : 0.0f;
            quad(x + g.x0, top + g.yBottom, x + g.x1, top + g.yTop, skew, g, gc);
        }
        if ((s.underline || s.strike) && g.advance != 0 && u.kind == Unit::Char) {
            // A sixteenth of the size, rounded, and at least 1: size 32 gives bars 2 thick.
            const float thick = std::max(1.0f, std::nearbyint(size_ / 16.0f));
            Glyph bar;
            if (!face_ && bitmapFont) {
                // With a bitmap font the bar needs texels from the font's own texture. It takes
                // the middle of the underscore glyph, one point for all four corners, so the bar
                // has an even colour at any length.
                Unit dash;
                dash.ch = '_';
                bar = GlyphOf(dash, 0, Style{});
                const float mu = (bar.u0 + bar.u1) * 0.5f, mv = (bar.v0 + bar.v1) * 0.5f;
                bar.u0 = bar.u1 = mu;
                bar.v0 = bar.v1 = mv;
            }
            // The bar runs through the spacing up to the next character, so that the bars of
            // neighbours meet.
            const float right = x + g.advance + spacing_;
            if (s.underline) {
                // Measured from the baseline, which a face gives exactly; for a bitmap font it is
                // taken as 0.8 of the size below the line's top.
                const float base = top - (face_ ? ascent_ : size_ * 0.8f);
                quad(x, base - 2 * thick, right, base - thick, 0, bar, c);
            }
            if (s.strike) {
                const float mid = top - size_ * 0.5f;
                quad(x, mid - thick * 0.5f, right, mid + thick * 0.5f, 0, bar, c);
            }
        }
    });
}

// An upper bound for what `Print` appends, found without any layout: one quad per character or
// symbol, and three for each (glyph, underline, strike) once an opening "[u]" or "[s]" occurs
// anywhere. Spaces are counted though they may draw nothing, so the true number can be lower.
int UiText::CountQuads(std::string_view text) {
    Prepare();
    int n = 0;
    bool decorated = false;
    for (std::size_t i = 0; i < text.size();) {
        const Unit u = Next(text, i);
        if (u.kind == Unit::Char || u.kind == Unit::Symbol) ++n;
        else if (u.kind == Unit::Tag && (text[i + 1] == 'u' || text[i + 1] == 's') && text[i + 2] == ']')
            decorated = true;
        i = u.end;
    }
    return decorated ? 3 * n : n;
}

void UiText::PrintCharacterPositions(std::string_view text, std::vector<CharBox>& boxes) {
    boxes.clear();
    Layout(text, [&](const Unit& u, std::size_t index, float x, float top, int line, const Glyph& g, const Style&,
                     engine::Color) {
        CharBox b;
        b.index = index;
        b.x0 = x;
        // A line's end becomes a box of no width, so every line has at least one box even when it
        // is empty.
        b.x1 = u.kind == Unit::Break ? x : x + g.advance;
        b.lineTop = top;
        b.line = line;
        b.end = u.kind == Unit::Break;
        boxes.push_back(b);
    });
}

int UiText::GetExactCharacterIndex(std::string_view text, engine::Vector2 p) {
    std::vector<CharBox> boxes;
    PrintCharacterPositions(text, boxes);
    for (const CharBox& b : boxes) {
        // A line includes its top edge and not its bottom, and a box its left edge and not its
        // right, so a point on a border belongs to one box. The spacing between characters belongs
        // to none and gives -1.
        if (b.end || p.y > b.lineTop || p.y <= b.lineTop - lineHeight_) continue;
        if (p.x >= b.x0 && p.x < b.x1) return int(b.index);
    }
    return -1;
}

int UiText::GetApproximateCharacterIndex(std::string_view text, engine::Vector2 p) {
    std::vector<CharBox> boxes;
    PrintCharacterPositions(text, boxes);
    const int lines = boxes.empty() ? 1 : boxes.back().line + 1;
    // Clamped before the cast: a point far off the text is on its first or last line.
    const double row = lineHeight_ > 0 ? std::floor(-double(p.y) / double(lineHeight_)) : 0.0;
    const int line = row > 0 ? int(std::min(row, double(lines - 1))) : 0;
    for (const CharBox& b : boxes) {
        if (b.line != line) continue;
        // The left half of a character gives its own index, the right half goes on to the next.
        // Beyond the last character the end box answers with the index of the break or the end of
        // the text.
        if (b.end || p.x < (b.x0 + b.x1) * 0.5f) return int(b.index);
    }
    return int(text.size());
}

// Splits the text into stretches of equal colour, bold and italic, with the tags removed.
// Underline, strike and script start no new run, and line breaks stay inside the text of the run
// they fall in.
void UiText::GetRuns(std::string_view text, std::vector<Run>& runs) {
    runs.clear();
    Prepare();
    colors_.assign(1, tint);
    Style style;
    for (std::size_t i = 0; i < text.size();) {
        const Unit u = Next(text, i);
        if (u.kind == Unit::Tag) {
            ApplyTag(text.substr(i, u.end - i), style, &colors_);
        } else {
            const engine::Color c = style.ignoreColor ? tint : colors_.back();
            // Compared with the last run rather than with the last tag, so tags that change
            // nothing, or have no text between them, do not split a run or leave an empty one.
            if (runs.empty() || runs.back().color != c || runs.back().bold != style.bold ||
                runs.back().italic != style.italic)
                runs.push_back(Run{std::string(), c, style.bold, style.italic});
            runs.back().text.append(text.substr(i, u.end - i));
        }
        i = u.end;
    }
}

}  // namespace kez
