/*
 * Checks how rectangles follow their anchors, how alpha passes down from parents, and how the
 * pivot ties a rectangle to its transform. An anchored edge lies at a relative point of the
 * target, 0 to 1, plus an absolute offset in units. Anchors are applied during a Step or by
 * ResetAndUpdateAnchors, so edges are read after one of these. Alpha and pivot changes can be read
 * straight away.
 */
#include <cmath>

#include "ToolkitFixture.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {
namespace {

using testing::ToolkitTest;

class UIRectTest : public ToolkitTest {
protected:
    UIWidget* Widget(engine::GameObject* parent, const std::string& name, int w = 100, int h = 100) {
        UIWidget* widget = Child(parent, name)->AddComponent<UIWidget>();
        widget->SetDimensions(w, h);
        return widget;
    }
    // Left, bottom, right, top of a rect in the root's space.
    std::array<float, 4> Edges(const UIRect& r) {
        // Corner 0 is the bottom left and corner 2 the top right. Going through world space and
        // back removes the root's scale, and rounding to hundredths allows exact comparison with
        // whole numbers.
        const auto c = r.worldCorners();
        const auto lo = rootObject->transform()->InverseTransformPoint(c[0]);
        const auto hi = rootObject->transform()->InverseTransformPoint(c[2]);
        return {std::nearbyint(lo.x * 100) / 100, std::nearbyint(lo.y * 100) / 100, std::nearbyint(hi.x * 100) / 100,
                std::nearbyint(hi.y * 100) / 100};
    }
};

// A framework window anchored 5 units past every side of the root, and a
// side bar hung on its left edge, on a screen 288 units wider than 1440.
TEST_F(UIRectTest, WindowAnchoredFivePastTheRootCarriesASideBar) {
    engine::Screen::SetResolution(1800, 2000, true);
    root->fitWidth = false;
    root->fitHeight = true;
    engine::GameObject* window = Child(rootObject, "ui_pillarbox");
    UIPanel* windowPanel = window->AddComponent<UIPanel>();
    windowPanel->SetAnchor(rootObject, -5, -5, 5, 5);
    // The root is 1920 high, so its width is 1920 * 1800 / 2000 = 1728. Half of each plus 5 gives
    // 869 and 965.
    Step();
    EXPECT_EQ(Edges(*windowPanel), (std::array<float, 4>{-869, -965, 869, 965}));

    UIWidget* bar = Widget(window, "left");
    // The right side stays without an anchor, which leaves the width free to be set below.
    bar->leftAnchor.Set(window->transform(), 0, 0);
    bar->bottomAnchor.Set(window->transform(), 0, 0);
    bar->topAnchor.Set(window->transform(), 1, 0);
    bar->ResetAndUpdateAnchors();
    const int half = (1728 - 1440) / 2;
    // The offset is -5, so the width is 144 + 5 = 149, raised to 150. From -869 that ends at -719.
    int width = half - windowPanel->leftAnchor.absolute;
    if (width % 2 == 1) ++width;  // a centred pivot stays on whole units
    bar->SetWidth(width);
    Step(2);
    // From 5 past the screen's left edge to the fixed area's left edge (and
    // the one unit the even width adds); the anchored left edge stayed.
    EXPECT_EQ(bar->width(), 150);
    EXPECT_EQ(Edges(*bar), (std::array<float, 4>{-869, -965, -719, 965}));
}

TEST_F(UIRectTest, WidgetHungFromADestroyedTargetKeepsItsRectangle) {
    UIWidget* target = Widget(rootObject, "target", 200, 100);
    target->transform()->SetLocalPosition({100, 0, 0});
    UIWidget* hung = Widget(rootObject, "hung");
    // The target covers 0 to 200 by -50 to 50; 10 units in on every side leaves 10 to 190 by -40
    // to 40, which is 180 x 80.
    hung->SetAnchor(target->gameObject(), 10, 10, -10, -10);
    Step();
    EXPECT_EQ(Edges(*hung), (std::array<float, 4>{10, -40, 190, 40}));

    engine::Object::Destroy(target->gameObject());
    Step(3);
    EXPECT_FALSE(hung->isAnchored());
    EXPECT_EQ(hung->width(), 180);
    EXPECT_EQ(hung->height(), 80);
    EXPECT_EQ(Edges(*hung), (std::array<float, 4>{10, -40, 190, 40}));
    // An explicit update must not work out a new rectangle either, now that there is no target to
    // measure.
    hung->ResetAndUpdateAnchors();
    EXPECT_EQ(hung->width(), 180);
}

// When each update mode applies the anchors, frame by frame.
TEST_F(UIRectTest, UpdateModesOnTheVirtualClock) {
    struct Mode {
        UIRect::AnchorUpdate mode;
        bool followsNextFrame;
        bool followsAfterReenable;
    };
    const Mode modes[] = {{UIRect::AnchorUpdate::OnUpdate, true, true},
                          {UIRect::AnchorUpdate::OnStart, false, false},
                          {UIRect::AnchorUpdate::OnEnable, false, true}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(int(m.mode));
        UIWidget* target = Widget(rootObject, "target");
        // It starts at 10 x 10, so a width of 100 after the first frame shows that every mode
        // applies the anchors once at the start.
        UIWidget* w = Widget(rootObject, "follower", 10, 10);
        w->updateAnchors = m.mode;
        w->SetAnchor(target->gameObject());
        Step();
        EXPECT_FLOAT_EQ(w->transform()->localPosition().x, 0);
        EXPECT_EQ(w->width(), 100);

        target->transform()->SetLocalPosition({50, 0, 0});
        Step();
        EXPECT_FLOAT_EQ(w->transform()->localPosition().x, m.followsNextFrame ? 50.0f : 0.0f);

        target->transform()->SetLocalPosition({70, 0, 0});
        // Enabling again does not move the widget by itself. The next Step does, and OnEnable then
        // goes from 0 straight to 70, having never seen 50. OnStart stays at 0, because its one
        // chance has passed.
        w->SetEnabled(false);
        w->SetEnabled(true);
        EXPECT_FLOAT_EQ(w->transform()->localPosition().x, m.followsNextFrame ? 50.0f : 0.0f);  // at the next update
        Step();
        EXPECT_FLOAT_EQ(w->transform()->localPosition().x, m.followsAfterReenable ? 70.0f : 0.0f);
        engine::Object::DestroyImmediate(target->gameObject());
        engine::Object::DestroyImmediate(w->gameObject());
    }
}

TEST_F(UIRectTest, TargetsMoveFirstAndReanchoredWidgetsKeepTheirHeight) {
    // Made before its target: it still sees where the target ends this frame.
    UIWidget* inner = Widget(rootObject, "inner");
    UIWidget* outer = Widget(rootObject, "outer");
    // The root spans 1080 x 1920, so outer reaches from -530 to 530 and inner, 5 further in, from
    // -525 to 525.
    outer->SetAnchor(rootObject, 10, 10, -10, -10);
    inner->SetAnchor(outer->gameObject(), 5, 5, -5, -5);
    Step();
    EXPECT_EQ(Edges(*inner), (std::array<float, 4>{-525, -945, 525, 945}));
    // The left edge of outer moves to -540 + 40 = -500 and inner has to reach -495 within the same
    // frame, although it was created first.
    outer->leftAnchor.absolute = 40;
    Step();
    EXPECT_EQ(Edges(*inner)[0], -495);

    // Hung from the top of the window, then moved down by h: same height.
    UIWidget* holder = Widget(rootObject, "VersionLabelContainer");
    // Both edges hang from the top of the root, so the height is the difference of the offsets:
    // -10 - (-60) = 50.
    holder->topAnchor.Set(rootObject->transform(), 1, -10);
    holder->bottomAnchor.Set(rootObject->transform(), 1, -60);
    holder->ResetAndUpdateAnchors();
    EXPECT_EQ(holder->height(), 50);
    const int h = 90;
    // After this call the top offset, -100, is below the bottom one, -60. Both must be set before
    // the anchors are applied, or the height would come from a crossed pair.
    holder->topAnchor.Set(rootObject->transform(), 1, float(holder->topAnchor.absolute - h));
    holder->bottomAnchor.Set(rootObject->transform(), 1, float(holder->bottomAnchor.absolute - h));
    holder->ResetAndUpdateAnchors();
    EXPECT_EQ(holder->height(), 50);
    EXPECT_EQ(Edges(*holder)[3], 960 - 100);
}

TEST_F(UIRectTest, AlphaMultipliesDownTheHierarchy) {
    UIWidget* outer = Widget(rootObject, "outer");
    UIWidget* inner = Widget(outer->gameObject(), "inner");
    panel->SetAlpha(0.5f);
    outer->SetAlpha(0.5f);
    inner->SetColor({1, 0, 0, 0.5f});
    // 0.5 * 0.5 * 0.5 = 0.125. No frame runs before either check, so the product must be current
    // whenever it is read, also after a change further up.
    EXPECT_FLOAT_EQ(inner->finalAlpha(), 0.125f);
    panel->SetAlpha(1);
    EXPECT_FLOAT_EQ(inner->finalAlpha(), 0.25f);
}

TEST_F(UIRectTest, PivotAndCorners) {
    UIWidget* w = Widget(rootObject, "w", 40, 20);
    w->transform()->SetLocalPosition({100, 100, 0});
    // The raw setter leaves the transform alone and moves the rectangle: (100, 100) becomes its
    // top left corner, so it covers 100 to 140 by 80 to 100. SetPivot below does the reverse and
    // moves the transform.
    w->SetRawPivot(UIWidget::Pivot::TopLeft);
    EXPECT_EQ(Edges(*w), (std::array<float, 4>{100, 80, 140, 100}));
    // Setting the pivot keeps the rectangle in place.
    w->SetPivot(UIWidget::Pivot::BottomRight);
    EXPECT_EQ(Edges(*w), (std::array<float, 4>{100, 80, 140, 100}));
    EXPECT_FLOAT_EQ(w->transform()->localPosition().x, 140);
    // Pivot offsets are fractions of the size measured from the bottom left corner, so bottom
    // right is (1, 0).
    EXPECT_EQ(w->pivotOffset(), engine::Vector2(1, 0));
    EXPECT_EQ(UiMath::GetPivotOffset(UIPivot::Top), engine::Vector2(0.5f, 1));
    EXPECT_EQ(UiMath::GetPivotOffset(UIPivot::Left), engine::Vector2(0, 0.5f));
    const engine::Bounds b = w->CalculateBounds(rootObject->transform());
    EXPECT_EQ(b.min(), engine::Vector3(100, 80, 0));
    EXPECT_EQ(b.max(), engine::Vector3(140, 100, 0));
}

}  // namespace
}  // namespace kez
