/*
 * Exercises the toolkit's clickable controls by feeding them touches, direct calls and timed
 * frames, then checking state, colours and callback order. The tests create controls under the
 * fixture's root, step a frame so that they start, and only then act on them. Sound and sprite
 * loading go through the process-wide ToolkitHooks, where tests install recorders under their own
 * address. The last two tests cover handlers that destroy controls while those controls are still
 * notifying.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/assets/AudioClip.h"
#include "platform/physics/Collider2D.h"
#include "tests/ui/toolkit/EventCameraFixture.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/TweenColor.h"
#include "ui/toolkit/UIButton.h"
#include "ui/toolkit/UIButtonMessage.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIPlaySound.h"
#include "ui/toolkit/UIProgressBar.h"
#include "ui/toolkit/UISpriteAnimation.h"
#include "ui/toolkit/UIToggle.h"

namespace kez::testing {
namespace {

using engine::Color;

class UIButtonTest : public EventCameraTest {
protected:
    // The hooks live in a singleton that outlasts the test, and the installed lambdas refer to
    // locals of the test body. Both are removed under the key used to install them, whether or not
    // this test installed any.
    void TearDown() override {
        ToolkitHooks::Get().SetUISpriteAsync.Remove(this);
        ToolkitHooks::Get().PlayUISound.Remove(this);
        EventCameraTest::TearDown();
    }
    UIButton* MakeButton(const std::string& name, float x = 0) {
        UIWidget* w = Target(name, x, 0, 200, 100, 0);
        // The red is set before the button is added, so it is the colour the button takes as its
        // normal one. Later checks for red rely on this.
        w->SetColor(Color::red());
        return w->gameObject()->AddComponent<UIButton>();
    }
};

TEST_F(UIButtonTest, ClickListRunsWhileEnabledAndEmptiesOnDestroy) {
    UIButton* button = MakeButton("button");
    int clicks = 0;
    UIButton* seen = nullptr;
    // The callback holds a copy of this pointer, so its use count shows whether the click list
    // still keeps the callback: 2 while it does, 1 once it is released.
    auto alive = std::make_shared<int>(0);
    EventDelegate::Add(button->onClick, [&, alive] {
        ++clicks;
        seen = UIButton::current();
    });
    Step();
    Tap(Screen(0, 0));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(seen, button);
    // The current button is set only while its handlers run, so it must be read inside the
    // callback, as the lambda above does.
    EXPECT_EQ(UIButton::current(), nullptr);
    button->SetEnabled(false);
    Tap(Screen(0, 0));
    EXPECT_EQ(clicks, 1);
    // Disabling stops the clicks but keeps the list; only the destruction below empties it.
    EXPECT_EQ(alive.use_count(), 2);
    engine::Object::DestroyImmediate(button);
    EXPECT_EQ(alive.use_count(), 1);
}

// With a collider, SetEnabled switches the collider, which all buttons on the object share.
// Without one it switches the button component itself. The second button tells the two apart: it
// follows the first through the collider, yet stays enabled when there is none.
TEST_F(UIButtonTest, SetEnabledWithA3DA2DOrNoCollider) {
    enum Kind { Box3D, Box2D, None };
    for (Kind kind : {Box3D, Box2D, None}) {
        SCOPED_TRACE(int(kind));
        engine::GameObject* go = Child(rootObject, "button");
        go->AddComponent<UIWidget>()->SetColor(Color::red());
        engine::Behaviour* collider = nullptr;
        if (kind == Box3D) collider = go->AddComponent<engine::BoxCollider>();
        if (kind == Box2D) collider = go->AddComponent<engine::BoxCollider2D>();
        auto* button = go->AddComponent<UIButton>();
        auto* second = go->AddComponent<UIButton>();
        Step();

        button->SetEnabled(false);
        EXPECT_FALSE(button->isEnabled());
        if (collider) {
            EXPECT_FALSE(collider->enabled());
            EXPECT_TRUE(button->enabled());
            // Every button on the object shows Disabled at once.
            EXPECT_EQ(button->state(), UIButtonColor::State::Disabled);
            EXPECT_EQ(second->state(), UIButtonColor::State::Disabled);
            EXPECT_EQ(go->GetComponent<UIWidget>()->color(), button->disabledColor);
        } else {
            EXPECT_FALSE(button->enabled());
            EXPECT_TRUE(second->enabled());
        }
        button->SetEnabled(true);
        EXPECT_TRUE(button->isEnabled());
        if (collider) {
            EXPECT_TRUE(collider->enabled());
            EXPECT_EQ(second->state(), UIButtonColor::State::Normal);
            EXPECT_EQ(go->GetComponent<UIWidget>()->color(), Color::red());
        }
        // Destroyed at once, so the next kind starts without this object in the scene.
        engine::Object::DestroyImmediate(go);
    }
}

TEST_F(UIButtonTest, CaptionAndIcon) {
    UIButton* button = MakeButton("button");
    EXPECT_EQ(button->GetLabel(), nullptr);
    EXPECT_EQ(button->GetSprite(), nullptr);
    // There is no label yet; the call has to pass without one.
    button->SetText("ignored", true);
    struct Binding {
        UISprite* sprite;
        std::string path, name;
        std::function<void(bool)> done;
    };
    std::vector<Binding> bound;
    // The recorder keeps the completion callback instead of calling it, so the test decides when
    // the binding finishes and can look at the sprite before and after.
    ToolkitHooks::Get().SetUISpriteAsync.Install(
        this, [&](UISprite& s, const std::string& path, const std::string& name, std::function<void(bool)> done) {
            bound.push_back({&s, path, name, std::move(done)});
        });
    button->SetSprite("CommonUI", "icon");
    // Without a sprite child the button never reaches the hook.
    EXPECT_TRUE(bound.empty());

    auto* label = Child(button->gameObject(), "button_label")->AddComponent<UILabel>();
    UIAtlas* atlas = MakeAtlas("CommonUI", {"icon"});
    UISprite* sprite = AddSprite(button->gameObject(), atlas, "icon", 1);
    // AddSprite named the object "icon" after its sprite; it gets its new name before the button
    // looks for it below.
    sprite->gameObject()->SetName("button_sprite");
    EXPECT_EQ(button->GetLabel(), label);
    EXPECT_EQ(button->GetSprite(), sprite);

    // The argument holds a backslash followed by the letter n, not a line break; SetText turns the
    // pair into a real one.
    button->SetText("OK\\nGo", false);
    EXPECT_EQ(label->text(), "OK\nGo");
    EXPECT_EQ(label->effectStyle(), UILabel::Effect::None);
    // A missing text clears the label, and the second argument switches the shadow on. The call
    // above passed false and left the effect at None.
    button->SetText(std::nullopt, true);
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(label->effectStyle(), UILabel::Effect::Shadow);
    EXPECT_EQ(label->effectColor(), Color(0, 0, 0, 0.9f));
    EXPECT_EQ(label->effectDistance(), engine::Vector2(-2, 2));

    button->HideSprite();
    EXPECT_FALSE(sprite->enabled());
    button->pixelSnap = true;
    // One call does two things here: it shows the sprite hidden above and asks the hook for the
    // new image. The atlas name is expanded to "Atlases/CommonUI/CommonUI", with the folder and
    // the file sharing the name.
    button->SetSprite("CommonUI", "icon");
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_TRUE(sprite->enabled());
    EXPECT_EQ(bound[0].sprite, sprite);
    EXPECT_EQ(bound[0].path, "Atlases/CommonUI/CommonUI");
    EXPECT_EQ(bound[0].name, "icon");
    // Snapped to the sprite's pixels once bound.
    EXPECT_EQ(sprite->width(), 100);
    // Reporting success is what triggers the snap: the size goes from 100 wide to the 32 x 16 of
    // the atlas entry.
    bound[0].done(true);
    EXPECT_EQ(sprite->width(), 32);
    EXPECT_EQ(sprite->height(), 16);
}

TEST_F(UIButtonTest, ButtonColourCapturesItsDefaultOnce) {
    UIButton* button = MakeButton("button");
    UIWidget* w = button->GetComponent<UIWidget>();
    Step();
    button->SetState(UIButtonColor::State::Hover, true);
    EXPECT_EQ(w->color(), button->hover);
    // Blue is painted on behind the button's back. Returning to Normal must restore the red
    // captured at the start, not this later colour.
    w->SetColor(Color::blue());
    button->SetState(UIButtonColor::State::Normal, true);
    EXPECT_EQ(w->color(), Color::red());
    // Pressing tweens to the pressed colour over the duration (0.2 s).
    engine::Input::BeginTouch(0, Screen(0, 0));
    Step();
    EXPECT_EQ(button->state(), UIButtonColor::State::Pressed);
    // One long frame of 0.25 s outlasts the 0.2 s tween, so the colour has arrived exactly and can
    // be compared for equality.
    engine::PlayerLoop::Run(1, 0.25);
    EXPECT_EQ(w->color(), button->pressed);
    engine::Input::EndTouch(0);
    Step();
    EXPECT_EQ(button->state(), UIButtonColor::State::Normal);
}

TEST_F(UIButtonTest, MessagesAndSoundsOnClick) {
    UIButton* button = MakeButton("button");
    engine::GameObject* receiver = Child(rootObject, "receiver");
    std::vector<std::string> got;
    // The message argument carries the sending object, not the receiver, so the recorded name is
    // "button". A payload of another type would make the any_cast throw.
    receiver->AddComponent<MessageRecorder>()->RegisterMessage("OnConfirm", [&](engine::Component&, const std::any& a) {
        got.push_back(std::any_cast<engine::GameObject*>(a)->name());
    });
    auto* message = button->gameObject()->AddComponent<UIButtonMessage>();
    message->target = receiver;
    message->functionName = "OnConfirm";
    // Same target and function as the first message but another trigger, so one tap delivers
    // OnConfirm twice: once for the release and once for the click.
    auto* onRelease = button->gameObject()->AddComponent<UIButtonMessage>();
    onRelease->target = receiver;
    onRelease->functionName = "OnConfirm";
    onRelease->trigger = UIButtonMessage::Trigger::OnRelease;

    std::vector<std::pair<engine::AudioClip*, float>> played;
    ToolkitHooks::Get().PlayUISound.Install(this, [&](const std::shared_ptr<engine::AudioClip>& c, float v) {
        played.emplace_back(c.get(), v);
        return 3;
    });
    auto clip = std::make_shared<engine::AudioClip>();
    auto* sound = button->gameObject()->AddComponent<UIPlaySound>();
    sound->audioClip = clip;
    sound->volume = 0.5f;
    // The hook receives only the clip and the volume, so this pitch does not show up in what is
    // recorded.
    sound->pitch = 2;
    // This sound keeps its default volume, which tells the two apart in the record: 1.0 is the
    // hover, 0.5 the click.
    auto* hoverSound = button->gameObject()->AddComponent<UIPlaySound>();
    hoverSound->audioClip = clip;
    hoverSound->trigger = UIPlaySound::Trigger::OnMouseOver;
    Step();

    Tap(Screen(0, 0));
    EXPECT_EQ(got, (std::vector<std::string>{"button", "button"}));
    // The touch hovers it first, then the click sounds.
    EXPECT_EQ(played, (std::vector<std::pair<engine::AudioClip*, float>>{{clip.get(), 1.0f}, {clip.get(), 0.5f}}));
    // A disabled button plays nothing.
    played.clear();
    button->SetEnabled(false);
    // Play is called directly, without a tap, so the check covers the sound component itself and
    // not just the missing click.
    sound->Play();
    EXPECT_TRUE(played.empty());
}

TEST_F(UIButtonTest, TogglesInAGroup) {
    std::vector<UIToggle*> toggles;
    std::vector<std::string> changes;
    for (int i = 0; i < 3; ++i) {
        // The centres lie at x = -250, 0 and 250 with a width of 200, so the targets do not
        // overlap and a tap at 0 hits t1.
        UIWidget* w = Target("t" + std::to_string(i), float(i) * 250 - 250, 0, 200, 100, 0);
        UISprite* mark = AddSprite(w->gameObject(), MakeAtlas("a", {"check"}), "check", 1);
        auto* t = w->gameObject()->AddComponent<UIToggle>();
        t->group = 1;
        t->activeSprite = mark;
        t->startsActive = i == 0;
        EventDelegate::Add(t->onChange, [&changes] {
            changes.push_back(UIToggle::current()->gameObject()->name() + (UIToggle::current()->value() ? "+" : "-"));
        });
        toggles.push_back(t);
    }
    Step();
    // Taking up the starting state does not count as a change, so even t0, which starts on, has
    // not called its handler.
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(UIToggle::GetActiveToggle(1), toggles[0]);
    EXPECT_EQ(toggles[1]->activeSprite->alpha(), 0);
    Tap(Screen(0, 0));
    // The partner that goes off reports before the toggle that comes on.
    EXPECT_EQ(changes, (std::vector<std::string>{"t0-", "t1+"}));
    // Clicking the one that is on leaves it on.
    Tap(Screen(0, 0));
    EXPECT_EQ(changes.size(), 2u);
    // The marks fade in 0.15 s.
    engine::PlayerLoop::Run(1, 0.2);
    EXPECT_EQ(toggles[1]->activeSprite->alpha(), 1);
    EXPECT_EQ(toggles[0]->activeSprite->alpha(), 0);
}

TEST_F(UIButtonTest, SpriteAnimationPlaysFramesInNameOrder) {
    // The names are out of order, and "idle" lacks the prefix, so the test shows both the sorting
    // and the filtering down to three frames.
    UIAtlas* atlas = MakeAtlas("fx", {"run_2", "idle", "run_0", "run_1"});
    UISprite* s = AddSprite(rootObject, atlas, "idle", 0);
    auto* anim = s->gameObject()->AddComponent<UISpriteAnimation>();
    anim->SetNamePrefix("run_");
    anim->framesPerSecond = 10;
    anim->loop = false;
    Step();
    EXPECT_EQ(anim->frames(), 3);
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i) {
        // At 10 frames per second each step of 0.1 s moves on by one image. The animation stood at
        // run_0, so the record starts with run_1, and without looping it stays on run_2 and stops.
        engine::PlayerLoop::Run(1, 0.1);
        shown.push_back(s->spriteName());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"run_1", "run_2", "run_2", "run_2"}));
    EXPECT_FALSE(anim->isPlaying());
    anim->ResetToBeginning();
    EXPECT_EQ(s->spriteName(), "run_0");
}

// A handler may destroy its own control at once; the run stops there and
// nothing reads the freed control or its list afterwards.
TEST_F(UIButtonTest, HandlerDestroyingItsControlEndsTheRun) {
    // The list function adds the control to the object and returns its callback list; fire then
    // sets that control off. Adding another control to the test means adding one row.
    struct Case {
        const char* name;
        std::function<EventDelegate::List&(engine::GameObject*)> list;
        std::function<void(engine::GameObject*)> fire;
    };
    const std::vector<Case> cases = {
        {"button", [](engine::GameObject* go) -> EventDelegate::List& { return go->AddComponent<UIButton>()->onClick; },
         [this](engine::GameObject*) { Tap(Screen(0, 0)); }},
        {"toggle",
         [](engine::GameObject* go) -> EventDelegate::List& { return go->AddComponent<UIToggle>()->onChange; },
         [](engine::GameObject* go) { go->GetComponent<UIToggle>()->SetValue(true); }},
        {"progress bar",
         [](engine::GameObject* go) -> EventDelegate::List& { return go->AddComponent<UIProgressBar>()->onChange; },
         [](engine::GameObject* go) { go->GetComponent<UIProgressBar>()->SetValue(0.5f); }},
        {"input", [](engine::GameObject* go) -> EventDelegate::List& { return go->AddComponent<UIInput>()->onSubmit; },
         [](engine::GameObject* go) { go->GetComponent<UIInput>()->Submit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::GameObject* go = Target(c.name, 0, 0, 200, 100, 0)->gameObject();
        // This reference points into the control and dangles once fire has run, so it must not be
        // used after that.
        EventDelegate::List& list = c.list(go);
        Step();
        int after = 0;
        EventDelegate::Add(list, [go] { engine::Object::DestroyImmediate(go); });
        // Registered behind the destroying handler, this one must not run; the count staying at 0
        // shows that the run ended with the control.
        EventDelegate::Add(list, [&after] { ++after; });
        c.fire(go);
        EXPECT_EQ(after, 0);
        EXPECT_EQ(rootObject->transform()->Find(c.name), nullptr);
        // Another frame runs with the control gone, to bring out anything that still refers to it.
        Step();
    }
}

// Turning a toggle on turns its group partners off; a partner's handler may
// destroy the toggle being turned on, or another partner.
TEST_F(UIButtonTest, GroupPartnerHandlerDestroyingToggles) {
    auto make = [this](const std::string& name) {
        UIToggle* t = Target(name, 0, 0, 10, 10, 0)->gameObject()->AddComponent<UIToggle>();
        t->group = 7;
        return t;
    };
    UIToggle* first = make("first");
    UIToggle* second = make("second");
    UIToggle* third = make("third");
    Step();
    // Each toggle is turned on once before any handler is attached, so these changes are not
    // counted. Each call turns the previous toggle off, and only first is left on.
    second->SetValue(true);
    third->SetValue(true);
    first->SetValue(true);
    ASSERT_TRUE(first->value());
    int changes = 0;
    EventDelegate::Add(second->onChange, [&] { ++changes; });
    EventDelegate::Add(first->onChange, [&] {
        engine::Object::DestroyImmediate(second->gameObject());
        engine::Object::DestroyImmediate(third->gameObject());
    });
    // Turning third on first turns first off. That handler destroys second and third, so the
    // toggle whose SetValue is still running disappears in the middle of the call.
    third->SetValue(true);
    EXPECT_EQ(changes, 0);
    // First is already off and third no longer exists, so the group has no active toggle.
    EXPECT_EQ(UIToggle::GetActiveToggle(7), nullptr);
    Step();
}

}  // namespace
}  // namespace kez::testing
