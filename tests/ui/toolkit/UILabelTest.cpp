#include "ui/toolkit/UILabel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/physics/Collider.h"
#include "platform/physics/Collider2D.h"
#include "tests/ui/toolkit/FixedFont.h"
#include "tests/ui/toolkit/ToolkitFixture.h"

namespace kez {
namespace {

using engine::Vector2;
using engine::Vector3;
using Pivot = UIWidget::Pivot;

// Gives each test a label with the fixed font at size 20. The overflow method is left at its
// default, which shrinks the text to fit.
class UILabelTest : public testing::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        font = testing::MakeFixedFont();
        label = Child(rootObject, "Label")->AddComponent<UILabel>();
        label->SetBitmapFont(font);
        label->SetFontSize(20);
    }
    // The label's glyph vertices after a frame.
    const std::vector<Vector3>& Drawn() {
        // The vertices belong to the label, four to a quad, and the reference shows whatever a
        // later frame puts there.
        Step();
        return label->geometry.verts;
    }

    UIFont* font = nullptr;
    UILabel* label = nullptr;
};

TEST_F(UILabelTest, TextSetterEdgeCases) {
    // A backslash followed by "n" becomes a line break even after another backslash, which then
    // stays as it is. The lone backslash at the end stays too.
    label->SetText("a\\nb\\\\nc\\");
    EXPECT_EQ(label->text(), "a\nb\\\nc\\");
    label->SetText("x");
    // No value is taken as empty text, and the earlier "x" is gone from the processed text and the
    // drawing as well.
    label->SetText(std::nullopt);
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(label->processedText(), "");
    EXPECT_EQ(Drawn().size(), 0u);

    // Bold with markup on: the getter gives the real text, the label prints bold.
    label->SetBoldText(true);
    label->SetText("Title");
    EXPECT_EQ(label->text(), "Title");
    EXPECT_EQ(label->shownText(), "[b]Title[/b]");
    EXPECT_EQ(label->processedText(), "[b]Title[/b]");
    ASSERT_EQ(label->runs().size(), 1u);
    EXPECT_TRUE(label->runs()[0].bold);
    // Turning bold off sets the text again: plain.
    const int before = label->processCount();
    label->SetBoldText(false);
    // The switch itself costs one round of processing; repeating the same value below costs none.
    EXPECT_EQ(label->processCount(), before + 1);
    EXPECT_EQ(label->text(), "Title");
    EXPECT_EQ(label->shownText(), "Title");
    EXPECT_FALSE(label->runs()[0].bold);
    label->SetBoldText(false);
    EXPECT_EQ(label->processCount(), before + 1);

    // Bold without markup shows the text as it is.
    label->SetSupportEncoding(false);
    label->SetBoldText(true);
    label->SetText("Other");
    EXPECT_EQ(label->shownText(), "Other");
    // The tags are put around the text according to the current encoding, so turning it on changes
    // the shown text without a new SetText.
    label->SetSupportEncoding(true);
    EXPECT_EQ(label->shownText(), "[b]Other[/b]");
    EXPECT_EQ(label->text(), "Other");
}

TEST_F(UILabelTest, TheSameTextTwiceProcessesOnce) {
    label->SetText("same");
    const int once = label->processCount();
    label->SetText("same");
    EXPECT_EQ(label->processCount(), once);
    // Four glyphs with four vertices each.
    EXPECT_EQ(Drawn().size(), 16u);
    label->SetText("sa\\nme");
    EXPECT_EQ(label->processCount(), once + 1);
    // The stored text has a real line break where this one has the escape, yet it must still be
    // recognised as the same.
    label->SetText("sa\\nme");
    // Nothing is pending, so this getter does no work and the count stands.
    label->processedText();
    EXPECT_EQ(label->processCount(), once + 1);
    // A redraw picks the new text up.
    label->SetText("abc");
    EXPECT_EQ(Drawn().size(), 12u);
}

