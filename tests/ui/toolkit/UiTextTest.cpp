#include "ui/toolkit/UiText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "tests/ui/toolkit/FixedFont.h"
#include "tests/ui/toolkit/ToolkitFixture.h"
#include "ui/toolkit/UIAtlas.h"

namespace kez {
namespace {

using engine::Vector2;

class UiTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::PlayerLoop::Reset();
        font = testing::MakeFixedFont();
        text.bitmapFont = font;
        text.fontSize = 20;
    }
    void TearDown() override { engine::PlayerLoop::Reset(); }

    UIFont* font = nullptr;
    UiText text;
};

TEST_F(UiTextTest, PrintedSizeTable) {
    struct Case {
        const char* text;
        int size;
        float spacingX, spacingY;
        Vector2 expected;
    };
    const Case cases[] = {
        {"", 20, 0, 0, {0, 0}},
        {"abc", 20, 0, 0, {30, 20}},
        {"abc", 20, 0, 4, {30, 24}},  // one line: size + spacing
        {"ab\ncd\ne", 20, 0, 0, {20, 60}},
        {"ab\ncd\ne", 20, 0, 3, {20, 69}},
        {"abc", 20, 2, 0, {34, 20}},  // no spacing after the last character
        {"abc", 10, 0, 0, {15, 10}},  // the bitmap glyphs scale with the size
        {"Wi", 20, 0, 0, {20, 20}},
        {"a\n", 20, 0, 0, {10, 40}},
        {"[FF0000]ab[-]c", 20, 0, 0, {30, 20}},  // tags take no width
        {"[b]a[/b][u]b[/u][sub]c[/sub]", 20, 0, 0, {27.5f, 20}},
        {"[x]", 20, 0, 0, {30, 20}},  // not a tag: printed as it stands
    };
    for (const Case& c : cases) {
        text.fontSize = c.size;
        text.spacingX = c.spacingX;
        text.spacingY = c.spacingY;
        EXPECT_EQ(text.CalculatePrintedSize(c.text), c.expected) << c.text << " at " << c.size;
        EXPECT_FLOAT_EQ(text.lineHeight(), float(c.size) + c.spacingY);
    }
    text.encoding = false;
    EXPECT_EQ(text.CalculatePrintedSize("[b]a"), Vector2(40, 20));
}

TEST_F(UiTextTest, WrapTable) {
    struct Case {
        const char* text;
        int width, height, maxLines;
        bool ellipsis;
        const char* expected;
        bool fits;
    };
    const Case cases[] = {
        {"hello world", 1000, 1000, 0, false, "hello world", true},
        {"hello world", 50, 1000, 0, false, "hello\nworld", true},
        {"hello world", 80, 1000, 0, false, "hello\nworld", true},
        {"hello big world", 90, 1000, 0, false, "hello big\nworld", true},
        {"abcdefg", 30, 1000, 0, false, "abc\ndef\ng", true},  // a word wider than a line
        {"ab cdefgh", 30, 1000, 0, false, "ab\ncde\nfgh", true},
        {"abc", 5, 1000, 0, false, "a\nb\nc", true},  // below one glyph: one a line
        {"ab cd", 1, 1000, 0, false, "a\nb\nc\nd", true},
        {"ab\ncd", 1000, 1000, 0, false, "ab\ncd", true},
        {"[FF0000]hello[-] world", 50, 1000, 0, false, "[FF0000]hello[-]\nworld", true},
        {"abcdefg", 30, 1000, 2, false, "abc\ndef", false},  // the line limit
        {"abcdefg", 30, 40, 0, false, "abc\ndef", false},    // the region height
        {"abcdefg", 30, 39, 0, false, "abc", false},
        {"abcdefg", 30, 19, 0, false, "", false},  // not one line fits
        {"hello world", 60, 20, 0, true, "hel...", false},
        {"hello world", 200, 20, 1, true, "hello world", true},
        {"abcdefg", 30, 40, 0, true, "abc\n...", false},
        {"ab cd ef", 60, 20, 0, true, "ab...", false},  // no space before the dots
        {"abc", 10, 20, 0, true, "...", false},         // even the dots overflow
        {"abc", 5, 20, 0, true, "...", false},
    };
    std::string out;
    for (const Case& c : cases) {
        text.regionWidth = c.width;
        text.regionHeight = c.height;
        text.maxLines = c.maxLines;
        EXPECT_EQ(text.WrapText(c.text, out, c.ellipsis), c.fits) << c.text << " in " << c.width;
        EXPECT_EQ(out, c.expected) << c.text << " in " << c.width;
        Vector2 size;
        text.WrapText(c.text, out, c.ellipsis, &size);
        EXPECT_EQ(size, text.CalculatePrintedSize(out)) << c.text << " in " << c.width;
    }
    // Kerning: "c" after "d" sits 5 closer, in the measure and in the wrap.
    BMGlyph kerned = *font->GetGlyph('c');
    kerned.kerning = {{'d', -5}};
    font->AddGlyph(kerned);
    text.regionWidth = 15;
    text.regionHeight = 1000;
    text.maxLines = 0;
    EXPECT_TRUE(text.WrapText("dcdc", out));
    EXPECT_EQ(out, "dc\ndc");
    EXPECT_EQ(text.CalculatePrintedSize(out).x, 15);
    // A glyph changed after a layout is seen by the next one.
    BMGlyph wide = *font->GetGlyph('a');
    wide.advance = 40;
    font->AddGlyph(wide);
    text.regionWidth = 1000;
    EXPECT_EQ(text.CalculatePrintedSize("aa").x, 80);
}

