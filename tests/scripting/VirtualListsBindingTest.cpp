// The virtualised lists from the scripts: fields, delegates made from script
// functions, sorts and passes, and the carousel curves.

#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "scripting/ToolkitBinding.h"
#include "scripting/VirtualListsBinding.h"
#include "tests/scripting/BindingFixture.h"
#include "ui/lists/FlexibleWrapContent.h"
#include "ui/lists/ListWidgets.h"
#include "ui/lists/MultiRowWrapContent.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIScrollView.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {
namespace {

// Adds the toolkit and list bindings to the shared binding fixture and builds small lists for the
// tests. Scripts find these by object name, while the C++ pointers serve to check the fields.
class VirtualListsBindingTest : public test::BindingFixture {
protected:
    void SetUp() override {
        // The base class must run first, since it provides the state the two registrations below
        // write to.
        BindingFixture::SetUp();
        RegisterToolkit(*state_);
        RegisterVirtualLists(*state_);
    }
    // A vertical scroll view clipping 200 x 200 with a content node "name"
    // of four items 100 high.
    template <class List>
    List* MakeList(const std::string& name) {
        // The view gets a suffix in its name so that a script searching for the plain name finds
        // the content node, which carries the list component.
        engine::GameObject* go = engine::GameObject::Create(name + " view");
        auto* panel = go->AddComponent<UIPanel>();
        panel->SetClipping(UIPanel::Clipping::SoftClip);
        panel->SetBaseClipRegion({0, 0, 200, 200});
        view_ = go->AddComponent<UIScrollView>();
        view_->movement = UIScrollView::Movement::Vertical;
        engine::GameObject* content = engine::GameObject::Create(name);
        content->transform()->SetParent(go->transform(), false);
        for (int i = 0; i < 4; ++i) {
            engine::GameObject* item = engine::GameObject::Create("item" + std::to_string(i));
            item->transform()->SetParent(content->transform(), false);
            item->AddComponent<UIWidget>()->SetDimensions(100, 100);
        }
        // The list is added after its four items are in place, then one frame runs, so a test
        // receives a list that has been through its first update.
        List* list = content->AddComponent<List>();
        engine::PlayerLoop::Step(1.0 / 60);
        return list;
    }
    // The scroll view of the latest MakeList call; building a second list in a test replaces it.
    UIScrollView* view_ = nullptr;
};

TEST_F(VirtualListsBindingTest, WrapListsTakeTheirFieldsAndInitialiserFromTheScripts) {
    UIWrapContent* list = MakeList<UIWrapContent>("list");
    ASSERT_TRUE(
        state_->DoString("calls = {} local l = GameObject.Find('list'):GetComponent('UIWrapContent')"
                         " l.itemSize = 50 l.minIndex = -3 l.cullContent = false"
                         " l.onInitializeItem = UIWrapContent.OnInitializeItem(function(go, w, r)"
                         " calls[#calls + 1] = go.name .. ' ' .. w .. ' ' .. r end)"
                         " l:SortBasedOnScrollMovement()"));
    EXPECT_EQ(list->itemSize, 50);
    EXPECT_EQ(list->minIndex, -3);
    // Each call passes the item, its position among the children and its real index. Real indices
    // fall as items go down, so the four items take 0 to -3, which is just inside the minIndex of
    // -3.
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "item0 0 0,item1 1 -1,item2 2 -2,item3 3 -3");
    ASSERT_TRUE(
        state_->DoString("calls = {} GameObject.Find('list'):GetComponent('UIWrapContent'):UpdateCurrentItems()"));
    // UpdateCurrentItems calls the initialiser again for the four items without a new sort.
    EXPECT_EQ(Eval("#calls"), "4");

    auto* grid = MakeList<MultiRowWrapContent>("grid");
    // The sort and the wrapping pass together initialise each item once. Unlike the single list
    // above, the grid's indices count upwards from 0.
    ASSERT_TRUE(state_->DoString(
        "calls = {} local g = GameObject.Find('grid'):GetComponent('MultiRowWrapContent')"
        " g.rowNum = 2 g.rowWidth = 80 g.startDo = true"
        " g.onInitializeItem = UIWrapContent.OnInitializeItem(function(go, w, r) calls[#calls + 1] = r end)"
        " g:SortBasedOnScrollMovement() g:WrapContent()"));
    EXPECT_EQ(grid->rowNum, 2);
    EXPECT_TRUE(grid->startDo);
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "0,1,2,3");
    // With two items in a row, item 3 sits in the second column of the second row: x is 1 x 80 and
    // y is -1 x 100.
    EXPECT_EQ(grid->transform()->GetChild(3)->localPosition(), engine::Vector3(80, -100, 0));
}

TEST_F(VirtualListsBindingTest, TheFlexibleListCallsBothScriptDelegates) {
    FlexibleWrapContent* list = MakeList<FlexibleWrapContent>("flexible");
    ASSERT_TRUE(state_->DoString(
        "calls = {} scrolls = 0 local l = GameObject.Find('flexible'):GetComponent('FlexibleWrapContent')"
        " l.onInitializeItem = FlexibleWrapContent.OnInitializeItem(function(go, w, r) calls[#calls + 1] = r end)"
        " l.onScroll = FlexibleWrapContent.OnScroll(function() scrolls = scrolls + 1 end)"
        " l:SortBasedOnScrollMovement(true)"));
    // The flexible list numbers its items from -1 downwards, where the plain wrap list starts at
    // 0.
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "-1,-2,-3,-4");
    // Moving the content up by 300, three item heights, takes items out of the 200 high view. The
    // first one reused gets the next free index, -5, and the scroll delegate is heard once for the
    // move.
    view_->MoveRelative({0, 300, 0});
    EXPECT_EQ(Eval("scrolls"), "1");
    EXPECT_EQ(Eval("calls[5]"), "-5");
    ASSERT_TRUE(state_->DoString("GameObject.Find('flexible'):GetComponent('FlexibleWrapContent'):ResetChild()"));
    // The front entry is -5 and not the -1 that the sort gave it, so ResetChild does not start the
    // numbering again.
    EXPECT_EQ(list->realIndexList().front(), -5);
}

TEST_F(VirtualListsBindingTest, TheCarouselCurvesComeFromTheScripts) {
    engine::GameObject::Create("carousel")->AddComponent<FlexibleScrollViewContent>();
    // peak and low are read before the second resetScaleCurve, which builds the scale curve anew.
    // At the centre the scale is 1.5, and halfway between the alpha bounds, (0.25 + 0.75) / 2 =
    // 0.5, the alpha curve is 0.
    ASSERT_TRUE(
        state_->DoString("local s = GameObject.Find('carousel'):GetComponent('FlexibleScrollViewContent')"
                         " s:resetScaleCurve(0.25, 0.75) s:resetAlphaCurve(0.25, 0.75)"
                         " peak = s.scaleCurve:Evaluate(s.centerXValue) low = s.alphaCurve:Evaluate(0.5)"
                         " s:resetScaleCurve(0.5, 0.75)"));
    EXPECT_EQ(Eval("peak"), "1.5");
    EXPECT_EQ(Eval("low"), "0");
    // The length is the number of keys in the curve after the second reset.
    EXPECT_EQ(Eval("GameObject.Find('carousel'):GetComponent('FlexibleScrollViewContent').scaleCurve.length"), "5");
    // centerXValue can be read by a script but not assigned, so this chunk fails.
    EXPECT_FALSE(
        state_->DoString("GameObject.Find('carousel'):GetComponent('FlexibleScrollViewContent').centerXValue = 1"));
}

}  // namespace
}  // namespace kez
