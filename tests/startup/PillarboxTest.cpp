// The side-bar window on the fitted loading-interface root: the bars fill the
// surplus of the full width over the fixed width on both sides.

#include "platform/app/Screen.h"
#include "tests/startup/WindowTestScene.h"
#include "ui/screen/UIRootFitInitializer.h"
#include "ui/toolkit/UIRoot.h"
#include "ui/toolkit/UISprite.h"

namespace kez::test {
namespace {

using F = UIRootFitInitializer;

class PillarboxTest : public WindowTestScene {
protected:
    // The root fitted to a screen, the windows open.
    void StartedOn(int w, int h) {
        engine::Screen::SetResolution(w, h, true);
        Started();
        F::Fit(*lui_->GetComponent<UIRoot>());
        Step(2);  // the root takes its new scale, its windows their new sides
    }
    // Left and right sides in the root's units.
    std::pair<float, float> Edges(UISprite* bar) const {
        const auto sides = bar->GetSides(lui_->transform());
        return {sides[0].x, sides[2].x};
    }
};

TEST_F(PillarboxTest, BarsCoverTheSurplusFromEachEdgeToTheFixedArea) {
    StartedOn(1800, 2000);
    ASSERT_EQ(F::FULL_WIDTH - F::FIXED_WIDTH, 288);
    UIPillarbox* box = UIManager::ShowPillarbox();
    ASSERT_TRUE(UIManager::IsOpen("ui_pillarbox"));
    Step();
    // 144 beyond the fixed area, 5 more under the window's overshoot: 149, raised to 150.
    EXPECT_EQ(box->spriteLeft->width(), 150);
    EXPECT_EQ(box->spriteRight->width(), 150);
    const auto [leftL, leftR] = Edges(box->spriteLeft.get());
    const auto [rightL, rightR] = Edges(box->spriteRight.get());
    const float half = F::FULL_WIDTH / 2.0f;
    const float fixedHalf = F::FIXED_WIDTH / 2.0f;
    EXPECT_FLOAT_EQ(leftL, -half - 5);
    EXPECT_GE(leftR, -fixedHalf);
    EXPECT_FLOAT_EQ(rightR, half + 5);
    EXPECT_LE(rightL, fixedHalf);
}

TEST_F(PillarboxTest, NoSurplusClosesTheWindow) {
    struct Case {
        int full, fixed;
        bool open;
        int width;
    };
    StartedOn(1536, 2048);
    EXPECT_EQ(F::FULL_WIDTH, F::FIXED_WIDTH);
    for (const Case c : {Case{1440, 1440, false, 0}, Case{1441, 1440, false, 0}, Case{1442, 1440, true, 6},
                         Case{1444, 1440, true, 8}}) {
        SCOPED_TRACE(c.full);
        F::FULL_WIDTH = c.full;
        F::FIXED_WIDTH = c.fixed;
        UIPillarbox* box = UIManager::ShowPillarbox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(UIManager::IsOpen("ui_pillarbox"), c.open);
        if (c.open) {
            EXPECT_EQ(box->spriteLeft->width(), c.width);
            EXPECT_EQ(box->spriteRight->width(), c.width);
            UIManager::Close("ui_pillarbox");
        }
        Step();
    }
}

}  // namespace
}  // namespace kez::test
