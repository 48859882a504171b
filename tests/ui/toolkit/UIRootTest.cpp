/*
 * Checks how a root turns a screen resolution into an active height, a pixel adjustment and a
 * scale of its own transform. Each case sets the resolution and the fit switches on the fixture's
 * shared root, then reads the results back. The first test runs a frame before reading, since it
 * also looks at the transform and the panel's sides; the second reads the root directly after each
 * change.
 */
#include <cmath>

#include "ToolkitFixture.h"
#include "platform/render/Camera.h"

namespace kez {
namespace {

using testing::ToolkitTest;

class UIRootTest : public ToolkitTest {};

// The design 1080 x 1920 fitted to phone and tablet screens: width-based on
// tall screens, height-based on wide ones; the root's sides are the screen in
// interface units, through the interface camera or without one.
TEST_F(UIRootTest, ScreensGiveActiveHeightAndPixelAdjustment) {
    struct Screen {
        int width, height;
        bool fitWidth;
        int activeHeight;
        float adjustment;
        float fullWidth;
    };
    // A height-based row gets its adjustment from 1920 / height: 1920 / 2048 = 0.9375, and 1536 x
    // 0.9375 = 1440 units of width. A width-based row uses 1080 / width: 1080 / 720 = 1.5, so 1280
    // pixels become 1920 units.
    const Screen screens[] = {
        {1080, 1920, true, 1920, 1.0f, 1080},     {1080, 2340, true, 2340, 1.0f, 1080},
        {1536, 2048, false, 1920, 0.9375f, 1440}, {1800, 2000, false, 1920, 0.96f, 1728},
        {720, 1280, true, 1920, 1.5f, 1080},
    };
    for (bool withCamera : {false, true}) {
        for (const Screen& s : screens) {
            SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + (withCamera ? " camera" : ""));
            engine::Screen::SetResolution(s.width, s.height, true);
            root->fitWidth = s.fitWidth;
            root->fitHeight = !s.fitWidth;
            // The camera is added on the first screen of the second pass, and later screens find
            // it through main(). The pass without a camera therefore has to come first.
            if (withCamera && !engine::Camera::main()) {
                auto* cam = Child(rootObject, "Camera")->AddComponent<engine::Camera>();
                cam->orthographic = true;
                cam->orthographicSize = 1;
                cam->nearClipPlane = -10;
                cam->farClipPlane = 10;
                cam->gameObject()->SetTag("MainCamera");
            }
            Step();
            EXPECT_EQ(root->activeHeight(), s.activeHeight);
            EXPECT_FLOAT_EQ(root->pixelSizeAdjustment(), s.adjustment);
            // The active height spans 2 world units, which is the full height seen by an
            // orthographic camera of size 1.
            EXPECT_FLOAT_EQ(rootObject->transform()->localScale().x, 2.0f / float(s.activeHeight));
            const auto sides = panel->GetSides(rootObject->transform());
            // Sides 0 and 2 lie apart in x, sides 1 and 3 in y, so the differences are the full
            // width and height.
            EXPECT_NEAR(sides[2].x - sides[0].x, s.fullWidth, 0.05f);
            EXPECT_NEAR(sides[1].y - sides[3].y, float(s.activeHeight), 0.05f);
            // Checks the table against itself, not the root: adjustment times pixel width must
            // give the listed width.
            EXPECT_NEAR(std::ceil(s.adjustment * float(s.width)), s.fullWidth, 0.001f);
        }
    }
}

TEST_F(UIRootTest, FitSwitchesAndFlexibleStyle) {
    engine::Screen::SetResolution(1080, 2340, true);
    root->fitWidth = root->fitHeight = true;  // both: the design stays inside the screen
    // Height-based gives 1920 and width-based 1080 x 2340 / 1080 = 2340. Both switches take the
    // larger value, neither takes the smaller.
    EXPECT_EQ(root->activeHeight(), 2340);
    root->fitWidth = root->fitHeight = false;  // neither: the design fills the screen
    EXPECT_EQ(root->activeHeight(), 1920);
    engine::Screen::SetResolution(1800, 2000, true);
    // Here the width decides: 1080 x 2000 / 1800 = 1200, below 1920.
    EXPECT_EQ(root->activeHeight(), 1200);
    // Halves go to the even neighbour: 1080 x 1001 / 2160 = 500.5, 1080 x 1003 / 2160 = 501.5.
    root->fitWidth = true;
    engine::Screen::SetResolution(2160, 1001, true);
    EXPECT_EQ(root->activeHeight(), 500);
    engine::Screen::SetResolution(2160, 1003, true);
    EXPECT_EQ(root->activeHeight(), 502);

    root->scalingStyle = UIRoot::Scaling::Flexible;
    engine::Screen::SetResolution(1080, 1920, true);
    EXPECT_EQ(root->activeHeight(), 1536);  // capped at the maximum height
    EXPECT_FLOAT_EQ(root->pixelSizeAdjustment(), 1536.0f / 1920.0f);
    engine::Screen::SetResolution(400, 300, true);
    // A screen of 300 is raised to the minimum height, while the 700 below lies inside the limits
    // and keeps one unit per pixel.
    EXPECT_EQ(root->activeHeight(), 320);
    engine::Screen::SetResolution(900, 700, true);
    EXPECT_FLOAT_EQ(root->pixelSizeAdjustment(), 1.0f);

    EXPECT_EQ(UIRoot::list().size(), 1u);
    EXPECT_EQ(UIRoot::Find(Child(Child(rootObject, "a"), "b")), root);
    EXPECT_FLOAT_EQ(UIRoot::GetPixelSizeAdjustment(nullptr), 1.0f);
}

}  // namespace
}  // namespace kez
