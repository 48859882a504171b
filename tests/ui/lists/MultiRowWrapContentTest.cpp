// The grid on the wrap list: layout of whole rows, real indices on both
// axes, one cycle a pass, and pitches the scripts may get wrong.

#include <gtest/gtest.h>

#include "tests/ui/toolkit/WrapListFixture.h"
#include "ui/lists/MultiRowWrapContent.h"

namespace kez::testing {
namespace {

using engine::Vector3;
using Movement = UIScrollView::Movement;

class MultiRowWrapContentTest : public WrapListTest {
protected:
    MultiRowWrapContent* Grid(Movement movement, int children, int rowWidth) {
        MultiRowWrapContent* grid = MakeList<MultiRowWrapContent>(movement, {0, 0, 400, 400}, children, 100, 100);
        grid->rowWidth = rowWidth;
        Step();
        grid->SortBasedOnScrollMovement();
        return grid;
    }
};

TEST_F(MultiRowWrapContentTest, AVerticalGridLaysOutWholeRows) {
    Grid(Movement::Vertical, 10, 120);
    EXPECT_FALSE(Item(9)->activeSelf());
    EXPECT_EQ(At(4), Vector3(120, -100, 0));
    EXPECT_EQ(At(8), Vector3(240, -200, 0));
    ASSERT_EQ(calls.size(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(calls[std::size_t(i)], (Call{"item" + std::to_string(i), i, i}));
}

TEST_F(MultiRowWrapContentTest, AHorizontalGridCountsRowsAlongItsScroll) {
    Grid(Movement::Horizontal, 12, 100);
    EXPECT_EQ(At(1), Vector3(0, -100, 0));
    EXPECT_EQ(At(9), Vector3(300, 0, 0));
    // Item 1 is the second of the first row, item 9 the first of the fourth.
    ASSERT_EQ(calls.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(calls[std::size_t(i)].realIndex, i);
}

TEST_F(MultiRowWrapContentTest, ARowWrapsByOneCycleAPass) {
    // Two rows of three: a cycle is 200.
    MultiRowWrapContent* grid = Grid(Movement::Vertical, 6, 100);
    calls.clear();
    view->MoveRelative({0, 1000, 0});
    EXPECT_EQ(At(0), Vector3(0, -200, 0));
    EXPECT_EQ(At(3), Vector3(0, -300, 0));
    EXPECT_EQ(calls.front(), (Call{"item0", 0, 6}));
    // The next passes catch up.
    for (int i = 0; i < 4; ++i) grid->WrapContent();
    EXPECT_EQ(At(0), Vector3(0, -1000, 0));
}

TEST_F(MultiRowWrapContentTest, BadPitchesStopTheGridWithOneErrorLine) {
    ErrorLog errors;
    MultiRowWrapContent* grid = Grid(Movement::Vertical, 6, 100);
    calls.clear();
    grid->rowNum = 0;
    view->MoveRelative({0, 500, 0});
    grid->SortBasedOnScrollMovement();
    grid->UpdateCurrentItems();
    EXPECT_EQ(errors.Count("[MultiRowWrapContent] rowNum must be above 0: /UI Root/list/content"), 1);
    grid->rowNum = 3;
    grid->rowWidth = -1;
    grid->WrapContent();
    EXPECT_EQ(errors.Count("[MultiRowWrapContent] rowWidth must be above 0"), 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(At(0), Vector3(0, 0, 0));
}

}  // namespace
}  // namespace kez::testing
