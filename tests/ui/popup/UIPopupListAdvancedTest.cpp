// The drop-down list on a real interface: opened and driven through the
// event camera with touches, the mouse and keys fed by the test, on the
// virtual clock; sizes and places read back from the toolkit.

#include "ui/popup/UIPopupListAdvanced.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/app/Input.h"
#include "platform/app/Screen.h"
#include "platform/assets/Sprite.h"
#include "platform/loop/Time.h"
#include "platform/physics/Collider.h"
#include "platform/render/Camera.h"
#include "tests/ui/toolkit/EventCameraFixture.h"
#include "tests/ui/toolkit/FixedFont.h"
#include "ui/toolkit/Localization.h"
#include "ui/toolkit/TweenPosition.h"
#include "ui/toolkit/UIEventListener.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UITweener.h"

namespace kez::testing {
namespace {

using engine::Input;
using engine::KeyCode;
using P = UIPopupListAdvanced;
using Log = std::vector<std::string>;

// Records the old templates' selection message.
class Receiver : public engine::Behaviour {
public:
    // The receiver answers only the message OnSelectionChange. The tests set no function name
    // themselves, so a choice reaches it through the name the control starts with.
    ENGINE_COMPONENT(Receiver)
    Receiver() {
        RegisterMessage("OnSelectionChange", [](Component& c, const std::any& a) {
            static_cast<Receiver&>(c).got.push_back(EventArgument(a, std::string("?")));
        });
    }
    // Texts in order of arrival; still empty when the message was never sent, which is how a test
    // shows that the receiver was passed over.
    Log got;
};

// Holds one started control over a 200 x 60 source widget, with three items and no animation, so
// that a test can read final places right after Show. Open list and current control are static
// state of the control class, reached through P::openList and P::current, so a test with two
// controls sees one shared answer from both.
class PopupTest : public EventCameraTest {
protected:
    // The base set-up runs first because Target and the later helpers rely on the camera and root
    // object of that fixture. The closing Step lets the control start with no stored value, so
    // chosen is still empty when a test begins.
    void SetUp() override {
        EventCameraTest::SetUp();
        atlas = MakeAtlas("Popup", {"bg", "hl", "item"});
        font = MakeFixedFont();
        // Above the screen's middle: the list opens below it.
        source = Target("Source", 0, 100, 200, 60, 0);
        popup = Configure(source->gameObject()->AddComponent<P>());
        Step();
    }

    // Gives any control the same look and items, and is called again for the second controls some
    // tests add. The sizes differ on purpose: the label is the taller (40 against 30) and the item
    // sprite the wider (290 against 280), so a result shows which of the two was used on each
    // axis.
    P* Configure(P* p) {
        p->atlas = atlas;
        p->bitmapFont = font;
        p->backgroundSprite = "bg";
        p->highlightSprite = "hl";
        p->labelSprite = "item";
        p->backgroundWidth = 300;
        p->backgroundHeight = 100;
        p->labelWidth = 280;
        p->labelHeight = 40;
        p->labelSpriteWidth = 290;
        p->labelSpriteHeight = 30;
        p->highlightWidth = 296;
        p->highlightHeight = 44;
        p->padding = {0, 4};
        // Without animation rows, colours and scales have their end values as soon as Show
        // returns. The tween tests switch this back on before they open the list.
        p->isAnimated = false;
        for (const char* s : {"red", "green", "blue"}) p->AddItem(s);
        // All controls set up here write to the same log through the fixture. A test that replaces
        // this handler on a control no longer sees that control's choices in chosen.
        p->onSelectionChange = [this](const std::string& s) { chosen.push_back(s); };
        return p;
    }

    // Reads the labels of the list built last, with at(), so an index past the rows raises an
    // exception instead of reading beyond them. Ask again after each Show, since a new list has
    // new labels.
    UILabel* Row(std::size_t i) const { return popup->rowLabels().at(i).get(); }
    // The screen point of an object's centre.
    engine::Vector2 ScreenOf(const engine::GameObject* go) const {
        // Goes through the event camera, so a touch at the returned point meets the object
        // whatever the root's scale is. The object must still exist: take the point before a press
        // that closes the list.
        const engine::Vector3 p = cam->WorldToScreenPoint(go->transform()->position());
        return {p.x, p.y};
    }
    // The world corners' x or y extremes of a widget.
    static float Left(const UIWidget* w) { return w->worldCorners()[0].x; }
    // Corner 0 gives the left and bottom edges and corner 2 the right and top ones, so two corners
    // are enough for an unrotated widget.
    static float Right(const UIWidget* w) { return w->worldCorners()[2].x; }
    static float Bottom(const UIWidget* w) { return w->worldCorners()[0].y; }
    static float Top(const UIWidget* w) { return w->worldCorners()[2].y; }
    // World units are interface units times the root's scale.
    float Units(float world) const { return world / rootObject->transform()->localScale().y; }

