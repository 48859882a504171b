// The interface operations of the utility API: panel depths under an object,
// event lists, head icons from local images, anchors re-applied in
// dependency order (against an oracle that repeats every rect's re-anchoring
// until nothing moves) and the ellipsis cut (against the one-character-at-a-
// time walk over the same cut points).

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/KEZDef.h"
#include "platform/app/Application.h"
#include "platform/assets/ImageCodec.h"
#include "tests/ui/toolkit/FixedFont.h"
#include "tests/ui/toolkit/ToolkitFixture.h"
#include "ui/KEZUIUtils.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UISlider.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UITexture.h"
#include "ui/toolkit/UiText.h"

namespace kez::testing {
namespace {

namespace fs = std::filesystem;
using U = KEZUIUtils;

// Runs the static utilities on small object trees built below the toolkit fixture's root and reads
// the results back from the components. The panel, event and anchor tests use this fixture
// directly, while head icons and label texts have fixtures derived from it that add a directory of
// image files and a shared font. Where a result can be worked out by hand it is stated as a
// number. For random anchor graphs and random texts a slow, simple procedure computes the expected
// result, and the fast one must agree with it exactly.
class UIUtilsTest : public ToolkitTest {
protected:
    // The depth is set after the component is added, so it replaces whatever depth the new panel
    // began with.
    UIPanel* PanelAt(engine::GameObject* parent, const std::string& name, int depth) {
        UIPanel* p = Child(parent, name)->AddComponent<UIPanel>();
        p->SetDepth(depth);
        return p;
    }
};

// ---- panels ---------------------------------------------------------------

TEST_F(UIUtilsTest, PanelsAreRenumberedInDepthOrderFromTheGivenDepth) {
    // The depths run against the order of creation: a is made first but lies above b. Renumbering
    // by child order would give a 100 and b 101, so the expected values hold only if the panels
    // are sorted by depth first.
    engine::GameObject* window = Child(rootObject, "Window");
    UIPanel* a = PanelAt(window, "a", 5);
    UIPanel* b = PanelAt(window, "b", 2);
    engine::GameObject* hidden = Child(window, "Hidden");
    UIPanel* c = PanelAt(hidden, "c", 9);
    hidden->SetActive(false);

    // Sorted by depth the panels are b (2), a (5) and c (9), and they get 100, 101 and 102. The
    // gaps between the old depths are not kept, only their order.
    U::SetTargetMinPanel(window, 100);
    EXPECT_EQ(a->depth(), 101);
    EXPECT_EQ(b->depth(), 100);
    EXPECT_EQ(c->depth(), 102);  // inactive ones too

    // The flag says whether inactive objects count. Without them c at 102 is left out and a at 101
    // is the highest.
    EXPECT_EQ(U::GetMaxTargetDepth(window, false), 101);
    EXPECT_EQ(U::GetMaxTargetDepth(window, true), 102);
    // The first flag picks the highest panel or the lowest, the second lets inactive ones count.
    // The answer is the object that carries the panel, not the panel.
    EXPECT_EQ(U::GetPanelDepthMaxMin(window, true, false), a->gameObject());
    EXPECT_EQ(U::GetPanelDepthMaxMin(window, true, true), c->gameObject());
    EXPECT_EQ(U::GetPanelDepthMaxMin(window, false, true), b->gameObject());

    // Near the integer limit the depths stop there instead of wrapping.
    U::SetTargetMinPanel(window, INT_MAX - 1);
    // Counting up from INT_MAX - 1, b and a still get numbers of their own. The third would be
    // INT_MAX + 1, so c stays at INT_MAX and shares it with a.
    EXPECT_EQ(b->depth(), INT_MAX - 1);
    EXPECT_EQ(a->depth(), INT_MAX);
    EXPECT_EQ(c->depth(), INT_MAX);
}

TEST_F(UIUtilsTest, FarApartDepthsSortByValueAndAncestorsCountTheirOwnPanels) {
    engine::GameObject* window = Child(rootObject, "Window");
    // These two depths are too far apart to be compared by subtraction: INT_MAX - (INT_MIN + 1) is
    // 4294967294, which in 32 bits reads as -2 and would put high below low. The sort has to
    // compare the values themselves.
    UIPanel* low = PanelAt(window, "low", INT_MIN + 1);
    UIPanel* high = PanelAt(window, "high", INT_MAX);
    // Made last but sorted into the middle, so the order of creation cannot pass for the sorted
    // one.
    UIPanel* zero = PanelAt(window, "zero", 0);
    const std::vector<UIPanel*> sorted = U::GetPanelSorted(window, false);
    EXPECT_EQ(sorted, (std::vector<UIPanel*>{low, zero, high}));
    EXPECT_EQ(U::GetPanelDepthMaxMin(window, true, false), high->gameObject());
    EXPECT_EQ(U::GetPanelDepthMaxMin(window, false, false), low->gameObject());

    // Above the deep child: its own panel, the window's none, the root's.
    engine::GameObject* leaf = Child(high->gameObject(), "leaf");
    // The walk goes from leaf up to the root and sorts what it meets by depth. The panels low and
    // zero are siblings on the way, not ancestors, and must not appear.
    const std::vector<UIPanel*> up = U::GetParentPanelSorted(leaf, false);
    EXPECT_EQ(up, (std::vector<UIPanel*>{panel, high}));
    EXPECT_EQ(U::GetParentPanelDepthMaxMin(leaf, true, false), high->gameObject());
    // The lowest panel above leaf is the fixture's own, so the answer is the root object that
    // carries it.
    EXPECT_EQ(U::GetParentPanelDepthMaxMin(leaf, false, false), rootObject);
}

TEST_F(UIUtilsTest, MissingObjectsAndObjectsWithoutPanels) {
    // An existing object without a panel and a null object give the same answers: -1 for a depth,
    // null for an object and an empty list for a sort.
    engine::GameObject* bare = engine::GameObject::Create("Bare");
    EXPECT_EQ(U::GetMaxTargetDepth(bare, true), -1);
    EXPECT_EQ(U::GetPanelDepthMaxMin(bare, true, true), nullptr);
    EXPECT_TRUE(U::GetPanelSorted(bare, true).empty());
    EXPECT_EQ(U::GetMaxTargetDepth(nullptr, true), -1);
    EXPECT_EQ(U::GetParentPanelDepthMaxMin(nullptr, true, true), nullptr);
    // From here on there is nothing to compare: the calls pass if they return without touching the
    // missing object. The bare object is included because renumbering an empty set of panels must
    // do nothing as well.
    U::SetTargetMinPanel(nullptr, 3);
    U::SetTargetMinPanel(bare, 3);
    U::ResetAndUpdateAllAnchors(nullptr, true);
    U::CutTextWithEllipsis(nullptr, "text", "...");
    U::SetHeadIcon(nullptr, "a.png", "a", false);
    U::SetHeadTexture(nullptr, "a.png", "a");
    U::AddUISliderDragFinish(nullptr, [] {});
    U::AddEventDelegate(nullptr, EventDelegate([] {}));
    U::RemoveEventDelegate(nullptr, EventDelegate([] {}));
}

// ---- event lists ----------------------------------------------------------

TEST_F(UIUtilsTest, EventListsTakeOneShotHandlersAndSlidersKeepTheirDragHandlers) {
    EventDelegate::List list;
    int a = 0, b = 0;
    // Only the address of this variable matters. Together with the name "a" it identifies the
    // handler, so the handler can be found again later.
    const int target = 0;
    U::AddEventDelegate(&list, EventDelegate(&target, "a", [&] { ++a; }));
    U::AddEventDelegate(&list, EventDelegate([&] { ++b; }), true);
    // The list runs twice: the plain handler counts to 2, while the one-shot handler leaves the
    // list after its first run and stays at 1.
    EventDelegate::Execute(list);
    EventDelegate::Execute(list);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    // The callback given here is a different, empty one, so the match can only come from the
    // target and the name. The list is empty afterwards because the one-shot handler had already
    // gone.
    U::RemoveEventDelegate(&list, EventDelegate(&target, "a", [] {}));
    EXPECT_TRUE(list.empty());

    auto* slider = Child(rootObject, "Slider")->AddComponent<UISlider>();
    std::vector<std::string> calls;
    // This handler is on the slider before the utility is called. It must survive and run first,
    // which shows that the utility appends to the list and does not replace it.
    slider->onDragFinished.push_back([&] { calls.push_back("own"); });
    U::AddUISliderDragFinish(slider, [&] { calls.push_back("script"); });
    for (const auto& h : slider->onDragFinished) h();
    EXPECT_EQ(calls, (std::vector<std::string>{"own", "script"}));
}

// ---- head icons -----------------------------------------------------------

class HeadIconTest : public UIUtilsTest {
protected:
    // The random number gives each test a directory of its own, so runs side by side do not see
    // each other's files. Platform and persistent path are set before InitResSetting(), so the
    // settings are initialised with both in place, and the images are then written below
    // KEZDef::DataPath().
    void SetUp() override {
        UIUtilsTest::SetUp();
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("kez_head_" + std::to_string(rd()));
        engine::Application::SetPlatform(engine::RuntimePlatform::Android);
        engine::Application::SetPersistentDataPath((dir_ / "data").generic_string());
        KEZDef::InitResSetting();
    }
    // The toolkit objects go first and the files after them. The overload with an error code does
    // not throw, so a directory that cannot be removed does not fail the test.
    void TearDown() override {
        UIUtilsTest::TearDown();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void Write(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
        fs::create_directories(file.parent_path());
        // Binary mode keeps the bytes as they are; in text mode some platforms would expand each
        // 0x0A inside the image. The stream is a temporary, so the file is flushed and closed at
        // the end of this statement and can be read right after it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void WritePng(const std::string& path, int w, int h) {
        // Four bytes for each pixel, all 200: a 4 by 2 image takes 32 bytes. The path is joined
        // without being normalised, so a leading ".." does leave the data directory.
        std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4, 200);
        Write(fs::path(KEZDef::DataPath()) / path, engine::EncodePNG(px, w, h, 4));
    }
    fs::path dir_;
};

TEST_F(HeadIconTest, ALocalImageShowsOnTheWidgetAndBadFilesChangeNothing) {
    // Width and height differ, so a mix-up of the two would show in the checks for a width of 4.
    WritePng("Head/me.png", 4, 2);
    UISprite* sprite = Child(rootObject, "Icon")->AddComponent<UISprite>();
    UITexture* texture = Child(rootObject, "Photo")->AddComponent<UITexture>();

    U::SetHeadIcon(sprite, "Head/me.png", "me", false);
    ASSERT_NE(sprite->atlas(), nullptr);
    EXPECT_EQ(sprite->spriteName(), "me");
    ASSERT_NE(sprite->GetAtlasSprite(), nullptr);
    EXPECT_EQ(sprite->GetAtlasSprite()->width, 4);
    U::SetHeadTexture(texture, "Head/me.png", "me");
    ASSERT_NE(texture->mainTexture(), nullptr);
    EXPECT_EQ(texture->mainTexture()->width(), 4);
    // Holding the texture itself lets the later checks compare identity: even an equal texture
    // loaded anew would count as a change.
    const auto shown = texture->mainTexture();

    // The first four bytes are those of a PNG signature, but the seven bytes end before the eight
    // of the full signature. The file exists and looks like a PNG at first, so it fails in
    // decoding and not in reading.
    Write(fs::path(KEZDef::DataPath()) / "Head/bad.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    // A file outside the data directory, which the file access refuses.
    WritePng("../outside.png", 2, 2);
    // One file that cannot be decoded, one that does not exist, and two spellings of a path that
    // climbs out of the data directory. The leading slash must not let the last one through.
    for (const std::string path : {"Head/bad.png", "Head/none.png", "../outside.png", "/../../outside.png"}) {
        SCOPED_TRACE(path);
        ErrorLog errors;
        // The new name differs from "me" and from path to path, so a sprite that was switched in
        // spite of the failure would show in spriteName().
        U::SetHeadIcon(sprite, path, "other" + path, true);
        U::SetHeadTexture(texture, path, "other" + path);
        EXPECT_EQ(sprite->spriteName(), "me");
        EXPECT_EQ(texture->mainTexture(), shown);
    }
}

// ---- anchors --------------------------------------------------------------

UIWidget* AnchoredWidget(engine::GameObject* parent, const std::string& name, UIRect::AnchorUpdate mode) {
    // Sets only the mode in which the rect updates its anchors. The targets are left to the
    // caller, because a rect may be anchored to one that is made after it.
    engine::GameObject* go = engine::GameObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    UIWidget* w = go->AddComponent<UIWidget>();
    w->updateAnchors = mode;
    return w;
}

// Returns the first match only. A rect can stand in the list more than once, as an unanchored
// target shared by several groups does, and -1 means that it is not in the list at all.
int OrderOf(const std::vector<U::RectOrder>& orders, const UIRect* r) {
    for (const auto& o : orders)
        if (o.rect == r) return o.order;
    return -1;
}

TEST_F(UIUtilsTest, ARectIsAppliedAfterWhatItIsAnchoredTo) {
    engine::GameObject* window = Child(rootObject, "Window");
    UIWidget* frame = window->AddComponent<UIWidget>();
    // inner is made before outer although it depends on it, so applying the anchors in order of
    // creation would place inner against the old size of outer.
    UIWidget* inner = AnchoredWidget(window, "inner", UIRect::AnchorUpdate::OnUpdate);
    UIWidget* outer = AnchoredWidget(window, "outer", UIRect::AnchorUpdate::OnUpdate);
    UIWidget* other = AnchoredWidget(window, "other", UIRect::AnchorUpdate::OnUpdate);
    UIWidget* early = AnchoredWidget(window, "early", UIRect::AnchorUpdate::OnEnable);
    inner->SetAnchor(outer->gameObject(), 1, 1, -1, -1);
    outer->SetAnchor(window, 10, 10, -10, -10);
    other->SetAnchor(window);
    early->SetAnchor(window);

    const std::vector<U::RectOrder> orders = U::AnchorApplyOrder(window, false);
    // The order is one more than that of the target: the window counts as 1, outer hangs on it and
    // gets 2, inner hangs on outer and gets 3.
    EXPECT_EQ(OrderOf(orders, inner), 3);
    EXPECT_EQ(OrderOf(orders, outer), 2);
    EXPECT_EQ(OrderOf(orders, other), 2);
    // The window (not anchored) joins each group it is a target of.
    EXPECT_EQ(std::count_if(orders.begin(), orders.end(), [&](const auto& o) { return o.rect == frame; }), 2);
    // The on-enable group first; the deepest last.
    EXPECT_EQ(orders.front().rect, frame);
    EXPECT_EQ(orders[1].rect, early);
    EXPECT_EQ(orders.back().rect, inner);

    // The new size has to travel down the chain in one call. The window is 300 by 200, outer takes
    // 10 off each side and is 280 wide, and inner takes off 1 more on each side and is 278 by 178.
    // With inner applied first, it would still have the measure of the old outer.
    frame->SetDimensions(300, 200);
    U::ResetAndUpdateAllAnchors(window, false);
    EXPECT_EQ(outer->width(), 280);
    EXPECT_EQ(inner->width(), 278);
    EXPECT_EQ(inner->height(), 178);
}

TEST_F(UIUtilsTest, AChainOfTenStopsCountingPastTheNinthLevel) {
    engine::GameObject* window = Child(rootObject, "Window");
    window->AddComponent<UIWidget>();
    std::vector<UIWidget*> chain;
    for (int i = 0; i < 10; ++i)
        chain.push_back(AnchoredWidget(window, "r" + std::to_string(i), UIRect::AnchorUpdate::OnUpdate));
    // Each rect hangs on the next one and the last on the window, so chain[0], the first made, has
    // the longest way to go.
    for (int i = 0; i < 9; ++i) chain[std::size_t(i)]->SetAnchor(chain[std::size_t(i) + 1]->gameObject());
    chain.back()->SetAnchor(window);
    const std::vector<U::RectOrder> orders = U::AnchorApplyOrder(window, false);
    // Without a limit the counting of the test above would give the last rect 2 and chain[0] 11.
    // The count stops early and reports 8.
    EXPECT_EQ(OrderOf(orders, chain[0]), 8);
}

// A random anchor graph below its own window: levels up to 8, each rect
// anchored (one axis or both, to rects one level up or to the window) in a
// random mode, with random starting rectangles.
void BuildAnchorGraph(engine::GameObject* window, std::mt19937& rng, std::vector<UIWidget*>& rects) {
    std::uniform_int_distribution<int> levels(1, 8), count(1, 4), mode(0, 2), coin(0, 1), offset(-40, 40),
        size(10, 200), pos(-300, 300);
    // Index 0 holds the window alone and 1 to 8 hold the levels, hence nine lists.
    std::vector<std::vector<UIWidget*>> byLevel(9);
    byLevel[0].push_back(window->GetComponent<UIWidget>());
    // Containers that are not anchored: a rect's parent never moves while
    // the anchors are applied, so the order of the anchors is all that counts.
    std::vector<engine::GameObject*> parents{window};
    // A box may land inside an earlier box, so positions and scales can add up over three steps: a
    // horizontal scale of 2 can become 8 and a vertical 0.5 can become 0.125.
    for (int i = 0; i < 3; ++i) {
        engine::GameObject* box = engine::GameObject::Create("Box");
        box->transform()->SetParent(parents[rng() % parents.size()]->transform(), false);
        box->transform()->SetLocalPosition({float(pos(rng)), float(pos(rng)), 0});
        box->transform()->SetLocalScale({coin(rng) ? 1.0f : 2.0f, coin(rng) ? 1.0f : 0.5f, 1});
        parents.push_back(box);
    }
    const int depth = levels(rng);
    for (int level = 1; level <= depth; ++level) {
        // At least one rect is made on each level. The next level picks its targets with a
        // remainder by the size of this list, which must therefore not be zero.
        for (int n = count(rng); n > 0; --n) {
            engine::GameObject* parent = parents[rng() % parents.size()];
            UIWidget* w = AnchoredWidget(parent, "L" + std::to_string(level) + "_" + std::to_string(n),
                                         static_cast<UIRect::AnchorUpdate>(mode(rng)));
            w->transform()->SetLocalPosition({float(pos(rng)), float(pos(rng)), 0});
            w->SetDimensions(size(rng), size(rng));
            // Both sides of an axis or neither: a side anchored alone keeps
            // the other where it was, which the toolkit's rounding moves.
            const auto& above = byLevel[std::size_t(level - 1)];
            const bool horizontal = coin(rng) != 0;
            // A rect that is not anchored horizontally is anchored vertically without drawing a
            // coin, so no rect is left without anchors.
            const bool vertical = !horizontal || coin(rng);
            const auto anchor = [&](UIRect::AnchorPoint& a) {
                // The target is drawn anew for each side, so left and right can hang on different
                // rects. The 0 or 1 is the edge of the target, and the offset is added to it.
                a.Set(above[rng() % above.size()]->transform(), coin(rng) ? 0.0f : 1.0f, float(offset(rng)));
            };
            if (horizontal) anchor(w->leftAnchor), anchor(w->rightAnchor);
            if (vertical) anchor(w->bottomAnchor), anchor(w->topAnchor);
            // The list follows the levels, so a rect stands behind all its targets. The oracle
            // depends on this when it walks the list backwards.
            rects.push_back(w);
            byLevel[std::size_t(level)].push_back(w);
        }
    }
}

// Both the position and the size are compared, since applying anchors can change either.
struct Placement {
    engine::Vector3 pos;
    int width, height;
    bool operator==(const Placement&) const = default;
};

std::vector<Placement> PlacementsOf(const std::vector<UIWidget*>& rects) {
    std::vector<Placement> out;
    for (UIWidget* w : rects) out.push_back({w->transform()->localPosition(), w->width(), w->height()});
    return out;
}

TEST_F(UIUtilsTest, RandomAnchorGraphsSettleInOnePass) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<Placement> once, settled;
        // Applying the anchors changes the rects, so the graph is built again from the same seed
        // for the second pass and both methods start from the same state.
        for (int pass = 0; pass < 2; ++pass) {
            std::mt19937 rng(seed);
            engine::GameObject* window = Child(rootObject, "Window");
            window->AddComponent<UIWidget>()->SetDimensions(600, 800);
            std::vector<UIWidget*> rects;
            BuildAnchorGraph(window, rng, rects);
            if (pass == 0) {
                U::ResetAndUpdateAllAnchors(window, false);
                once = PlacementsOf(rects);
            } else {
                // The oracle: every rect again and again, the last made
                // first, until nothing moves.
                std::vector<Placement> before;
                // The empty start value forces a first round, since there is at least one rect.
                // Walking deepest first, a round settles about one more level, so eight levels
                // need some eight rounds and one more to see that nothing moved. The limit of 50
                // only ends a graph that would never come to rest.
                for (int round = 0; round < 50 && before != PlacementsOf(rects); ++round) {
                    before = PlacementsOf(rects);
                    for (auto it = rects.rbegin(); it != rects.rend(); ++it) (*it)->ResetAndUpdateAnchors();
                }
                settled = PlacementsOf(rects);
            }
            // Removed at once, so the window of the next pass stands alone below the root.
            engine::Object::DestroyImmediate(window);
        }
        // The sizes must agree before the loop uses one index for both lists, so a difference ends
        // the test here.
        ASSERT_EQ(once.size(), settled.size());
        for (std::size_t i = 0; i < once.size(); ++i) {
            EXPECT_EQ(once[i].pos, settled[i].pos) << i;
            EXPECT_EQ(once[i].width, settled[i].width) << i;
            EXPECT_EQ(once[i].height, settled[i].height) << i;
        }
    }
}

// ---- the ellipsis cut -----------------------------------------------------

// The fixed font with an emoji and CJK characters of width 20.
UIFont* WideFont() {
    UIFont* font = MakeFixedFont("Wide");
    // Twice the width of a Latin letter in the cases below, so a cut that counts characters
    // instead of widths gives a different text.
    for (char32_t c : {U'😀', U'中', U'文', U'字', U'体', U'测', U'试', U'。'}) {
        BMGlyph g;
        g.index = int(c);
        g.width = 20;
        g.height = 20;
        g.advance = 20;
        font->AddGlyph(g);
    }
    return font;
}

class EllipsisTest : public UIUtilsTest {
protected:
    UILabel* Label(int width, int height) {
        // Made on first use and then shared by all labels of one test.
        if (!font_) font_ = WideFont();
        UILabel* label = Child(rootObject, "Label")->AddComponent<UILabel>();
        label->SetBitmapFont(font_);
        label->SetFontSize(20);
        label->SetDimensions(width, height);
        return label;
    }
    UIFont* font_ = nullptr;
};

// The walk as first described: the whole text, then one character (or tag)
// less at a time with the suffix, down to the bare suffix.
std::string OneByOne(UILabel& label, std::string_view text, std::string_view suffix) {
    std::string out;
    // Wrap() reports whether the text fits the height and leaves the wrapped text in out, so the
    // result carries the line breaks. A text that fits as a whole gets no suffix.
    if (label.Wrap(text, out, label.height())) return out;
    // The cut points come from the utility itself. This walk therefore checks which cut is chosen,
    // not where cuts are allowed; the fixed cases and the checks for whole characters and tags
    // cover that.
    const std::vector<std::size_t> cuts = U::CutPoints(text);
    for (std::size_t i = cuts.size(); i-- > 0;) {
        const std::string candidate = std::string(text.substr(0, cuts[i])) + std::string(suffix);
        if (label.Wrap(candidate, out, label.height())) return out;
    }
    // Returned even if the suffix alone does not fit.
    return std::string(suffix);
}

bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The leading bits give the length of the character, and 0 marks a byte that cannot start
        // one. For the emoji F0 9F 98 80 the first byte shifted by 3 is 0x1E, so it has four
        // bytes.
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        // The mask keeps the payload bits of the first byte: 0x1F for two bytes, 0x0F for three
        // and 0x07 for four. Each further byte adds six bits, and F0 9F 98 80 becomes 0x1F600.
        char32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;  // no lone surrogate halves
        i += n;
    }
    return true;
}

