// The widget behaviours on the toolkit with a real event camera: taps go
// through the engine input, time runs on the virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "characters/placeholders/AsyncEffect.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/Material.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/loop/Time.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystemRenderer.h"
#include "rendering/pipeline/PipelineHooks.h"
#include "tests/ui/toolkit/EventCameraFixture.h"
#include "ui/behaviours/BehaviourFields.h"
#include "ui/behaviours/BuilderUI.h"
#include "ui/behaviours/ChatInput.h"
#include "ui/behaviours/ClickTypeDistinguish.h"
#include "ui/behaviours/TweenProgressBar.h"
#include "ui/behaviours/UIAlphaRelation.h"
#include "ui/behaviours/UIBlitMatHolder.h"
#include "ui/behaviours/UIButtonCustomAnim.h"
#include "ui/behaviours/UILimitClickTime.h"
#include "ui/behaviours/UIToggleExtend.h"
#include "ui/toolkit/UIEventListener.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIProgressBar.h"
#include "ui/toolkit/UIToggle.h"

namespace kez {
namespace {

using engine::GameObject;

// Fixture for behaviours driven by real taps and counted frames. Wait rounds to the nearest frame,
// so Wait(1.5f) is 90 steps, and a float product that lands just under a whole number doesn't lose
// a frame.
class WidgetBehavioursTest : public testing::EventCameraTest {
protected:
    // Frames of 1/60 s covering `seconds` of game time.
    static void Wait(float seconds) { Step(int(seconds * 60 + 0.5f)); }
    // Aims at the widget's local position, which matches its place on the screen plane only while
    // its parents sit at the origin, as they do for the widgets tapped here.
    void TapOn(const UIWidget* w) {
        const engine::Vector3 p = w->transform()->localPosition();
        Tap(Screen(p.x, p.y));
    }
};

// The delay is left at its default, so the waits below bracket it: the effect must outlast 1.8 s
// after a click and be gone by 2.1 s.
TEST_F(WidgetBehavioursTest, CustomAnimShowsItsEffectUntilTheDelayAfterTheLastClick) {
    UIWidget* button = Target("button", 0, 0, 100, 40, 1);
    GameObject* effect = Child(button->gameObject(), "effect");
    auto* placeholder = effect->AddComponent<AsyncEffect>();
    effect->SetActive(false);
    auto* anim = button->gameObject()->AddComponent<UIButtonCustomAnim>();
    anim->effectObj = effect;
    // One frame lets the added components start. No tap has come yet, so the load can't be the
    // work of a click.
    Step();
    EXPECT_TRUE(placeholder->_loaded) << "the placeholder was asked to load at start";

    TapOn(button);
    EXPECT_TRUE(effect->activeSelf());
    Wait(1.5f);
    // This click comes while the first countdown is still running and must restart it. A countdown
    // left over from the first click would hide the effect before the check at 3.3 s.
    TapOn(button);
    Wait(1.8f);  // 1.8 s after the second click, 3.3 s after the first
    EXPECT_TRUE(effect->activeSelf());
    // Brings the time since the second click to 2.1 s, just past the default delay.
    Wait(0.3f);
    EXPECT_FALSE(effect->activeSelf());
    EXPECT_FALSE(anim->hideTimerRunning());

    // An effect object destroyed while its timer runs leaves the timer nothing to do.
    TapOn(button);
    // DestroyImmediate removes the object at once, so the whole wait runs with the reference dead.
    // 2.5 s is beyond the 2.1 s bound found above, so the timer must have run out.
    engine::Object::DestroyImmediate(effect);
    Wait(2.5f);
    EXPECT_FALSE(anim->hideTimerRunning());
}

// Sets only the widget and the objects, so it also pins the relation's default kind, comparison
// and target: of the alphas tried, only 1 shows the object.
TEST_F(WidgetBehavioursTest, AlphaRelationFollowsAWidgetFadingIn) {
    UIWidget* widget = Target("fade", 0, 0, 10, 10, 1);
    widget->SetAlpha(0);
    GameObject* shown = Child(rootObject, "shown");
    // The relation sits on an object of its own, so switching `shown` off can't switch off the
    // component that has to turn it on again.
    auto* relation = Child(rootObject, "relation")->AddComponent<UIAlphaRelation>();
    relation->targetWidget = widget;
    relation->objects = {engine::Ref<GameObject>(shown)};
    Step();
    EXPECT_FALSE(shown->activeSelf());
    // Each partial alpha gets its own frame, so an object that appears too early is caught at the
    // value that caused it.
    for (float a : {0.25f, 0.5f, 0.75f}) {
        widget->SetAlpha(a);
        Step();
        EXPECT_FALSE(shown->activeSelf()) << a;
    }
    widget->SetAlpha(1);
    Step();
    EXPECT_TRUE(shown->activeSelf()) << "in the frame the widget reaches full alpha";
    // The relation works both ways: having once reached 1 doesn't keep the object shown, and 0.99
    // is already too low.
    widget->SetAlpha(0.99f);
    Step();
    EXPECT_FALSE(shown->activeSelf());
}

// Runs the comparisons on the alpha of a renderer's material instead of a widget's, with a fresh
// object for each row.
TEST_F(WidgetBehavioursTest, AlphaRelationComparesRendererAlphas) {
    struct Row {
        UIAlphaRelation::AlphaType type;
        UIAlphaRelation::Comparison op;
        float alpha;  // < 0: no material
        bool shown;
    };
    using T = UIAlphaRelation::AlphaType;
    using C = UIAlphaRelation::Comparison;
    // All rows compare with 0.5. Greater includes equality, since 0.5 passes it, and any tolerance
    // in Equal is below 0.01, since 0.51 fails. Without a material the object stays shown under
    // both Greater and Less, so a missing material isn't treated as some fixed alpha.
    const Row rows[] = {
        {T::Mesh, C::Less, 0.4f, true},        {T::Mesh, C::Less, 0.6f, false},
        {T::Mesh, C::Equal, 0.5f, true},       {T::Particle, C::Equal, 0.51f, false},
        {T::Particle, C::Greater, 0.5f, true}, {T::Particle, C::Greater, 0.4f, false},
        {T::Mesh, C::Greater, -1, true},       {T::Particle, C::Less, -1, true},
    };
    for (const Row& row : rows) {
        // The rows share their expectation, so the trace is what tells which one failed.
        SCOPED_TRACE(std::to_string(int(row.type)) + " " + std::to_string(int(row.op)) + " " +
                     std::to_string(row.alpha));
        GameObject* go = Child(rootObject, "fx");
        // The two pointer types have no common type of their own. Casting one branch to the base
        // lets the other convert to it.
        engine::Renderer* renderer = row.type == T::Mesh
                                         ? static_cast<engine::Renderer*>(go->AddComponent<engine::MeshRenderer>())
                                         : go->AddComponent<engine::ParticleSystemRenderer>();
        // The -1 rows skip this block and leave the renderer without a material.
        if (row.alpha >= 0) {
            auto m = std::make_shared<engine::Material>();
            // The alpha is read from _BaseColor. The other channels stay at 1, so alpha is the one
            // thing that varies.
            m->SetColor("_BaseColor", engine::Color(1, 1, 1, row.alpha));
            renderer->SetSharedMaterial(m);
        }
        GameObject* shown = Child(go, "shown");
        auto* relation = go->AddComponent<UIAlphaRelation>();
        relation->alphaType = row.type;
        relation->operation = row.op;
        relation->targetAlpha = 0.5f;
        // The casts give null for the kind the renderer isn't, so each relation has exactly one
        // target set.
        relation->targetMesh = dynamic_cast<engine::MeshRenderer*>(renderer);
        relation->targetParticle = dynamic_cast<engine::ParticleSystemRenderer*>(renderer);
        relation->objects = {engine::Ref<GameObject>(shown)};
        Step(2);
        EXPECT_EQ(shown->activeSelf(), row.shown);
        // Takes the child `shown` with it, so no relation from an earlier row is still running in
        // the next one.
        engine::Object::DestroyImmediate(go);
    }
}

// Covers both paths: with a box collider the component blocks clicks for a while by disabling it,
// and without one it removes itself.
TEST_F(WidgetBehavioursTest, LimitClickTimeBlocksClicksOrRemovesItself) {
    UIWidget* button = Target("button", 0, 0, 100, 40, 1);
    Record(button->gameObject(), {"OnClick"});
    button->gameObject()->AddComponent<UILimitClickTime>();
    Step();
    // The click that starts the block is itself delivered; the collider goes off as a result of
    // it.
    TapOn(button);
    auto* collider = button->gameObject()->GetComponent<engine::BoxCollider>();
    EXPECT_FALSE(collider->enabled());
    TapOn(button);  // blocked
    // 1.1 s is enough for the default interval to pass and the collider to come back. Three taps
    // then give two log entries, the middle one being lost.
    Wait(1.1f);
    EXPECT_TRUE(collider->enabled());
    TapOn(button);
    EXPECT_EQ(*log, (std::vector<std::string>{"button:OnClick", "button:OnClick"}));

    // Without a box collider it goes on the first click, which still reaches
    // the listener's other handlers.
    engine::GameObject* bare = Child(rootObject, "bare");
    bare->AddComponent<UILimitClickTime>();
    Step();
    int clicks = 0;
    UIEventListener* listener = UIEventListener::Get(bare);
    // Added after the frame in which the component could start, so the component's removal during
    // the call must not cut off handlers that come later in the list.
    listener->onClick.Add([&](engine::GameObject*) { ++clicks; });
    listener->onClick(bare);  // as the event camera calls it
    // The removal is checked a frame later, so one that is deferred to the end of the frame counts
    // too.
    Step();
    EXPECT_EQ(bare->GetComponent<UILimitClickTime>(), nullptr);
    EXPECT_EQ(clicks, 1);
}

// The two nodes are never handed to the component. Being children of its own object is their only
// link to it.
TEST_F(WidgetBehavioursTest, ToggleExtendSwitchesItsTwoNodes) {
    UIWidget* box = Target("box", 0, 0, 50, 50, 1);
    GameObject* on = Child(box->gameObject(), "active");
    GameObject* off = Child(box->gameObject(), "inactive");
    auto* check = Child(box->gameObject(), "check")->AddComponent<UIWidget>();
    auto* toggle = box->gameObject()->AddComponent<UIToggle>();
    // Set before UIToggleExtend is added, so that the check below can see it being cleared.
    toggle->activeSprite = check;
    box->gameObject()->AddComponent<UIToggleExtend>();
    Step();
    EXPECT_FALSE(on->activeSelf());
    EXPECT_TRUE(off->activeSelf());
    EXPECT_FALSE(toggle->activeSprite) << "the toggle's own look is cleared";
    TapOn(box);
    EXPECT_TRUE(toggle->value());
    EXPECT_TRUE(on->activeSelf());
    EXPECT_FALSE(off->activeSelf());
    // One node missing is fine.
    engine::Object::DestroyImmediate(off);
    // Turns the toggle off again with the inactive node gone: the remaining node must still be
    // hidden.
    TapOn(box);
    EXPECT_FALSE(on->activeSelf());
}

// Begin takes the bar, the duration in seconds, then the start and end values.
TEST_F(WidgetBehavioursTest, TweenProgressBarRunsTheBarsValue) {
    auto* bar = Child(rootObject, "bar")->AddComponent<UIProgressBar>();
    Step();
    // No frame runs between this call and the checks, so a zero duration has to write 0.8 and
    // disable the tween inside Begin itself.
    TweenProgressBar* tween = TweenProgressBar::Begin(bar, 0, 0.2f, 0.8f);
    ASSERT_NE(tween, nullptr);
    EXPECT_FLOAT_EQ(bar->value(), 0.8f) << "duration 0: the end value at once";
    EXPECT_FALSE(tween->enabled());
    EXPECT_EQ(tween->cachedProgress(), bar);

    tween = TweenProgressBar::Begin(bar, 1, 0, 1);
    // Half of the one second gives about 0.5. The bar moves roughly 0.017 a frame, so the
    // tolerance allows for an offset of a few frames.
    Wait(0.5f);
    EXPECT_NEAR(bar->value(), 0.5f, 0.05f);
    // 1.1 s in total is past the end, where the value must be exactly 1 with no overshoot.
    Wait(0.6f);
    EXPECT_FLOAT_EQ(bar->value(), 1);
    bar->SetValue(0.3f);
    // The tween has finished and no frame runs in between, so the 0.3 written to the bar is still
    // there to be copied into `from`.
    tween->SetStartToCurrentValue();
    EXPECT_FLOAT_EQ(tween->from, 0.3f);
}

TEST_F(WidgetBehavioursTest, BuilderUIWritesItsFiveLinesAndClampsItsIndices) {
    GameObject* overlay = Child(rootObject, "overlay");
    // The builder is given no label, so it has to reach this one through the chain of children
    // under its own object.
    GameObject* text = Child(Child(Child(Child(overlay, "plane"), "can_hide"), "show"), "Text");
    auto* label = text->AddComponent<UILabel>();
    auto* builder = overlay->AddComponent<BuilderUI>();
    Step();
    // Any setter rewrites the whole text, so this one call also shows the defaults of the other
    // four lines.
    builder->SetPassGate(true);
    EXPECT_EQ(label->text(), "mass:no\ndxf:1000\nposition:middle\nbattle:no\npass gate:yes");
    // Entering battle clears the pass gate, which is why every row below expects "pass gate:no".
    builder->SetInBattle(true);
    EXPECT_FALSE(builder->isPassGate);
    struct Row {
        int level, pos;
        const char* dxf;
        const char* position;
    };
    // Values outside the range take the nearest end: level 9 reads like 4 and gives 5500, level -3
    // gives 1000, position 7 reads like 3 and gives "back", and position -1 gives "front".
    for (const Row& r : {Row{2, 1, "2001", "front"}, Row{3, 3, "3001", "back"}, Row{4, 2, "5500", "middle"},
                         Row{0, 0, "1000", "front"}, Row{9, 7, "5500", "back"}, Row{-3, -1, "1000", "front"}}) {
        builder->SetDxfLevel(r.level);
        builder->SetTankPos(r.pos);
        EXPECT_EQ(label->text(),
                  std::string("mass:no\ndxf:") + r.dxf + "\nposition:" + r.position + "\nbattle:yes\npass gate:no");
    }
}

TEST_F(WidgetBehavioursTest, ChatInputKeepsItsSelectionUntilTheScriptsDropIt) {
    UIWidget* field = Target("chat", 0, 0, 200, 40, 1);
    auto* input = field->gameObject()->AddComponent<ChatInput>();
    // Gives the second tap a real widget to land on, so the selection is tested against a touch
    // that hits something else.
    Target("elsewhere", 0, 400, 100, 40, 1);
    Step();
    TapOn(field);
    ASSERT_EQ(UIInput::selection(), input);
    Tap(Screen(0, 400));
    EXPECT_EQ(UIInput::selection(), input) << "a touch elsewhere keeps it";
    input->Deselect();
    EXPECT_EQ(UIInput::selection(), nullptr);
}

// The component is on the parent, while the tap lands on the child.
TEST_F(WidgetBehavioursTest, ClickTypeDistinguishReportsTheClickedChild) {
    UIWidget* world = Target("world", 0, 0, 300, 300, 1);
    auto* kind = world->gameObject()->AddComponent<ClickTypeDistinguish>();
    kind->_type = ClickTypeDistinguish::PlayerClickType::World;
    // Both widgets cover the tapped point. Depth 2 against the parent's 1 puts the tile in front,
    // so it takes the click.
    UIWidget* child = Target("tile", 0, 0, 50, 50, 2, world->gameObject());
    std::vector<std::pair<std::string, ClickTypeDistinguish::PlayerClickType>> calls;
    kind->clickDelegate = [&](GameObject* go, ClickTypeDistinguish::PlayerClickType t) {
        calls.emplace_back(go ? go->name() : "null", t);
    };
    Step();
    TapOn(child);
    // One tap must give one call. The assertion also guards the indexing below.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "tile");
    EXPECT_EQ(calls[0].second, ClickTypeDistinguish::PlayerClickType::World);
}

TEST_F(WidgetBehavioursTest, BlitMatHolderIsFoundThroughTheCompositeHook) {
    GameObject* go = Child(rootObject, "holder");
    auto material = std::make_shared<engine::Material>();
    go->AddComponent<UIBlitMatHolder>()->UIBlitMaterial = material;
    // Looked up by the hook's type rather than the holder's own class, so the holder must derive
    // from it. The comparison below is of pointers: the hook returns the same material, not a
    // copy.
    auto* hook = go->GetComponent<IBeforeOpaquePassStub>();
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(hook->GetProperMaterial(), material);
}

TEST_F(WidgetBehavioursTest, TemplatesSetTheStoredFields) {
    // Registration runs before the prefab is loaded and instantiated, so that its stored fields
    // can be matched with the behaviours' members.
    ASSERT_TRUE(RegisterWidgetBehaviourFields());
    auto bundle =
        engine::AssetBundle::LoadFromFile(KEZ_BINARY_DIR "/fixtures/BehaviourBundles/Android/ui/behaviours.bytes");
    ASSERT_TRUE(bundle);
    auto prefab = bundle->LoadAsset<engine::ObjectTemplate>("Behaviours");
    ASSERT_TRUE(prefab);
    GameObject* root = engine::Instantiate(*prefab);
    ASSERT_NE(root, nullptr);
    // The pointer argument is never read; it only lets T be deduced. The result is null when
    // either the child or the component is missing.
    const auto on = [&]<class T>(const char* child, T*) {
        engine::Transform* t = root->transform()->Find(child);
        return t ? t->gameObject()->GetComponent<T>() : nullptr;
    };
    GameObject* shown = root->transform()->Find("shown")->gameObject();

    auto* relation = on("relation", (UIAlphaRelation*)nullptr);
    ASSERT_NE(relation, nullptr);
    EXPECT_EQ(relation->operation, UIAlphaRelation::Comparison::Equal);
    EXPECT_FLOAT_EQ(relation->targetAlpha, 0.25f);
    // References must resolve to objects inside this instance, so they are compared with what the
    // same root yields.
    EXPECT_EQ(relation->targetWidget.get(), on("fade", (UIWidget*)nullptr));
    // A path that names nothing still takes its slot as null, so the list keeps its length of two.
    ASSERT_EQ(relation->objects.size(), 2u);
    EXPECT_EQ(relation->objects[0].get(), shown);
    EXPECT_EQ(relation->objects[1].get(), nullptr) << "a path naming nothing";
    // This object ends up with UI, Greater and 1, which is also how the fade-in test's relation
    // behaves with nothing set.
    auto* bad = on("badRelation", (UIAlphaRelation*)nullptr);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->alphaType, UIAlphaRelation::AlphaType::UI);
    EXPECT_EQ(bad->operation, UIAlphaRelation::Comparison::Greater);
    EXPECT_FLOAT_EQ(bad->targetAlpha, 1);