    UIAtlas* atlas = nullptr;
    UIFont* font = nullptr;
    UIWidget* source = nullptr;
    P* popup = nullptr;
    // Texts passed to onSelectionChange, oldest first. Tests clear it between phases so that a
    // later comparison covers only the new choices.
    Log chosen;
};

TEST_F(PopupTest, RowsBackgroundHighlightAndCollidersTakeTheFixedSizes) {
    popup->Show();
    ASSERT_TRUE(P::isOpen());
    ASSERT_EQ(P::current(), popup);
    engine::GameObject* list = P::openList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->name(), "Drop-down List");
    EXPECT_EQ(list->transform()->parent(), rootObject->transform());
    ASSERT_NE(list->GetComponent<UIPanel>(), nullptr);
    EXPECT_EQ(list->GetComponent<UIPanel>()->depth(), 1000000);
    // Below the source (min y 70) by the gap, centred.
    EXPECT_EQ(list->transform()->localPosition(), engine::Vector3(0, 68, 0));

    // Pitch max(30, 40) + 2 x 4 = 48.
    ASSERT_EQ(popup->rowLabels().size(), 3u);
    // A row's centre lies half a pitch below its upper edge: -(i + 0.5) x 48 gives -24, -72 and
    // -120 from the list's top at 0.
    const float ys[] = {-24, -72, -120};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        UILabel* row = Row(i);
        EXPECT_EQ(row->gameObject()->name(), std::to_string(i));
        EXPECT_EQ(row->transform()->localPosition(), engine::Vector3(0, ys[i], -1));
        EXPECT_EQ(row->width(), 280);
        EXPECT_EQ(row->height(), 40);
        EXPECT_EQ(row->text(), popup->items[i]);
        EXPECT_EQ(row->overflowMethod(), UILabel::Overflow::ShrinkContent);
        auto* box = row->gameObject()->GetComponent<engine::BoxCollider>();
        ASSERT_NE(box, nullptr);
        // The collider takes the larger size on each axis: width max(280, 290) = 290 from the
        // sprite, height max(40, 30) = 40 from the label. The 8 units of padding between two rows
        // belong to neither.
        EXPECT_EQ(box->size(), engine::Vector3(290, 40, 1));
        EXPECT_EQ(box->center(), engine::Vector3(0, 0, 0));
        ASSERT_EQ(row->transform()->childCount(), 1);
        auto* item = row->transform()->GetChild(0)->gameObject()->GetComponent<UISprite>();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->spriteName(), "item");
        EXPECT_EQ(item->width(), 290);
        EXPECT_EQ(item->height(), 30);
    }
    UIWidget* bg = popup->background();
    EXPECT_EQ(bg->width(), 300);
    // Three rows of 48 make 144. backgroundHeight is only a lower limit, which the second opening
    // below shows with 200, where the rows no longer decide.
    EXPECT_EQ(bg->height(), 144);  // the rows, above the least height 100
    EXPECT_EQ(bg->pivot(), UIWidget::Pivot::Top);
    UIWidget* hl = popup->highlight();
    EXPECT_EQ(hl->width(), 296);
    EXPECT_EQ(hl->height(), 44);
    // Nothing selected: the first row is highlighted, its item sprite hidden.
    EXPECT_EQ(popup->highlightedLabel(), Row(0));
    EXPECT_EQ(hl->transform()->localPosition(), Row(0)->transform()->localPosition());
    // The hidden sprite is scaled to almost nothing rather than removed, so the row still has its
    // one child, and the test compares with a small limit instead of 0.
    EXPECT_LT(Row(0)->transform()->GetChild(0)->localScale().x, 0.01f);
    EXPECT_EQ(Row(1)->transform()->GetChild(0)->localScale().x, 1);

    popup->CloseSelf();
    popup->backgroundHeight = 200;
    Step();
    popup->Show();
    EXPECT_EQ(popup->background()->height(), 200);
}

