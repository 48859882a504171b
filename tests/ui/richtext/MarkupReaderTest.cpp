/*
 * Tests the layers below layout: colour parsing, splitting markup into words and tags, the object
 * pool, and the engine's device and logging state. The shared fixture resets the engine and
 * installs a recording logger before each test, because many rules here show up only as a log
 * line. Markup tests go through Read, which turns the parsed chunks into plain strings that can be
 * compared as a list. Pool and engine tests reuse the fixture for its reset and logger.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/richtext/FixedAdvanceDevice.h"
#include "ui/richtext/HtmlChunk.h"
#include "ui/richtext/QsEngine.h"

namespace kez::quillset {
namespace {

using testing::RecordingLogger;

class MarkupReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ResetEngine();
        QsEngine::RegisterLogger(logger_);
    }
    void TearDown() override { testing::ResetEngine(); }

    // The chunks as text: "word" for words, "<name k=v/>" for tags (attributes
    // in the order read, "/" before the name when closing, after when single).
    std::vector<std::string> Read(std::string_view markup) {
        Reader reader;
        reader.SetSource(markup);
        // The chunks belong to a pooled collection that is given back when this function ends, so
        // their contents are copied into strings first.
        PoolPtr<HtmlChunkCollection> chunks(OP<HtmlChunkCollection>::Shared().Acquire());
        chunks->Read(reader);
        std::vector<std::string> out;
        for (HtmlChunk* chunk : *chunks) {
            if (auto* word = dynamic_cast<HtmlChunkWord*>(chunk)) {
                out.push_back(word->Text);
                continue;
            }
            // The cast is unchecked and relies on every chunk that is not a word being a tag.
            auto* tag = static_cast<HtmlChunkTag*>(chunk);
            std::string text = "<" + std::string(tag->IsClosing ? "/" : "") + tag->Tag;
            for (const auto& [name, value] : tag->Attrs()) text += " " + name + "=" + value;
            out.push_back(text + (tag->IsSingle ? "/>" : ">"));
        }
        return out;
    }

    std::shared_ptr<RecordingLogger> logger_ = std::make_shared<RecordingLogger>();
};

using Chunks = std::vector<std::string>;

TEST_F(MarkupReaderTest, ColourParsing) {
    // No valid case below expects this value, so a failed parse cannot pass for a successful one.
    const QsColor fallback = QsColor::RGBA(1, 2, 3, 4);
    // Short hex doubles each digit, so A becomes AA = 170, and a fourth pair sets alpha, 44 = 68.
    // Other lengths and non-hex letters give the fallback, though a blank inside a pair is
    // accepted. Names must match exactly: "Red" and "navy " with its trailing space both fail.
    struct Case {
        const char* text;
        QsColor expected;
    } cases[] = {
        {"#ABC", {170, 187, 204, 255}},
        {"#11223344", {17, 34, 51, 68}},
        {"#FF8000", {255, 128, 0, 255}},
        {"#12345", fallback},
        {"#12G456", fallback},
        {"#", fallback},
        {"", fallback},
        {"Red", fallback},
        {"red", QsColor::Red},
        {"orange", {255, 165, 0, 255}},
        {"transparent", {0, 0, 0, 0}},
        {"silver", {192, 192, 192, 255}},
        {"#ff 000", {255, 0, 0, 255}},
        {"navy ", fallback},
    };
    for (const auto& c : cases) EXPECT_EQ(QsColor::Parse(c.text, fallback), c.expected) << c.text;
    // When the caller passes no fallback, opaque red is returned.
    EXPECT_EQ(QsColor::Parse("#nothing"), QsColor::RGBA(255, 0, 0, 255));
    EXPECT_EQ(QsColor::RGBA(255, 10, 0, 128).ToString(), "FF0A00(80)");
    EXPECT_TRUE(QsColor::Transparent.IsTransparent());
    EXPECT_EQ((QsRect{1, 2, 3, 4}.ToString()), "(X:1 Y:2 Width:3 Height:4)");
    EXPECT_EQ((QsRect{1, 2, 3, 4}.Offset(10, 20)), (QsRect{11, 22, 3, 4}));
}

TEST_F(MarkupReaderTest, WordsAndEntities) {
    EXPECT_EQ(Read("a&nbsp;b c"), (Chunks{"a b", "c"}));
    // Not every entity is decoded: &amp; stays as written, while &gt; and &lt; become characters.
    // The line above shows that &nbsp; does not split a word.
    EXPECT_EQ(Read("x&amp;y &gt;&lt;"), (Chunks{"x&amp;y", "><"}));
    EXPECT_EQ(Read("  one\ttwo\n\nthree  "), (Chunks{"one", "two", "three"}));
    EXPECT_EQ(Read("a<b>b</b>c"), (Chunks{"a", "<b>", "b", "</b>", "c"}));
    EXPECT_EQ(Read("中文 العربية"), (Chunks{"中文", "العربية"}));
}

TEST_F(MarkupReaderTest, EverySupportedTagNameIsRead) {
    for (const char* name : {"spin", "strike", "font", "img", "br", "effect", "a", "b", "i", "u", "p", "s", "code"}) {
        const auto chunks = Read(std::string("<") + name + ">");
        ASSERT_EQ(chunks.size(), 1u) << name;
        // Some tags read as single, such as br, and are printed with "/>". Cutting at the first
        // "/" or ">" leaves just the name to compare.
        EXPECT_EQ(chunks[0].substr(0, chunks[0].find_first_of("/>")), std::string("<") + name);
    }
    EXPECT_TRUE(logger_->lines.empty());
}

TEST_F(MarkupReaderTest, UnsupportedNamesAreDroppedWithAWarning) {
    // Tag names are case-sensitive, so P and B are dropped although p and b are supported. Only
    // the tag goes: the words around it stay.
    EXPECT_EQ(Read("<P>x<hr><meta charset=utf8><B>y</B><table>z"), (Chunks{"x", "y", "z"}));
    for (const char* name : {"P", "hr", "meta", "B", "table"}) {
        EXPECT_TRUE(logger_->Has(QsLogLevel::Warning, std::string("Ignoring unsupported tag: ") + name)) << name;
    }
}

TEST_F(MarkupReaderTest, TagsAttributesAndQuoting) {
    // A ">" inside quotes does not end the tag, and a repeated attribute keeps its last value. A
    // name that starts with a digit ends the attributes, so the dir after 12 is lost as well.
    struct Case {
        const char* markup;
        Chunks expected;
    } cases[] = {
        {"<img src='CommonUI/icon_gold'/>", {"<img src=CommonUI/icon_gold/>"}},
        {"<br>", {"<br/>"}},
        {"<br/>", {"<br/>"}},
        {"</p>", {"</p>"}},
        {"< p  dir = rtl  align=\"center\" >", {"<p dir=rtl align=center>"}},
        {"<a href='it\\'s'>", {"<a href=it's>"}},
        {"<a href=\"say \\\"hi\\\"\">", {"<a href=say \"hi\">"}},
        {"<a href='a>b'>", {"<a href=a>b>"}},
        {"<a href=x href=y>", {"<a href=y>"}},
        {"<font COLOR=red Size=20>", {"<font COLOR=red Size=20>"}},
        // An attribute without "=" is empty and never swallows what follows.
        {"<a href>Go</a> on", {"<a href=>", "Go", "</a>", "on"}},
        {"<a href go=\"x\">", {"<a href= go=x>"}},
        {"<p 12 dir=rtl>", {"<p>"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Read(c.markup), c.expected) << c.markup;

    Reader reader;
    reader.SetSource("<font COLOR=red>");
    HtmlChunkTag tag;
    ASSERT_TRUE(tag.ReadTag(reader));
    // Attribute names keep their case when stored but are looked up without regard to it. A
    // missing attribute gives null, unlike one written without "=", which is present and empty.
    ASSERT_NE(tag.GetAttr("color"), nullptr);
    EXPECT_EQ(*tag.GetAttr("color"), "red");
    EXPECT_EQ(tag.GetAttr("face"), nullptr);
}

TEST_F(MarkupReaderTest, MalformedTagsLoseNoWords) {
    // When a tag never closes properly, only its "<" is dropped and reading resumes right behind
    // it. The name and attributes then come out as words, as in "p" and "dir='rtl", and later tags
    // are still recognised.
    struct Case {
        const char* markup;
        Chunks expected;
    } cases[] = {
        {"a < b", {"a", "b"}},
        {"a <b", {"a", "b"}},
        {"<a href=\"go>Go</a> more", {"a", "href=\"go>Go", "</a>", "more"}},
        {"one <p dir='rtl two <b>three</b>", {"one", "p", "dir='rtl", "two", "<b>", "three", "</b>"}},
        {"x <<<b>y", {"x", "<b>", "y"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Read(c.markup), c.expected) << c.markup;
    // The position counts from 0: in "a < b" the bracket is at 2. Bad tags are summed up in one
    // message for each read.
    EXPECT_TRUE(logger_->Has(QsLogLevel::Warning, "Ignoring 1 malformed tag(s); the first begins at 2"));
}

TEST_F(MarkupReaderTest, AMegabyteOfOpeningBracketsKeepsItsWords) {
    std::string markup = "first ";
    // This makes 1,048,576 brackets, none of which opens a tag. Scanning on to the end from each
    // one would take some 500 billion steps, so the reader has to give up on them cheaply.
    markup += std::string(1 << 20, '<');
    markup += " last";
    EXPECT_EQ(Read(markup), (Chunks{"first", "last"}));
    // The summary is written once however many brackets failed, so bad markup cannot flood the
    // log.
    ASSERT_EQ(logger_->lines.size(), 1u);
    EXPECT_EQ(logger_->lines[0].first, QsLogLevel::Warning);
}

class PoolTest : public MarkupReaderTest {};

struct Probe : PoolableObject {
    void OnAcquire() override { ++acquired; }
    void OnRelease() override { ++released; }
    int acquired = 0;
    int released = 0;
};

TEST_F(PoolTest, GrowsByItsCapacityAndDoublesIt) {
    OP<Probe> pool;
    std::vector<Probe*> out;
    for (int i = 0; i < 16; ++i) out.push_back(pool.Acquire());
    EXPECT_EQ(pool.Stats().created, 16u);
    EXPECT_EQ(pool.Stats().idle, 0u);
    // The first 16 are all out, so this call adds another 16 and raises the capacity to 32. One of
    // the new objects is handed out, leaving 15 idle.
    out.push_back(pool.Acquire());
    EXPECT_EQ(pool.Stats().created, 32u);
    EXPECT_EQ(pool.Stats().capacity, 32u);
    EXPECT_EQ(pool.Stats().idle, 15u);
    for (Probe* p : out) p->Dispose();
    EXPECT_EQ(pool.Stats().idle, 32u);
    // Oldest idle first: the first returned object comes out again after
    // the fifteen that were never handed out.
    for (int i = 0; i < 15; ++i) pool.Acquire()->Dispose();
    EXPECT_EQ(pool.Acquire(), out[0]);
    // Nothing may still be out when the pool is destroyed, or it logs a warning.
    out[0]->Dispose();
}

TEST_F(PoolTest, ASecondDisposeDoesNothing) {
    OP<Probe> pool;
    Probe* p = pool.Acquire();
    EXPECT_TRUE(p->InUse());
    EXPECT_EQ(p->acquired, 1);
    p->Dispose();
    p->Dispose();
    EXPECT_FALSE(p->InUse());
    EXPECT_EQ(p->released, 1);
    // Had the second Dispose queued the object again, the count would be 17 and two callers could
    // later be given the same object.
    EXPECT_EQ(pool.Stats().idle, 16u);
}

TEST_F(PoolTest, ObjectsStillOutAtDestructionAreLoggedByType) {
    {
        // The inner scope destroys the pool before the log is checked. With a capacity of 1 the
        // second Acquire has to create another object. That one is returned, so exactly one is
        // reported.
        OP<Probe> pool(1);
        pool.Acquire();
        pool.Acquire()->Dispose();
    }
    ASSERT_EQ(logger_->lines.size(), 1u);
    EXPECT_EQ(logger_->lines[0],
              std::make_pair(QsLogLevel::Warning, std::string("Poolable object is not disposed: Probe")));
}

class EngineTest : public MarkupReaderTest {};

TEST_F(EngineTest, RegisteringAndReleasingDevices) {
    auto first = std::make_shared<testing::FixedAdvanceDevice>();
    auto second = std::make_shared<testing::FixedAdvanceDevice>();
    QsEngine::RegisterDevice(first);
    QsEngine::RegisterDevice(second);
    // Registering a device releases the one it replaces. The second ReleaseDevice below finds none
    // registered and does nothing, so the count stays at 1.
    EXPECT_EQ(first->releases, 1);
    EXPECT_EQ(QsEngine::Device, second);
    QsEngine::ReleaseDevice();
    QsEngine::ReleaseDevice();
    EXPECT_EQ(second->releases, 1);
    EXPECT_EQ(QsEngine::Device, nullptr);
}

TEST_F(EngineTest, StartValuesAndLogging) {
    EXPECT_EQ(QsEngine::DefaultFontFace, "code");
    EXPECT_EQ(QsEngine::DefaultFontSize, 34);
    EXPECT_EQ(QsEngine::LinkFunctionName, "onLinkClicked");
    EXPECT_EQ(QsEngine::DefaultLinkColor, QsColor::Yellow);
    EXPECT_FLOAT_EQ(QsEngine::LinkPressedFactor, 0.6f);
    QsEngine::Log(QsLogLevel::Info, "{0} of {1}", 3, "x");
    // A format string with an unclosed brace is logged as it stands, so a bad message is neither
    // lost nor fatal.
    QsEngine::Log(QsLogLevel::Error, "broken {0");
    EXPECT_TRUE(logger_->Has(QsLogLevel::Info, "3 of x"));
    EXPECT_TRUE(logger_->Has(QsLogLevel::Error, "broken {0"));

    QsEngine::GenericFont font("code", 35, true, false);
    EXPECT_EQ(font.LineSpacing(), 35);
    // Half of 35 is cut down to 17. Measure counts characters, not bytes: "ab中" has 3, which gives
    // 3 * 17 = 51.
    EXPECT_EQ(font.WhiteSize(), 17);
    EXPECT_EQ(font.Measure("ab中"), (QsSize{51, 35}));
    EXPECT_EQ(font.ToString(), "code35b");
    EXPECT_EQ(QsEngine::GenericImage().Width(), 32);
}

TEST_F(EngineTest, ConsoleLoggerWritesLevelAndMessage) {
    ::testing::internal::CaptureStdout();
    // Called directly rather than through the engine, whose logger is the recording one. The
    // output must already be captured at this point.
    QsEngine::ConsoleLogger().Log(QsLogLevel::Warning, "careful");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Warning : careful\n");
}

}  // namespace
}  // namespace kez::quillset