// A wrap that goes on from a checkpoint gives what the wrap from the start
// gives: texts that share a beginning and end apart, markup that never
// closes, broken sequences, and settings changed in between.
TEST_F(UiTextTest, WrapFromCheckpointMatchesTheWholeWrap) {
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {"ab",     "W",     "i",        " ",    " ",        "xyz9", "-",
                                             "(",      "\n",    "[b]",      "[/b]", "[ff0000]", "[-]",  "[sub]",
                                             "[url=x", "[ff00", "\xE4\xB8", "中",   "。"};
    const std::vector<std::string> tails = {"", "...", "]", "[/b]...", "0]", "\xAD"};
    std::uniform_int_distribution<int> length(0, 30), width(15, 120), lines(1, 3);
    for (int n = 0; n < 500; ++n) {
        std::string base;
        for (int k = length(rng); k > 0; --k) base += pieces[rng() % pieces.size()];
        text.regionWidth = width(rng);
        text.regionHeight = 20 * lines(rng);
        const bool runs = rng() % 2 == 0;
        UiText::WrapCheckpoint checkpoint;
        std::string resumed, whole;
        text.WrapText(base, resumed, runs, checkpoint);
        for (int v = 0; v < 6; ++v) {
            const std::size_t keep = base.empty() ? 0 : rng() % (base.size() + 1);
            const std::string variant = base.substr(0, keep) + tails[rng() % tails.size()];
            if (v == 5) text.regionWidth += 10;
            SCOPED_TRACE(::testing::Message() << n << ": \"" << base << "\" -> \"" << variant << "\"");
            const bool fits = text.WrapText(variant, resumed, runs, checkpoint);
            ASSERT_EQ(fits, text.WrapText(variant, whole, false, nullptr, runs));
            ASSERT_EQ(resumed, whole);
        }
    }
}

TEST_F(UiTextTest, WrapHeightCountsTheLastLineWithoutItsSpacing) {
    text.spacingY = 4;  // lines 24 apart
    text.regionWidth = 30;
    std::string out;
    text.regionHeight = 44;
    EXPECT_FALSE(text.WrapText("abcdefghi", out));
    EXPECT_EQ(out, "abc\ndef");
    text.regionHeight = 43;
    EXPECT_FALSE(text.WrapText("abcdefghi", out));
    EXPECT_EQ(out, "abc");
    // Lines almost no height apart: the height holds more lines than a count
    // can hold, and the text still wraps whole.
    text.spacingY = -19.9999f;
    text.regionHeight = 1000000;
    EXPECT_TRUE(text.WrapText("abcdefghi", out));
    EXPECT_EQ(out, "abc\ndef\nghi");
}