TEST_F(PopupTest, AlignmentAndSideFollowTheSource) {
    struct Case {
        // The source is 200 x 60 and the gap 2, which gives the expected edges. Below a source at
        // 0 the top is -30 - 2 = -32 and the bottom -32 - 144 = -176. Right alignment puts the
        // background's right edge on the source's at 100, so the left one is 100 - 300 = -200.
        // Above a source at -300 the bottom is -270 + 2 = -268.
        P::DropListAlignment align;
        P::Position position;
        float sourceY;
        float left, right, bottom, top;  // the background's edges in interface units
    };
    const Case cases[] = {
        {P::DropListAlignment::Center, P::Position::Below, 0, -150, 150, -176, -32},
        {P::DropListAlignment::Right, P::Position::Below, 0, -200, 100, -176, -32},
        {P::DropListAlignment::Left, P::Position::Below, 0, -100, 200, -176, -32},
        {P::DropListAlignment::Center, P::Position::Above, 0, -150, 150, 32, 176},
        // Auto: below from the screen's middle up, above in its lower half.
        {P::DropListAlignment::Center, P::Position::Auto, 100, -150, 150, -76, 68},
        {P::DropListAlignment::Center, P::Position::Auto, -300, -150, 150, -268, -124},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.align) * 10 + int(c.position));
        source->transform()->SetLocalPosition({0, c.sourceY, 0});
        popup->dropListAlignment = c.align;
        popup->position = c.position;
        popup->Show();
        UIWidget* bg = popup->background();
        ASSERT_NE(bg, nullptr);
        EXPECT_NEAR(Units(Left(bg)), c.left, 1e-3);
        EXPECT_NEAR(Units(Right(bg)), c.right, 1e-3);
        EXPECT_NEAR(Units(Bottom(bg)), c.bottom, 1e-3);
        EXPECT_NEAR(Units(Top(bg)), c.top, 1e-3);
        popup->CloseSelf();
        Step();
    }
}

TEST_F(PopupTest, TheListShrinksToTheScreenOrItsPanel) {
    engine::Screen::SetResolution(1280, 720, true);
    Step();
    popup->Clear();
    // Eight rows with a pitch of max(0, 100) + 0 = 100 are 800 high, more than either limit tried
    // below, so the scale is the limit divided by 800.
    for (int i = 0; i < 8; ++i) popup->AddItem("item " + std::to_string(i));
    popup->labelHeight = 100;
    popup->labelSpriteHeight = 0;
    popup->padding = {0, 0};
    EXPECT_FLOAT_EQ(popup->fitScale(), 0.9f);  // 720 pixels / 800
    popup->Show();
    EXPECT_FLOAT_EQ(P::openList()->transform()->localScale().x, 0.9f);
    popup->CloseSelf();
    Step();

    // In the source's panel: its height in interface units, 608 at this size.
    popup->separatePanel = false;
    popup->Show();
    EXPECT_NEAR(popup->fitScale(), 608.0f / 800, 1e-5);
    // The parent is the same as with a separate panel; what tells the two modes apart is that the
    // list object now carries no panel of its own.
    EXPECT_EQ(P::openList()->transform()->parent(), rootObject->transform());
    EXPECT_EQ(P::openList()->GetComponent<UIPanel>(), nullptr);
    popup->CloseSelf();
    Step();

    popup->labelHeight = 50;
    // The rows are now 8 x 50 = 400 high and fit into 608. The scale stops at 1, so a short list
    // is never enlarged to fill the room.
    EXPECT_FLOAT_EQ(popup->fitScale(), 1);
}

TEST_F(PopupTest, ATapOpensAndATapOnARowChoosesIt) {
    std::vector<bool> active;
    popup->activeChangeDelegate = [&](bool open) { active.push_back(open); };
    Tap(ScreenOf(source->gameObject()));
    ASSERT_TRUE(P::isOpen());
    // Opening gives the source the selection. The closing rules build on this: a list closes once
    // the selection goes to something that is neither the source nor inside the list.
    EXPECT_EQ(UICamera::selectedObject(), source->gameObject());

    Tap(ScreenOf(Row(1)->gameObject()));
    EXPECT_EQ(chosen, Log{"green"});
    EXPECT_FALSE(popup->value().has_value());  // without keepValue
    EXPECT_FALSE(P::isOpen());
    EXPECT_EQ(P::current(), nullptr);
    // One call for opening and one for closing, although choosing a row involves both a choice and
    // a close. A doubled notice would show up here as a third entry.
    EXPECT_EQ(active, (std::vector<bool>{true, false}));

    // A tap beside the list closes it without a choice.
    Tap(ScreenOf(source->gameObject()));
    ASSERT_TRUE(P::isOpen());
    Tap({1000, 1800});
    EXPECT_FALSE(P::isOpen());
    EXPECT_EQ(chosen, Log{"green"});
}

TEST_F(PopupTest, ASecondClickInTheOpeningFrameDoesNothing) {
    // The messages are sent directly, with no Step between them, so both clicks fall into one
    // frame. Were the second one taken as a press on the list, it would choose the highlighted
    // first row at once.
    source->gameObject()->SendMessage("OnClick");
    source->gameObject()->SendMessage("OnClick");
    EXPECT_TRUE(P::isOpen());
    EXPECT_TRUE(chosen.empty());
    // A click in a later frame presses the highlighted row.
    Step();
    source->gameObject()->SendMessage("OnClick");
    EXPECT_EQ(chosen, Log{"red"});
    EXPECT_FALSE(P::isOpen());
}