TEST_F(UILabelTest, ShrinkUntilTheTextFits) {
    // At size 20 the eleven glyphs would need 110 units on one line, so the size has to come down.
    label->SetDimensions(50, 20);
    label->SetText("hello world");
    // Size 11 is one line of 5.5-unit glyphs (60.5 wide); 10 gives two lines
    // of 25 that fill the 20 units exactly.
    EXPECT_EQ(label->finalFontSize(), 10);
    EXPECT_EQ(label->processedText(), "hello\nworld");
    EXPECT_EQ(label->printedSize(), Vector2(25, 20));
    // Shrinking changes the font size and leaves the rectangle alone.
    EXPECT_EQ(label->width(), 50);
    // Text that never fits stops at size 1, cut, without looping.
    label->SetDimensions(2, 2);
    label->SetText(std::string(200, 'a'));
    EXPECT_EQ(label->finalFontSize(), 1);
    EXPECT_LT(label->processedText().size(), 200u);
    // Growing the label takes the full size again.
    label->SetDimensions(400, 40);
    EXPECT_EQ(label->finalFontSize(), 1);  // processed lazily
    // A new text is processed at once, and its 110 by 20 units fit the larger label at full size.
    label->SetText("hello world");
    EXPECT_EQ(label->finalFontSize(), 20);
}

TEST_F(UILabelTest, ResizeAndClamp) {
    label->SetOverflowMethod(UILabel::Overflow::ResizeFreely);
    label->SetText("hello\nab");
    // The longest line, "hello", gives the width of 50, and two lines give the height.
    EXPECT_EQ(label->width(), 50);
    EXPECT_EQ(label->height(), 40);
    label->SetSpacingY(4);
    // Called for its effect: processing the text is what writes the new height to the label.
    label->processedText();
    // Spacing is added after the last line too: 2 * (20 + 4) = 48.
    EXPECT_EQ(label->height(), 48);

    label->SetSpacingY(0);
    label->SetOverflowMethod(UILabel::Overflow::ResizeHeight);
    label->SetWidth(30);
    label->SetText("abcdefg");
    // The width stays at 30, three glyphs, and seven letters need three lines, hence the height of
    // 60.
    EXPECT_EQ(label->processedText(), "abc\ndef\ng");
    EXPECT_EQ(label->width(), 30);
    EXPECT_EQ(label->height(), 60);

    label->SetOverflowMethod(UILabel::Overflow::ClampContent);
    label->SetDimensions(60, 20);
    label->SetText("hello world");
    // "hello world" needs 110 units and breaks at the space; the height has no room for the second
    // line.
    EXPECT_EQ(label->processedText(), "hello");
    label->SetOverflowEllipsis(true);
    // The dots count towards the width: three letters and three dots fill the 60. The getter picks
    // up the switch without a new SetText.
    EXPECT_EQ(label->processedText(), "hel...");
    // The rectangle's size decides the wrapping again after a resize.
    label->SetDimensions(120, 20);
    EXPECT_EQ(label->processedText(), "hello world");
    // The line limit, and a label that is not multi-line.
    label->SetDimensions(50, 100);
    EXPECT_EQ(label->processedText(), "hello\nworld");
    label->SetMultiLine(false);
    // On one line of 50 units only two letters fit beside the dots, although the height would
    // allow five lines.
    EXPECT_EQ(label->processedText(), "he...");
    label->SetMultiLine(true);
    label->SetMaxLineCount(1);
    EXPECT_EQ(label->processedText(), "he...");
}

