#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "ui/toolkit/TrueTypeFace.h"

namespace engine {
class Font;
}

namespace kez {

class UIFont;
struct BMSymbol;

// How a label's lines sit in its width (the scripts' numbers). Automatic
// follows the pivot: left for the left pivots, right for the right ones,
// centred otherwise.
enum class UITextAlignment { Automatic = 0, Left = 1, Center = 2, Right = 3, Justified = 4 };
// Whether symbols are drawn, and whether they take the text's colour.
enum class UISymbolStyle { None = 0, Normal = 1, Colored = 2 };

// The toolkit's text layout: measuring, wrapping, printing and hit-testing
// text with the label's markup, for one set of settings. Texts are UTF-8;
// character indices are byte offsets into the text given.
//
// Markup (when `encoding` is on): "[RRGGBB]" and "[RRGGBBAA]" push a colour
// (its alpha times the tint's), "[-]" pops one; "[b]", "[i]", "[u]", "[s]",
// "[sub]", "[sup]" and their closing forms; "[c]" ... "[/c]" ignores the
// colour tags inside; "[url=...]" ... "[/url]" mark a link. Tags take no
// width. Anything else in brackets, or a bracket never closed, is text.
//
// Lines: printed line i spans y from -i * L down to -(i + 1) * L, with
// L = (fontSize + spacingY) * fontScale, so one printed line measures exactly
// the font size plus the line spacing; x runs right from 0.
class UiText {
public:
    // Settings.
    int fontSize = 16;
    // Scale of everything (the label's shrink-to-fit).
    float fontScale = 1;
    UIFontStyle fontStyle = UIFontStyle::Normal;
    // A bitmap or dynamic interface font; else `dynamicFont`.
    const UIFont* bitmapFont = nullptr;
    std::shared_ptr<engine::Font> dynamicFont;
    bool encoding = true;
    UISymbolStyle symbolStyle = UISymbolStyle::Normal;
    // Alignment inside the region width (Automatic prints as Left).
    UITextAlignment alignment = UITextAlignment::Left;
    int regionWidth = 1000000;
    int regionHeight = 1000000;
    // Most printed lines (0: as many as the region height holds).
    int maxLines = 0;
    float spacingX = 0;
    float spacingY = 0;
    // The colour of text without a colour tag.
    engine::Color tint = engine::Color::white();

    // Whether the settings name a font that can give glyphs.
    bool hasFont();
    float lineHeight() const { return (float(fontSize) + spacingY) * fontScale; }

    // Width and height of the text as printed (line breaks as they stand):
    // the widest line without the spacing after its last character, by the
    // number of lines times the line height; 0 x 0 for the empty text.
    engine::Vector2 CalculatePrintedSize(std::string_view text);

    // Breaks the text into lines that fit the region width, at spaces and
    // "\n" (inside a word that is wider than a line, before the character
    // that does not fit; a line always takes at least one character), as
    // many as fit the region height and the line limit. Tags are copied and
    // take no width. A space where a line breaks becomes the "\n". When text
    // is left over, it is cut, and with `useEllipsis` the last line ends in
    // "..." (characters leave it until the dots fit). True when everything fit.
    // With `printedSize`, also the printed size of the result.
    //
    // A CJK closing mark (U+3001, U+3002, U+3011, U+FF09, U+FF0C) begins no
    // line unless one of them stands before it: it stays at the end of the
    // line, past the width, and the line breaks after it. With `separateText`
    // (the ASCII-run rule), a line broken inside its first word breaks instead
    // before the run of ASCII characters that can begin a run ("A".."Z",
    // "a".."z", "0".."9", "#$(+-/@[{") and continue one ("!%)./]}" besides),
    // so that the run starts the next line.
    bool WrapText(std::string_view text, std::string& finalText, bool useEllipsis = false,
                  engine::Vector2* printedSize = nullptr, bool separateText = false);
    // Where a wrap's last line began: enough to go on from there in a later
    // wrap, with the same settings, of a text that starts with the same
    // bytes as far as the first wrap read them. Texts that differ only near
    // their end then skip the lines above; the result is the same.
    class WrapCheckpoint;
    // WrapText (without ellipsis or printed size) that goes on from the
    // checkpoint when it holds for this text and these settings, and else
    // wraps from the start and leaves its own checkpoint there.
    bool WrapText(std::string_view text, std::string& finalText, bool separateText, WrapCheckpoint& checkpoint);
    // The wrap of right-to-left text, in logical order: as WrapText without
    // the CJK and ASCII-run rules; a "..." after an open subscript or
    // superscript gets "[/sub]" in front of it.
    bool WrapTextR(std::string_view text, std::string& finalText, bool useEllipsis = false,
                   engine::Vector2* printedSize = nullptr);

    // Fills quads (bottom left, top left, top right, bottom right) for the
    // glyphs and symbols of the text, with texture coordinates and colours.
    void Print(std::string_view text, std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
               std::vector<engine::Color>& cols);
    // The quads Print makes for the text (an upper bound for underlines).
    int CountQuads(std::string_view text);