TEST_F(PopupTest, OpeningByDoubleClickRightClickOrOnlyFromCode) {
    popup->openOn = P::OpenOn::DoubleClick;
    // The first tap must leave the list closed and the second, following straight on, must open
    // it. The wait of 30 frames after closing, half a second at 1/60 s a frame, keeps these taps
    // apart from the next case.
    Tap(ScreenOf(source->gameObject()));
    EXPECT_FALSE(P::isOpen());
    Tap(ScreenOf(source->gameObject()));
    EXPECT_TRUE(P::isOpen());
    P::Close();
    Step(30);

    popup->openOn = P::OpenOn::RightClick;
    Input::SetMousePresent(true);
    const engine::Vector2 at = ScreenOf(source->gameObject());
    Input::SetMousePosition({at.x, at.y, 0});
    // The left button (0) comes first because a list opened by the right one (1) would still be
    // open when the other was checked.
    for (int button : {0, 1}) {
        Input::PressMouseButton(button);
        Step();
        Input::ReleaseMouseButton(button);
        Step();
        EXPECT_EQ(P::isOpen(), button == 1) << button;
    }
    P::Close();
    Input::SetMousePresent(false);
    Step(30);

    popup->openOn = P::OpenOn::Manual;
    Tap(ScreenOf(source->gameObject()));
    EXPECT_FALSE(P::isOpen());
    popup->Show();
    EXPECT_TRUE(P::isOpen());
}

TEST_F(PopupTest, ChoosingOnPressOrOnClick) {
    popup->Show();
    Step();
    // The point is taken before the touch, because the press itself makes the choice and closes
    // the list.
    const engine::Vector2 row = ScreenOf(Row(2)->gameObject());
    Input::BeginTouch(0, row);
    Step();
    EXPECT_EQ(chosen, Log{"blue"});  // on press
    Input::EndTouch(0);
    Step();
    EXPECT_EQ(chosen, Log{"blue"});

    // Now the press must leave the list open and choose nothing; the choice waits for the release
    // over the same row. The log is cleared first so that blue from the first half does not count.
    popup->selection = P::Selection::OnClick;
    chosen.clear();
    popup->Show();
    Step();
    Input::BeginTouch(0, ScreenOf(Row(1)->gameObject()));
    Step();
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(P::isOpen());
    Input::EndTouch(0);
    Step();
    EXPECT_EQ(chosen, Log{"green"});
}

TEST_F(PopupTest, HoverHighlightsOnlyWhenAllowed) {
    Input::SetMousePresent(true);
    // With nothing selected the highlight starts on row 0, so staying there shows that the hover
    // was ignored, and row 2 that it was followed. The pointer goes back to the corner after each
    // round, so the second round moves onto the row afresh.
    for (bool disable : {true, false}) {
        SCOPED_TRACE(disable);
        popup->disableHoverHighlight = disable;
        popup->Show();
        Step();
        const engine::Vector2 at = ScreenOf(Row(2)->gameObject());
        Input::SetMousePosition({at.x, at.y, 0});
        Step();
        EXPECT_EQ(popup->highlightedLabel(), disable ? Row(0) : Row(2));
        popup->CloseSelf();
        Input::SetMousePosition({0, 0, 0});
        Step();
    }
}

TEST_F(PopupTest, KeysMoveTheHighlightWithinTheRowsAndCancelCloses) {
    popup->Show();
    Step();
    // Each key is held for one frame and released for one, so two presses of the same arrow count
    // as two.
    const auto press = [](KeyCode k) {
        Input::PressKey(k);
        Step();
        Input::ReleaseKey(k);
        Step();
    };
    std::vector<int> seen;
    const auto index = [&] {
        for (std::size_t i = 0; i < popup->rowLabels().size(); ++i)
            if (popup->highlightedLabel() == Row(i)) return int(i);
        // No row matches the highlighted label. It keeps a lost highlight apart from row 0, which
        // is a valid answer.
        return -1;
    };
    for (KeyCode k : {KeyCode::DownArrow, KeyCode::DownArrow, KeyCode::DownArrow, KeyCode::UpArrow, KeyCode::UpArrow,
                      KeyCode::UpArrow}) {
        press(k);
        seen.push_back(index());
    }
    // From row 0, two steps down reach 2 and the third stays there; two steps up reach 0 and the
    // third stays there. The ends hold and do not wrap round.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 2, 1, 0, 0}));
    press(KeyCode::Escape);
    EXPECT_FALSE(P::isOpen());
    EXPECT_TRUE(chosen.empty());
}

