// The list of different heights on a real clipped scroll view: its real
// indices through sorts, wraps at both ends, bounds and random drags.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/ui/toolkit/WrapListFixture.h"
#include "ui/lists/FlexibleWrapContent.h"
#include "ui/toolkit/UIWidget.h"

namespace kez::testing {
namespace {

using engine::Vector3;
using Movement = UIScrollView::Movement;

class FlexibleWrapContentTest : public WrapListTest {
protected:
    // Three items of 100 in a view 100 high.
    FlexibleWrapContent* ThreeItems() {
        FlexibleWrapContent* list = MakeList<FlexibleWrapContent>(Movement::Vertical, {0, 0, 200, 100}, 3, 200, 100);
        Step();
        list->SortBasedOnScrollMovement(true);
        return list;
    }
    // Moves the content up (the view down) in steps of 50.
    void ScrollDown(int steps) {
        for (int i = 0; i < steps; ++i) view->MoveRelative({0, 50, 0});
    }
};

TEST_F(FlexibleWrapContentTest, SortGivesNegativeIndicesFromTheTopDown) {
    FlexibleWrapContent* list = ThreeItems();
    EXPECT_EQ(calls, (std::vector<Call>{{"item0", 0, -1}, {"item1", 1, -2}, {"item2", 2, -3}}));
    EXPECT_EQ(At(1), Vector3(0, -100, 0));
    EXPECT_EQ(At(2), Vector3(0, -200, 0));
    EXPECT_EQ(list->sortedIndex(), (std::vector<int>{0, 1, 2}));

    // The reserved index stands for the item's own; others pass as they are.
    calls.clear();
    list->UpdateItem(Item(1)->transform(), 7, FlexibleWrapContent::kStoredRealIndex);
    list->UpdateItem(Item(1)->transform(), 7, 12);
    EXPECT_EQ(calls, (std::vector<Call>{{"item1", 7, -2}, {"item1", 7, 12}}));
}

TEST_F(FlexibleWrapContentTest, ScrollingWrapsAtBothEnds) {
    FlexibleWrapContent* list = ThreeItems();
    int scrolls = 0;
    list->onScroll = [&] { ++scrolls; };
    calls.clear();
    // The top item is 150 (highBound) above the centre at clip offset -150.
    ScrollDown(2);
    EXPECT_TRUE(calls.empty());
    ScrollDown(1);
    EXPECT_EQ(calls, (std::vector<Call>{{"item0", 0, -4}}));
    EXPECT_EQ(At(0), Vector3(0, -300, 0));
    EXPECT_EQ(list->realIndexList(), (std::vector<int>{-4, -2, -3}));
    EXPECT_EQ(list->sortedIndex(), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(scrolls, 3);
    EXPECT_TRUE(view->restrictWithinPanel);

    // Back up: the bottom item, 200 below the centre, goes to the top.
    calls.clear();
    view->MoveRelative({0, -50, 0});
    EXPECT_EQ(calls, (std::vector<Call>{{"item0", 2, -1}}));
    EXPECT_EQ(At(0), Vector3(0, 0, 0));
    EXPECT_EQ(list->sortedIndex(), (std::vector<int>{0, 1, 2}));
}

TEST_F(FlexibleWrapContentTest, BoundsRefuseTheMoveAndRestrictTheScrollView) {
    FlexibleWrapContent* list = ThreeItems();
    list->minIndex = -3;
    list->maxIndex = -1;
    calls.clear();
    ScrollDown(4);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(At(0), Vector3(0, 0, 0));
    EXPECT_TRUE(view->restrictWithinPanel);
    // Unbounded, a quick scroll moves everything it walks past and lets the
    // content go.
    list->minIndex = list->maxIndex = 0;
    view->MoveRelative({0, 400, 0});
    EXPECT_EQ(list->realIndexList(), (std::vector<int>{-4, -5, -6}));
    EXPECT_FALSE(view->restrictWithinPanel);
}

TEST_F(FlexibleWrapContentTest, CollectingAgainKeepsIndicesUnlessTheChildrenChanged) {
    FlexibleWrapContent* list = ThreeItems();
    ScrollDown(3);
    list->ResetChild();
    EXPECT_EQ(list->realIndexList(), (std::vector<int>{-4, -2, -3}));
    Child(content, "extra");
    list->ResetChild();
    EXPECT_EQ(list->realIndexList(), (std::vector<int>{-1, -2, -3, -4}));
    EXPECT_EQ(At(0), Vector3(0, -300, 0));

    // Without a vertical scroll view the list ignores sorts.
    view->movement = Movement::Horizontal;
    calls.clear();
    list->SortBasedOnScrollMovement(true);
    EXPECT_TRUE(calls.empty());
}

TEST_F(FlexibleWrapContentTest, RandomHeightsKeepIndicesContiguousInHeightOrder) {
    FlexibleWrapContent* list = MakeList<FlexibleWrapContent>(Movement::Vertical, {0, 0, 200, 300}, 8, 200, 100);
    Step();
    list->SortBasedOnScrollMovement(true);
    // Stacked by their heights from the top down.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> height(40, 160);
    float top = 0;
    for (int i = 0; i < 8; ++i) {
        const int h = height(rng);
        Item(i)->GetComponent<UIWidget>()->SetHeight(h);
        Item(i)->transform()->SetLocalPosition({0, top - float(h) / 2, 0});
        top -= float(h);
    }
    std::uniform_real_distribution<float> step(-120, 120);
    for (int sequence = 0; sequence < 300; ++sequence) {
        Drag(Screen(0, 0), {{0, step(rng)}, {0, step(rng)}, {0, step(rng)}});
        std::vector<std::pair<float, int>> byHeight;
        for (std::size_t i = 0; i < list->children().size(); ++i)
            byHeight.emplace_back(list->children()[i]->localPosition().y, list->realIndexList()[i]);
        std::sort(byHeight.begin(), byHeight.end(), std::greater<>());
        for (std::size_t i = 1; i < byHeight.size(); ++i)
            ASSERT_EQ(byHeight[i].second, byHeight[i - 1].second - 1) << "sequence " << sequence;
        for (std::size_t i = 0; i < list->children().size(); ++i)
            ASSERT_EQ(lastIndex[list->children()[i]->gameObject()], list->realIndexList()[i]);
    }
}

}  // namespace
}  // namespace kez::testing
