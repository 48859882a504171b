/*
 * Feeds markup to a rich-text view on a real interface and checks the widgets it creates, their
 * places, their links and the resources they hold. The view draws each piece as a child object
 * named by kind, such as "label", "fill", "image" or "time", and the tests find them by that name.
 * Replaced widgets are destroyed at the end of the frame, so a test runs a frame before it expects
 * them or their atlas references to be gone. Taps go the other way, through the event camera to
 * the host component beside the view.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/scene/Ref.h"
#include "tests/resources/WebBundles.h"
#include "tests/ui/richtextview/RichTextFixture.h"
#include "ui/richtext/QsCompiler.h"
#include "ui/richtextview/RichTextLink.h"
#include "ui/richtextview/RichTextViewUtils.h"
#include "ui/richtextview/ToolkitDevice.h"
#include "ui/richtextview/ToolkitFont.h"
#include "ui/richtextview/ToolkitImage.h"
#include "ui/toolkit/UIButtonColor.h"
#include "ui/toolkit/UIButtonMessage.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIScrollView.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UISpriteAnimation.h"

namespace richtext_env {
namespace {

using engine::Color;
using engine::Color32;
using engine::Vector3;
using kez::ToolkitFont;
using kez::UILabel;
using kez::UISprite;

// "hh:mm:ss.fff"
bool IsClockText(const std::string& text) {
    // A '0' in the shape stands for any digit, and other characters must match exactly. Ranges are
    // not checked, so "99:99:99.999" passes too.
    static constexpr std::string_view kShape = "00:00:00.000";
    if (text.size() != kShape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return false;
    }
    return true;
}

TEST_F(RichTextTest, WordsBecomeLabelsAtTheirLayoutPlaces) {
    kez::RichTextView* view = View();
    view->SetHtml(
        R"(<font color="#00FF00">Hello</font> <b>world</b><br/><effect name="shadow" amount="2">deep</effect>)");
    const auto labels = Children(view, "label");
    ASSERT_EQ(labels.size(), 3u);
    // Widths are measured with the same face, size and style as the labels, so the expectations
    // follow the font file and not fixed pixel counts.
    ToolkitFont font("code", 34, false, false);
    const int hello = font.Measure("Hello").Width;
    const int space = font.WhiteSize();
    EXPECT_GT(space, 0);  // words of different chunks keep a gap

    auto* first = labels[0]->GetComponent<UILabel>();
    EXPECT_EQ(first->text(), "Hello");
    EXPECT_EQ(labels[0]->transform()->localPosition(), Vector3(hello / 2.0f, -17, 0));
    EXPECT_EQ(labels[0]->transform()->localScale(), Vector3::one());
    EXPECT_EQ(Color32(first->color()), Color32(0, 255, 0, 255));
    EXPECT_EQ(first->depth(), 500);
    EXPECT_EQ(first->pivot(), kez::UIPivot::Center);
    EXPECT_EQ(first->overflowMethod(), UILabel::Overflow::ResizeFreely);
    EXPECT_FALSE(first->supportEncoding());
    EXPECT_FALSE(first->AutoFixArabic);
    EXPECT_EQ(first->fontSize(), 34);
    EXPECT_EQ(first->trueTypeFont(), ToolkitFont::SharedFont());
    // Pixel-perfect: the label takes its printed size.
    EXPECT_GT(first->width(), 0);
    EXPECT_GT(first->height(), 0);

    auto* bold = labels[1]->GetComponent<UILabel>();
    EXPECT_EQ(bold->fontStyle(), kez::UIFontStyle::Bold);
    // Bold glyphs have their own widths, so half the bold word's measure is added after the first
    // word and the gap.
    EXPECT_NEAR(labels[1]->transform()->localPosition().x,
                hello + space + ToolkitFont("code", 34, true, false).Measure("world").Width / 2.0f, 0.01);

    // The shadow copy is the label's own effect, not a label of its own.
    auto* deep = labels[2]->GetComponent<UILabel>();
    EXPECT_EQ(deep->effectStyle(), UILabel::Effect::Shadow);
    EXPECT_EQ(Color32(deep->effectColor()), Color32(0, 0, 0, 80));
    EXPECT_EQ(deep->effectDistance(), engine::Vector2(2, 2));
    // The break moves down by one line of 34 and a gap of 5, so the second line starts at -39 and
    // its centre is at -56.
    EXPECT_EQ(labels[2]->transform()->localPosition().y, -(34 + 5) - 17.0f);
}

TEST_F(RichTextTest, UnderlineAndStrikeFillThinWhiteSprites) {
    kez::RichTextView* view = View();
    view->SetHtml("<u>under</u> <s>gone</s>");
    const auto fills = Children(view, "fill");
    ASSERT_EQ(fills.size(), 2u);
    ToolkitFont font("code", 34, false, false);
    // The underline runs on under the gap to the next word.
    const int w = font.Measure("under").Width + font.WhiteSize();
    auto* underline = fills[0]->GetComponent<UISprite>();
    ASSERT_NE(underline->atlas(), nullptr);
    EXPECT_EQ(underline->spriteName(), "bg_white");
    // One below the text's depth of 500.
    EXPECT_EQ(underline->depth(), 499);
    EXPECT_EQ(underline->width(), w);
    EXPECT_EQ(underline->height(), 2);  // the toolkit's smallest widget
    // (X + W/2, -2 - Y - H/2, -1) of the rectangle (0, 34 - 2, w, 1), snapped
    // to whole pixels by the pixel-perfect pass.
    const Vector3 at = fills[0]->transform()->localPosition();
    EXPECT_NEAR(at.x, w / 2.0f, 0.5f);
    EXPECT_NEAR(at.y, -2 - 32 - 0.5f, 0.5f);
    EXPECT_EQ(at.z, -1);
    // The strike line lies near the middle of the text: -2 - 16 - 0.5 gives -18.5, with half a
    // pixel allowed for the snapping.
    EXPECT_NEAR(fills[1]->transform()->localPosition().y, -2 - (34 - 17 - 1) - 0.5f, 0.5f);
}

TEST_F(RichTextTest, PicturesAreSpritesOfTheirAtlasWithEvenSizes) {
    kez::RichTextView* view = View();
    view->SetHtml(
        R"(<img src="Emoji/smile"/><img src="Emoji/run" fps="10" width="40" height="abc"/><img src="#TIME"/>)");
    const auto images = Children(view, "image");
    // Three picture tags give only two images, because the clock becomes a label. Its source is
    // matched without regard to case: "#TIME" here, "#time" in other tests.
    ASSERT_EQ(images.size(), 2u);
    auto* smile = images[0]->GetComponent<UISprite>();
    EXPECT_EQ(smile->spriteName(), "smile");
    EXPECT_EQ(smile->width(), 32);  // 31 wide in the atlas
    EXPECT_EQ(smile->height(), 20);
    EXPECT_EQ(smile->depth(), 499);
    // The picture stands on the bottom of the 34-high line: half its height of 20 above -34 puts
    // the centre at -24, and half the evened width of 32 gives 16.
    EXPECT_EQ(images[0]->transform()->localPosition(), Vector3(16, -34 + 10.0f, -1));
    auto* run = images[1]->GetComponent<UISprite>();
    auto* animation = images[1]->GetComponent<kez::UISpriteAnimation>();
    // The animation component comes from the fps attribute, and the sprite name serves as the
    // prefix of its frames.
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->framesPerSecond, 10);
    EXPECT_EQ(animation->namePrefix(), "run");
    EXPECT_EQ(run->width(), 40);
    EXPECT_EQ(run->height(), 16);  // an unreadable height takes the picture's own
    // The clock is a label named "time" in a 120 x 20 box.
    const auto clocks = Children(view, "time");
    ASSERT_EQ(clocks.size(), 1u);
    auto* clock = clocks[0]->GetComponent<UILabel>();
    EXPECT_TRUE(IsClockText(clock->text())) << clock->text();
    EXPECT_EQ(clock->fontSize(), 16);
}

TEST_F(RichTextTest, ClockLabelsTickOnFixedStepsOnlyWhenAsked) {
    kez::RichTextView* view = View();
    view->SetHtml(R"(<img src="#time"/>)");
    auto* clock = Children(view, "time").at(0)->GetComponent<UILabel>();
    // A text no clock could show reveals whether anything rewrote the label: it survives a frame
    // while updating is off and is replaced in the next one once it is on.
    clock->SetText("stopped");
    Frame();
    EXPECT_EQ(clock->text(), "stopped");
    demo->updateTime = true;
    Frame();
    EXPECT_TRUE(IsClockText(clock->text())) << clock->text();
}

TEST_F(RichTextTest, LinksAreClickableAndReachTheHost) {
    kez::RichTextView* view = View();
    std::vector<std::string> clicked;
    demo->onLinkClick = [&](const std::string& href) { clicked.push_back(href); };
    view->SetHtml(R"(<a href="go">Go</a> <a href="pic"><img src="Emoji/smile"/></a>)");
    const auto labels = Children(view, "label");
    // The second link holds only a picture, so it adds an image and no label.
    ASSERT_EQ(labels.size(), 1u);
    engine::GameObject* go = labels[0];
    auto* label = go->GetComponent<UILabel>();
    auto* collider = go->GetComponent<engine::BoxCollider>();
    ASSERT_NE(collider, nullptr);
    EXPECT_TRUE(collider->isTrigger);
    EXPECT_EQ(collider->center(), Vector3(0, 0, -0.25f));
    // The clickable box takes the label's printed size, so it has to be set after the label has
    // been sized.
    EXPECT_EQ(collider->size(), Vector3(float(label->width()), float(label->height()), 1));
    EXPECT_EQ(go->GetComponent<kez::RichTextLink>()->linkText, "go");
    auto* tint = go->GetComponent<kez::UIButtonColor>();
    EXPECT_EQ(Color32(tint->hover), Color32(255, 68, 68, 255));
    // The link colour (yellow) at half strength, alpha kept.
    EXPECT_EQ(Color32(tint->pressed), Color32(128, 128, 0, 255));
    EXPECT_EQ(tint->duration, 0);
    auto* message = go->GetComponent<kez::UIButtonMessage>();
    // The message is sent by name to the view's own object. The host component sits on that same
    // object, which is how the click reaches its callback.
    EXPECT_EQ(message->target.get(), view->gameObject());
    EXPECT_EQ(message->functionName, "onLinkClicked");
    auto* picture = Children(view, "image").at(0);
    EXPECT_EQ(picture->GetComponent<kez::RichTextLink>()->linkText, "pic");
    EXPECT_EQ(picture->GetComponent<engine::BoxCollider>()->size(), Vector3(32, 20, 1));

    // A press and release on the label through the event camera.
    const Vector3 at = go->transform()->localPosition();
    // A widget's local place can be turned into a pixel directly because the view sits at the
    // root's origin: (20, -17) becomes (560, 943).
    Tap(Screen(at.x, at.y));
    EXPECT_EQ(clicked, std::vector<std::string>{"go"});
    const Vector3 pic = picture->transform()->localPosition();
    Tap(Screen(pic.x, pic.y));
    // Each tap is reported once, in order, and the second has not repeated the first.
    EXPECT_EQ(clicked, (std::vector<std::string>{"go", "pic"}));
}

TEST_F(RichTextTest, SettingTheMarkupRedrawsOnlyOnChange) {
    kez::RichTextView* view = View();
    view->SetHtml("one");
    // The reference turns false once the object is destroyed, which tells a redraw from widgets
    // left in place; counting children could not, as both give one.
    engine::Ref<engine::GameObject> first(Children(view).at(0));
    view->SetHtml("one");
    Frame();
    EXPECT_TRUE(first);  // not drawn again
    // Execute draws again even though the markup is unchanged. The old label is gone only after
    // the following frame.
    view->Execute();
    Frame();
    EXPECT_FALSE(first);
    ASSERT_EQ(Children(view).size(), 1u);
    view->SetHtml("");
    // No frame is needed here, since the helper leaves out objects already marked for destruction.
    EXPECT_TRUE(Children(view).empty());
    Child(view->gameObject(), "stray");
    // Empty markup clears the children even when it was empty before; the shortcut for unchanged
    // markup does not apply to it.
    view->SetHtml("");
    EXPECT_TRUE(Children(view).empty());
    // Width 0: the screen's.
    view->maxLineWidth = 0;
    view->SetHtml("wide");
    EXPECT_EQ(view->compiler()->CompiledWidth(), 1080);
    EXPECT_EQ(view->getLineNum(), 1);
    // One line counts its height of 34 alone; the line gap is not added after the last line.
    EXPECT_EQ(view->getCompilerHeight(), 34);
}

TEST_F(RichTextTest, ArabicModeMarksWidgetsForMirroringWhenTheViewAsks) {
    for (bool arabic : {true, false}) {
        kez::KEZCore::IsArabic = arabic;
        kez::RichTextView* view = View(arabic ? "on" : "off");
        // The view asks for mirroring in both rounds, so the flag on the widgets must follow the
        // global mode alone.
        view->isArabicFlip = true;
        view->SetHtml(R"(<p dir="rtl">word <img src="Emoji/smile"/></p>)");
        int widgets = 0;
        for (engine::GameObject* go : Children(view)) {
            auto* widget = go->GetComponent<kez::UIWidget>();
            ASSERT_NE(widget, nullptr);
            EXPECT_EQ(widget->isflipVert, arabic) << go->name();
            ++widgets;
        }
        // The word and the picture, which shows that the loop above did check both kinds of
        // widget.
        EXPECT_EQ(widgets, 2);
    }
}

TEST_F(RichTextTest, AutoScrollResetsTheEnclosingScrollViewAtTheEndOfTheFrame) {
    engine::GameObject* list = Child(rootObject, "list");
    auto* panel = list->AddComponent<kez::UIPanel>();
    panel->SetClipping(kez::UIPanel::Clipping::SoftClip);
    panel->SetBaseClipRegion({0, 0, 600, 100});
    auto* scroll = list->AddComponent<kez::UIScrollView>();
    scroll->movement = kez::UIScrollView::Movement::Vertical;
    kez::RichTextView* view = View("rich", list);
    view->autoScroll = kez::RichTextView::AutoScrollType::AUTO_TOP;
    // Five lines of 34 with four gaps of 5 make 190, more than the clip height of 100, so the list
    // has something to scroll.
    view->SetHtml("a<br/>b<br/>c<br/>d<br/>e");
    Frame();
    // The place after the first reset is the reference; the later checks measure the shift of 120
    // against it.
    const Vector3 reset = list->transform()->localPosition();
    scroll->MoveRelative({0, 120, 0});
    view->SetHtml("a<br/>b<br/>c<br/>d<br/>e<br/>f");
    EXPECT_NEAR(list->transform()->localPosition().y, reset.y + 120, 1e-3);  // not before the end of the frame
    Frame();
    EXPECT_NEAR(list->transform()->localPosition().y, reset.y, 1e-3);

    scroll->MoveRelative({0, 120, 0});
    view->SetHtml("gone");
    // The view goes while its reset is still waiting for the end of the frame. The reset must then
    // be dropped, so the list keeps its shift.
    engine::Object::DestroyImmediate(view->gameObject());
    Frame();
    EXPECT_NEAR(list->transform()->localPosition().y, reset.y + 120, 1e-3);
}

TEST_F(RichTextTest, EachShownSpriteKeepsItsAtlasLoaded) {
    kez::RichTextView* a = View("a");
    kez::RichTextView* b = View("b");
    // This view keeps its picture throughout the loop while the other changes its own, so the
    // atlas must never be unloaded in between.
    b->SetHtml(R"(<img src="Emoji/smile"/>)");
    a->SetHtml(R"(<img src="Emoji/smile"/> one)");
    for (const char* html : {R"(<img src="Emoji/smile"/> two)", "no picture", R"(<img src="Emoji/run" fps="5"/>)"}) {
        a->SetHtml(html);
        EXPECT_GT(AtlasRefs(kEmoji), 0) << html;
        Frame();  // the replaced sprites go at the end of the frame
        EXPECT_GT(AtlasRefs(kEmoji), 0) << html;
        // Forcing a collection would drop an atlas whose count had wrongly reached zero, and the
        // sprite of the other view would lose it.
        kez::ResManager::ForceGCCollect();
        EXPECT_TRUE(Children(b, "image").at(0)->GetComponent<UISprite>()->atlas()) << html;
    }
    engine::Object::Destroy(b->gameObject());
    Frame();
    EXPECT_GT(AtlasRefs(kEmoji), 0);  // a still shows the running picture
    a->SetHtml("text only");
    Frame();
    // Another compile releases the device that measured the pictures.
    b = View("c");
    b->SetHtml("plain");
    Frame();
    // Zero, not -1: the loader is still in the cache, but nothing holds a reference to it.
    EXPECT_EQ(AtlasRefs(kEmoji), 0);
}

TEST_F(RichTextTest, ManyCompilesOfNestedMarkupGiveEveryReferenceBack) {
    kez::RichTextView* view = View();
    const std::string html =
        R"(<p>start <spin width="200"><a href="in">inner</a> <img src="Emoji/smile"/>)"
        R"(<spin width="100"><u>deep</u></spin></spin> <a href="x"><img src="Emoji/run" fps="8"/></a>)"
        R"( <effect>glow</effect> <img src="#time"/></p>)";
    for (int i = 0; i < 100; ++i) {
        // The appended number makes each markup different, because an unchanged one would not be
        // drawn again.
        view->SetHtml(html + std::to_string(i));
        // Running a frame only every tenth round lets replaced widgets pile up before they are
        // destroyed, so their references have to be returned in bulk.
        if (i % 10 == 0) Frame();
    }
    EXPECT_FALSE(Children(view, "image").empty());
    EXPECT_GT(AtlasRefs(kEmoji), 0);
    engine::Object::Destroy(view->gameObject());
    Frame();
    // The shared device holds atlas references of its own from measuring pictures, so it has to be
    // released before the counts can reach zero.
    kez::quillset::QsEngine::ReleaseDevice();
    EXPECT_EQ(AtlasRefs(kEmoji), 0);
    EXPECT_EQ(AtlasRefs(kFill), 0);
}

TEST_F(RichTextTest, BadPicturesAndMissingRootsDrawNothing) {
    kez::RichTextView* view = View();
    view->SetHtml(R"(<img src="Nowhere/thing"/><img src="Emoji/nosuch"/>)");
    EXPECT_TRUE(Children(view, "image").size() == 1u);  // a sprite the atlas lacks stays empty
    EXPECT_EQ(view->getMaxWidth(), 2);                  // each 1 x 1
    // Only the missing atlas is logged; a sprite name the atlas lacks passes without a line.
    EXPECT_EQ(logger->lines, std::vector<std::string>{"Atlas not found: Atlases/Nowhere/Nowhere"});

    // Drawing without a root transform.
    kez::ToolkitDevice device;
    logger->lines.clear();
    // The root arrives as an untyped value: here it holds a number, in the text call below it
    // holds nothing. Both must be refused with a log line.
    device.FillRect({0, 0, 4, 4}, kez::quillset::QsColor::White, std::any(42));
    device.LoadFont("code", 20, false, false)
        ->Draw("", {0, 0, 4, 4}, kez::quillset::QsColor::White, "x", false, kez::quillset::DrawTextEffect::None,
               kez::quillset::QsColor::White, 0, nullptr, std::any());
    EXPECT_EQ(logger->lines, (std::vector<std::string>{"Can't draw without root.", "Can't draw without root."}));
    device.OnRelease();
    Frame();
    engine::Object::Destroy(view->gameObject());
    Frame();
    kez::quillset::QsEngine::ReleaseDevice();
    EXPECT_EQ(AtlasRefs(kEmoji), 0);
}

TEST_F(RichTextTest, APictureOfAWebAtlasStartsOneFetchAndDrawsNothing) {
    loader_env::WebBundles web;
    web.Configure();
    const auto far = web.Make(PkgRes(), "atlases/far/far.bytes");
    kez::RichTextView* view = View();
    view->SetHtml(R"(<img src="Far/star"/><img src="Far/star"/>)");
    EXPECT_TRUE(Children(view, "image").empty());
    EXPECT_EQ(view->getMaxWidth(), 2);
    // The preference key disappearing serves as the sign that the fetch is finished; only then is
    // the number of requests final.
    ASSERT_TRUE(StepUntil([&] { return !engine::Preferences::HasKey(far.key); }));
    int fetches = 0;
    // Only requests for this atlas's route count. Two pictures of one atlas must share a single
    // fetch.
    for (const auto& r : web.server.Requests()) fetches += r.path == far.route ? 1 : 0;
    EXPECT_EQ(fetches, 1);
    // Once fetched, the next compile shows it.
    view->SetHtml(R"(<img src="Far/star"/>)");
    EXPECT_EQ(Children(view, "image").size(), 1u);
}

TEST_F(RichTextTest, WithoutTheSharedFontLabelsHaveNoFont) {
    // The font bundle has to be gone before the first compile asks for it.
    fs::remove(PkgRes() / "fonts/common/sansation_regular.bytes");
    kez::RichTextView* view = View();
    view->SetHtml("plain");
    const auto labels = Children(view, "label");
    // The label is still created, so a missing font costs the glyphs but not the layout.
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->GetComponent<UILabel>()->trueTypeFont(), nullptr);
    EXPECT_GT(std::count(errors.begin(), errors.end(), "true font is null"), 0);
}

TEST(RichTextViewUtilsTest, AddedCharactersAreKeptTogether) {
    // The dictionary is shared by the whole process, so it is emptied before the test and again
    // afterwards.
    kez::RichTextViewUtils::UnicodeDictionary().clear();
    kez::RichTextViewUtils::initUnicodeDictionary("\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0");  // 你好你
    // Nine bytes decode to three characters, one of them repeated, which leaves two entries. They
    // are stored as code points: the bytes E4 BD A0 become U+4F60.
    EXPECT_EQ(kez::RichTextViewUtils::UnicodeDictionary().size(), 2u);
    EXPECT_EQ(kez::RichTextViewUtils::UnicodeDictionary().count(U'\u4F60'), 1u);
    kez::RichTextViewUtils::UnicodeDictionary().clear();
}

}  // namespace
}  // namespace richtext_env
