/*
 * Drives a clipped horizontal list, first by direct moves and then by a simulated finger, and
 * compares the content's position with the panel's clip offset. The two move in opposite
 * directions by the same amount, so the clip region stays still on screen while the items pass
 * under it. Touch input is followed by a frame before its effect is read.
 */
#include <gtest/gtest.h>

#include "tests/ui/toolkit/EventCameraFixture.h"
#include "ui/toolkit/UIProgressBar.h"
#include "ui/toolkit/UIScrollView.h"

namespace kez::testing {
namespace {

using engine::Vector2;
using engine::Vector3;

// A horizontal list clipped to 400 x 200 around the root, holding items of
// 200 x 100 at x = 0, 200, ..., 1000.
class UIScrollViewTest : public EventCameraTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the list is attached to its rootObject.
        EventCameraTest::SetUp();
        engine::GameObject* go = Child(rootObject, "list");
        listPanel = go->AddComponent<UIPanel>();
        listPanel->SetDepth(1);
        listPanel->SetClipping(UIPanel::Clipping::SoftClip);
        listPanel->SetBaseClipRegion({0, 0, 400, 200});
        // Records the offset at each clip move, so a test can check how often the callback ran as
        // well as the values.
        listPanel->onClipMove = [this](UIPanel& p) { moves.push_back(p.clipOffset()); };
        view = go->AddComponent<UIScrollView>();
        for (int i = 0; i < 6; ++i) {
            UIWidget* item = Target("item" + std::to_string(i), float(i) * 200, 0, 200, 100, 0, go);
            item->gameObject()->AddComponent<UIDragScrollView>();
        }
        Step();
    }
    UIPanel* listPanel = nullptr;
    UIScrollView* view = nullptr;
    std::vector<Vector2> moves;
};

TEST_F(UIScrollViewTest, RelativeMoveShiftsTheClipOffsetTheOtherWay) {
    // Item centres run from 0 to 1000 and each item reaches 100 to either side, hence -100 to
    // 1100. That is wider than the 400 of the clip, while the height of 100 fits into 200, so only
    // horizontal movement is needed.
    EXPECT_EQ(view->bounds().min(), Vector3(-100, -50, 0));
    EXPECT_EQ(view->bounds().max(), Vector3(1100, 50, 0));
    EXPECT_TRUE(view->shouldMoveHorizontally());
    EXPECT_FALSE(view->shouldMoveVertically());
    view->MoveRelative({-150, 0, 0});
    EXPECT_EQ(view->transform()->localPosition(), Vector3(-150, 0, 0));
    EXPECT_EQ(listPanel->clipOffset(), Vector2(150, 0));
    EXPECT_EQ(moves, std::vector<Vector2>{Vector2(150, 0)});
    // The clip region stays on screen: the item at 200 now sits at 50.
    EXPECT_EQ(UICamera::Raycast({540 + 60, 960, 0})->name(), "item1");

    // Past the end, restricting brings the content back inside.
    view->MoveRelative({-2000, 0, 0});
    // The content ends at 1100 and half the clip is 200, so the offset goes back from 2150 to 900.
    // The result tells whether a correction was made, so a second call returns false.
    EXPECT_TRUE(view->RestrictWithinBounds(true));
    EXPECT_EQ(listPanel->clipOffset(), Vector2(900, 0));
    EXPECT_FALSE(view->RestrictWithinBounds(true));
    // Back to the left end: the clip region starts where the content does.
    view->ResetPosition();
    // With the offset at 100 the clip spans -100 to 300, starting at the content's left edge.
    EXPECT_NEAR(listPanel->clipOffset().x, 100, 1e-3);
    EXPECT_NEAR(view->transform()->localPosition().x, -100, 1e-3);
}

TEST_F(UIScrollViewTest, DraggingAnItemScrollsAlongTheAxisAndUpdatesTheScrollBar) {
    auto* bar = Child(rootObject, "bar")->AddComponent<UIProgressBar>();
    view->horizontalScrollBar = bar;
    bool started = false, finished = false;
    // The callbacks hold references to locals of this test, so they must not run after it ends.
    view->onDragStarted = [&] { started = true; };
    view->onDragFinished = [&] { finished = true; };
    view->ResetPosition();
    Step();
    EXPECT_FLOAT_EQ(bar->value(), 0);
    engine::Input::BeginTouch(0, Screen(0, 0));
    Step();
    engine::Input::MoveTouch(0, Screen(-100, 30));
    Step();
    EXPECT_TRUE(started);
    engine::Input::MoveTouch(0, Screen(-500, 30));
    Step();
    // The reset left the list at -100 and the finger travelled -500 in total. The 30 upwards is
    // dropped because the view moves horizontally only.
    EXPECT_EQ(view->transform()->localPosition(), Vector3(-600, 0, 0));
    // 500 of the 800 the view can travel.
    EXPECT_FLOAT_EQ(bar->value(), 500.0f / 800);
    engine::Input::EndTouch(0);
    Step();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(view->isDragging());
}

}  // namespace
}  // namespace kez::testing
