// The wrap list on a real clipped scroll view: start, multi-cycle jumps,
// culling with its exceptions, and what the scripts may get wrong.

#include <gtest/gtest.h>

#include "tests/ui/toolkit/WrapListFixture.h"

namespace kez::testing {
namespace {

using engine::Vector3;
using Movement = UIScrollView::Movement;

std::vector<bool> ActiveFlags(engine::GameObject* content) {
    std::vector<bool> flags;
    for (const engine::Transform* t : content->transform()->children()) flags.push_back(t->gameObject()->activeSelf());
    return flags;
}

class UIWrapContentTest : public WrapListTest {};

TEST_F(UIWrapContentTest, StartSortsWrapsAndInitialisesTheItemsInViewOnce) {
    UIWrapContent* list = MakeList<UIWrapContent>(Movement::Vertical, {0, 0, 200, 300}, 6, 100, 100);
    list->startDo = true;
    // Out of order: the sort goes top to bottom.
    const float ys[] = {-50, 40, -500, 10, -90, -300};
    for (int i = 0; i < 6; ++i) Item(i)->transform()->SetLocalPosition({0, ys[i], 0});
    Step();
    // item1, item3, item0, item4, item5, item2 now sit at 0 .. -500; the
    // last two were more than 300 below the centre and went to the top.
    const std::vector<Call> sorted = {{"item1", 0, 0},  {"item3", 1, -1}, {"item0", 2, -2},
                                      {"item4", 3, -3}, {"item5", 4, -4}, {"item2", 5, -5}};
    std::vector<Call> expected = sorted;
    for (const Call& c : std::vector<Call>{
             {"item1", 0, 0}, {"item3", 1, -1}, {"item0", 2, -2}, {"item4", 3, -3}, {"item5", 4, 2}, {"item2", 5, 1}})
        expected.push_back(c);
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(Item(5)->transform()->localPosition(), Vector3(0, 200, 0));
    EXPECT_EQ(Item(2)->transform()->localPosition(), Vector3(0, 100, 0));
    // Five pitches fit min..max (-250..250): the item at -300 is culled.
    EXPECT_FALSE(Item(4)->activeSelf());
    EXPECT_TRUE(Item(5)->activeSelf());

    // After the start only what moves is initialised again.
    calls.clear();
    view->MoveRelative({0, 150, 0});
    EXPECT_EQ(calls, (std::vector<Call>{{"item5", 4, -4}}));
    EXPECT_EQ(Item(5)->transform()->localPosition(), Vector3(0, -400, 0));
    EXPECT_TRUE(view->restrictWithinPanel);
}

TEST_F(UIWrapContentTest, AnItemFarBeyondTheViewJumpsWholeCyclesInOnePass) {
    UIWrapContent* list = MakeList<UIWrapContent>(Movement::Horizontal, {0, 0, 200, 100}, 5, 100, 100);
    Step();
    list->SortBasedOnScrollMovement();
    calls.clear();
    view->MoveRelative({-1000, 0, 0});
    // The view's centre is at 1000: each item lands in 750 .. 1250.
    const float xs[] = {1000, 1100, 1200, 800, 900};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(At(i), Vector3(xs[i], 0, 0)) << i;
    EXPECT_EQ(calls, (std::vector<Call>{
                         {"item0", 0, 10}, {"item1", 1, 11}, {"item2", 2, 12}, {"item3", 3, 8}, {"item4", 4, 9}}));
    // Culling keeps what lies strictly inside 800 .. 1200.
    EXPECT_EQ(ActiveFlags(content), (std::vector<bool>{true, true, false, false, true}));
    // Every item moved: the content is free to leave the panel this once.
    EXPECT_FALSE(view->restrictWithinPanel);
}

TEST_F(UIWrapContentTest, CullingRules) {
    struct Case {
        const char* name;
        int items, minIndex, maxIndex;
        float up;
        std::vector<float> ys;
        std::vector<bool> active;
    };
    const Case cases[] = {
        // Three items never fill the six pitches of the view: never culled.
        {"fits", 3, -2, 0, 600, {0, -100, -200}, {true, true, true}},
        // Culled at the far edge of the view's margin.
        {"unbounded",
         7,
         0,
         0,
         1050,
         {-700, -800, -900, -1000, -1100, -1200, -1300},
         {false, true, true, true, true, true, true}},
        // The two top items may not go below index -6 and stay, culled.
        {"bounded",
         7,
         -6,
         0,
         520,
         {0, -100, -200, -300, -400, -500, -600},
         {false, false, false, true, true, true, true}},
        // Everything culled in a bounded list: the end items show again.
        {"ends shown",
         7,
         -6,
         0,
         1000,
         {0, -100, -200, -300, -400, -500, -600},
         {true, true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        UIWrapContent* list = MakeList<UIWrapContent>(Movement::Vertical, {0, 0, 200, 400}, c.items, 100, 100);
        list->minIndex = c.minIndex;
        list->maxIndex = c.maxIndex;
        Step();
        list->SortBasedOnScrollMovement();
        view->MoveRelative({0, c.up, 0});
        std::vector<float> ys;
        for (int i = 0; i < c.items; ++i) ys.push_back(At(i).y);
        EXPECT_EQ(ys, c.ys);
        EXPECT_EQ(ActiveFlags(content), c.active);
        TearDown();
    }
}

TEST_F(UIWrapContentTest, CullingFollowsAnOffCentreClipRegionAndLeavesAPressedItem) {
    // The clip region spans y 25 .. 275 of the list; culling keeps one pitch
    // more on both sides.
    UIWrapContent* list = MakeList<UIWrapContent>(Movement::Vertical, {0, 150, 300, 250}, 6, 100, 100);
    const auto expectCulledOutsideTheView = [&](const engine::GameObject* except) {
        const float offset = listPanel->clipOffset().y;
        for (int i = 0; i < 6; ++i) {
            const float y = At(i).y;
            if (Item(i) == except) continue;
            EXPECT_EQ(Item(i)->activeSelf(), y > offset - 75 && y < offset + 375) << y;
        }
    };
    Step();
    list->SortBasedOnScrollMovement();
    list->WrapContent();
    expectCulledOutsideTheView(nullptr);
    EXPECT_TRUE(Item(0)->activeSelf());

    // A finger on the item at 0 keeps it as it is while the content moves
    // down so far that it would be culled.
    engine::Input::BeginTouch(0, Screen(0, 37));
    Step();
    ASSERT_TRUE(UICamera::IsPressed(Item(0)));
    view->MoveRelative({0, -130, 0});
    EXPECT_EQ(At(0).y, 0);
    EXPECT_TRUE(Item(0)->activeSelf());
    expectCulledOutsideTheView(Item(0));
    engine::Input::EndTouch(0);
    Step();
    list->WrapContent();
    expectCulledOutsideTheView(nullptr);
}

TEST_F(UIWrapContentTest, AScaledContentNodeSeesTheClipInItsOwnUnits) {
    UIWrapContent* list = MakeList<UIWrapContent>(Movement::Horizontal, {0, 0, 200, 100}, 5, 100, 100);
    // Twice as large: the 200 of the clip region are 100 of the list.
    engine::GameObject* zoom = Child(listObject, "zoom");
    zoom->transform()->SetLocalScale({2, 2, 1});
    content->transform()->SetParent(zoom->transform(), false);
    Step();
    list->SortBasedOnScrollMovement();
    calls.clear();
    // The view's centre moves to 340 of the list.
    view->MoveRelative({-680, 0, 0});
    EXPECT_EQ(calls, (std::vector<Call>{{"item0", 0, 5}}));
    EXPECT_EQ(At(0), Vector3(500, 0, 0));
    EXPECT_EQ(At(1), Vector3(100, 0, 0));
}

TEST_F(UIWrapContentTest, AZeroPitchStopsTheListWithOneErrorLine) {
    ErrorLog errors;
    UIWrapContent* list = MakeList<UIWrapContent>(Movement::Vertical, {0, 0, 200, 300}, 4, 100, 100);
    Step();
    list->SortBasedOnScrollMovement();
    calls.clear();
    list->itemSize = 0;
    view->MoveRelative({0, 1000, 0});
    view->MoveRelative({0, 1000, 0});
    list->SortBasedOnScrollMovement();
    list->UpdateCurrentItems();
    EXPECT_EQ(errors.Count("[UIWrapContent] itemSize must be above 0: /UI Root/list/content"), 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(At(0), Vector3(0, 0, 0));
    // Valid again, the list catches up; a new fault is reported again.
    list->itemSize = 100;
    list->WrapContent();
    EXPECT_EQ(At(0), Vector3(0, -2000, 0));
    list->itemSize = -5;
    list->WrapContent();
    EXPECT_EQ(errors.Count("[UIWrapContent] itemSize"), 2);
}

TEST_F(UIWrapContentTest, TheInitialiserCannotReenterAndMayDestroyItems) {
    ErrorLog errors;
    UIWrapContent* list = MakeList<UIWrapContent>(Movement::Vertical, {0, 0, 200, 300}, 6, 100, 100);
    Step();
    list->SortBasedOnScrollMovement();
    calls.clear();
    list->onInitializeItem = [&](engine::GameObject* go, int wrapIndex, int realIndex) {
        calls.push_back({go->name(), wrapIndex, realIndex});
        list->WrapContent();
        list->SortBasedOnScrollMovement();
        if (go->name() == "item1") engine::Object::DestroyImmediate(go);
    };
    view->MoveRelative({0, 450, 0});
    // item0 and item1 moved down; the pass went on past the destroyed one.
    EXPECT_EQ(calls, (std::vector<Call>{{"item0", 0, -6}, {"item1", 1, -7}}));
    EXPECT_EQ(errors.Count("[UIWrapContent] WrapContent refused inside onInitializeItem"), 2);
    EXPECT_EQ(errors.Count("[UIWrapContent] SortBasedOnScrollMovement refused inside onInitializeItem"), 2);
    EXPECT_EQ(content->transform()->childCount(), 5);
    // Later passes skip the destroyed item.
    calls.clear();
    view->MoveRelative({0, 100, 0});
    EXPECT_EQ(calls, (std::vector<Call>{{"item2", 2, -8}}));
    EXPECT_EQ(errors.Count("[UIWrapContent] WrapContent refused"), 3);

    // The initialiser may destroy the list itself.
    list->onInitializeItem = [&](engine::GameObject*, int, int) { engine::Object::DestroyImmediate(list); };
    view->MoveRelative({0, 100, 0});
    EXPECT_EQ(content->GetComponent<UIWrapContent>(), nullptr);
    view->MoveRelative({0, 100, 0});
}

TEST_F(UIWrapContentTest, UpdateAndAlphabeticalSort) {
    UIWrapContent* list = MakeList<UIWrapContent>(Movement::Horizontal, {0, 0, 300, 100}, 3, 100, 100);
    Item(0)->SetName("c");
    Item(1)->SetName("a");
    Item(2)->SetName("b");
    Step();
    list->SortAlphabetically();
    EXPECT_EQ(calls, (std::vector<Call>{{"a", 0, 0}, {"b", 1, 1}, {"c", 2, 2}}));
    EXPECT_EQ(At(0), Vector3(200, 0, 0));
    calls.clear();
    Item(1)->transform()->SetLocalPosition({-300, 0, 0});
    list->UpdateCurrentItems();
    EXPECT_EQ(calls, (std::vector<Call>{{"a", 0, -3}, {"b", 1, 1}, {"c", 2, 2}}));

    // Without a scroll view that moves along one axis, sorting does nothing.
    calls.clear();
    view->movement = Movement::Unrestricted;
    list->SortBasedOnScrollMovement();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(At(1), Vector3(-300, 0, 0));
}

}  // namespace
}  // namespace kez::testing
