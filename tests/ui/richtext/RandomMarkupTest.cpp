/*
 * Fuzzes the rich-text compiler with markup from seeded generators and checks properties that must
 * hold for any input. The generator writes markup and, beside it, the words expected on top-level
 * lines; the fixture's helpers read the compiled lines back into markup order and compare text and
 * geometry. One test checks well-formed markup, one compares the two directions, one damages the
 * markup. The engine is reset around each test, and where pool counts are checked the compiler
 * lives in an inner scope, because its objects must be back in the pools first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/ui/richtext/FixedAdvanceDevice.h"
#include "ui/richtext/QsCompiler.h"
#include "ui/richtext/QsEngine.h"

namespace kez::quillset {
namespace {

using testing::FixedAdvanceDevice;
using testing::RecordingLogger;

// Every paragraph (and every line break) starts with this word, so that the
// lines of one paragraph can be told apart from the next one's.
const std::string kMarker = "§";

// Random markup with the words it shows outside spin blocks, in order.
class MarkupGenerator {
public:
    explicit MarkupGenerator(unsigned seed) : rng_(seed) {}

    // The expected words go straight into the caller's string through words_, so that string has
    // to outlive the call. Opening with a paragraph and a marker means the first line can be
    // recognised like the later ones.
    std::string Make(std::string& topWords) {
        markup_.clear();
        words_ = &topWords;
        words_->clear();
        Paragraph();
        Emit(kMarker, 0);
        const int items = Pick(1, 30);
        for (int i = 0; i < items; ++i) Item(0);
        return markup_;
    }
    // Both ends are included, so callers pass the last valid index and not the size.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::string Word() {
        static const std::vector<std::string> glyphs = {"a", "Z", "q", "0", "7", "_", "中", "文", "字", "ب", "é", "😀"};
        std::string w;
        // About one word in five may reach 40 glyphs, the rest at most 8. The count is in glyphs,
        // not bytes: an emoji adds four bytes of UTF-8, a Latin letter one.
        const int n = Pick(1, Pick(0, 4) == 0 ? 40 : 8);
        for (int i = 0; i < n; ++i) w += glyphs[static_cast<std::size_t>(Pick(0, static_cast<int>(glyphs.size()) - 1))];
        return w;
    }

private:
    void Emit(const std::string& text, int depth) {
        markup_ += text;
        // Text inside a spin block is compiled into a nested layout and does not show among the
        // top-level lines, so only depth 0 is recorded. The space goes to the markup alone, which
        // is why the text read back has its spaces removed before comparing.
        if (depth == 0) *words_ += text;
        markup_ += ' ';
    }
    void Paragraph() {
        static const char* aligns[] = {"", " align=left", " align=right", " align=center", " align=justify"};
        static const char* valigns[] = {"", " valign=top", " valign=middle", " valign=bottom"};
        markup_ +=
            std::string("<p dir=") + (Pick(0, 1) ? "rtl" : "ltr") + aligns[Pick(0, 4)] + valigns[Pick(0, 3)] + ">";
    }
    // Wrapped and Item call each other, yet the markup stays finite: at most seven of the fifteen
    // cases recurse, each with 1.5 items on average, so an item leads to about 0.7 further ones.
    void Wrapped(const std::string& open, const std::string& close, int depth) {
        markup_ += open;
        const int n = Pick(1, 2);
        for (int i = 0; i < n; ++i) Item(depth);
        markup_ += close;
    }
    void Item(int depth) {
        switch (Pick(0, 14)) {
            case 0: Wrapped("<b>", "</b>", depth); break;
            case 1: Wrapped("<i>", "</i>", depth); break;
            case 2: Wrapped("<u>", "</u>", depth); break;
            case 3:
                Wrapped(
                    "<font size=" + std::to_string(Pick(10, 60)) + " color=#" + std::to_string(Pick(100, 999)) + ">",
                    "</font>", depth);
                break;
            case 4: Wrapped("<a href=L" + std::to_string(Pick(0, 5)) + ">", "</a>", depth); break;
            case 5:
                markup_ += "<img src='" + std::to_string(Pick(0, 90)) + "x" + std::to_string(Pick(0, 60)) + "'> ";
                break;
            case 6:
                markup_ += "<br>";
                // A break starts a new line, so a recorded one needs its own marker; inside a spin
                // block no words are tracked and the bare tag is enough.
                if (depth == 0) Emit(kMarker, 0);
                break;
            case 7:
                // Paragraphs are opened at top level only; within a spin block this case adds
                // nothing.
                if (depth > 0) break;
                Paragraph();
                Emit(kMarker, 0);
                break;
            case 8:
                // Raising the depth stops the recording of words for everything inside. Blocks
                // open at depths 0, 1 and 2, so they nest at most three deep.
                if (depth < 3) Wrapped("<spin width=" + std::to_string(Pick(1, 800)) + ">", "</spin>", depth + 1);
                break;
            case 9:
                Wrapped("<effect name=" + std::string(Pick(0, 1) ? "shadow" : "outline") + ">", "</effect>", depth);
                break;
            default: Emit(Word(), depth); break;
        }
    }

    std::mt19937 rng_;
    std::string markup_;
    std::string* words_ = nullptr;
};

class RandomMarkupTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ResetEngine();
        QsEngine::RegisterLogger(logger_);
        QsEngine::DeviceFactory.Install(this, [] { return std::make_shared<FixedAdvanceDevice>(); });
    }
    void TearDown() override { testing::ResetEngine(); }

    // Gives one line's text in markup order. A right-to-left line stores its chunks from the last
    // word to the first, so it is walked backwards. Pictures and nested blocks add nothing.
    static std::string DisplayText(const DeviceChunkLine& line) {
        std::string text;
        const auto add = [&](const DeviceChunk* chunk) {
            if (auto* t = dynamic_cast<const DeviceChunkDrawText*>(chunk)) text += t->Text;
        };
        if (line.IsRtl()) std::for_each(line.Chunks.rbegin(), line.Chunks.rend(), add);
        else std::for_each(line.Chunks.begin(), line.Chunks.end(), add);
        return text;
    }

    // The words of the top-level lines in markup order: a right-to-left
    // paragraph's lines run from its end, so they are collected up to the one
    // that starts with the marker and then turned round.
    static std::string MarkupOrderText(const QsCompiler& compiler) {
        std::string out;
        std::vector<std::string> pending;
        const auto flush = [&] {
            for (auto it = pending.rbegin(); it != pending.rend(); ++it) out += *it;
            pending.clear();
        };
        for (const DeviceChunkLine* line : compiler.Chunks().Lines) {
            std::string text = DisplayText(*line);
            // A left-to-right line cannot belong to the waiting right-to-left ones, so those are
            // written out first to keep the paragraphs in order.
            if (!line->IsRtl()) {
                flush();
                out += text;
                continue;
            }
            // Searching from position 0 makes this a prefix test, and it has to run before the
            // text is moved away. For lines "cd" then "§ab", the second is the head and the flush
            // yields "§abcd".
            const bool head = text.rfind(kMarker, 0) == 0;
            pending.push_back(std::move(text));
            if (head) flush();
        }
        flush();
        // Removing single space bytes cannot split a character, since that byte never occurs
        // inside a multi-byte UTF-8 sequence.
        out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
        return out;
    }

    // Geometry of one layout and of its nested blocks.
    static void CheckGeometry(const QsCompiler& compiler, int gap, const std::string& markup) {
        const auto& lines = compiler.Chunks().Lines;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const DeviceChunkLine& line = *lines[i];
            // Lines stack without overlap or extra room: after a line at Y 0 that is 20 high, a
            // gap of 5 puts the next one at 25.
            if (i > 0) {
                ASSERT_EQ(line.Y, lines[i - 1]->Y + lines[i - 1]->Height + gap) << markup;
            }
            for (const DeviceChunk* chunk : line.Chunks) {
                // A chunk alone on its line may stick out, because the width can be as small as 1
                // while a picture can be 90 wide. Once chunks share a line, each must fit.
                if (line.Chunks.size() > 1) {
                    ASSERT_GE(chunk->Rect.X, 0) << markup;
                    ASSERT_LE(chunk->Rect.Right(), line.MaxWidth) << markup;
                }
                if (auto* block = dynamic_cast<const DeviceChunkDrawCompiled*>(chunk)) {
                    CheckGeometry(*block->compiled, gap, markup);
                }
            }
        }
        for (const auto& [chunk, link] : compiler.Chunks().Links) {
            // A chunk without area has no point inside it to hit, so it is passed over. For the
            // others the middle point must lead back to the chunk's own link.
            if (!chunk || chunk->Rect.Width <= 0 || chunk->Rect.Height <= 0) continue;
            const std::string* found =
                compiler.GetLink(chunk->Rect.X + chunk->Rect.Width / 2, chunk->Rect.Y + chunk->Rect.Height / 2);
            ASSERT_NE(found, nullptr) << markup;
            ASSERT_EQ(*found, link) << markup;
        }
    }

    // Idle equal to created means that every pooled object was returned. Call it only after the
    // compilers are gone, or their chunks still count as taken.
    static void ExpectEveryPoolFull() {
        for (const PoolStats& pool : PoolRegistry::Stats()) EXPECT_EQ(pool.idle, pool.created) << pool.type;
    }

    std::shared_ptr<RecordingLogger> logger_ = std::make_shared<RecordingLogger>();
};

TEST_F(RandomMarkupTest, LayoutInvariantsHoldForRandomMarkup) {
    // Fixed seeds repeat the same cases from run to run, and a separate engine for width and gap
    // keeps those draws from shifting the markup.
    MarkupGenerator generator(41);
    std::mt19937 rng(7);
    std::string words;
    {
        auto compiler = QsEngine::GetCompiler();
        for (int i = 0; i < 10000; ++i) {
            const std::string markup = generator.Make(words);
            const int width = std::uniform_int_distribution<int>(1, 800)(rng);
            const int gap = std::uniform_int_distribution<int>(0, 10)(rng);
            // Merging is off for even rounds and on for odd ones; the words must come out alike.
            // Reusing one compiler also shows whether anything of the previous layout remains.
            compiler->SetIsMergeSameTextChunks(i % 2 == 1);
            compiler->Compile(markup, width, gap);
            ASSERT_EQ(MarkupOrderText(*compiler), words) << markup << " @" << width;
            CheckGeometry(*compiler, gap, markup);
            // A fatal assertion inside a helper leaves only that helper, so the loop has to stop
            // itself.
            if (HasFatalFailure()) return;
        }
    }
    ExpectEveryPoolFull();
}

TEST_F(RandomMarkupTest, AOneLineParagraphLaysOutTheSameInBothDirections) {
    MarkupGenerator generator(5);
    auto ltr = QsEngine::GetCompiler();
    auto rtl = QsEngine::GetCompiler();
    static const char* tags[][2] = {
        {"<b>", "</b>"}, {"<i>", "</i>"}, {"<font size=20>", "</font>"}, {"<u>", "</u>"}, {"<a href=x>", "</a>"}};
    for (int i = 0; i < 1000; ++i) {
        // Starts and ends with a word: pictures placed before the first word
        // (from whichever end the walk starts) get no gaps.
        std::string body = generator.Word();
        const int items = generator.Pick(0, 8);
        for (int j = 0; j < items; ++j) {
            const int kind = generator.Pick(0, 6);
            if (kind < 5) body += std::string(" ") + tags[kind][0] + generator.Word() + tags[kind][1];
            else if (kind == 5) body += " <img src='" + std::to_string(generator.Pick(1, 40)) + "x20'>";
            else body += " " + generator.Word();
        }
        body += " " + generator.Word();
        ltr->Compile("<p>" + body, 800, 5);
        // A wrapped body is skipped: lines fill from opposite ends in the two directions, so they
        // would break at different words.
        if (ltr->getLineNum() != 1) continue;
        rtl->Compile("<p dir=rtl>" + body, 800, 5);
        ASSERT_EQ(rtl->getLineNum(), 1) << body;
        const auto& a = ltr->Chunks().Lines[0]->Chunks;
        const auto& b = rtl->Chunks().Lines[0]->Chunks;
        ASSERT_EQ(a.size(), b.size()) << body;
        for (std::size_t k = 0; k < a.size(); ++k) {
            // The same word must occupy the same rectangle, but the chunk lists run in opposite
            // order: with three chunks, the first on the left pairs with index 2 on the right.
            ASSERT_EQ(a[k]->Rect, b[b.size() - 1 - k]->Rect) << body << " chunk " << k;
        }
    }
}

TEST_F(RandomMarkupTest, BrokenMarkupNeverCrashesAndKeepsPlainWords) {
    MarkupGenerator generator(99);
    std::mt19937 rng(3);
    std::string words;
    static const std::vector<std::string> damage = {"<",
                                                    "</b>",
                                                    "</spin>",
                                                    "<spin>",
                                                    "<a href=\"x",
                                                    "<font size='",
                                                    "<p dir=",
                                                    "\"",
                                                    "'",
                                                    "<img src=",
                                                    "&nbsp",
                                                    "<effect amount=z>",
                                                    "<spin width=99999999999>",
                                                    "<font size=2147483647>"};
    std::string deep;
    // Even steps add a spin and a font tag, odd ones two style tags: 2000 tags in all, 500 of them
    // spins, and none is closed.
    for (int i = 0; i < 1000; ++i) deep += i % 2 ? "<b><u>" : "<spin width=300><font size=12>";
    {
        auto compiler = QsEngine::GetCompiler();
        for (int i = 0; i < 2000; ++i) {
            std::string markup = generator.Make(words);
            // The cut falls on any byte, so it may split a tag or a character. The words are
            // therefore not compared in this loop; compiling and drawing only have to return.
            markup.resize(std::uniform_int_distribution<std::size_t>(0, markup.size())(rng));
            const int cuts = std::uniform_int_distribution<int>(0, 4)(rng);
            for (int c = 0; c < cuts; ++c) {
                // The range is taken anew for each insertion because the markup grows; the end
                // itself is a valid place to insert.
                const std::size_t at = std::uniform_int_distribution<std::size_t>(0, markup.size())(rng);
                markup.insert(at, damage[std::uniform_int_distribution<std::size_t>(0, damage.size() - 1)(rng)]);
            }
            if (i % 100 == 0) markup = deep + markup + deep;
            compiler->SetIsMergeSameTextChunks(i % 2 == 0);
            compiler->Compile(markup, std::uniform_int_distribution<int>(1, 800)(rng), 5);
            compiler->Draw(0.f, {}, INT_MAX);
        }

        // The plain words around a megabyte of "<", deep nesting and broken
        // attributes all come back.
        std::string markup = "alpha " + std::string(1 << 20, '<') + " beta " + deep + " gamma ";
        markup += "<font size=\"20 delta <a href=go>omega</a> <img src=> <p align=> epsilon";
        compiler->Compile(markup, 600, 5);
        std::string all;
        // The lambda receives itself as an argument since it has no name to call itself by. It has
        // to descend, as the unclosed spins can put the later words into nested blocks.
        const auto collect = [&](auto&& self, const QsCompiler& c) -> void {
            for (const DeviceChunkLine* line : c.Chunks().Lines) {
                for (const DeviceChunk* chunk : line->Chunks) {
                    // The space keeps the ends of neighbouring chunks from forming a word
                    // together, so each word must be found whole within one chunk.
                    if (auto* t = dynamic_cast<const DeviceChunkDrawText*>(chunk)) all += t->Text + " ";
                    if (auto* b = dynamic_cast<const DeviceChunkDrawCompiled*>(chunk)) self(self, *b->compiled);
                }
            }
        };
        collect(collect, *compiler);
        for (const char* word : {"alpha", "beta", "gamma", "delta", "omega", "epsilon"}) {
            EXPECT_NE(all.find(word), std::string::npos) << word;
        }
        EXPECT_FALSE(logger_->lines.empty());
    }
    ExpectEveryPoolFull();
}

}  // namespace
}  // namespace kez::quillset