TEST_F(PopupTest, TheCloseWatchClosesWhenTheSelectionLeavesTheList) {
    engine::GameObject* elsewhere = Target("Elsewhere", 300, 600, 50, 50, 0)->gameObject();
    popup->Show();
    Step();
    // A row (inside the list) may take the selection.
    UICamera::SetSelectedObject(Row(1)->gameObject());
    Step(3);
    EXPECT_TRUE(P::isOpen());
    // The source hears nothing of this change; the watch sees it a frame later.
    UICamera::SetSelectedObject(elsewhere);
    // Checked before any frame has run: the change goes from a row to another object, so only the
    // watch can notice it, and that takes the Step below.
    EXPECT_TRUE(P::isOpen());
    Step();
    EXPECT_FALSE(P::isOpen());
    // A deselect of the source closes at once.
    popup->Show();
    // Show has given the selection back to the source, so here the source itself loses it. That
    // closes the list inside the call, which is why no Step follows.
    UICamera::SetSelectedObject(nullptr);
    EXPECT_FALSE(P::isOpen());
}

TEST_F(PopupTest, KeepValueKeepsTheChoiceAndStartAppliesIt) {
    popup->Set("green", true);
    EXPECT_EQ(chosen, Log{"green"});
    EXPECT_FALSE(popup->value().has_value());
    popup->keepValue = true;
    popup->Set("blue", true);
    EXPECT_EQ(popup->value(), "blue");
    popup->Set("blue", true);  // unchanged: no notice
    popup->Set("red", false);  // stored quietly
    EXPECT_EQ(chosen, (Log{"green", "blue"}));
    EXPECT_EQ(popup->value(), "red");
    // Clearing the value sends no notice even though one was asked for; chosen still has two
    // entries.
    popup->Set(std::nullopt, true);
    EXPECT_FALSE(popup->value().has_value());
    EXPECT_EQ(chosen.size(), 2u);

    // A new control applies its stored value once it starts.
    engine::GameObject* second = Target("Second", 0, 400, 200, 60, 0)->gameObject();
    P* other = Configure(second->AddComponent<P>());
    other->keepValue = true;
    // Stored quietly before the control has started. The Step runs its start, which sends the
    // notice for the stored value, and the direct call to Start afterwards shows that this happens
    // once.
    other->Set("green", false);
    Step();
    EXPECT_EQ(chosen, (Log{"green", "blue", "green"}));
    other->Start();
    EXPECT_EQ(chosen.size(), 3u);
}

