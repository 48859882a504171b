// The carousel curves, the clamped scroll view and the alternating row
// backgrounds.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/scene/ComponentRegistry.h"
#include "tests/ui/toolkit/WrapListFixture.h"
#include "ui/lists/ListWidgets.h"
#include "ui/lists/MultiRowWrapContent.h"

namespace kez::testing {
namespace {

using engine::Vector2;
using engine::Vector3;

// Checks list widgets mostly by setting a few fields, making one call and comparing the result
// with numbers worked out in the test. The carousel curves are sampled against formulas, the
// scroll view is moved both directly and by a simulated touch, and the row backgrounds are read
// after a frame has let the rows set themselves up. The last test builds components by name from
// JSON, then copies a live list to see that the copy collects its own children.
class ListWidgetsTest : public WrapListTest {};

TEST_F(ListWidgetsTest, ScaleCurveIsALinearPeakAndAlphaEasesToTheCentre) {
    auto* s = Child(rootObject, "carousel")->AddComponent<FlexibleScrollViewContent>();
    const double left = 0.3, right = 0.85, c = 0.5, lo = 1, hi = 1.5;
    ASSERT_TRUE(s->resetScaleCurve(float(left), float(right)));
    s->resetAlphaCurve(float(left), float(right));
    for (int k = 0; k <= 100; ++k) {
        const double t = k / 100.0;
        double scale = lo;
        // Halfway up the left slope, t = 0.4 gives 1 + 0.5 * 0.1 / 0.2 = 1.25. At or outside left
        // and right the scale stays at 1.
        if (t > left && t <= c) scale = lo + (hi - lo) * (t - left) / (c - left);
        if (t > c && t < right) scale = hi + (lo - hi) * (t - c) / (right - c);
        EXPECT_NEAR(s->scaleCurve.Evaluate(float(t)), scale, 1e-5) << t;
        // Zero tangents: a smooth step from maxAlpha down to minAlpha and back.
        double alpha = 0.8;
        const auto ease = [](double u) { return 3 * u * u - 2 * u * u * u; };
        // Alpha runs opposite to scale: 0.8 at the sides and 0 at the centre. At t = 0.4 the ease
        // is 0.5, so alpha is 0.4; the slope is flat at both ends of each half.
        if (t > left && t <= c) alpha = 0.8 - 0.8 * ease((t - left) / (c - left));
        if (t > c && t < right) alpha = 0.8 * ease((t - c) / (right - c));
        EXPECT_NEAR(s->alphaCurve.Evaluate(float(t)), alpha, 1e-5) << t;
    }
    EXPECT_EQ(s->scaleCurve.length(), 5);
    EXPECT_FLOAT_EQ(s->centerXValue, 0.5f);
}

TEST_F(ListWidgetsTest, AScaleCurveWithoutRoomAroundTheCentreIsRefused) {
    ErrorLog errors;
    auto* s = Child(rootObject, "carousel")->AddComponent<FlexibleScrollViewContent>();
    ASSERT_TRUE(s->resetScaleCurve(0.2f, 0.8f));
    // A copy by value, to show that a refused call leaves the curve as the last good one set it.
    const engine::AnimationCurve kept = s->scaleCurve;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both bounds are strict, so a side lying exactly on the centre is refused too. NaN makes
    // every ordered comparison false, so it is caught only by requiring left < centre < right, not
    // by looking for left >= centre.
    const std::pair<float, float> bad[] = {{0.5f, 0.8f}, {0.7f, 0.8f}, {0.2f, 0.5f}, {0.2f, 0.1f}, {nan, 0.8f}};
    for (auto [left, right] : bad) EXPECT_FALSE(s->resetScaleCurve(left, right)) << left << " " << right;
    EXPECT_EQ(errors.Count("[FlexibleScrollViewContent] resetScaleCurve needs left < 0.500000 < right"), 5);
    EXPECT_EQ(s->scaleCurve, kept);
}

TEST_F(ListWidgetsTest, MyScrollViewKeepsTheContentInItsRectangle) {
    engine::GameObject* go = Child(rootObject, "map");
    auto* clip = go->AddComponent<UIPanel>();
    clip->SetDepth(1);
    clip->SetClipping(UIPanel::Clipping::SoftClip);
    clip->SetBaseClipRegion({0, 0, 400, 400});
    auto* v = go->AddComponent<MyScrollView>();
    v->movement = UIScrollView::Movement::Unrestricted;
    v->minXY_ = {-100, -50};
    v->maxXY_ = {100, 50};
    std::vector<Vector2> moves;
    clip->onClipMove = [&](UIPanel& p) { moves.push_back(p.clipOffset()); };
    // From the origin, 300 is cut to 100 and -300 to -50; the z part of the move is dropped.
    v->MoveRelative({300, -300, 7});
    EXPECT_EQ(go->transform()->localPosition(), Vector3(100, -50, 0));
    // The clip offset is the exact opposite of the position, so the visible window stays in place
    // while the content moves under it.
    EXPECT_EQ(clip->clipOffset(), Vector2(-100, 50));
    // Relative to the clamped position, not to the distance asked for before: 100 - 30 = 70 and
    // -50 + 20 = -30.
    v->MoveRelative({-30, 20, 0});
    EXPECT_EQ(go->transform()->localPosition(), Vector3(70, -30, 0));
    // One notification per move, each sent when the offset already has its final, clamped value.
    EXPECT_EQ(moves, (std::vector<Vector2>{{-100, 50}, {-70, 30}}));

    // A drag through the event camera stops at the rectangle's edge.
    v->restrictWithinPanel = false;
    Target("ground", 0, 0, 400, 400, 0, go)->gameObject()->AddComponent<UIDragScrollView>();
    Step();
    // Press, move and release each get a frame of their own, so the event camera sees a drag and
    // not just the end state.
    engine::Input::BeginTouch(0, Screen(0, 0));
    Step();
    engine::Input::MoveTouch(0, Screen(-400, 0));
    Step();
    engine::Input::EndTouch(0);
    Step();
    // The drag asks for 70 - 400 = -330 and stops at -100; y keeps its -30.
    EXPECT_EQ(go->transform()->localPosition(), Vector3(-100, -30, 0));

    // A reversed rectangle still gives a position.
    v->minXY_ = {50, 50};
    v->maxXY_ = {-50, -50};
    v->MoveRelative({10, 10, 0});
    // The move leads to (-90, -20). Raising that to the minimum of 50 and then cutting it to the
    // maximum of -50 gives -50, so the maximum is applied last and wins.
    EXPECT_EQ(go->transform()->localPosition(), Vector3(-50, -50, 0));
}

TEST_F(ListWidgetsTest, RowsAlternateTheirBackgrounds) {
    engine::GameObject* rows = Child(rootObject, "rows");
    std::vector<ListItemExtend*> items;
    for (int i = 0; i < 4; ++i) {
        engine::GameObject* row = Child(rows, "row" + std::to_string(i));
        auto* e = row->AddComponent<ListItemExtend>();
        e->firstBg = Child(row, "first");
        // The fourth row goes without a second background, which the component has to accept. Its
        // place is odd, so its first one is hidden and the row shows none.
        if (i != 3) e->secondBg = Child(row, "second");
        items.push_back(e);
    }
    Step();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(items[std::size_t(i)]->firstBg->activeSelf(), i % 2 == 0) << i;
        if (i == 3) continue;  // no second background: nothing to show
        EXPECT_EQ(items[std::size_t(i)]->secondBg->activeSelf(), i % 2 == 1) << i;
    }
    // Moved to an odd place, the third row changes on its next enable.
    items[2]->transform()->SetSiblingIndex(1);
    items[2]->gameObject()->SetActive(false);
    items[2]->gameObject()->SetActive(true);
    EXPECT_FALSE(items[2]->firstBg->activeSelf());
    EXPECT_TRUE(items[2]->secondBg->activeSelf());
}

TEST_F(ListWidgetsTest, TemplatesStoreTheListFieldsAndACopyStartsWithoutItems) {
    // Components are created by name below, so their types must be registered first.
    RegisterListComponents();
    const nlohmann::json gridFields = {{"itemSize", 120}, {"rowNum", 4},     {"rowWidth", 90},
                                       {"minIndex", -11}, {"startDo", true}, {"cullContent", "no"}};
    auto made = engine::ComponentRegistry::Create("MultiRowWrapContent", &gridFields);
    // Borrowed from made, which keeps ownership; once made is assigned the next component, this
    // pointer must not be used.
    auto* grid = dynamic_cast<MultiRowWrapContent*>(made.get());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->itemSize, 120);
    EXPECT_EQ(grid->rowNum, 4);
    EXPECT_EQ(grid->rowWidth, 90);
    EXPECT_EQ(grid->minIndex, -11);
    EXPECT_TRUE(grid->startDo);
    EXPECT_TRUE(grid->cullContent);  // not a flag: the default stays

