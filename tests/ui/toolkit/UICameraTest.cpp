/*
 * Checks how UICamera picks the object under a point and which messages it sends for touches,
 * mouse buttons and keys. Each test lays out targets around the screen centre, queues input, and
 * steps a frame so that the camera processes it. Recorded objects write their messages to one
 * shared log, so the expected lists fix the order between objects as well as the contents. Timing
 * depends on the player loop's clock, so waiting means running a long frame.
 */
#include <gtest/gtest.h>

#include "platform/physics/Collider2D.h"
#include "tests/ui/toolkit/EventCameraFixture.h"
#include "ui/toolkit/UIEventListener.h"
#include "ui/toolkit/UiTools.h"

namespace kez::testing {
namespace {

using engine::Input;
using engine::KeyCode;
using Log = std::vector<std::string>;

class UICameraTest : public EventCameraTest {};

TEST_F(UICameraTest, RaycastFindsTheTopTarget) {
    Target("back", 0, 0, 600, 800, 0);
    Target("front", 100, 0, 200, 200, 3);
    // This target and the next two have depth 9, above "back" at 0. A hit on "back" at their
    // positions therefore proves that a disabled collider, another layer and zero alpha each rule
    // a target out.
    Target("disabled", -100, 0, 100, 100, 9)->GetComponent<engine::BoxCollider>()->SetEnabled(false);
    Target("otherLayer", 0, 300, 100, 100, 9)->gameObject()->SetLayer(5);
    Target("faded", 150, -300, 100, 100, 9)->SetAlpha(0);
    // A panel above the root's draws on top whatever its widgets' depths.
    engine::GameObject* upper = Child(rootObject, "upper");
    upper->AddComponent<UIPanel>()->SetDepth(1);
    Target("inUpperPanel", -200, -200, 100, 100, 0, upper);
    // A clipping panel cuts its widget's events outside its region.
    engine::GameObject* clip = Child(rootObject, "clip");
    auto* clipPanel = clip->AddComponent<UIPanel>();
    clipPanel->SetDepth(2);
    clipPanel->SetClipping(UIPanel::Clipping::SoftClip);
    // Centre and size: the region spans x from 150 to 250, while the widget below spans 150 to
    // 350. At x = 220 the widget is hit; at 280 it is cut away and "back", which reaches to 300,
    // takes the event.
    clipPanel->SetBaseClipRegion({200, 300, 100, 100});
    Target("clipped", 250, 300, 200, 100, 0, clip);
    Step();

    struct Case {
        float x, y;
        const char* expected;
    } cases[] = {
        {0, 0, "front"},
        {150, 50, "front"},
        {-250, 0, "back"},
        {-100, 0, "back"},
        {0, 300, "back"},
        {150, -300, "back"},
        {-200, -200, "inUpperPanel"},
        {220, 300, "clipped"},
        {280, 300, "back"},
        {500, 900, nullptr},
    };
    for (const Case& c : cases) {
        // The cases are measured from the centre of the 1080 x 1920 screen, hence the 540 and 960.
        const engine::GameObject* hit = UICamera::Raycast({540 + c.x, 960 + c.y, 0});
        EXPECT_EQ(hit ? hit->name() : std::string("(none)"), c.expected ? c.expected : "(none)")
            << "at " << c.x << ", " << c.y;
    }
    EXPECT_EQ(UICamera::FindCameraForLayer(0), eventCamera);
    EXPECT_EQ(UICamera::FindCameraForLayer(5), nullptr);
}

TEST_F(UICameraTest, TwoDimensionalCollidersByDepth) {
    eventCamera->eventType = UICamera::EventType::UI_2D;
    for (auto [name, x, depth] : {std::tuple{"low", 0.0f, 1}, std::tuple{"high", 50.0f, 2}}) {
        engine::GameObject* go = Child(rootObject, name);
        // Low covers x from -50 to 50 and high from 0 to 100. Both contain 25, where the greater
        // depth wins; -40 lies in low alone.
        go->transform()->SetLocalPosition({x, 0, 0});
        go->AddComponent<UIWidget>()->SetDepth(depth);
        go->AddComponent<engine::BoxCollider2D>()->size = {100, 100};
    }
    Step();
    EXPECT_EQ(UICamera::Raycast({540 + 25, 960, 0})->name(), "high");
    EXPECT_EQ(UICamera::Raycast({540 - 40, 960, 0})->name(), "low");
    EXPECT_EQ(UICamera::Raycast({540 + 200, 960, 0}), nullptr);
}

TEST_F(UICameraTest, ClickAgainstDrag) {
    Record(Target("button", 0, 0, 300, 300, 0)->gameObject());
    Step();
    // A small move is still a click.
    Input::BeginTouch(0, Screen(0, 0));
    Step();
    Input::MoveTouch(0, Screen(10, 0));
    Step();
    Input::EndTouch(0);
    Step();
    EXPECT_EQ(*log,
              (Log{"button:OnHover(true)", "button:OnPress(true)", "button:OnSelect(true)", "button:OnPress(false)",
                   "button:OnClick", "button:OnClickTypeDistinguish(button)", "button:OnHover(false)"}));

    // Past the touch threshold the press becomes a drag and no click.
    log->clear();
    Input::BeginTouch(0, Screen(0, 0));
    Step();
    Input::MoveTouch(0, Screen(50, 0));
    Step();
    Input::MoveTouch(0, Screen(60, 0));
    Step();
    Input::EndTouch(0);
    Step();
    // The first move past the threshold sends both the start and a drag message, and the second
    // move one more. The press selects nothing and ends without OnClick.
    EXPECT_EQ(*log, (Log{"button:OnHover(true)", "button:OnPress(true)", "button:OnDragStart", "button:OnDrag",
                         "button:OnDrag", "button:OnDragEnd", "button:OnPress(false)", "button:OnHover(false)"}));
    EXPECT_FALSE(UICamera::isDragging());

    // Released off the object after a small move: no click either.
    log->clear();
    // The target's right edge is at 150, so the touch starts inside at 140 and ends outside at
    // 160. The release still goes to the object that was pressed.
    Input::BeginTouch(0, Screen(140, 0));
    Step();
    Input::MoveTouch(0, Screen(160, 0));
    Input::EndTouch(0);
    Step();
    EXPECT_EQ(*log,
              (Log{"button:OnHover(true)", "button:OnPress(true)", "button:OnPress(false)", "button:OnHover(false)"}));
}

TEST_F(UICameraTest, OrderOfMessagesForOneClick) {
    engine::GameObject* window = Child(rootObject, "window");
    // The window records OnClick too, yet the expected log has none from it: a click stays with
    // the button, while OnClickTypeDistinguish also reaches the parent and names the object
    // clicked.
    Record(window, {"OnClick", "OnClickTypeDistinguish"});
    UIWidget* button = Target("button", 0, 0, 200, 200, 0, window);
    Record(button->gameObject(), {"OnClick", "OnDoubleClick", "OnClickTypeDistinguish"});
    UiTools::SetUICameraOnClickDelegate([this](engine::GameObject* go) { log->push_back("global:" + go->name()); });
    Step();

    Tap(Screen(0, 0));
    Tap(Screen(0, 0));
    // The global delegate runs before the button's own messages, and the double click comes last,
    // after the complete second click.
    EXPECT_EQ(*log, (Log{"global:button", "button:OnClick", "button:OnClickTypeDistinguish(button)",
                         "window:OnClickTypeDistinguish(button)", "global:button", "button:OnClick",
                         "button:OnClickTypeDistinguish(button)", "window:OnClickTypeDistinguish(button)",
                         "button:OnDoubleClick"}));
    // Replaced, not added to.
    log->clear();
    UiTools::SetUICameraOnClickDelegate(nullptr);
    // A one-second frame separates this tap from the earlier pair.
    engine::PlayerLoop::Run(1, 1.0);
    Tap(Screen(0, 0));
    EXPECT_EQ(log->front(), "button:OnClick");
}

TEST_F(UICameraTest, DoubleClickTimingOnTheVirtualClock) {
    Record(Target("a", -200, 0, 200, 200, 0)->gameObject(), {"OnDoubleClick"});
    Record(Target("b", 200, 0, 200, 200, 0)->gameObject(), {"OnDoubleClick"});
    Step();
    const auto wait = [](double seconds) { engine::PlayerLoop::Run(1, seconds); };

    Tap(Screen(-200, 0));  // the release at t
    wait(0.2);             // the next release at t + 0.2 + 1/60
    Tap(Screen(-200, 0));
    EXPECT_EQ(*log, Log{"a:OnDoubleClick"});
    // A third click starts a new pair.
    Tap(Screen(-200, 0));
    EXPECT_EQ(log->size(), 1u);

    log->clear();
    wait(1);
    Tap(Screen(-200, 0));
    // Taps 0.2 s apart made a pair above; with 0.3 s between them they do not.
    wait(0.3);
    Tap(Screen(-200, 0));
    EXPECT_TRUE(log->empty()) << "too slow";
    // Without this pause the next tap on a could pair with the one just before, and the check for
    // another object would fail for the wrong reason.
    wait(1);
    Tap(Screen(-200, 0));
    Tap(Screen(200, 0));
    EXPECT_TRUE(log->empty()) << "another object";
}

TEST_F(UICameraTest, HoverAndSelectWithTheMouse) {
    UIWidget* a = Target("a", -200, 0, 200, 200, 0);
    UIWidget* b = Target("b", 200, 0, 200, 200, 0);
    Record(a->gameObject(), {"OnHover", "OnSelect", "OnPress"});
    Record(b->gameObject(), {"OnHover", "OnPress"});
    // What a's deselect sees as the selection, and b's touch id.
    engine::GameObject* seenOnDeselect = nullptr;
    UIEventListener::Get(a->gameObject())->onSelect.Add([&](engine::GameObject*, bool selected) {
        if (!selected) seenOnDeselect = UICamera::selectedObject();
    });
    int pressId = 0;
    // Runs for the press and for the release, so the id is overwritten each time; it is read below
    // while the button is still held.
    UIEventListener::Get(b->gameObject())->onPress.Add([&](engine::GameObject*, bool) {
        pressId = UICamera::currentTouchID();
    });
    Input::SetMousePresent(true);
    Input::SetMousePosition({Screen(-200, 0).x, 960, 0});
    Step();
    EXPECT_EQ(UICamera::hoveredObject(), a->gameObject());
    Input::SetMousePosition({Screen(200, 0).x, 960, 0});
    Step();
    // The object being left hears of it before the one being entered.
    EXPECT_EQ(*log, (Log{"a:OnHover(true)", "a:OnHover(false)", "b:OnHover(true)"}));

    log->clear();
    Input::SetMousePosition({Screen(-200, 0).x, 960, 0});
    Input::PressMouseButton(0);
    Step();
    // The left button counts as touch -1.
    EXPECT_EQ(UICamera::currentTouchID(), -1);
    Input::ReleaseMouseButton(0);
    Step();
    EXPECT_EQ(UICamera::selectedObject(), a->gameObject());
    // The right button: touch id -2, pressed while held.
    Input::SetMousePosition({Screen(200, 0).x, 960, 0});
    Input::PressMouseButton(1);
    Step();
    EXPECT_EQ(pressId, -2);
    EXPECT_TRUE(UICamera::IsPressed(b->gameObject()));
    EXPECT_FALSE(UICamera::IsPressed(a->gameObject()));
    EXPECT_EQ(UICamera::lastEventPosition(), Screen(200, 0));
    Input::ReleaseMouseButton(1);
    Step();
    EXPECT_FALSE(UICamera::IsPressed(b->gameObject()));
    EXPECT_EQ(UICamera::selectedObject(), b->gameObject());
    // The selection has already moved to b when a is told that it lost it.
    EXPECT_EQ(seenOnDeselect, b->gameObject());
    // The right button also moves the selection. b does not record OnSelect, so only a's loss of
    // it appears, after b's press.
    EXPECT_EQ(*log,
              (Log{"b:OnHover(false)", "a:OnHover(true)", "a:OnPress(true)", "a:OnSelect(true)", "a:OnPress(false)",
                   "a:OnHover(false)", "b:OnHover(true)", "b:OnPress(true)", "a:OnSelect(false)", "b:OnPress(false)"}));
}

TEST_F(UICameraTest, KeysGoToTheSelection) {
    UIWidget* a = Target("a", 0, 0, 200, 200, 0);
    Record(a->gameObject(), {"OnKey", "OnNavigate", "OnClick"});
    Step();
    UICamera::SetSelectedObject(a->gameObject());
    // The arrow key sends OnNavigate and then OnKey; the other two send OnKey alone. The log shows
    // the numeric key codes, 274, 27 and 331, in this order.
    for (KeyCode k : {KeyCode::DownArrow, KeyCode::Escape, KeyCode::JoystickButton1}) {
        Input::PressKey(k);
        Step();
        EXPECT_EQ(UICamera::currentKey(), k);
        Input::ReleaseKey(k);
    }
    // A submit key presses and clicks the selection.
    Input::PressKey(KeyCode::Return);
    Step();
    EXPECT_TRUE(UICamera::IsPressed(a->gameObject()));
    Input::ReleaseKey(KeyCode::Return);
    Step();
    EXPECT_EQ(*log, (Log{"a:OnNavigate(274)", "a:OnKey(274)", "a:OnKey(27)", "a:OnKey(331)", "a:OnClick"}));
}

}  // namespace
}  // namespace kez::testing