TEST_F(UiTextTest, WrappedTextMeasuresWithinTheRegion) {
    // Every width from one glyph up: the result never loses a character and
    // never prints wider than the region (unless one glyph is wider).
    const std::string src = "The quick brown fox jumps over the lazy dog. Wi Wi";
    std::string out;
    std::string kept;
    for (char c : src)
        if (c != ' ') kept.push_back(c);
    for (int width = 1; width <= 520; width += 7) {
        text.regionWidth = width;
        ASSERT_TRUE(text.WrapText(src, out)) << width;
        std::string printed;
        for (char c : out)
            if (c != '\n' && c != ' ') printed.push_back(c);
        EXPECT_EQ(printed, kept) << width;
        EXPECT_LE(text.CalculatePrintedSize(out).x, std::max(width, 15)) << width << "\n" << out;
    }
}

TEST_F(UiTextTest, CharacterIndexInsideAndBetweenGlyphs) {
    const std::string s = "abc\ndef";
    struct Case {
        Vector2 point;
        int exact, approximate;
    };
    const Case cases[] = {
        {{4, -10}, 0, 0},                                              // left half of "a"
        {{15, -10}, 1, 2},                                             // "b": 10..20, its midpoint goes after it
        {{14, -10}, 1, 1},    {{16, -10}, 1, 2},   {{10, -10}, 1, 1},  // the boundary belongs to the right glyph
        {{29.9f, -1}, 2, 3},  {{35, -10}, -1, 3},                      // past the line: its end, the "\n"
        {{4, -30}, 4, 4},                                              // second line
        {{100, -30}, -1, 7},                                           // the text's end
        {{4, -100}, -1, 4},                                            // below the text: the last line
        {{4, 10}, -1, 0},                                              // above: the first
        {{4, -1e30f}, -1, 4}, {{4, 1e30f}, -1, 0},                     // far off the text
        {{-5, -10}, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text.GetExactCharacterIndex(s, c.point), c.exact) << c.point.x << "," << c.point.y;
        EXPECT_EQ(text.GetApproximateCharacterIndex(s, c.point), c.approximate) << c.point.x << "," << c.point.y;
    }
    // Offsets count the markup's bytes; a gap between glyphs is on none.
    text.spacingX = 4;
    EXPECT_EQ(text.GetExactCharacterIndex("[FF0000]ab", {15, -10}), 9);
    EXPECT_EQ(text.GetExactCharacterIndex("ab", {12, -10}), -1);
    EXPECT_EQ(text.GetApproximateCharacterIndex("ab", {12, -10}), 1);
    EXPECT_EQ(text.GetApproximateCharacterIndex("", {12, -10}), 0);
    // Alignment moves the boxes.
    text.spacingX = 0;
    text.regionWidth = 100;
    text.alignment = UITextAlignment::Right;
    EXPECT_EQ(text.GetExactCharacterIndex("ab", {95, -10}), 1);
    EXPECT_EQ(text.GetExactCharacterIndex("ab", {5, -10}), -1);
}

TEST_F(UiTextTest, PrintsQuadsAroundTheLineTop) {
    std::vector<engine::Vector3> v;
    std::vector<Vector2> uv;
    std::vector<engine::Color> col;
    text.Print("a\nb", v, uv, col);
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[0], engine::Vector3(0, -20, 0));
    EXPECT_EQ(v[1], engine::Vector3(0, 0, 0));
    EXPECT_EQ(v[2], engine::Vector3(10, 0, 0));
    EXPECT_EQ(v[3], engine::Vector3(10, -20, 0));
    EXPECT_EQ(v[4], engine::Vector3(0, -40, 0));
    // "a" (97) sits at column 1, row 3 of the texture: x 10..20, y 60..80 from the top.
    EXPECT_EQ(uv[0], Vector2(10.0f / 320, 1 - 80.0f / 320));
    EXPECT_EQ(uv[2], Vector2(20.0f / 320, 1 - 60.0f / 320));
    EXPECT_EQ(text.CountQuads("a\nb"), 2);

    struct Case {
        UITextAlignment alignment;
        float firstX;
    };
    for (const Case c : {Case{UITextAlignment::Left, 0}, Case{UITextAlignment::Center, 40},
                         Case{UITextAlignment::Right, 80}, Case{UITextAlignment::Automatic, 0}}) {
        v.clear();
        text.regionWidth = 100;
        text.alignment = c.alignment;
        text.Print("ab", v, uv, col);
        EXPECT_EQ(v[0].x, c.firstX) << int(c.alignment);
    }
    // Justified: a wrapped line that fills most of the width stretches to it,
    // the last line does not.
    v.clear();
    text.alignment = UITextAlignment::Justified;
    text.Print("abcdefgh\nab", v, uv, col);
    EXPECT_FLOAT_EQ(v[7 * 4 + 2].x, 100);
    EXPECT_FLOAT_EQ(v[9 * 4 + 2].x, 20);
}