    // The box of every printed character: its byte offset in the text, its
    // left and right x and the top of its line.
    struct CharBox {
        std::size_t index = 0;
        float x0 = 0, x1 = 0;
        float lineTop = 0;
        int line = 0;
        // The caret place at a line's end ("\n" or the text's end).
        bool end = false;
    };
    void PrintCharacterPositions(std::string_view text, std::vector<CharBox>& boxes);
    // The offset of the character under the point, or -1 when the point is
    // on none.
    int GetExactCharacterIndex(std::string_view text, engine::Vector2 point);
    // The caret offset nearest the point: before the character when the
    // point is on its left half, after it on its right half; a point beside
    // a line goes to that line's start or end, one above or below the text
    // to the first or last line.
    int GetApproximateCharacterIndex(std::string_view text, engine::Vector2 point);

    // The length of the tag at `index` (0 when there is none).
    static std::size_t ParseSymbol(std::string_view text, std::size_t index);
    // The text without its tags.
    static std::string StripSymbols(std::string_view text);
    // "RRGGBB" of a colour.
    static std::string EncodeColor(engine::Color c);

    // One run of printed characters sharing colour and style.
    struct Run {
        std::string text;
        engine::Color color;
        bool bold = false;
        bool italic = false;
    };
    // The text split into runs as it prints (tags read when `encoding` is on).
    void GetRuns(std::string_view text, std::vector<Run>& runs);

private:
    struct Style {
        bool bold = false, italic = false, underline = false, strike = false, ignoreColor = false;
        std::uint8_t script = 0;  // 1 subscript, 2 superscript
        UIFontStyle fontStyle(UIFontStyle base) const;
    };
    // A piece of text: a character, a symbol, a tag or a line break.
    struct Unit {
        enum Kind : std::uint8_t { Char, Symbol, Tag, Break } kind = Char;
        std::size_t end = 0;
        char32_t ch = 0;
        const BMSymbol* symbol = nullptr;
    };
    struct Glyph {
        float x0 = 0, x1 = 0, yTop = 0, yBottom = 0;
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
        float advance = 0;
        bool present = false;
    };

    struct WrapRules {
        bool cjk = false;
        bool asciiRuns = false;
        bool closeScript = false;
    };
    bool Wrap(std::string_view text, std::string& finalText, bool useEllipsis, engine::Vector2* printedSize,
              WrapRules rules, WrapCheckpoint* checkpoint = nullptr);

    void Prepare();
    Unit Next(std::string_view text, std::size_t i) const;
    // Applies the tag at `i` (of length `len`) to the style and colours.
    void ApplyTag(std::string_view tag, Style& style, std::vector<engine::Color>* colors) const;
    float Advance(const Unit& u, char32_t prev, const Style& style) const {
        // ASCII in the plain script from a table filled on first use.
        if (u.kind == Unit::Char && u.ch < 128 && style.script == 0) {
            const int row = face_ ? int(style.fontStyle(fontStyle)) : 0;
            const float a = asciiAdvance_[row][u.ch];
            if (a >= 0) return a;
        }
        return SlowAdvance(u, prev, style);
    }
    float SlowAdvance(const Unit& u, char32_t prev, const Style& style) const;
    const float* AsciiRow(const Style& style) const {
        return style.script ? nullptr : asciiAdvance_[face_ ? int(style.fontStyle(fontStyle)) : 0];
    }
    Glyph GlyphOf(const Unit& u, char32_t prev, const Style& style) const;
    float ScriptScale(const Style& s) const { return s.script ? 0.75f : 1.0f; }
    // Width of one line from `i` to its end (as printed), and where it ends.
    float LineWidth(std::string_view text, std::size_t i, Style style, std::size_t& end, int& gaps) const;
    template <class Emit>
    void Layout(std::string_view text, Emit&& emit);

    // Resolved at Prepare.
    TrueTypeFace* face_ = nullptr;
    std::shared_ptr<TrueTypeFace> faceHold_;
    float size_ = 16;        // fontSize * fontScale
    int pixelSize_ = 16;     // the dynamic glyphs' size
    float glyphScale_ = 1;   // bitmap: size / charSize; dynamic: size / pixelSize
    float spacing_ = 0;      // spacingX * fontScale
    float lineHeight_ = 16;  // (fontSize + spacingY) * fontScale
    float ascent_ = 16;
    bool symbols_ = false;
    std::vector<engine::Color> colors_;
    // Advances of ASCII characters by font style (bitmap fonts: row 0), for
    // the font and scale they were taken at; -1 not known yet, and always for
    // a character with kerning.
    mutable float asciiAdvance_[4][128];
    std::uint64_t tableFont_ = 0;  // face serial, or font revision with the top bit
    float tableSize_ = -1;
};

class UiText::WrapCheckpoint {
public:
    bool saved() const { return saved_; }
    void Reset() { saved_ = false; }

private:
    friend class UiText;
    struct Settings {
        int fontSize;
        float fontScale, spacingX, spacingY;
        UIFontStyle fontStyle;
        const void *bitmap, *dynamic;
        std::uint64_t fontKey;
        bool encoding, asciiRuns;
        UISymbolStyle symbolStyle;
        int regionWidth, regionHeight, maxLines;
        bool operator==(const Settings&) const = default;
    };
    bool saved_ = false;
    Settings settings_{};
    std::string read_;  // the text's first bytes the state depends on
    std::string out_;   // what the wrap had written
    std::size_t input_ = 0;
    Style style_;
    int lineCount_ = 0;
    float x_ = 0, maxX_ = 0, xBeforeSpace_ = 0, xAfterSpace_ = 0;
    bool lineHasGlyph_ = false, breakPending_ = false;
    std::size_t lineStart_ = 0, lastSpace_ = 0;
    char32_t prev_ = 0;
};

}  // namespace kez