TEST_F(EllipsisTest, CutsWholeCharactersAndWholeTags) {
    struct Case {
        const char* text;
        const char* suffix;
        int width, height;
        const char* shown;
    };
    const Case cases[] = {
        {"hello", "...", 100, 20, "hello"},                     // fits: unchanged, no suffix
        {"abcde😀😀😀", "...", 100, 20, "abcde😀..."},              // the emoji goes whole
        {"中文字体测试", "...", 100, 20, "中文字..."},          // CJK
        {"abcdefgh[ff0000]ijk", "...", 100, 20, "abcdefg..."},  // the tag leaves whole
        {"abcdefg[ff0000]hijk", "...", 100, 20, "abcdefg[ff0000]..."},
        {"one two three four", "...", 80, 40, "one two\nthree..."},  // two lines
        {"abcdefghijkl", "", 100, 20, "abcdefghij"},                 // no suffix
        {"abcdefghijkl", ".....", 20, 20, "....."},                  // nothing fits: the bare suffix
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UILabel* label = Label(c.width, c.height);
        U::CutTextWithEllipsis(label, c.text, c.suffix);
        EXPECT_EQ(label->text(), c.shown);
        // The same result is asked of the slow walk, so the fixed cases also vouch for the oracle
        // that the random test relies on.
        EXPECT_EQ(label->text(), OneByOne(*label, c.text, c.suffix));
    }
    UILabel* label = Label(100, 20);
    // No text gives an empty label without a suffix, and no suffix acts like an empty one.
    U::CutTextWithEllipsis(label, std::nullopt, "...");
    EXPECT_EQ(label->text(), "");
    U::CutTextWithEllipsis(label, "abcdefghijkl", std::nullopt);
    EXPECT_EQ(label->text(), "abcdefghij");
}

