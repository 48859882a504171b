/*
 * These tests check how labels wrap, convert and mirror text in Arabic mode, and how the wrapper
 * breaks mixed CJK and ASCII text. A label wraps the text in reading order, then converts each
 * line to display order by itself, which is why the expected values are built line by line with
 * BidiInterface. Arabic mode comes from a hook that the fixture installs and removes. The wrapping
 * tests further down mostly call the layout object directly, without a label. With glyphs 10 wide
 * and 20 high, a width of 60 holds six glyphs.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/scene/ComponentRegistry.h"
#include "tests/ui/toolkit/FixedFont.h"
#include "tests/ui/toolkit/ToolkitFixture.h"
#include "ui/bidi/ArabicReshaper.h"
#include "ui/bidi/BidiInterface.h"
#include "ui/bidi/Utf8Text.h"
#include "ui/toolkit/ToolkitComponents.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UiText.h"

namespace kez {
namespace {

using Bidi::BidiInterface;
using engine::Vector3;
using Pivot = UIWidget::Pivot;

// The fixed font with Arabic letters, their presentation forms and a few CJK
// characters, each advancing 10 like the ASCII ones.
UIFont* MakeWideFont() {
    UIFont* font = testing::MakeFixedFont("Wide");
    // Both ends of the range are included.
    const auto add = [font](int first, int last) {
        for (int c = first; c <= last; ++c) {
            BMGlyph g;
            g.index = c;
            g.width = 10;
            g.height = 20;
            g.advance = 10;
            font->AddGlyph(g);
        }
    };
    add(0x0600, 0x06FF);
    // Shaping swaps the base letters for forms from this block and the next, so those need glyphs
    // of their own to be measured.
    add(0xFB50, 0xFDFF);
    add(0xFE70, 0xFEFF);
    // The small ranges from here on cover the characters of the wrapping tests: the stop 0x3002,
    // the ideograph 0x4E2D and the comma 0xFF0C.
    add(0x3001, 0x3002);
    add(0x3011, 0x3011);
    add(0x4E00, 0x4E2D);
    add(0xFF09, 0xFF0C);
    return font;
}

// Words of 3, 4 and 5 printed letters ("سلام" joins its lam and alef).
const std::string kSalam = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";
// Four glyphs, 40 units. Next to the 30 of kSalam and a space that makes 80, too wide for the
// 60-unit label.
const std::string kKitab = "\xD9\x83\xD8\xAA\xD8\xA7\xD8\xA8";
const std::string kMadrasa = "\xD9\x85\xD8\xAF\xD8\xB1\xD8\xB3\xD8\xA9";

// The result is still in reading order, with one character for each printed letter, so it can be
// cut by count before it is converted for display.
std::string Shaped(const std::string& s) { return Bidi::ArabicReshaper::Reshape(s); }

// Starts with one entry, so empty text gives one empty line and a break at the end gives an empty
// last line.
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == '\n') out.emplace_back();
        else out.back().push_back(c);
    }
    return out;
}

// Sets up a clamped label of 60 by 200: six glyphs to a line and ten lines, so height cuts nothing
// until a test lowers it.
class UILabelRightToLeftTest : public testing::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        // The mode is on before the label exists, so nothing in it can start under the other mode.
        SetArabic(true);
        label = Child(rootObject, "Label")->AddComponent<UILabel>();
        label->SetBitmapFont(MakeWideFont());
        label->SetFontSize(20);
        label->SetOverflowMethod(UILabel::Overflow::ClampContent);
        label->SetDimensions(60, 200);
    }
    void TearDown() override {
        ToolkitHooks::Get().IsArabic.Remove(this);
        ToolkitTest::TearDown();
    }
    void SetArabic(bool on) {
        // The flag is captured by value and stays valid after the call. Installing again under the
        // same owner replaces the earlier answer, which lets a test change the mode midway.
        ToolkitHooks::Get().IsArabic.Install(this, [on] { return on; });
    }
    // The label's text processed afresh.
    std::vector<std::string> Processed() {
        // Forced, because AutoFixArabic is a plain field and the mode is a hook: neither change
        // passes through a setter that could mark the text as out of date.
        label->ProcessText();
        return Lines(label->processedText());
    }

    UILabel* label = nullptr;
};

TEST_F(UILabelRightToLeftTest, ParagraphLinesReadTopToBottomEachConvertedOnItsOwn) {
    // The words print 30, 40 and 50 wide. Neighbours with their space need 80 and 100 units, so
    // each word gets a line of its own.
    const std::string text = kSalam + " " + kKitab + " " + kMadrasa;
    for (const bool encoding : {true, false}) {
        label->SetSupportEncoding(encoding);
        label->SetText(text);
        // Each word is converted alone at level 1. Converting the whole paragraph before wrapping
        // would put its last word on the top line.
        const auto convert = [&](const std::string& slice) {
            return encoding ? BidiInterface::GetBBCodeDisplay(slice, 1) : BidiInterface::GetDisplay(slice, 1);
        };
        EXPECT_EQ(Processed(), (std::vector<std::string>{convert(kSalam), convert(kKitab), convert(kMadrasa)}))
            << "encoding " << encoding;
        EXPECT_EQ(label->baseLevel(), 1);
    }

    // Cut after two lines: the "..." ends the second line in reading order,
    // at its left, where the fifth letter is gone to make room.
    label->SetHeight(40);
    label->SetOverflowEllipsis(true);
    // The long word now comes second, so that it is the one to be cut.
    label->SetText(kSalam + " " + kMadrasa + " " + kKitab);
    std::u32string madrasa;
    Bidi::DecodeUtf8(Shaped(kMadrasa), madrasa);
    std::string kept;
    // Three letters and three dots, 10 units each, fill the 60. The cut is made in the shaped
    // word, so the letters keep the forms they have in the full word.
    Bidi::AppendUtf8(kept, std::u32string_view(madrasa).substr(0, 3));
    const auto lines = Processed();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], BidiInterface::GetDisplay(kSalam, 1));
    EXPECT_EQ(lines[1], BidiInterface::GetDisplay(kept + "...", 1));
    // The text is in display order, so what stands at the left comes first in the string.
    EXPECT_TRUE(lines[1].starts_with("..."));
}

TEST_F(UILabelRightToLeftTest, ASpanAcrossALineBreakClosesAndOpensAgain) {
    // The span opens on the first line and closes on the second. As each line is converted alone,
    // each needs a complete pair of tags.
    label->SetText("[FF0000]" + kSalam + " " + kKitab + "[-] " + kMadrasa);
    EXPECT_EQ(Processed(), (std::vector<std::string>{BidiInterface::GetBBCodeDisplay("[FF0000]" + kSalam + "[-]", 1),
                                                     BidiInterface::GetBBCodeDisplay("[FF0000]" + kKitab + "[-]", 1),
                                                     BidiInterface::GetBBCodeDisplay(kMadrasa, 1)}));
    // Red on both lines, the line breaks and the third line in the tint.
    const auto& runs = label->runs();
    // The first break lies between two red runs and stands alone. The second break and the last
    // word share a colour and make one run, which gives four.
    ASSERT_EQ(runs.size(), 4u);
    const engine::Color red(1, 0, 0, 1);
    EXPECT_EQ(runs[0].color, red);
    EXPECT_EQ(runs[0].text, BidiInterface::GetDisplay(kSalam, 1));
    EXPECT_EQ(runs[1].text, "\n");
    EXPECT_EQ(runs[2].color, red);
    EXPECT_EQ(runs[2].text, BidiInterface::GetDisplay(kKitab, 1));
    EXPECT_EQ(runs[3].color, engine::Color::white());

    // A tag takes no width (and its span closes at the line's end); without
    // encoding its brackets are text and take their width.
    label->SetText(kSalam + " [b]");
    EXPECT_EQ(Processed(), std::vector<std::string>{BidiInterface::GetBBCodeDisplay(kSalam + " [b][/b]", 1)});
    // As text the brackets count: 30 for the word, 10 for the space and 30 for "[b]" make 70, so
    // "[b]" moves to a second line.
    label->SetSupportEncoding(false);
    EXPECT_EQ(Processed(),
              (std::vector<std::string>{BidiInterface::GetDisplay(kSalam, 1), BidiInterface::GetDisplay("[b]", 1)}));
}

TEST_F(UILabelRightToLeftTest, ParagraphLevelAndWhenTheConversionRuns) {
    struct Case {
        const char* what;
        std::string text;
        bool encoding, autoFix, arabic;
        // The expected baseLevel: 1 for a right-to-left paragraph, 0 for left-to-right or for text
        // that was not converted.
        int level;
        std::string processed;
    };
    const std::string salam = BidiInterface::GetDisplay(kSalam, 1);
    // The first character with a direction decides the level. "ab " in front gives 0 although
    // Arabic follows, and the "b" inside a "[b]" tag must not count, or that row would give 0 as
    // well. In the last two rows the text comes back unshaped and in its stored order.
    const std::vector<Case> cases = {
        {"Arabic", kSalam, true, true, true, 1, salam},
        {"Latin in Arabic mode", "abc", true, true, true, 0, "abc"},
        {"Latin first, then Arabic", "ab " + kSalam, true, true, true, 0, BidiInterface::GetDisplay("ab " + kSalam, 0)},
        {"markup skipped for the level", "[b]" + kSalam + "[/b]", true, true, true, 1,
         BidiInterface::GetBBCodeDisplay("[b]" + kSalam + "[/b]", 1)},
        {"a mark entity decides", "&RLM;ab", false, true, true, 1, BidiInterface::GetDisplay("&RLM;ab", 1)},
        {"AutoFixArabic off", kSalam, true, false, true, 0, kSalam},
        {"not in Arabic mode", kSalam, true, true, false, 0, kSalam},
    };
    // The rows share one label, so each round sets the mode, both switches and the text; anything
    // left out would carry over from the row before.
    for (const Case& c : cases) {
        SetArabic(c.arabic);
        label->AutoFixArabic = c.autoFix;
        label->SetSupportEncoding(c.encoding);
        label->SetText(c.text);
        EXPECT_EQ(Processed(), std::vector<std::string>{c.processed}) << c.what;
        EXPECT_EQ(label->baseLevel(), c.level) << c.what;
    }
}

TEST_F(UILabelRightToLeftTest, StartMirrorsWidgetsAndSwapsLabelAlignmentOnce) {
    UIWidget* widget = Child(rootObject, "Widget")->AddComponent<UIWidget>();
    // The flags are set before the first Step, since the mirroring happens when the components
    // start and is done once.
    widget->isArabicFlip = true;
    UILabel* flipped = Child(rootObject, "Flipped")->AddComponent<UILabel>();
    // The same flag on a label must leave the scale alone, as a negative x scale would print the
    // letters backwards.
    flipped->isArabicFlip = true;
    label->isflipVert = true;
    label->SetAlignment(UITextAlignment::Left);
    UILabel* automatic = Child(rootObject, "Automatic")->AddComponent<UILabel>();
    automatic->isflipVert = true;
    // Automatic alignment on a right-hand pivot means right, so the swap has to work that out
    // first and then store Left.
    automatic->SetRawPivot(Pivot::TopRight);
    // The centred label has no side to swap. It stays Automatic but is still marked as done.
    UILabel* centred = Child(rootObject, "Centred")->AddComponent<UILabel>();
    centred->isflipVert = true;
    Step();
    EXPECT_EQ(widget->transform()->localScale(), Vector3(-1, 1, 1));
    EXPECT_EQ(flipped->transform()->localScale(), Vector3(1, 1, 1));
    EXPECT_EQ(label->alignment(), UITextAlignment::Right);
    EXPECT_EQ(automatic->alignment(), UITextAlignment::Left);
    EXPECT_EQ(centred->alignment(), UITextAlignment::Automatic);
    EXPECT_TRUE(label->isFlipVertDone);
    EXPECT_TRUE(centred->isFlipVertDone);

    // Once only, whoever calls it again.
    widget->StartArabicInit();
    // A second swap would bring the label back to Left, and a second mirroring would bring the
    // widget's scale back to 1.
    label->StartArabicInit();
    EXPECT_EQ(widget->transform()->localScale(), Vector3(-1, 1, 1));
    EXPECT_EQ(label->alignment(), UITextAlignment::Right);

    // Not in Arabic mode: nothing moves.
    SetArabic(false);
    // A new widget is needed, because those above have had their one turn.
    UIWidget* plain = Child(rootObject, "Plain")->AddComponent<UIWidget>();
    plain->isArabicFlip = true;
    plain->StartArabicInit();
    EXPECT_EQ(plain->transform()->localScale(), Vector3(1, 1, 1));
    // Marked as done even though nothing moved.
    EXPECT_TRUE(plain->isArabicInitDone);
}

TEST_F(UILabelRightToLeftTest, ApplyOffsetMirrorsOnlyWhenAsked) {
    label->SetDimensions(100, 20);
    label->SetRawPivot(Pivot::Left);
    label->SetText("ab");
    // One glyph as the layout leaves it: bottom left, top left, top right, bottom right, with y
    // running down from 0 at the top.
    const std::vector<Vector3> glyph = {{0, -20, 0}, {0, 0, 0}, {10, 0, 0}, {10, -20, 0}};
    const auto offset = [&](bool considerFlip) {
        // The extra vertex in front shows that work begins at the start index of 1.
        std::vector<Vector3> v = {{7, 7, 7}};
        v.insert(v.end(), glyph.begin(), glyph.end());
        label->ApplyOffset(v, 1, considerFlip);
        EXPECT_EQ(v[0], Vector3(7, 7, 7));  // before `start`: untouched
        return std::vector<Vector3>(v.begin() + 1, v.end());
    };
    const auto plain = offset(false);
    // The Left pivot sits halfway up the 20-unit label, so each y rises by 10: -20 becomes -10 and
    // 0 becomes 10.
    EXPECT_EQ(plain[0], Vector3(0, -10, 0));  // the pivot's row
    EXPECT_EQ(offset(true), plain);           // isflipVert off
    label->isflipVert = true;
    std::vector<Vector3> mirrored = plain;
    // The x values 0 and 10 become 100 and 90: the glyph moves from the left edge to the right
    // one.
    for (Vector3& v : mirrored) v.x = 100 - v.x;  // (1 - 2 * 0) * 100 - x
    EXPECT_EQ(offset(true), mirrored);
    EXPECT_EQ(offset(false), plain);
    // With the pivot in the middle the mirror axis is x = 0, so -50 turns into 50.
    label->SetRawPivot(Pivot::Center);
    const auto centred = offset(false);
    std::vector<Vector3> around = centred;
    for (Vector3& v : around) v.x = -v.x;  // (1 - 2 * 0.5) * 100 - x
    EXPECT_EQ(offset(true), around);
    SetArabic(false);
    // isflipVert is still on and the flip is asked for, but outside Arabic mode neither has an
    // effect.
    EXPECT_EQ(offset(true), centred);
}

TEST_F(UILabelRightToLeftTest, BadTextIsShownConvertedOrAsItIs) {
    // The height grows with the text, so nothing is cut and the bracket count at the end can be
    // exact.
    label->SetOverflowMethod(UILabel::Overflow::ResizeHeight);
    const std::string deep(10000, '('), deepClose(10000, ')');
    std::string tags;
    // Two thousand tags that are never closed, to put the same strain on the markup as the deep
    // brackets put on the bidi levels.
    for (int i = 0; i < 2000; ++i) tags += "[b]";
    const std::vector<std::string> texts = {
        "(" + kSalam + "]",
        kSalam + "\xED\xA0\x80" + kKitab,  // a lone surrogate
        "\xFF" + kSalam + "\xC3",          // bytes that start no character
        "\u064E\u0651",                    // marks only
        "\u200D\u200C\u200F",              // joiners and a mark
        deep + kSalam + deepClose,
        tags + kSalam,
        "[/b][-]" + kSalam + "[FF0000]",
    };
    for (const bool encoding : {true, false}) {
        label->SetSupportEncoding(encoding);
        for (const std::string& text : texts) {
            label->SetText(text);
            label->ProcessText();
            std::u32string shown;
            // Tags are stripped first because the conversion may add closing ones, as it does for
            // a span open at a line's end.
            Bidi::DecodeUtf8(UiText::StripSymbols(label->processedText()), shown);
            std::erase(shown, U'\n');  // the wrap's
            // Characters are held against bytes. A character takes at least one byte, so going
            // over would mean that text was added. Only the start of the text is printed on
            // failure, as some of these run to 20,000 characters.
            EXPECT_LE(shown.size(), text.size()) << text.substr(0, 40);
        }
    }
    // The deep brackets: every one of them is still there, around the word.
    label->SetSupportEncoding(true);
    label->SetText(deep + kSalam + deepClose);
    const std::string shown = label->processedText();
    // Both kinds are counted together, since brackets in right-to-left text may be swapped for
    // their mirror image.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '(') + std::count(shown.begin(), shown.end(), ')'), 20000);
}

TEST_F(UILabelRightToLeftTest, TemplatesStoreTheSwitches) {
    // Create looks the type up by name, so the toolkit's types have to be registered first.
    RegisterToolkitComponents();
    const nlohmann::json fields = {{"isArabicFlip", true}, {"isflipVert", true}};
    auto made = engine::ComponentRegistry::Create("UIWidget", &fields);
    // A borrowed pointer into what made holds; it must not be used once made is assigned again
    // below.
    auto* w = dynamic_cast<UIWidget*>(made.get());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isArabicFlip);
    EXPECT_TRUE(w->isflipVert);
    // A string where a bool belongs does not stop the creation; the field keeps its default of
    // false.
    const nlohmann::json wrong = {{"isArabicFlip", "yes"}};
    made = engine::ComponentRegistry::Create("UIWidget", &wrong);
    EXPECT_FALSE(dynamic_cast<UIWidget*>(made.get())->isArabicFlip);
}

// Runs the layout object alone with the wide font and a width of 60. No height is set here; the
// ellipsis test adds one.
class WrapRulesTest : public testing::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        font = MakeWideFont();
        layout.bitmapFont = font;
        layout.fontSize = 20;
        layout.regionWidth = 60;
    }
    // Returns the wrapped text and drops the result that tells whether it all fitted. The separate
    // flag is the one a label fills from considerEast.
    std::string Wrap(std::string_view text, bool separate = false, bool ellipsis = false) {
        std::string out;
        layout.WrapText(text, out, ellipsis, nullptr, separate);
        return out;
    }
    UIFont* font = nullptr;
    UiText layout;
};

TEST_F(WrapRulesTest, CjkClosingMarksBeginNoLine) {
    const std::string zhong = "\xE4\xB8\xAD", comma = "\xEF\xBC\x8C", stop = "\xE3\x80\x82";
    // Six glyphs fit: the comma stays past the width, the line breaks after it.
    EXPECT_EQ(Wrap(zhong + zhong + zhong + zhong + zhong + zhong + comma + zhong),
              zhong + zhong + zhong + zhong + zhong + zhong + comma + "\n" + zhong);
    // A second mark after one may begin the next line.
    EXPECT_EQ(Wrap(zhong + zhong + zhong + zhong + zhong + comma + stop + zhong),
              zhong + zhong + zhong + zhong + zhong + comma + "\n" + stop + zhong);
    // The right-to-left wrap has no such rule.
    std::string out;
    // The break falls at the sixth glyph, and the comma starts the second line.
    layout.WrapTextR(zhong + zhong + zhong + zhong + zhong + zhong + comma, out);
    EXPECT_EQ(out, zhong + zhong + zhong + zhong + zhong + zhong + "\n" + comma);
}

TEST_F(WrapRulesTest, AsciiRunsStartTheNextLine) {
    const std::string zhong = "\xE4\xB8\xAD";
    // A Latin word wider than the line is broken where it overflows.
    EXPECT_EQ(Wrap("abcdefgh", true), "abcdef\ngh");
    // A shorter ASCII run after CJK text moves down whole.
    EXPECT_EQ(Wrap(zhong + zhong + zhong + "abcd ef", true), zhong + zhong + zhong + "\nabcd\nef");
    // Without the flag the break comes right where the line is full, inside the run.
    EXPECT_EQ(Wrap(zhong + zhong + zhong + "abcd ef", false), zhong + zhong + zhong + "abc\nd ef");
    // Not for the text's last character, nor when every character after the
    // line's first can begin a run, nor before one that continues no run.
    EXPECT_EQ(Wrap(zhong + zhong + zhong + "abcd", true), zhong + zhong + zhong + "abc\nd");
    // All that follows the ideograph is one run, so it is split at the sixth glyph.
    EXPECT_EQ(Wrap(zhong + "abcdefgh", true), zhong + "abcde\nfgh");
    // The "(" is what overflows, and "abcd" already ends at 60, so the break goes before the
    // bracket and the run stays.
    EXPECT_EQ(Wrap(zhong + zhong + "abcd(efg", true), zhong + zhong + "abcd\n(efg");
    // The label's Wrap passes considerEast.
    UILabel* label = Child(rootObject, "Label")->AddComponent<UILabel>();
    label->SetBitmapFont(font);
    label->SetFontSize(20);
    label->SetWidth(60);
    std::string out;
    label->Wrap(zhong + zhong + zhong + "abcd ef", out);
    EXPECT_EQ(out, zhong + zhong + zhong + "\nabcd\nef");
    // On by default, as the call above shows, and read at each Wrap, so the next call follows the
    // change.
    label->considerEast = false;
    label->Wrap(zhong + zhong + zhong + "abcd ef", out);
    EXPECT_EQ(out, zhong + zhong + zhong + "abc\nd ef");
}

TEST_F(WrapRulesTest, RightToLeftEllipsisClosesAnOpenSubscript) {
    // Room for one line, so anything longer has to be cut.
    layout.regionHeight = 20;
    std::string out;
    // Subscript glyphs advance 7.5; the dots are measured as the line starts.
    EXPECT_FALSE(layout.WrapTextR("[sub]abcdefghijkl", out, true));
    // The subscript is closed before the dots, so they print at the full size they were measured
    // at.
    EXPECT_EQ(out, "[sub]abcd[/sub]...");
    EXPECT_FALSE(layout.WrapText("[sub]abcdefghijkl", out, true));
    // The left-to-right wrap cuts at the same letter but leaves the tag open.
    EXPECT_EQ(out, "[sub]abcd...");
    // With encoding off "[sub]" is plain text, so there is no subscript to close and no tag may be
    // added.
    layout.encoding = false;
    layout.WrapTextR("[sub]abcdefghijkl", out, true);
    EXPECT_EQ(out.find("[/sub]"), std::string::npos);
}

}  // namespace
}  // namespace kez
