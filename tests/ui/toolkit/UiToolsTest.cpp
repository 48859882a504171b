/*
 * Runs the toolkit's static helpers, its grid and table layouts and the stored audio settings
 * against small scenes built in code, then reads the results back from the scene and from
 * Preferences. One fixture starts without an interface, so that a lone widget has to bring one
 * about; the other starts from the root that ToolkitTest provides. Layouts and panels are checked
 * after a player loop step. The settings are cached, so their test resets the loop whenever newly
 * stored values must be seen.
 */
#include "ToolkitFixture.h"
#include "platform/app/Preferences.h"
#include "platform/loop/ResetList.h"
#include "platform/render/Camera.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UIGrid.h"
#include "ui/toolkit/UiTools.h"

namespace kez {
namespace {

using testing::ErrorLog;
using testing::ToolkitTest;

class CreateUITest : public ::testing::Test {
protected:
    void SetUp() override { engine::PlayerLoop::Reset(); }
    // The hook is keyed by this fixture and removed here, not in the test, because a failed ASSERT
    // leaves the test early.
    void TearDown() override {
        ToolkitHooks::Get().ScriptStackTrace.Remove(this);
        engine::PlayerLoop::Reset();
    }
};

// A widget with no interface above it makes one; with a script state the
// missing root is reported with the script stack.
TEST_F(CreateUITest, MissingRootIsCreatedAndReportedWhileScriptsRun) {
    for (bool scripts : {false, true}) {
        SCOPED_TRACE(scripts);
        // Without this reset the second pass would find the root made by the first, and nothing
        // would be created or reported.
        engine::PlayerLoop::Reset();
        if (scripts)
            ToolkitHooks::Get().ScriptStackTrace.Install(this, [] { return std::optional<std::string>("stack"); });
        ErrorLog log;
        engine::GameObject* top = engine::GameObject::Create("window");
        engine::GameObject* lonely = engine::GameObject::Create("lonely");
        lonely->transform()->SetParent(top->transform(), false);
        // The created camera is checked against this layer: 1 << 5 gives a mask of 32, which is
        // layer 5 alone.
        lonely->SetLayer(5);
        UIWidget* w = lonely->AddComponent<UIWidget>();
        engine::PlayerLoop::Step(1.0 / 60);
        ASSERT_NE(w->panel(), nullptr);
        UIRoot* root = UIRoot::list().at(0);
        EXPECT_EQ(w->panel()->gameObject(), root->gameObject());
        // The widget sits on lonely, but its topmost ancestor is what ends up under the new root.
        EXPECT_EQ(top->transform()->parent(), root->transform());
        engine::Camera* cam = UiTools::FindCameraForLayer(5);
        ASSERT_NE(cam, nullptr);
        EXPECT_TRUE(cam->orthographic);
        EXPECT_EQ(cam->cullingMask, 1 << 5);
        if (scripts) {
            EXPECT_EQ(
                log.lines,
                (std::vector<std::string>{"[HOST ERROR:]: [UI Root Missing] ObjectName: lonely,[lua stack]: stack"}));
        } else {
            EXPECT_TRUE(log.lines.empty());
        }
        // A second widget finds the root: no second report.
        engine::GameObject::Create("other")->AddComponent<UIWidget>();
        engine::PlayerLoop::Step(1.0 / 60);
        EXPECT_EQ(UIRoot::list().size(), 1u);
        EXPECT_EQ(log.lines.size(), scripts ? 1u : 0u);
    }
}

class UiToolsTest : public ToolkitTest {};

TEST_F(UiToolsTest, ChildrenWidgetsAndDepths) {
    UIAtlas* atlas = MakeAtlas("Atlas", {"icon"});
    rootObject->SetLayer(5);
    // No widget lies below the root yet, so the next depth is 0; the sprite takes it and the plain
    // widget then gets 1.
    EXPECT_EQ(UiTools::CalculateNextDepth(rootObject), 0);
    UISprite* s = UiTools::AddSprite(rootObject, atlas, "icon");
    EXPECT_EQ(s->depth(), 0);
    EXPECT_EQ(s->gameObject()->layer(), 5);
    EXPECT_EQ(s->width(), 100);
    EXPECT_EQ(s->atlas(), atlas);
    UIWidget* plain = UiTools::AddWidget<UIWidget>(rootObject);
    EXPECT_EQ(plain->depth(), 1);
    EXPECT_EQ(plain->gameObject()->name(), "UIWidget");
    // An explicit depth of 7 on a grandchild that is then switched off: the next depth is still 7
    // + 1, so nested and inactive widgets both count.
    UiTools::AddWidget<UIWidget>(plain->gameObject(), 7)->gameObject()->SetActive(false);
    EXPECT_EQ(UiTools::CalculateNextDepth(rootObject), 8);
    EXPECT_EQ(UiTools::FindInParents<UIRoot>(plain->gameObject()), root);
    EXPECT_EQ(UiTools::screenSize(), engine::Vector2(1080, 1920));
    EXPECT_EQ(UiTools::PlaySound(nullptr), std::nullopt);
}

TEST_F(UiToolsTest, GridLeavesInactiveChildrenOut) {
    engine::GameObject* gridObject = Child(rootObject, "ButtonGrid");
    UIGrid* grid = gridObject->AddComponent<UIGrid>();
    grid->cellWidth = 100;
    grid->cellHeight = 50;
    grid->maxPerLine = 2;
    grid->hideInactive = true;
    std::vector<engine::GameObject*> buttons;
    for (const char* n : {"a", "b", "c", "d"}) buttons.push_back(Child(gridObject, n));
    // With b inactive, a, c and d take slots 0, 1 and 2. Two fit on a line, so d starts the second
    // one at (0, -50).
    buttons[1]->SetActive(false);
    Step();
    const auto at = [&](int i) { return buttons[std::size_t(i)]->transform()->localPosition(); };
    EXPECT_EQ(at(0), engine::Vector3(0, 0, 0));
    EXPECT_EQ(at(2), engine::Vector3(100, 0, 0));
    EXPECT_EQ(at(3), engine::Vector3(0, -50, 0));

    // Four active children now fill two columns and two rows. Their origins span 100 by 50, so
    // centring moves each by (-50, 25): d goes from (100, -50) to (50, -25).
    grid->pivot = UIPivot::Center;
    buttons[1]->SetActive(true);
    grid->repositionNow = true;
    Step();
    EXPECT_EQ(at(0), engine::Vector3(-50, 25, 0));
    EXPECT_EQ(at(1), engine::Vector3(50, 25, 0));
    EXPECT_EQ(at(3), engine::Vector3(50, -25, 0));
    EXPECT_FALSE(grid->repositionNow);
}

TEST_F(UiToolsTest, TableLaysChildrenOutByTheirWidgets) {
    engine::GameObject* tableObject = Child(rootObject, "table");
    UITable* table = tableObject->AddComponent<UITable>();
    table->columns = 2;
    table->padding = {5, 2};
    std::vector<UIWidget*> cells;
    for (auto [w, h] : std::vector<std::pair<int, int>>{{40, 20}, {60, 10}, {30, 30}}) {
        UIWidget* cell = Child(tableObject, "cell")->AddComponent<UIWidget>();
        cell->SetDimensions(w, h);
        cells.push_back(cell);
    }
    // Columns are as wide as their widest cell, 40 and 60, and rows are 20 and 30 high; padding
    // counts on both sides. The first centre is therefore at x 5 + 20 and y -(2 + 10), and the
    // third cell wraps to a row starting at -(20 + 4).
    Step();
    const auto pos = [&](int i) { return cells[std::size_t(i)]->transform()->localPosition(); };
    // Centred widgets: each box's top left sits at its cell's top left inside the padding.
    EXPECT_EQ(pos(0), engine::Vector3(25, -12, 0));
    EXPECT_EQ(pos(1), engine::Vector3(40 + 10 + 5 + 30, -7, 0));
    EXPECT_EQ(pos(2), engine::Vector3(20, -(20 + 4) - 2 - 15, 0));
    EXPECT_EQ(UiTools::FindInParents<UITable>(cells[0]->gameObject()), table);
}

TEST_F(UiToolsTest, StoredAudioSettings) {
    using engine::Preferences;
    Preferences::DeleteAll();
    // Deleting the keys is not enough: values cached by an earlier read would be returned until
    // this reset.
    engine::PlayerLoop::Reset();
    // Fresh: on and 1, nothing written.
    EXPECT_TRUE(UiTools::musicOn());
    EXPECT_TRUE(UiTools::soundOn());
    EXPECT_EQ(UiTools::musicVolume(), 1.0f);
    UiTools::SetSoundVolume(1.0f);
    EXPECT_FALSE(Preferences::HasKey("Zelk.Sound.Volume"));
    UiTools::SetSoundVolume(0.25f);
    EXPECT_EQ(Preferences::GetFloat("Zelk.Sound.Volume"), 0.25f);
    UiTools::SetMusicOn(false);
    EXPECT_EQ(Preferences::GetInt("Zelk.IsMusicOn"), 0);

    // Stored values as they are, switches on above 0, each read once per
    // process (until the reset list runs).
    engine::PlayerLoop::Reset();
    Preferences::SetInt("Zelk.IsSoundOn", 5);
    Preferences::SetInt("Zelk.IsMusicOn", -1);
    Preferences::SetFloat("Zelk.Music.Volume", 3);
    EXPECT_TRUE(UiTools::soundOn());
    EXPECT_FALSE(UiTools::musicOn());
    EXPECT_EQ(UiTools::musicVolume(), 3.0f);
    Preferences::SetInt("Zelk.IsMusicOn", 1);
    EXPECT_FALSE(UiTools::musicOn());
    // Switching on what is stored as off writes it, also before any read.
    engine::PlayerLoop::Reset();
    Preferences::SetInt("Zelk.IsMusicOn", 0);
    // The setter has to compare with the stored 0; against the default of on, this call would look
    // like no change and write nothing.
    UiTools::SetMusicOn(true);
    EXPECT_EQ(Preferences::GetInt("Zelk.IsMusicOn"), 1);
    Preferences::DeleteAll();
}

}  // namespace
}  // namespace kez
