/*
 * Compiles small markup samples with the real compiler against a device of fixed glyph widths, so
 * that each expected position can be worked out by hand. The fixture resets the engine, installs a
 * recording logger and a factory that remembers the devices it makes, then takes a compiler. A
 * test calls Compile and inspects lines and chunks directly, or calls DrawAll and inspects what
 * the device recorded. Both depend on the latest Compile: its layout is what gets drawn, and the
 * newest device is where the records land.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/ui/richtext/FixedAdvanceDevice.h"
#include "ui/richtext/QsCompiler.h"
#include "ui/richtext/QsEngine.h"

namespace kez::quillset {
namespace {

using testing::DrawRecord;
using testing::FixedAdvanceDevice;
using testing::RecordingLogger;

// Default font 34: glyphs and gaps 17 wide, lines 34 high; line gap 5.
class LayoutTest : public ::testing::Test {
protected:
    // The engine's state is static and shared by the tests, so the reset comes before the logger
    // and the factory are put in place.
    void SetUp() override {
        testing::ResetEngine();
        QsEngine::RegisterLogger(logger_);
        // Each device made is appended, so devices_.back() belongs to the latest top-level compile
        // and the size of the list tells how often a device was asked for.
        QsEngine::DeviceFactory.Install(this, [this] {
            devices_.push_back(std::make_shared<FixedAdvanceDevice>());
            return devices_.back();
        });
        compiler_ = QsEngine::GetCompiler();
    }
    // The compiler is given back before the reset, while the engine still has the logger of this
    // test.
    void TearDown() override {
        compiler_.reset();
        testing::ResetEngine();
    }

    // The result refers to the compiler's own lines, which the next Compile replaces, so read or
    // copy what you need before compiling again.
    const std::vector<DeviceChunkLine*>& Compile(std::string_view markup, int width, int gap = 5) {
        compiler_->Compile(markup, width, gap);
        return compiler_->Chunks().Lines;
    }
    // Gives the words in stored chunk order, which for right-to-left text is not the order on
    // screen. Pictures and nested blocks are skipped, so an empty entry means a line without text,
    // not necessarily a line without chunks.
    static std::vector<std::string> Texts(const DeviceChunkLine* line) {
        std::vector<std::string> out;
        for (const DeviceChunk* chunk : line->Chunks) {
            if (auto* text = dynamic_cast<const DeviceChunkDrawText*>(chunk)) out.push_back(text->Text);
        }
        return out;
    }
    // Copies the words out of the layout, so unlike the result of Compile this one survives later
    // compiles.
    std::vector<std::vector<std::string>> LineTexts(std::string_view markup, int width) {
        std::vector<std::vector<std::string>> out;
        for (const DeviceChunkLine* line : Compile(markup, width)) out.push_back(Texts(line));
        return out;
    }
    // Needs an earlier Compile, since devices_ is empty before it. Old records are cleared first,
    // so the returned copy holds this draw alone. It still works after the device is released,
    // because the fonts share the record list and devices_ keeps the device alive.
    std::vector<DrawRecord> DrawAll(int maxLine = INT_MAX) {
        devices_.back()->ClearRecords();
        compiler_->Draw(0.f, {}, maxLine);
        return devices_.back()->Records();
    }
    // Effect copies carry the same text as the word they belong to, so only the "text" records are
    // taken and each drawn word counts once.
    static std::vector<std::string> DrawnTexts(const std::vector<DrawRecord>& records) {
        std::vector<std::string> out;
        for (const auto& r : records) {
            if (r.kind == "text") out.push_back(r.text);
        }
        return out;
    }

    std::shared_ptr<RecordingLogger> logger_ = std::make_shared<RecordingLogger>();
    std::vector<std::shared_ptr<FixedAdvanceDevice>> devices_;
    PoolPtr<QsCompiler> compiler_;
};

using Lines = std::vector<std::vector<std::string>>;

TEST_F(LayoutTest, ParagraphsAndLineBreaksMakeLines) {
    EXPECT_EQ(LineTexts("<p>a</p><p>b</p>", 600), (Lines{{"a"}, {"b"}}));
    EXPECT_EQ(LineTexts("<p>a</p><p></p><p>b</p>", 600), (Lines{{"a"}, {}, {"b"}}));
    EXPECT_EQ(LineTexts("a<br><br>b", 600), (Lines{{"a"}, {}, {"b"}}));
    EXPECT_EQ(LineTexts("<p>a b</p>", 600), (Lines{{"a", "b"}}));

    // The blank line takes the line spacing of the font placed last; the
    // first line starts from the font in force at the end of the markup.
    const auto& lines = Compile("<p><font size=20>a</font></p><p></p><p>b</p>", 600);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]->Height, 34);
    EXPECT_EQ(lines[1]->Height, 20);
    // Each line starts below the previous one plus the gap of 5: 34 + 5 = 39, then 39 + 20 + 5 =
    // 64. The height ends with the last line, 64 + 34 = 98, with no gap after it.
    EXPECT_EQ(lines[1]->Y, 39);
    EXPECT_EQ(lines[2]->Y, 64);
    EXPECT_EQ(compiler_->CompiledHeight(), 98);
    EXPECT_EQ(compiler_->getLineNum(), 3);
}

TEST_F(LayoutTest, RightToLeftParagraphKeepsMarkupOrderLeftToRight) {
    const auto& lines = Compile("<p dir=\"rtl\">a bb ccc</p>", 600);
    ASSERT_EQ(lines.size(), 1u);
    // Placed from the right edge, last word first; aligned left afterwards.
    EXPECT_EQ(Texts(lines[0]), (std::vector<std::string>{"ccc", "bb", "a"}));
    // The stored order is reversed, so index 2 is "a" at 0. "bb" follows at 17 + 17 = 34 and "ccc"
    // at 34 + 34 + 17 = 85, ending at 136.
    EXPECT_EQ(lines[0]->Chunks[2]->Rect.X, 0);
    EXPECT_EQ(lines[0]->Chunks[1]->Rect.X, 34);
    EXPECT_EQ(lines[0]->Chunks[0]->Rect.X, 85);

    const auto& right = Compile("<p dir=rtl align=right>a bb ccc</p>", 600);
    EXPECT_EQ(right[0]->Chunks[0]->Rect.Right(), 600);
    EXPECT_EQ(right[0]->Chunks[2]->Rect.X, 600 - 136);

    // Wrapped, the first line holds the end of the paragraph.
    EXPECT_EQ(LineTexts("<p dir=rtl>a bb ccc</p>", 120), (Lines{{"ccc", "bb"}, {"a"}}));
}

TEST_F(LayoutTest, LineBreakingKeepsLatinRunsTogether) {
    // A chunk fits while its right edge stays within the width. In "aaa 中文字符" the word and gap
    // take 68 and three more glyphs reach 119 of 120, so the fourth wraps. "中文abcd" would need 102
    // of 100, so the Latin run moves down.
    struct Case {
        const char* markup;
        int width;
        Lines expected;
    } cases[] = {
        // Wider than the viewport: cut where it overflows (5 glyphs fit 100).
        {"abcdefghijkl", 100, {{"abcde"}, {"fghij"}, {"kl"}}},
        // After a space-free CJK prefix the run moves on whole.
        {"中文abcd", 100, {{"中文"}, {"abcd"}}},
        // A word that does not fit the rest of the line starts the next.
        {"aaa bbbb", 120, {{"aaa"}, {"bbbb"}}},
        // CJK text fills the line and goes on on the next one.
        {"aaa 中文字符", 120, {{"aaa", "中文字"}, {"符"}}},
        {"aa 中文字符五六七", 120, {{"aa", "中文字符"}, {"五六七"}}},
        // Narrower than one glyph: every glyph overflows a line of its own.
        {"abc", 1, {{"a"}, {"b"}, {"c"}}},
        {"ab <img src='5x5'> c", 0, {{"a"}, {"b"}, {"c"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(LineTexts(c.markup, c.width), c.expected) << c.markup << " @" << c.width;
    // The log is the only trace of the 5 x 5 picture in the zero-width case, because Texts leaves
    // pictures out.
    EXPECT_TRUE(logger_->Has(QsLogLevel::Error,
                             "Could not fit image into line. Image is too big: (X:0 Y:0 "
                             "Width:5 Height:5)"));

    // Characters added to the shared set are kept together too.
    SharedUnicodeDictionary().insert(U'字');
    SharedUnicodeDictionary().insert(U'符');
    EXPECT_EQ(LineTexts("aaa 中文字符", 120), (Lines{{"aaa", "中文"}, {"字符"}}));
    // The set is shared by the whole process, so entries left in it would change how later tests
    // break their lines.
    SharedUnicodeDictionary().clear();
}

TEST_F(LayoutTest, DrawStopsAfterTheLineLimit) {
    Compile("a<br>b<br>c", 600);
    EXPECT_EQ(DrawnTexts(DrawAll(2)), (std::vector<std::string>{"a", "b"}));
    // The height drawn covers only the lines drawn: 34 + 5 + 34 = 73 for two, and 73 + 5 + 34 =
    // 112 for three.
    EXPECT_EQ(compiler_->DrewHeight(), 73);
    EXPECT_EQ(DrawnTexts(DrawAll()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(compiler_->DrewHeight(), 112);
}

TEST_F(LayoutTest, UnderlineCoversTheGapUntilTheDecorationStops) {
    Compile("<u>a b</u> c <s>d</s>", 600);
    std::vector<QsRect> fills;
    for (const auto& r : DrawAll()) {
        if (r.kind == "fill") fills.push_back(r.rect);
    }
    // a and b with their following gap; c none; d (decoration changed) alone,
    // struck through the middle.
    EXPECT_EQ(fills, (std::vector<QsRect>{{0, 32, 34, 1}, {34, 32, 34, 1}, {102, 16, 17, 1}}));
}

TEST_F(LayoutTest, MergingJoinsOnlySameStyleNeighbours) {
    compiler_->SetIsMergeSameTextChunks(true);
    // Bold against regular, and underlined against plain, each count as a different style, so
    // those neighbours keep separate chunks.
    EXPECT_EQ(LineTexts("<b>x</b> y", 600), (Lines{{"x", "y"}}));
    EXPECT_EQ(LineTexts("x y <u>z</u>", 600), (Lines{{"x y", "z"}}));
    // The merged chunk includes the gap between its words: 17 + 17 + 17 = 51.
    EXPECT_EQ(compiler_->Chunks().Lines[0]->Chunks[0]->Rect.Width, 51);
    const auto& rtl = Compile("<p dir=rtl>x y</p>", 600);
    ASSERT_EQ(rtl[0]->Chunks.size(), 1u);
    EXPECT_EQ(Texts(rtl[0]), (std::vector<std::string>{"x y"}));
    EXPECT_EQ(rtl[0]->Chunks[0]->Rect.X, 0);
    // Differently linked neighbours stay apart; the kept link still resolves.
    const auto& linked = Compile("<a href=p>x</a> <a href=q>y</a> <a href=q>z</a>", 600);
    EXPECT_EQ(Texts(linked[0]), (std::vector<std::string>{"x", "y z"}));
    // "y z" covers 34 to 85 after merging. The point 60 lies between its two words, so the lookup
    // has to go through the merged chunk and not through a single word.
    ASSERT_NE(compiler_->GetLink(60, 10), nullptr);
    EXPECT_EQ(*compiler_->GetLink(60, 10), "q");
}

TEST_F(LayoutTest, PicturesTakeTheirOwnSizeUnlessTheMarkupGivesOne) {
    const auto& lines = Compile("<img src='20x10'> <img src='20x10' width=10> <img src='20x10' width=3 height=4>", 600);
    ASSERT_EQ(lines[0]->Chunks.size(), 3u);
    EXPECT_EQ(lines[0]->Chunks[0]->Rect, (QsRect{0, 24, 20, 10}));
    EXPECT_EQ(lines[0]->Chunks[1]->Rect.Width, 10);
    // Giving only a width does not scale the picture: the height stays at the 10 of the source.
    EXPECT_EQ(lines[0]->Chunks[1]->Rect.Height, 10);
    EXPECT_EQ(lines[0]->Chunks[2]->Rect.Width, 3);
    EXPECT_EQ(lines[0]->Chunks[2]->Rect.Height, 4);
}

TEST_F(LayoutTest, Alignment) {
    // Centring halves the spare room in whole numbers, (100 - 17) / 2 = 41, while right alignment
    // uses all of it, 100 - 17 = 83.
    EXPECT_EQ(Compile("<p align=center>a", 100)[0]->Chunks[0]->Rect.X, 41);
    EXPECT_EQ(Compile("<p align=RIGHT>a", 100)[0]->Chunks[0]->Rect.X, 83);

    // Justify spreads a line that a picture filled; the last line stays left.
    const auto& justified = Compile("<p align=justify>a <img src='50x10'> <img src='50x10'>", 100);
    ASSERT_EQ(justified.size(), 2u);
    EXPECT_TRUE(justified[0]->IsFull);
    // The line is naturally 17 + 17 + 50 = 84 wide. The spare 16 goes into its one gap, which
    // moves the picture from 34 to 50 and its right edge to 100.
    EXPECT_EQ(justified[0]->Chunks[1]->Rect.X, 50);
    EXPECT_EQ(justified[1]->Chunks[0]->Rect.X, 0);

    const char* sizes = "a <font size=20>b</font>";
    // The smaller chunk is 20 high in a line of 34, which leaves 14 to share out: none above it
    // for top, 7 for middle, and all 14 by default.
    EXPECT_EQ(Compile(std::string("<p valign=top>") + sizes, 600)[0]->Chunks[1]->Rect.Y, 0);
    EXPECT_EQ(Compile(std::string("<p valign=middle>") + sizes, 600)[0]->Chunks[1]->Rect.Y, 7);
    EXPECT_EQ(Compile(std::string("<p>") + sizes, 600)[0]->Chunks[1]->Rect.Y, 14);

    // The two attributes treat a bad value differently. After align=right an unknown align still
    // gives 83, the right edge, whereas after valign=top an unknown valign gives the bottom
    // placement, 14 into the second line at 39.
    EXPECT_EQ(Compile("<p align=right>x<p align=middle>a", 100)[1]->Chunks[0]->Rect.X, 83);
    EXPECT_TRUE(logger_->Has(QsLogLevel::Warning, "Invalid attribute align: 'middle'"));
    EXPECT_EQ(Compile(std::string("<p valign=top>x<p valign=sideways>") + sizes, 600)[1]->Chunks[1]->Rect.Y, 39 + 14);
    EXPECT_TRUE(logger_->Has(QsLogLevel::Warning, "Invalid attribute valign: 'sideways'"));
}

TEST_F(LayoutTest, FontsColoursEffectsAndLinks) {
    Compile("<font color=#00FF00 size=20>x</font> y <code>z</code> <a href=go id=L>Go</a>", 600);
    const auto& line = *compiler_->Chunks().Lines[0];
    // The cast is unchecked, so this helper is only for indices known to hold text chunks.
    const auto text = [&](int i) { return static_cast<const DeviceChunkDrawText*>(line.Chunks[i]); };
    EXPECT_EQ(text(0)->Color, QsColor::Lime);
    EXPECT_EQ(text(0)->Rect.Width, 10);
    EXPECT_EQ(text(1)->Color, QsColor::White);
    EXPECT_EQ(text(2)->Font->Face, "code");
    EXPECT_EQ(text(3)->Color, QsColor::Yellow);
    EXPECT_EQ(text(3)->Id, "L");
    const QsRect go = text(3)->Rect;
    ASSERT_NE(compiler_->GetLink(go.X + go.Width / 2, go.Y + go.Height / 2), nullptr);
    EXPECT_EQ(*compiler_->GetLink(go.X + go.Width / 2, go.Y + go.Height / 2), "go");
    EXPECT_EQ(compiler_->GetLink(0, 0), nullptr);
    const auto records = DrawAll();
    EXPECT_EQ(records.back().link, "go");

    Compile("<effect name=shadow amount=x>t</effect> <effect amount=2>u</effect> v", 600);
    EXPECT_TRUE(logger_->Has(QsLogLevel::Error, "Invalid numeric value: x"));
    std::vector<std::string> drawn;
    for (const auto& r : DrawAll()) drawn.push_back(r.kind + " " + r.text + " " + std::to_string(r.rect.X));
    // Effects are drawn before their text. The unreadable amount leaves the shadow 1 to the right.
    // The unnamed effect draws four copies of "u" around x = 34: two are shifted by 2 sideways, to
    // 36 and 32, and two keep their x.
    EXPECT_EQ(drawn, (std::vector<std::string>{"effect t 1", "text t 0", "effect u 36", "effect u 32", "effect u 34",
                                               "effect u 34", "text u 34", "text v 68"}));
}

TEST_F(LayoutTest, SpinBlocksShareTheTopLevelDevice) {
    Compile("a <spin width=100>b <spin width=50>c</spin> d</spin> e", 600);
    // Nested blocks are compiled too, yet the factory ran just once and nothing was released: an
    // inner compile must not replace the device of the outer one.
    ASSERT_EQ(devices_.size(), 1u);
    EXPECT_EQ(devices_[0]->releases, 0);
    EXPECT_EQ(QsEngine::Device, devices_[0]);
    const auto& lines = compiler_->Chunks().Lines;
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0]->Chunks.size(), 3u);
    const DeviceChunk& block = *lines[0]->Chunks[1];
    EXPECT_EQ(block.Rect.X, 34);
    EXPECT_EQ(block.Rect.Width, 100);
    EXPECT_EQ(DrawnTexts(DrawAll()), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // The nested lines moved by the block's place once, at the first draw.
    const auto records = DrawAll();
    // The second draw gives the same places, so offsets do not add up. "b" starts with the block
    // at 17 + 17 = 34, and "c" comes after "b" and a gap, at 68.
    EXPECT_EQ(records[1].rect.X, 34);
    EXPECT_EQ(records[2].rect.X, 34 + 34);

    // The next compile's device replaces this one; the released device's
    // fonts stay alive for the layout that holds them.
    Compile("x <b>y</b>", 600);
    EXPECT_EQ(devices_[0]->releases, 1);
    QsEngine::ReleaseDevice();
    EXPECT_EQ(devices_[1]->releases, 1);
    EXPECT_EQ(DrawnTexts(DrawAll()), (std::vector<std::string>{"x", "y"}));
}

TEST_F(LayoutTest, BrokenSpinsLoseNoText) {
    std::vector<std::string> all;
    // Walks nested blocks depth first, which yields the words in markup order. The lambda receives
    // itself as an argument because it cannot name itself in its own body.
    const auto collect = [&](auto&& self, const QsCompiler& c) -> void {
        for (const DeviceChunkLine* line : c.Chunks().Lines) {
            for (const DeviceChunk* chunk : line->Chunks) {
                if (auto* t = dynamic_cast<const DeviceChunkDrawText*>(chunk)) all.push_back(t->Text);
                if (auto* b = dynamic_cast<const DeviceChunkDrawCompiled*>(chunk)) self(self, *b->compiled);
            }
        }
    };
    // A closing tag with no block to close and a width that cannot be used both cost a warning,
    // but the words around and inside them must survive.
    struct Case {
        std::string markup;
        std::vector<std::string> words;
        std::string warning;
    } cases[] = {
        {"a</spin>b", {"a", "b"}, "Ignoring closing spin without an open block"},
        {"a <spin width=-5>b</spin> c", {"a", "b", "c"}, "spin width is not given"},
        {"x <spin width=50>y</spin> z </spin> w", {"x", "y", "z", "w"}, "Ignoring closing spin without an open block"},
    };
    for (const auto& c : cases) {
        all.clear();
        logger_->lines.clear();
        Compile(c.markup, 600);
        collect(collect, *compiler_);
        EXPECT_EQ(all, c.words) << c.markup;
        EXPECT_TRUE(logger_->Has(QsLogLevel::Warning, c.warning)) << c.markup;
    }

    std::string deep;
    for (int i = 0; i < 20; ++i) deep += "<spin width=600>";
    deep += "deep";
    for (int i = 0; i < 20; ++i) deep += "</spin>";
    deep += " after";
    all.clear();
    logger_->lines.clear();
    Compile(deep, 600);
    collect(collect, *compiler_);
    EXPECT_EQ(all, (std::vector<std::string>{"deep", "after"}));
    // 20 levels against a limit of 16 leave 4 too deep, with one warning each. The exact count
    // also shows that their 4 closing tags are matched and not reported as stray.
    EXPECT_EQ(logger_->lines.size(), 4u);
    EXPECT_TRUE(logger_->Has(QsLogLevel::Warning, "spin nested deeper than 16 is laid out in its enclosing block"));
}

TEST_F(LayoutTest, UnsupportedTagsAreLogged) {
    // Neither tag breaks the line or swallows text, so the three words stay on one line as
    // separate chunks.
    EXPECT_EQ(LineTexts("a</img>b<font/>c", 600), (Lines{{"a", "b", "c"}}));
    EXPECT_TRUE(logger_->Has(QsLogLevel::Error, "Unsupported html tag /img"));
}

}  // namespace
}  // namespace kez::quillset