    const nlohmann::json curveFields = {{"maxScale", 2}, {"scaleCurve", {{0, 1}, {1, 3}}}, {"alphaCurve", "bad"}};
    made = engine::ComponentRegistry::Create("FlexibleScrollViewContent", &curveFields);
    auto* carousel = dynamic_cast<FlexibleScrollViewContent*>(made.get());
    ASSERT_NE(carousel, nullptr);
    EXPECT_FLOAT_EQ(carousel->maxScale, 2);
    // The curve is stored as time and value pairs: halfway between (0, 1) and (1, 3) it gives 2.
    // The string given for the other curve is not such a list, so that curve stays empty.
    EXPECT_FLOAT_EQ(carousel->scaleCurve.Evaluate(0.5f), 2);
    EXPECT_EQ(carousel->alphaCurve.length(), 0);

    const nlohmann::json viewFields = {{"minXY_", {-10, -20}}, {"maxXY_", {30, 40}}};
    made = engine::ComponentRegistry::Create("MyScrollView", &viewFields);
    auto* clamped = dynamic_cast<MyScrollView*>(made.get());
    ASSERT_NE(clamped, nullptr);
    EXPECT_EQ(clamped->minXY_, Vector2(-10, -20));
    EXPECT_EQ(clamped->maxXY_, Vector2(30, 40));

    // A list copied with its object collects the copy's own children.
    UIWrapContent* list = MakeList<UIWrapContent>(UIScrollView::Movement::Vertical, {0, 0, 200, 300}, 3, 100, 100);
    Step();
    // Sorting first makes the original collect its children, so an empty list in the copy proves
    // that those pointers were not carried over.
    list->SortBasedOnScrollMovement();
    engine::GameObject* copy = engine::Instantiate(*content, listObject->transform());
    auto* copied = copy->GetComponent<UIWrapContent>();
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->children().empty());
    Step();
    copied->SortBasedOnScrollMovement();
    ASSERT_EQ(copied->children().size(), 3u);
    // Having three children is not enough, as the original's would also be three; their parent
    // shows whose they are.
    EXPECT_TRUE(copied->children()[0]->IsChildOf(copy->transform()));
}

}  // namespace
}  // namespace kez::testing