TEST_F(UiTextTest, MarkupRunsAndBrokenMarkup) {
    std::vector<UiText::Run> runs;
    text.tint = engine::Color(1, 1, 1, 0.5f);
    text.GetRuns("[FF0000]red[-] plain [00FF0080]green[/url][x] [b]bold[/b][-][-]end", runs);
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].text, "red");
    EXPECT_EQ(runs[0].color, engine::Color(1, 0, 0, 0.5f));  // the tint's alpha stays
    EXPECT_EQ(runs[1].text, " plain ");
    EXPECT_EQ(runs[1].color, engine::Color(1, 1, 1, 0.5f));
    EXPECT_EQ(runs[2].text, "green[x] ");
    EXPECT_EQ(runs[2].color, engine::Color(0, 1, 0, 128 / 255.0f * 0.5f));
    EXPECT_EQ(runs[3].text, "bold");
    EXPECT_TRUE(runs[3].bold);
    EXPECT_EQ(runs[4].text, "end");  // popping past the tint keeps the tint
    EXPECT_EQ(runs[4].color, engine::Color(1, 1, 1, 0.5f));

    // Colours inside [c] are ignored; [i] is a style.
    text.GetRuns("[c][FF0000]a[/c]b[i]c", runs);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].color, text.tint);
    EXPECT_EQ(runs[1].color, engine::Color(1, 0, 0, 0.5f));
    EXPECT_TRUE(runs[2].italic);

    // Broken markup is text.
    for (const char* broken : {"[FF0000 broken", "[url=never closed", "[GG0000]x", "[FF00000]x", "[", "]["}) {
        text.GetRuns(broken, runs);
        ASSERT_EQ(runs.size(), 1u) << broken;
        EXPECT_EQ(runs[0].text, broken);
    }
    EXPECT_EQ(UiText::StripSymbols("[b]a[/b][url=x]l[/url][AbCdEf]c[-][sup]d"), "alcd");
    EXPECT_EQ(UiText::EncodeColor(engine::Color(1, 0.5f, 0)), "FF8000");
    // Without encoding nothing is a tag.
    text.encoding = false;
    text.GetRuns("[FF0000]a", runs);
    EXPECT_EQ(runs[0].text, "[FF0000]a");
}

TEST_F(UiTextTest, ColouredAndPlainSymbols) {
    UIAtlas* atlas = engine::GameObject::Create("Icons")->AddComponent<UIAtlas>();
    UISpriteData smile;
    smile.name = "smile";
    smile.SetRect(0, 0, 16, 20);
    atlas->AddSprite(smile);
    font->SetAtlas(atlas);
    font->AddSymbol(":)", "smile");
    font->AddSymbol(":", "missing");  // the longer sequence wins
    text.symbolStyle = UISymbolStyle::Colored;

    std::vector<engine::Vector3> v;
    std::vector<Vector2> uv;
    std::vector<engine::Color> col;
    text.Print("a[FF0000]:)b", v, uv, col);
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[4], engine::Vector3(10, -20, 0));
    EXPECT_EQ(v[6], engine::Vector3(26, 0, 0));
    EXPECT_EQ(v[8].x, 26);                         // "b" after the symbol's advance
    EXPECT_EQ(col[4], engine::Color(1, 0, 0, 1));  // coloured symbols take the text colour
    EXPECT_EQ(text.CalculatePrintedSize(":)"), Vector2(16, 20));

    text.symbolStyle = UISymbolStyle::Normal;
    v.clear(), uv.clear(), col.clear();
    text.Print("[FF0000]:)", v, uv, col);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(col[0], engine::Color(1, 1, 1, 1));
    text.symbolStyle = UISymbolStyle::None;
    EXPECT_EQ(text.CalculatePrintedSize(":)"), Vector2(20, 20));
}