TEST_F(EllipsisTest, RandomTextsMatchTheOneByOneWalk) {
    // The fixed seed repeats the same texts from run to run. The distributions may differ between
    // standard libraries, so a failing number need not stand for the same text elsewhere.
    std::mt19937 rng(59);
    // Blanks come up more often than the other pieces, which gives the wrapping many places to
    // break.
    const std::vector<std::string> pieces = {"a",  "b",        "W",   "i",   " ",    " ",  "😀",   "中", "文",
                                             "。", "[ff0000]", "[-]", "[b]", "[/b]", "\n", "xyz", "  "};
    const std::vector<std::string> suffixes = {"...", "…", "", "[00ff00]..[-]"};
    std::uniform_int_distribution<int> length(0, 40), width(20, 260), lines(1, 4);
    for (int n = 0; n < 1000; ++n) {
        std::string text;
        for (int k = length(rng); k > 0; --k) text += pieces[rng() % pieces.size()];
        const std::string suffix = suffixes[rng() % suffixes.size()];
        // Heights are whole multiples of the line height, so one to four lines fit exactly.
        UILabel* label = Label(width(rng), 20 * lines(rng));
        SCOPED_TRACE(::testing::Message() << n << ": \"" << text << "\" + \"" << suffix << "\" in " << label->width()
                                          << "x" << label->height());
        U::CutTextWithEllipsis(label, text, suffix);
        const std::string shown = label->text();
        ASSERT_EQ(shown, OneByOne(*label, text, suffix));
        EXPECT_TRUE(ValidUtf8(shown));
        // Every bracket the pieces bring is a tag: a cut one would show.
        EXPECT_EQ(UiText::StripSymbols(shown).find('['), std::string::npos);
        // Keeps the thousand labels from piling up below the root.
        engine::Object::DestroyImmediate(label->gameObject());
    }
}

}  // namespace
}  // namespace kez::testing