// Texts, data and callbacks are three separate lists joined by index. Scripts may change the
// length of one alone, so each is compared with the index by itself before it is read or
// shortened.
TEST_F(PopupTest, ItemListsOfUnequalLengthAreCheckedOneByOne) {
    int calls = 0;
    popup->Clear();
    popup->AddItem("a", [&] { ++calls; });
    EXPECT_EQ(popup->items.size(), 1u);
    EXPECT_EQ(popup->itemData.size(), 1u);
    EXPECT_EQ(popup->itemCallbacks.size(), 1u);
    popup->RemoveItem("a");
    EXPECT_TRUE(popup->items.empty() && popup->itemData.empty() && popup->itemCallbacks.empty());

    popup->AddItem("a", 7, [&] { ++calls; });
    popup->AddItem("b", 8, nullptr);
    popup->AddItem("c");
    popup->itemData.resize(1);  // scripts may shorten one list
    popup->itemCallbacks.resize(2);
    popup->keepValue = true;
    // c has index 2, past the single data entry and the two callbacks, so the value is taken while
    // data comes back as null and the callback as empty. a at index 0 still has both.
    popup->Set("c", true);
    EXPECT_EQ(popup->data(), nullptr);
    EXPECT_FALSE(popup->callback());
    popup->Set("a", true);
    ASSERT_NE(popup->data(), nullptr);
    EXPECT_EQ(*popup->data(), P::ItemData(7));
    EXPECT_EQ(calls, 1);
    // Removing index 2 shortens only the texts, as the other two lists end before it. Removing by
    // the data 7 then takes index 0, which leaves b as the only text.
    popup->RemoveItem("c");
    EXPECT_EQ(popup->items, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(popup->itemData.size(), 1u);
    EXPECT_EQ(popup->itemCallbacks.size(), 2u);
    popup->RemoveItemByData(P::ItemData(7));
    EXPECT_EQ(popup->items, (std::vector<std::string>{"b"}));
    popup->RemoveItemByData(P::ItemData(std::string("7")));  // another type: not found
    popup->RemoveItem("zzz");
    EXPECT_EQ(popup->items.size(), 1u);

    // A row whose callback is missing is chosen all the same.
    popup->Show();
    Step();
    Tap(ScreenOf(Row(0)->gameObject()));
    EXPECT_EQ(popup->value(), "b");
}

TEST_F(PopupTest, CallbacksRunInOrderAndTheReceiverOnlyWithoutAnEventList) {
    Log order;
    popup->onSelectionChange = [&](const std::string& s) { order.push_back("selection " + s); };
    // Index 1 belongs to green, the value set below. Items added by text alone also get a callback
    // slot, which is why the entry can be assigned directly.
    popup->itemCallbacks[1] = [&] { order.push_back("item"); };
    EventDelegate::Add(popup->onChange, [&] {
        order.push_back("onChange current=" + std::string(P::current() == popup ? "this" : "other"));
    });
    Receiver* receiver = Child(rootObject, "Receiver")->AddComponent<Receiver>();
    popup->eventReceiver = receiver->gameObject();
    popup->Set("green", true);
    EXPECT_EQ(order, (Log{"selection green", "onChange current=this", "item"}));
    EXPECT_TRUE(receiver->got.empty());
    EXPECT_EQ(P::current(), nullptr);

    popup->onChange.clear();
    popup->Set("blue", true);
    EXPECT_EQ(receiver->got, Log{"blue"});

    // Older templates: enabling a control with an event list drops the receiver.
    EventDelegate::Add(popup->onChange, [] {});
    // The older fields are sorted out when the control is enabled, so changing onChange alone has
    // no effect on the receiver until it has been switched off and on.
    popup->SetEnabled(false);
    popup->SetEnabled(true);
    EXPECT_EQ(popup->eventReceiver.get(), nullptr);
    EXPECT_TRUE(popup->functionName.empty());
}

TEST_F(PopupTest, ARaisingCallbackIsLoggedAndTheRestStillRun) {
    Log order;
    popup->onSelectionChange = [&](const std::string&) {
        order.push_back("selection");
        throw std::runtime_error("broken handler");
    };
    EventDelegate::Add(popup->onChange, [&] { order.push_back("onChange"); });
    popup->itemCallbacks[0] = [&] {
        order.push_back("item");
        // An int is not a std::exception, so this reaches only a handler that catches everything.
        // With the runtime_error above it makes the two expected error lines.
        throw 42;
    };
    ErrorLog errors;
    popup->Set("red", true);
    EXPECT_EQ(order, (Log{"selection", "onChange", "item"}));
    EXPECT_EQ(errors.lines.size(), 2u);
    EXPECT_EQ(P::current(), nullptr);
    // The running mark was cleared: the next choice notifies again.
    popup->Set("green", true);
    // Red added three entries. Green adds two, selection and onChange, because the item callback
    // was set on index 0, which is red.
    EXPECT_EQ(order.size(), 5u);
}

TEST_F(PopupTest, ACallbackThatDestroysTheControlOrItsListEndsTheChoice) {
    std::vector<bool> active;
    popup->activeChangeDelegate = [&](bool open) { active.push_back(open); };
    // The list goes away in the middle of the choice made from it. The choice must not report the
    // close a second time, so active ends with a single false.
    popup->onSelectionChange = [&](const std::string&) { P::Close(); };
    popup->Show();
    Step();
    Tap(ScreenOf(Row(1)->gameObject()));
    EXPECT_EQ(P::openList(), nullptr);
    EXPECT_EQ(active, (std::vector<bool>{true, false}));

    // Destroys the source together with the control while the control's own callback is running.
    // Nothing of the control may be used once this handler returns, and the 20 frames at the end
    // give delayed work a chance to run without it.
    popup->onSelectionChange = [&](const std::string&) { engine::Object::DestroyImmediate(source->gameObject()); };
    popup->Show();
    Step();
    Tap(ScreenOf(Row(2)->gameObject()));
    EXPECT_EQ(P::openList(), nullptr);
    Step(20);
}

TEST_F(PopupTest, CallbacksThatSetTheValueAgainAreNotRunTwice) {
    int runs = 0;
    popup->keepValue = true;
    popup->onSelectionChange = [&](const std::string&) {
        ++runs;
        // A nested Set stores blue but starts no second round of callbacks. If it did, this
        // handler would call itself once more and runs would be above 1.
        popup->Set("blue", true);
    };
    popup->Set("green", true);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(popup->value(), "blue");
}

TEST_F(PopupTest, CurrentIsTheControlWhoseCallbacksRun) {
    P* other = Configure(Target("Other", 0, 400, 200, 60, 0)->gameObject()->AddComponent<P>());
    other->Clear();
    for (const char* s : {"x", "green"}) other->AddItem(s);
    Log seen;
    other->onSelectionChange = [&](const std::string&) { seen.push_back(P::current() == other ? "other" : "?"); };
    popup->keepValue = true;
    popup->onSelectionChange = [&](const std::string& s) {
        seen.push_back(P::current() == popup ? "popup" : "?");
        // The other control has stored nothing, so index 1 can come only from the choice being
        // announced, green. Once no callbacks run the same call gives -1, as the last line checks.
        seen.push_back("index " + std::to_string(other->GetCurrentIndex()));
        // green! is not among the other control's items, yet its callback runs, with that control
        // as the current one. Afterwards the outer control is current again, not null, so the
        // nested call restores what it found.
        other->Set(s + "!", true);
        seen.push_back(P::current() == popup ? "popup again" : "?");
    };
    popup->Set("green", true);
    EXPECT_EQ(seen, (Log{"popup", "index 1", "other", "popup again"}));
    EXPECT_EQ(P::current(), nullptr);
    EXPECT_EQ(other->GetCurrentIndex(), -1);
}

TEST_F(PopupTest, TheOpeningTweensRunFrameByFrame) {
    popup->isAnimated = true;
    popup->Show();
    UILabel* row = Row(1);
    UIWidget* bg = popup->background();
    // Rows slide from the list's top (0, below the source) to their place
    // in 0.15 s with ease-out; the background grows from the font's height.
    EXPECT_EQ(row->transform()->localPosition().y, 0);
    EXPECT_EQ(bg->color().a, 0);
    // From the bitmap font's 20 at the size 16: 16 units high.
    const float h0 = 16.0f / 144;
    EXPECT_NEAR(bg->transform()->localScale().y, h0, 1e-5);
    const float dt = 1.0f / 60;
    // The tweens last 0.15 x 60 = 9 frames. The remaining three check that rows and background
    // rest at their end values, with the factor held at 1.
    for (int frame = 1; frame <= 12; ++frame) {
        Step();
        const float f = std::min(1.0f, frame * dt / 0.15f);
        const float e = UITweener::Ease(UITweener::Method::EaseOut, f, false);
        SCOPED_TRACE(frame);
        EXPECT_NEAR(row->transform()->localPosition().y, -72 * e, 1e-3);
        EXPECT_NEAR(row->color().a, e, 1e-4);
        EXPECT_NEAR(bg->transform()->localScale().y, h0 + (1 - h0) * e, 1e-4);
    }
    // The highlight follows a key in 0.1 s.
    UIWidget* hl = popup->highlight();
    EXPECT_EQ(hl->transform()->localPosition().y, -24);
    Input::PressKey(KeyCode::DownArrow);
    Step();
    Input::ReleaseKey(KeyCode::DownArrow);
    auto* tween = hl->gameObject()->GetComponent<TweenPosition>();
    ASSERT_NE(tween, nullptr);
    // The tween may already have moved in the Step that created it, so the loop starts from the
    // factor it finds instead of assuming 0. The limit of 20 frames ends the loop if the tween
    // never stops.
    float factor = tween->tweenFactor();
    int frames = 0;
    while (tween->enabled() && frames < 20) {
        const float e = UITweener::Ease(UITweener::Method::EaseOut, std::min(1.0f, factor), false);
        EXPECT_NEAR(hl->transform()->localPosition().y, -24 - 48 * e, 1e-3) << frames;
        Step();
        ++frames;
        if (tween->enabled()) {
            // A full frame adds (1/60) / 0.1, about 0.167. The step that ends the tween is left
            // out, because its factor may be cut off at 1.
            EXPECT_NEAR(tween->tweenFactor() - factor, dt / 0.1f, 1e-4);
        }
        factor = tween->tweenFactor();
    }
    EXPECT_LE(frames, 6);  // 0.1 s
    EXPECT_EQ(hl->transform()->localPosition().y, -72);
    EXPECT_EQ(Row(1)->color(), popup->highLightTextColor);

    // Above, the rows slide from the bottom: after the last row plus a label.
    popup->CloseSelf();
    Step(20);
    popup->position = P::Position::Above;
    popup->Show();
    // -168 is where a fourth row would be, -24 - 3 x 48, and 40 is the label's height, so all
    // three rows start from -128.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Row(i)->transform()->localPosition().y, -168 + 40);
}

TEST_F(PopupTest, AClosingListCountsAsOpenUntilItsFadeEndsEvenWithTimeStopped) {
    popup->isAnimated = true;
    engine::Time::SetTimeScale(0);
    popup->Show();
    EXPECT_NE(popup->rowLabels().front()->transform()->localPosition().y, -24);  // animated at time scale 0
    // The reference turns false once the object is destroyed, so the test can follow the list
    // after the control has let go of it.
    engine::Ref<engine::GameObject> list = P::openList();
    popup->CloseSelf();
    EXPECT_EQ(P::openList(), nullptr);
    EXPECT_FALSE(P::isOpen());  // nothing is current
    // While callbacks run the control is current: the fade still counts.
    std::vector<bool> open;
    popup->onSelectionChange = [&](const std::string&) { open.push_back(P::isOpen()); };
    for (int frame = 0; frame < 12; ++frame) {
        popup->Set(frame % 2 ? "red" : "green", true);
        Step();
    }
    // 0.15 s of unscaled time: about nine frames.
    ASSERT_EQ(open.size(), 12u);
    // Entry n is taken n frames after closing, since Set comes before Step. The fade ends near
    // entry 9, so entries 8 and 9 are left unchecked: rounding of the frame times may put the end
    // on either side.
    for (int frame = 0; frame < 8; ++frame) EXPECT_TRUE(open[std::size_t(frame)]) << frame;
    for (int frame = 10; frame < 12; ++frame) EXPECT_FALSE(open[std::size_t(frame)]) << frame;
    // Scaled time stands still: the list object waits to be destroyed.
    EXPECT_TRUE(list);
    engine::Time::SetTimeScale(1);
    Step(12);
    EXPECT_FALSE(list);
}

TEST_F(PopupTest, LocalisedRowsAndTheLanguageNotice) {
    Localization::Set("en", {{"red", "Red"}, {"green", "Green"}});
    Localization::Set("fr", {{"red", "Rouge"}, {"green", "Vert"}});
    popup->isLocalized = true;
    popup->keepValue = true;
    popup->Show();
    EXPECT_EQ(Row(0)->text(), "Red");
    // blue has no entry in the dictionaries, so the row shows the key itself.
    EXPECT_EQ(Row(2)->text(), "blue");
    popup->CloseSelf();
    popup->Set("green", true);
    chosen.clear();
    Localization::SetLanguage("fr");
    // The notice carries the key green, not the translated text, so scripts can compare values in
    // any language. It comes although the value is unchanged, because the shown text has to follow
    // the language.
    EXPECT_EQ(chosen, Log{"green"});
}

TEST_F(PopupTest, WithoutFontsItemsOrSpritesTheListIsNotOrPartlyBuilt) {
    popup->Clear();
    popup->Show();
    EXPECT_FALSE(P::isOpen());
    popup->AddItem("a");
    popup->bitmapFont = nullptr;
    popup->Show();
    EXPECT_FALSE(P::isOpen());
    popup->bitmapFont = font;

    // No sprite for the rows: the list stays as far as it was built.
    popup->labelSprite.clear();
    popup->atlas = nullptr;
    popup->background2DSprite = std::make_shared<engine::Sprite>();
    popup->highlight2DSprite = std::make_shared<engine::Sprite>();
    popup->Show();
    EXPECT_TRUE(P::isOpen());
    EXPECT_EQ(popup->rowLabels().size(), 1u);
    EXPECT_NE(popup->background(), nullptr);
    P::Close();
    EXPECT_FALSE(P::isOpen());

    // Disabling the control closes its list.
    popup->atlas = atlas;
    popup->Show();
    popup->SetEnabled(false);
    EXPECT_FALSE(P::isOpen());
}

TEST_F(PopupTest, OlderTemplatesMoveTheirFontAndTextScale) {
    P* old = Configure(Target("Old", 0, 400, 200, 60, 0)->gameObject()->AddComponent<P>());
    // The move happens on enabling, so each round switches the control off, fills the older fields
    // and switches it on. Both are emptied once moved, otherwise the next enabling would apply the
    // scale again.
    old->SetEnabled(false);
    old->bitmapFont = nullptr;
    old->font = font;
    old->textScale = 1.5f;
    old->SetEnabled(true);
    EXPECT_EQ(old->bitmapFont.get(), font);
    EXPECT_EQ(old->font.get(), nullptr);
    EXPECT_EQ(old->fontSize, 30);  // 1.5 x the font's 20
    EXPECT_EQ(old->textScale, 0);

    UIFont* dynamicFont = MakeFixedFont("Dynamic");
    dynamicFont->dynamicFont = LoadDejaVu();
    dynamicFont->dynamicFontStyle = UIFontStyle::Bold;
    old->SetEnabled(false);
    // A font that wraps a dynamic one is not kept as a bitmap font: its inner font and style are
    // taken over. The last round shows the same when it sits in bitmapFont, which is emptied
    // afterwards.
    old->font = dynamicFont;
    old->SetEnabled(true);
    EXPECT_EQ(old->trueTypeFont, dynamicFont->dynamicFont);
    EXPECT_EQ(old->fontStyle, UIFontStyle::Bold);

    old->SetEnabled(false);
    old->trueTypeFont = nullptr;
    old->bitmapFont = dynamicFont;
    old->SetEnabled(true);
    EXPECT_EQ(old->trueTypeFont, dynamicFont->dynamicFont);
    EXPECT_EQ(old->bitmapFont.get(), nullptr);
}

}  // namespace
}  // namespace kez::testing