    auto* anim = on("anim", (UIButtonCustomAnim*)nullptr);
    ASSERT_NE(anim, nullptr);
    EXPECT_FALSE(anim->isEffect);
    EXPECT_EQ(anim->effectObj.get(), shown);
    EXPECT_FLOAT_EQ(anim->delay, 0.5f);
    EXPECT_FLOAT_EQ(on("limit", (UILimitClickTime*)nullptr)->_chickInterval, 3);
    auto* tween = on("tween", (TweenProgressBar*)nullptr);
    EXPECT_FLOAT_EQ(tween->from, 0.2f);
    EXPECT_FLOAT_EQ(tween->to, 0.8f);
    auto* builder = on("builder", (BuilderUI*)nullptr);
    EXPECT_EQ(builder->dxfLevel, 3);
    EXPECT_EQ(builder->tankPos, 1);
    EXPECT_TRUE(builder->isBattle && builder->isMass && builder->isPassGate);
    EXPECT_EQ(on("click", (ClickTypeDistinguish*)nullptr)->_type, ClickTypeDistinguish::PlayerClickType::World);
    EXPECT_EQ(on("badClick", (ClickTypeDistinguish*)nullptr)->_type, ClickTypeDistinguish::PlayerClickType::Surface);
    auto* chat = on("chat", (ChatInput*)nullptr);
    ASSERT_NE(chat, nullptr);
    // The label is on a nested child, so the stored path has more than one step.
    EXPECT_EQ(chat->label.get(), root->transform()->Find("chat/text")->gameObject()->GetComponent<UILabel>());
    EXPECT_EQ(chat->inputType, UIInput::InputType::Password);
    EXPECT_EQ(chat->onReturnKey, UIInput::OnReturnKey::Submit);
    EXPECT_EQ(chat->validation, UIInput::Validation::None) << "out of range";
    EXPECT_EQ(chat->keyboardType, 4);
    EXPECT_TRUE(chat->hideInput && chat->isSupportArabic);
    EXPECT_FALSE(chat->selectAllTextOnFocus);
    EXPECT_EQ(chat->savedAs, "chat");
    EXPECT_EQ(chat->activeTextColor, engine::Color(1, 0, 0, 1));
    EXPECT_EQ(chat->value(), "hel") << "the character limit applies";
    auto* blit = on("blit", (UIBlitMatHolder*)nullptr);
    ASSERT_TRUE(blit->UIBlitMaterial);
    EXPECT_FLOAT_EQ(blit->UIBlitMaterial->GetFloat(engine::PropertyId("_Blit")), 1);
    // The bundle stays loaded until the last check is done, the one on the blit material included.
    bundle->Unload(true);
}

}  // namespace
}  // namespace kez