TEST_F(UILabelTest, AutomaticAlignmentFollowsThePivot) {
    // In the order of the Pivot values, three to a row. Only the column counts: top, middle and
    // bottom give the same alignment.
    const UITextAlignment expected[9] = {
        UITextAlignment::Left, UITextAlignment::Center, UITextAlignment::Right,
        UITextAlignment::Left, UITextAlignment::Center, UITextAlignment::Right,
        UITextAlignment::Left, UITextAlignment::Center, UITextAlignment::Right,
    };
    for (int p = 0; p < 9; ++p) {
        label->SetRawPivot(Pivot(p));
        EXPECT_EQ(label->effectiveAlignment(), expected[p]) << p;
    }
    // The pivot is still the last of the nine here; a fixed alignment is taken as it is and no
    // longer asks the pivot.
    label->SetAlignment(UITextAlignment::Right);
    EXPECT_EQ(label->effectiveAlignment(), UITextAlignment::Right);
}

TEST_F(UILabelTest, GlyphVerticesSitAroundThePivot) {
    label->SetOverflowMethod(UILabel::Overflow::ClampContent);
    label->SetDimensions(100, 40);
    label->SetText("ab");
    struct Case {
        Pivot pivot;
        UITextAlignment alignment;
        // "ab" measures 20 by 20 in a label of 100 by 40, and positions are relative to the pivot.
        Vector2 bottomLeft;  // of "a"
    };
    // Centred, half the text lies on each side, so "a" starts at -10. Aligned left on the same
    // pivot it starts at the rectangle's edge, -50. Aligned right from a Left pivot it starts at
    // 100 - 20 = 80.
    const Case cases[] = {
        {Pivot::TopLeft, UITextAlignment::Automatic, {0, -20}},
        {Pivot::TopRight, UITextAlignment::Automatic, {-20, -20}},
        {Pivot::Center, UITextAlignment::Automatic, {-10, -10}},  // centred both ways
        {Pivot::BottomLeft, UITextAlignment::Automatic, {0, 0}},
        {Pivot::Bottom, UITextAlignment::Automatic, {-10, 0}},
        {Pivot::Center, UITextAlignment::Left, {-50, -10}},
        {Pivot::Left, UITextAlignment::Right, {80, -10}},
    };
    for (const Case& c : cases) {
        label->SetRawPivot(c.pivot);
        label->SetAlignment(c.alignment);
        const auto& v = Drawn();
        ASSERT_EQ(v.size(), 8u);
        EXPECT_EQ(Vector2(v[0].x, v[0].y), c.bottomLeft) << int(c.pivot) << "/" << int(c.alignment);
        // The first two vertices of a quad are its bottom left and top left corners, one line
        // height apart.
        EXPECT_EQ(v[1].y - v[0].y, 20);
    }
    std::vector<Vector3> verts{{0, 0, 0}};
    label->SetRawPivot(Pivot::TopRight);
    // The return value is the pivot as fractions of the size. At (1, 1) the layout's origin moves
    // left by the full width of 100 and stays level with the top.
    EXPECT_EQ(label->ApplyOffset(verts, 0), Vector2(1, 1));
    EXPECT_EQ(verts[0], Vector3(-100, 0, 0));
}

TEST_F(UILabelTest, EffectsDrawCopiesBehindTheText) {
    // With this pivot the text starts at the origin, so each vertex shows an effect's shift
    // directly.
    label->SetRawPivot(Pivot::TopLeft);
    label->SetText("a");
    label->SetEffectColor(engine::Color(0, 0, 0, 0.9f));
    label->SetEffectDistance({2, 3});
    struct Case {
        UILabel::Effect effect;
        std::size_t quads;
    };
    // An effect adds one, four or eight copies to the text's own quad.
    for (const Case c : {Case{UILabel::Effect::None, 1}, Case{UILabel::Effect::Shadow, 2},
                         Case{UILabel::Effect::Outline, 5}, Case{UILabel::Effect::Outline8, 9}}) {
        label->SetEffectStyle(c.effect);
        const auto& v = Drawn();
        ASSERT_EQ(v.size(), 4 * c.quads) << int(c.effect);
        // The text's own quad comes last, in the label's colour.
        EXPECT_EQ(v[v.size() - 4], Vector3(0, -20, 0));
        EXPECT_EQ(label->geometry.cols.back(), engine::Color::white());
    }
    label->SetEffectStyle(UILabel::Effect::Shadow);
    const auto& v = Drawn();
    // The corner (0, -20) moves right by 2 and down by 3: a positive y distance points downwards.
    EXPECT_EQ(v[0], Vector3(2, -23, 0));
    EXPECT_EQ(label->geometry.cols[0], engine::Color(0, 0, 0, 0.9f));
}