TEST(UiTextFont, DynamicFontMetricsFromDejaVu) {
    engine::PlayerLoop::Reset();
    UiText t;
    t.dynamicFont = testing::LoadDejaVu();
    ASSERT_TRUE(t.hasFont());
    for (int size : {12, 16, 20, 33}) {
        for (float spacing : {0.0f, 3.0f}) {
            t.fontSize = size;
            t.spacingY = spacing;
            EXPECT_FLOAT_EQ(t.CalculatePrintedSize("Hello").y, float(size) + spacing) << size;
        }
    }
    t.spacingY = 0;
    t.fontSize = 20;
    const float i = t.CalculatePrintedSize("iiii").x;
    const float w = t.CalculatePrintedSize("WWWW").x;
    EXPECT_GT(w, 2 * i);
    EXPECT_EQ(t.CalculatePrintedSize("WWWW").x, w);  // the same again
    EXPECT_GT(t.CalculatePrintedSize("[b]abcdef[/b]").x, t.CalculatePrintedSize("abcdef").x);
    EXPECT_EQ(t.CalculatePrintedSize("[i]abcdef[/i]").x, t.CalculatePrintedSize("abcdef").x);

    std::string out;
    t.regionWidth = int(w) + 1;
    EXPECT_TRUE(t.WrapText("WWWW WWWW WWWW", out));
    EXPECT_EQ(out, "WWWW\nWWWW\nWWWW");
    std::vector<engine::Vector3> v;
    std::vector<Vector2> uv;
    std::vector<engine::Color> col;
    t.Print("A", v, uv, col);
    ASSERT_EQ(v.size(), 4u);
    // The glyph sits below the line top, on the baseline.
    EXPECT_LE(v[1].y, 0);
    EXPECT_GT(v[1].y, -20);
    EXPECT_NEAR(v[0].y, -t.CalculatePrintedSize("A").y * 0.93f, 1.5f);
    engine::PlayerLoop::Reset();
}

TEST(UiTextFont, FontBytesThatAreNoFontGiveNoGlyphs) {
    engine::PlayerLoop::Reset();
    testing::ErrorLog log;
    auto bad = std::make_shared<engine::Font>();
    bad->SetName("Broken");
    bad->fontData = {0, 1, 0, 0, 0, 9, 'x', 'y'};
    bad->dynamic = true;
    UiText t;
    t.dynamicFont = bad;
    EXPECT_FALSE(t.hasFont());
    EXPECT_EQ(t.CalculatePrintedSize("abc"), Vector2(0, 16));
    std::string out;
    EXPECT_TRUE(t.WrapText("abc", out));
    EXPECT_EQ(out, "abc");
    EXPECT_EQ(log.Count("Font \"Broken\" has no usable glyph data"), 1);  // reported once
    engine::PlayerLoop::Reset();
}

TEST(UiTextFont, MalformedUtf8WalksForward) {
    engine::PlayerLoop::Reset();
    UiText t;
    t.bitmapFont = testing::MakeFixedFont();
    t.fontSize = 20;
    const std::string bad = std::string("a\xE2\x82") + "b\xFF" + "\xF0\x9F\x98\x80";
    std::string out;
    t.regionWidth = 10;
    EXPECT_TRUE(t.WrapText(bad, out));
    EXPECT_EQ(out.find('\n'), 3u);                 // "a", two unreadable bytes, the break
    EXPECT_EQ(t.CalculatePrintedSize(out).x, 10);  // only "a" and "b" have glyphs
    engine::PlayerLoop::Reset();
}

}  // namespace
}  // namespace kez