TEST_F(UILabelTest, WrapTellsWhetherATextFitsAHeight) {
    label->SetDimensions(50, 20);
    std::string out;
    // The height comes from the argument. The label has the same size in both calls, yet 20 fails
    // and 40 passes.
    EXPECT_FALSE(label->Wrap("hello world", out, 20));
    // The part that fits is written out even when the result is false.
    EXPECT_EQ(out, "hello");
    EXPECT_TRUE(label->Wrap("hello world", out, 40));
    EXPECT_EQ(out, "hello\nworld");
    // With no height given there is no limit on the lines.
    EXPECT_TRUE(label->Wrap("hello world", out));
    // Markup is read even when the label's own encoding is off.
    label->SetSupportEncoding(false);
    // Read as plain text this would be sixteen glyphs, 160 units; without its tags it is 50 and
    // fits the one line.
    EXPECT_TRUE(label->Wrap("[FF0000]hello[-]", out, 20));
    // Cutting a text until it fits, as the ellipsis helper does.
    std::string t = "hello world";
    while (!label->Wrap(t + "...", out, 20) && !t.empty()) t.pop_back();
    // "hel..." is still six glyphs, 60 units on a width of 50. One letter less gives 50, and the
    // loop stops.
    EXPECT_EQ(out, "he...");
}

TEST_F(UILabelTest, CharacterIndexAtAWorldPoint) {
    // Moved off the origin, so a lookup that mixed up world and local points would miss.
    label->transform()->SetLocalPosition({100, 50, 0});
    label->SetRawPivot(Pivot::TopLeft);
    label->SetOverflowMethod(UILabel::Overflow::ResizeFreely);
    label->SetText("abc\nd[FF0000]ef");
    const auto world = [&](float x, float y) { return label->transform()->TransformPoint({x, y, 0}); };
    // 15 lies within the second glyph, which spans 10 to 20. Indices count from 0 in the stored
    // text.
    EXPECT_EQ(label->GetCharacterIndexAtPosition(world(15, -10), true), 1);
    // The break has index 3 and "d" has 4; the tag takes 5 to 12.
    EXPECT_EQ(label->GetCharacterIndexAtPosition(world(15, -30), true), 13);  // "e", after the tag
    // The first line ends at 30. The exact lookup finds nothing at 35, while the loose one below
    // gives the line's end, index 3.
    EXPECT_EQ(label->GetCharacterIndexAtPosition(world(35, -10), true), -1);
    EXPECT_EQ(label->GetCharacterIndexAtPosition(world(35, -10), false), 3);
    EXPECT_EQ(label->GetCharacterIndexAtPosition(world(14, -30), false), 13);
    // The pivot moves the text, and the point with it.
    label->SetRawPivot(Pivot::Center);
    // The text is 30 by 40, so around a centred pivot its top left corner is at (-15, 20). Adding
    // (15, -10) gives the same spot in "b" as before.
    EXPECT_EQ(label->GetCharacterIndexAtPosition(world(-15 + 15, 20 - 10), true), 1);
}

TEST_F(UILabelTest, ModifierKeepsTheMarkup) {
    label->SetOverflowMethod(UILabel::Overflow::ResizeFreely);
    label->SetModifier(UILabel::Modifier::ToUppercase);
    label->SetText("[b]abc[/b] [ff0000]x");
    // Only the printed letters change; the tags keep their own spelling.
    EXPECT_EQ(label->processedText(), "[b]ABC[/b] [ff0000]X");
    label->SetModifier(UILabel::Modifier::ToLowercase);
    label->SetText("AbC[B]");
    // Lower-casing does reach inside the brackets.
    EXPECT_EQ(label->processedText(), "abc[b]");
}

TEST_F(UILabelTest, DynamicFontLinesMeasureSizePlusSpacing) {
    // The bitmap font is taken off first, so that the text is measured with the TrueType font
    // alone.
    label->SetBitmapFont(nullptr);
    label->SetTrueTypeFont(testing::LoadDejaVu());
    label->SetOverflowMethod(UILabel::Overflow::ResizeFreely);
    for (int size : {16, 24}) {
        for (int spacing : {0, 4}) {
            label->SetFontSize(size);
            label->SetSpacingY(spacing);
            label->SetText("One line");
            // Each line counts with its spacing, the last one too: size 24 with spacing 4 measures
            // 28 for one line and 56 for two.
            EXPECT_EQ(label->printedSize().y, float(size + spacing));
            label->SetText("Two\nlines");
            EXPECT_EQ(label->printedSize().y, float(2 * (size + spacing)));
        }
    }
    EXPECT_EQ(Drawn().size(), 4u * 8);  // "Two" and "lines": no quads for the break
}

TEST_F(UILabelTest, TheBoxColliderFollowsTheText) {
    auto* box = label->gameObject()->AddComponent<engine::BoxCollider>();
    // The depth values, -0.25 here and 3 in the size, are markers: following the text may change x
    // and y only.
    box->SetCenter({0, 0, -0.25f});
    box->SetSize({1, 1, 3});
    label->SetOverflowMethod(UILabel::Overflow::ResizeFreely);
    label->SetRawPivot(Pivot::TopLeft);
    label->SetText("abc");
    EXPECT_EQ(box->size(), Vector3(1, 1, 3));  // not asked to follow
    label->autoResizeBoxCollider = true;
    label->SetText("abcd\nab");
    // Four glyphs on the longest line and two lines make 40 by 40. From a top left pivot the
    // middle of that is (20, -20).
    EXPECT_EQ(box->size(), Vector3(40, 40, 3));
    EXPECT_EQ(box->center(), Vector3(20, -20, -0.25f));
    label->SetRawPivot(Pivot::Center);
    // Changing the pivot moves the box at once, with no new text and no frame.
    EXPECT_EQ(box->center(), Vector3(0, 0, -0.25f));

    // A 2D box where there is no 3D one.
    UILabel* other = Child(rootObject, "Other")->AddComponent<UILabel>();
    auto* box2 = other->gameObject()->AddComponent<engine::BoxCollider2D>();
    other->SetBitmapFont(font);
    other->SetFontSize(20);
    other->autoResizeBoxCollider = true;
    other->SetOverflowMethod(UILabel::Overflow::ResizeFreely);
    other->SetRawPivot(Pivot::BottomRight);
    other->SetText("ab");
    EXPECT_EQ(box2->size, Vector2(20, 20));
    // The text lies to the left of and above a bottom right pivot, so its middle is at (-10, 10).
    EXPECT_EQ(box2->offset, Vector2(-10, 10));
}

TEST(UILabelAlone, WithoutAFontTheTextStandsAsItIs) {
    // There is no fixture to prepare the loop, so state from earlier tests is cleared here.
    engine::PlayerLoop::Reset();
    UILabel label;
    label.SetText("[FF0000]FPS: 4.00");
    EXPECT_EQ(label.processedText(), "[FF0000]FPS: 4.00");
    // With no font nothing can be measured or wrapped, so the size is zero. The runs are built all
    // the same, with the tag taken out and turned into a colour.
    EXPECT_EQ(label.printedSize(), Vector2(0, 0));
    ASSERT_EQ(label.runs().size(), 1u);
    EXPECT_EQ(label.runs()[0].text, "FPS: 4.00");
    EXPECT_EQ(label.runs()[0].color, engine::Color(1, 0, 0, 1));
}

}  // namespace
}  // namespace kez
