// The animation triggers on the virtual clock with groups of real kinds:
// preparing events (wait names, lost groups, template groups), delayed and
// immediate plays, cancelling on reset, enable and start, clips and effects,
// lengths and callbacks, and callbacks or destruction while a walk runs.

#include <memory>
#include <string>
#include <vector>

#include "platform/anim/Animation.h"
#include "platform/assets/AnimationClip.h"
#include "platform/scene/Object.h"
#include "tests/ui/anim/WindowAnimFixture.h"

namespace KezAnimation::test {
namespace {

using Trigger = KezAnimationCommonTrigger;
using Type = CommonTriggerType;

// Fills a trigger's list with entries that start groups, clips and effects after a delay, plays,
// resets or stops them by event type, and checks the outcome as the virtual clock moves. A frame
// lasts 0.0625 s, so the tests count delays in frames: 4 for 0.25 s and 8 for 0.5 s. Preparing an
// event, on request or by its first play, gives delayed groups a name for their wait, and a reset
// or the trigger's end cancels waits by that name. Errors logged on the way collect in the
// fixture's list.
class AnimationTriggerTest : public WindowAnimTest {
protected:
    // Without an object the trigger sits on the window itself, whose instance ID then begins the
    // names of its waits.
    Trigger* MakeTrigger(engine::GameObject* on = nullptr) {
        return (on != nullptr ? on : window)->AddComponent<Trigger>();
    }
    // A legacy animation with one clip of `seconds`, looping when asked.
    engine::Animation* Clip(const std::string& name, float seconds, bool loop) {
        engine::GameObject* go = Child(window, name);
        auto* animation = go->AddComponent<engine::Animation>();
        auto clip = std::make_shared<engine::AnimationClip>();
        clip->length = seconds;
        clip->legacy = true;
        clip->SetName(name);
        animation->AddClip(clip, name);
        // The clip is both listed under its name and set as the default, so it can be started
        // either way.
        animation->SetClip(clip);
        animation->SetWrapMode(loop ? engine::WrapMode::Loop : engine::WrapMode::Once);
        return animation;
    }
    // The entry holds a clip and no groups, which matters to the tests of lengths and callbacks,
    // where only groups count.
    static Trigger::Entry ClipEntry(Type type, engine::Animation* animation, float delay) {
        auto entry = std::make_shared<Trigger::KezAnimTrigger>();
        entry->triggerType = type;
        auto item = std::make_shared<Trigger::KezAnimTrigger_ClipAnim>();
        item->animation = animation;
        item->delay = delay;
        entry->clipAnimationList.push_back(item);
        return entry;
    }
    // The entry is a shared pointer, so its list can grow although the reference is const.
    static void AddFx(const Trigger::Entry& entry, engine::GameObject* fx, float delay) {
        auto item = std::make_shared<Trigger::KezAnimTrigger_FxObject>();
        item->fxObject = fx;
        item->delay = delay;
        entry->fxObjectList.push_back(item);
    }
};

TEST_F(AnimationTriggerTest, PreparingNamesTheDelayedGroupsAndLogsLostOnes) {
    Trigger* trigger = MakeTrigger();
    auto* a = Group("a");
    auto* b = Group("b");
    engine::GameObject* lost = Child(window, "lost");
    auto* gone = lost->AddComponent<KezAnimatorTotalCommander>();
    // The event under test is the second entry, so the 1 in the expected names is its index in the
    // list and not a count of prepared events.
    trigger->TriggerList = {Entry(Type::OnClick, {{a, 0}}), Entry(Type::OnEnable, {{a, 0.5f}, {gone, 0}, {b, 0.5f}})};
    // The reference was set and its object is gone now. That is a lost reference, which is logged
    // as an error, unlike one that was never set.
    engine::Object::DestroyImmediate(lost);
    engine::GameObject* root = engine::GameObject::Create("root");
    // PathOf() leaves out the topmost object. Below this root the path of the window reads
    // "window", as the log check expects; without a parent it would be empty.
    window->transform()->SetParent(root->transform(), false);

    trigger->InitTypeAnims(Type::OnEnable);
    const std::string id = std::to_string(window->GetInstanceID());
    const auto& items = trigger->TriggerList[1]->kezTotalCommanderList;
    // The name is the object's instance ID, the index of the entry and a running number. The lost
    // group in the middle gets no name and uses up no number, so the third item ends in _1_1 and
    // not _1_2.
    EXPECT_EQ(items[0]->name, id + "_1_0_kezAnim");
    EXPECT_EQ(items[1]->name, "");
    EXPECT_EQ(items[2]->name, id + "_1_1_kezAnim");
    EXPECT_EQ(trigger->TriggerList[0]->kezTotalCommanderList[0]->name, "");  // OnClick not prepared
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("kezTotalCommander可能存在引用丢失: window"), std::string::npos) << errors[0];

    // Preparing again changes nothing and logs nothing.
    trigger->InitTypeAnims(Type::OnEnable);
    // Still the single error of the first time: an event that is already prepared is not walked
    // again.
    EXPECT_EQ(errors.size(), 1u);

    // One frame after Start the trigger plays OnEnable: the delayed groups
    // wait under their names.
    Frames(2);
    // The wait can be found under its name, which is what lets a later reset cancel it.
    EXPECT_TRUE(kez::KEZCo::IsWaitCoroutine(id + "_1_0_kezAnim"));
    EXPECT_FALSE(a->IsPlaying());
    Frames(8);  // 0.5 s
    EXPECT_TRUE(a->IsPlaying());
    EXPECT_TRUE(b->IsPlaying());
    EXPECT_FALSE(kez::KEZCo::IsWaitCoroutine(id + "_1_0_kezAnim"));
}

TEST_F(AnimationTriggerTest, ResettingDuringADelayCancelsIt) {
    Trigger* trigger = MakeTrigger();
    auto* a = Group("a", 0.5f);
    trigger->TriggerList = {Entry(Type::OnClick, {{a, 0.5f}})};

    trigger->PlayAll(Type::OnClick);
    Frames(4);
    // The reset comes 0.25 s into a delay of 0.5 s. Twelve more frames lead to 1 s, well past the
    // moment at which the group would have started.
    trigger->ResetAll(Type::OnClick);
    Frames(12);
    EXPECT_FALSE(a->IsPlaying());

    // Reset then play inside a delay: one pass, from the new delay on.
    trigger->PlayAll(Type::OnClick);
    // The first wait would fire 4 frames after this reset. The group is still idle 7 frames after
    // it and starts on the eighth, so only the new wait has survived.
    Frames(4);
    trigger->ResetAll(Type::OnClick);
    trigger->PlayAll(Type::OnClick);
    Frames(7);
    EXPECT_FALSE(a->IsPlaying());
    Frames(1);
    EXPECT_TRUE(a->IsPlaying());
    // The group lasts 0.5 s, so ten frames carry it past its end, where its alpha stays at 1.
    Frames(10);
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_FLOAT_EQ(Alpha(a), 1);
    Frames(16);
    EXPECT_FALSE(a->IsPlaying());  // no second play from a left-over wait
}

TEST_F(AnimationTriggerTest, ItemsAddedAfterPreparingWaitUnnamed) {
    Trigger* trigger = MakeTrigger();
    auto* a = Group("a", 0.25f);
    auto* late = Group("late", 0.25f);
    trigger->TriggerList = {Entry(Type::CustomEvent1, {{a, 0.25f}})};
    trigger->InitTypeAnims(Type::CustomEvent1);
    // The event was prepared before this item came in, and preparing does not run twice, so the
    // item keeps an empty name.
    EXPECT_TRUE(trigger->addKezAnimToTriggerType(Type::CustomEvent1, late, 0.25f));
    EXPECT_EQ(trigger->TriggerList[0]->kezTotalCommanderList[1]->name, "");

    // Kept as it is: the unnamed wait survives the reset.
    trigger->PlayAll(Type::CustomEvent1);
    // Both groups are waiting at this point. The reset cancels by name, so it reaches a and misses
    // late, which starts after its 0.25 s.
    trigger->ResetAll(Type::CustomEvent1);
    Frames(4);
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_TRUE(late->IsPlaying());

    // Out of range, and an entry of another event.
    EXPECT_FALSE(trigger->addKezAnimToTriggerType(Type::CustomEvent1, late, 0, 1));
    EXPECT_FALSE(trigger->addKezAnimToTriggerType(Type::CustomEvent1, late, 0, -1));
    // The index is valid but the entry belongs to another event. The call returns true and still
    // adds nothing, as the unchanged size of 2 shows, so true does not mean that the group was
    // added.
    EXPECT_TRUE(trigger->addKezAnimToTriggerType(Type::OnClick, late, 0, 0));
    EXPECT_EQ(trigger->TriggerList[0]->kezTotalCommanderList.size(), 2u);
    EXPECT_FALSE(trigger->clearTriggerList(3));
    // Clearing empties the entry but leaves it in the list.
    EXPECT_TRUE(trigger->clearTriggerList(0));
    EXPECT_TRUE(trigger->TriggerList[0]->kezTotalCommanderList.empty());
}

TEST_F(AnimationTriggerTest, InactiveTriggerDoesNotPlayButResets) {
    engine::GameObject* panel = Child(window, "panel");
    Trigger* trigger = MakeTrigger(panel);
    auto* a = Group("a");
    trigger->TriggerList = {Entry(Type::OnClick, {{a, 0}})};
    panel->SetActive(false);
    trigger->PlayAll(Type::OnClick);
    EXPECT_FALSE(a->IsPlaying());
    // The play is refused before the event is prepared, so a later play on the active object still
    // prepares it.
    EXPECT_TRUE(trigger->initedTypesSet.empty());

    // The group does not sit below the inactive panel, so it can be played directly and gives the
    // reset something to undo.
    a->PlayAll();
    Frames(8);
    EXPECT_GT(Alpha(a), 0);
    trigger->ResetAll(Type::OnClick);
    EXPECT_FLOAT_EQ(Alpha(a), 0);
    EXPECT_FALSE(a->IsPlaying());
}

TEST_F(AnimationTriggerTest, EnableIsDebouncedAndStartWaitsOneFrame) {
    engine::GameObject* panel = Child(window, "panel");
    panel->SetActive(false);
    Trigger* trigger = MakeTrigger(panel);
    // Both groups write one widget: the last play leaves its start alpha.
    auto* onEnable = Group("enable");
    auto* onStart = Group("start");
    // The two start values differ so that the alpha of the shared widget tells which group was
    // started last.
    onEnable->gameObject()->GetComponent<KezAnimatorAlpha>()->InitAlpha = 0.25f;
    onStart->gameObject()->GetComponent<KezAnimatorAlpha>()->InitAlpha = 0.75f;
    auto* shared = Child(window, "shared")->AddComponent<kez::UIWidget>();
    onEnable->SetTarget(shared->gameObject());
    onStart->SetTarget(shared->gameObject());
    // OnStart stands first in the list, yet OnEnable has to play first. The order comes from the
    // trigger and not from the list.
    trigger->TriggerList = {Entry(Type::OnStart, {{onStart, 0}}), Entry(Type::OnEnable, {{onEnable, 0}})};
    // With 0.25 s gone, the time limit cannot be the reason why the first enable plays nothing.
    Frames(4);  // past the first 0.1 s of real time

    panel->SetActive(true);  // the first enable plays nothing
    EXPECT_FALSE(onEnable->IsPlaying());
    Frames(1);  // Start runs in this frame; its routine waits one frame
    EXPECT_FALSE(onEnable->IsPlaying());
    Frames(1);
    EXPECT_TRUE(onEnable->IsPlaying());
    EXPECT_TRUE(onStart->IsPlaying());
    EXPECT_FLOAT_EQ(shared->alpha(), 0.75f);  // OnEnable first, then OnStart
    EXPECT_TRUE(trigger->anchorSafe);

    // Disable and enable twice within 0.1 s of real time: one play.
    Frames(4);
    const float before = trigger->lastEnableAnimTime;
    panel->SetActive(false);
    panel->SetActive(true);
    const float played = trigger->lastEnableAnimTime;
    EXPECT_GT(played, before);
    // Half a frame later the second switch comes only 0.03125 s after the play, so the recorded
    // time must not move.
    engine::PlayerLoop::Step(0.03125);
    panel->SetActive(false);
    panel->SetActive(true);
    EXPECT_EQ(trigger->lastEnableAnimTime, played);
    EXPECT_TRUE(trigger->hasDisabled);
}

TEST_F(AnimationTriggerTest, NoEnablePlayInTheFirstTenthOfASecond) {
    // Kept as it is: the debounce starts from a last play at 0.
    Trigger* trigger = MakeTrigger();
    auto* a = Group("a");
    trigger->TriggerList = {Entry(Type::OnEnable, {{a, 0}})};
    Frames(1);  // Start, 0.0625 s
    Frames(1);  // the routine: 0.125 s real time since start-up
    EXPECT_TRUE(a->IsPlaying());
    // The clock starts again from 0. The coroutines are reset with it, and a new scheduler is put
    // into the fresh loop before the trigger is made.
    engine::PlayerLoop::Reset();
    kez::KEZCo::Reset();
    engine::GameObject::Create("Scheduler")->AddComponent<kez::KEZScheduler>();
    auto* early = engine::GameObject::Create("early");
    auto* g = Group("g", 1, false, early);
    early->AddComponent<Trigger>()->TriggerList = {Entry(Type::OnEnable, {{g, 0}})};
    // Two half steps let Start and the waiting routine run by 0.0625 s. That is less than 0.1 s
    // after the assumed last play at 0, so the enable play is dropped.
    engine::PlayerLoop::Step(0.03125);
    engine::PlayerLoop::Step(0.03125);
    EXPECT_FALSE(g->IsPlaying());
}

TEST_F(AnimationTriggerTest, ClipsAndEffectsPlayAndStop) {
    Trigger* trigger = MakeTrigger();
    engine::Animation* clip = Clip("clip", 1, false);
    engine::GameObject* fx = Child(window, "fx");
    // The clip waits for 0.25 s while the effect has no delay, so one play shows both ways of
    // starting.
    auto entry = ClipEntry(Type::CustomEvent2, clip, 0.25f);
    AddFx(entry, fx, 0);
    trigger->TriggerList = {entry};

    trigger->InitTypeAnims(Type::CustomEvent2);
    // The effect object was active when it was made. Preparing switches it off, so that switching
    // it on is what starts it.
    EXPECT_FALSE(fx->activeSelf());  // prepared effects start switched off
    trigger->PlayAll(Type::CustomEvent2);
    EXPECT_TRUE(fx->activeSelf());
    EXPECT_FALSE(clip->isPlaying());
    Frames(4);
    EXPECT_TRUE(clip->isPlaying());
    // Stopping acts on both kinds at once: the clip halts in mid-play and the effect object is
    // switched off.
    trigger->StopAll(Type::CustomEvent2);
    EXPECT_FALSE(clip->isPlaying());
    EXPECT_FALSE(fx->activeSelf());

    // No groups: nothing to call back.
    EXPECT_FALSE(trigger->RegisterCallback([] {}));
    // Starts out set on purpose: the call has to overwrite it with null when there is no group,
    // and not leave the old value to be taken for a result.
    KezAnimatorTotalCommander* critical = window->AddComponent<KezAnimatorTotalCommander>();
    EXPECT_EQ(trigger->GetKezTotalCommanderListMaxLength(critical), 0);
    EXPECT_EQ(critical, nullptr);
}

TEST_F(AnimationTriggerTest, LoopingAnimationsCanBeLeftOut) {
    Trigger* trigger = MakeTrigger();
    auto* looping = Group("looping", 0.5f, true);
    engine::Animation* clip = Clip("clip", 1, true);
    auto clips = ClipEntry(Type::CustomEvent1, clip, 0);
    // A looping group and a looping clip, since each kind has to be left out by the flag.
    trigger->TriggerList = {Entry(Type::CustomEvent1, {{looping, 0}}), clips};
    trigger->PlayAll(Type::CustomEvent1);
    Frames(2);
    EXPECT_TRUE(trigger->isAnimationPlaying());
    EXPECT_FALSE(trigger->isAnimationPlaying(true));

    auto* once = Group("once", 0.5f);
    trigger->TriggerList.push_back(Entry(Type::OnClick, {{once, 0}}));
    trigger->PlayAll(Type::OnClick);
    // The looping ones still run, so this answer can only come from the group that ends.
    EXPECT_TRUE(trigger->isAnimationPlaying(true));

    // An unset group is only worth a notice here, not an error.
    trigger->TriggerList.push_back(Entry(Type::OnClick, {{nullptr, 0}}));
    Frames(16);
    EXPECT_FALSE(trigger->isAnimationPlaying(true));
    EXPECT_TRUE(errors.empty());
}

TEST_F(AnimationTriggerTest, TheLongestGroupOfAnyEventCallsBack) {
    Trigger* trigger = MakeTrigger();
    auto* shortGroup = Group("short", 0.5f);
    auto* longGroup = Group("long", 0.5f);
    auto* tie = Group("tie", 0.75f);
    trigger->TriggerList = {Entry(Type::OnClick, {{shortGroup, 0}}),
                            Entry(Type::CustomEvent1, {{longGroup, 0.25f}, {tie, 0}})};
    KezAnimatorTotalCommander* critical = nullptr;
    // A length is the delay plus the running time: short has 0.5, long 0.25 + 0.5 = 0.75 and tie 0
    // + 0.75. The search covers all entries, whatever their event.
    EXPECT_FLOAT_EQ(trigger->GetKezTotalCommanderListMaxLength(critical), 0.75f);
    EXPECT_EQ(critical, longGroup);  // the first of equal lengths
    EXPECT_FLOAT_EQ(trigger->GetCommanderLength(*trigger->TriggerList[1]->kezTotalCommanderList[1]), 0.75f);

    int called = 0;
    EXPECT_TRUE(trigger->RegisterCallback([&] { ++called; }));
    trigger->PlayAll(Type::CustomEvent1);
    // Four frames for the delay and seven of the eight that the group lasts make 0.6875 s, just
    // before the end. Two more lead to 0.8125 s and past it.
    Frames(4 + 7);
    EXPECT_EQ(called, 0);
    Frames(2);
    EXPECT_EQ(called, 1);

    // A group on an inactive object has no length.
    longGroup->gameObject()->SetActive(false);
    // The answer is -1 and not 0, which keeps an inactive group apart from one that takes no time.
    EXPECT_FLOAT_EQ(trigger->GetCommanderLength(*trigger->TriggerList[1]->kezTotalCommanderList[0]), -1);
}

TEST_F(AnimationTriggerTest, ClearingAnEventAndBuildingEntries) {
    Trigger* trigger = MakeTrigger();
    auto* a = Group("a");
    auto* b = Group("b");
    trigger->TriggerList = {Entry(Type::OnClick, {{a, 0}}), Entry(Type::ListEvent, {{a, 0}}),
                            Entry(Type::ListEvent, {{b, 0}})};
    trigger->InitTypeAnims(Type::ListEvent);
    // The event already has entries, so building is refused with an error. It has to be cleared
    // first.
    trigger->InitCommanderToType(Type::ListEvent, {a, b}, 0.05f, 2);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("TriggerType Error!"), std::string::npos);
    // Removes both entries of the event and also its mark as prepared. With the mark left, entries
    // built later would never be prepared and their waits would stay unnamed.
    trigger->clearOneType(Type::ListEvent);
    ASSERT_EQ(trigger->TriggerList.size(), 1u);
    EXPECT_EQ(trigger->initedTypesSet.count(Type::ListEvent), 0u);

    // The step is 0.05 and the counting begins at 2, so the delays are 2 * 0.05 = 0.1 and 3 * 0.05
    // = 0.15.
    trigger->InitCommanderToType(Type::ListEvent, {a, b}, 0.05f, 2);
    ASSERT_EQ(trigger->TriggerList.size(), 2u);
    const auto& items = trigger->TriggerList[1]->kezTotalCommanderList;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FLOAT_EQ(items[0]->delay, 0.1f);
    EXPECT_FLOAT_EQ(items[1]->delay, 0.15f);
    // The event is filled again, so this call is refused as well and the list keeps its two
    // entries.
    trigger->InitCommanderToType(Type::ListEvent, {b}, 0.05f, 0.3f);
    EXPECT_NE(errors.back().find("该类型commonTriggerType不为空，请检查！"), std::string::npos);
    EXPECT_EQ(trigger->TriggerList.size(), 2u);
}

// A group whose finish callback runs inside the trigger's ResetAll (its
// critical animator is playing) and changes the trigger.
TEST_F(AnimationTriggerTest, FinishCallbacksMayChangeTheTriggerDuringAWalk) {
    enum class Change { ClearEvent, AddToEvent, DestroyTrigger };
    for (Change change : {Change::ClearEvent, Change::AddToEvent, Change::DestroyTrigger}) {
        SCOPED_TRACE(static_cast<int>(change));
        engine::GameObject* panel = Child(window, "panel");
        Trigger* trigger = MakeTrigger(panel);
        // The groups sit below the window and not below the panel, so destroying the panel takes
        // the trigger away and leaves them to be checked.
        auto* first = Group("first", 1, false, window);
        auto* second = Group("second", 1, false, window);
        auto* added = Group("added", 1, false, window);
        // The second group stands in both entries, so the walk still has work in this entry and in
        // the next one when the callback of the first group changes the list.
        trigger->TriggerList = {Entry(Type::OnClick, {{first, 0}, {second, 0}}), Entry(Type::OnClick, {{second, 0}})};
        trigger->PlayAll(Type::OnClick);
        Frames(4);
        // This reference turns false when the trigger is destroyed, while the plain pointer would
        // dangle.
        engine::Ref<Trigger> alive(trigger);
        int called = 0;
        first->playFinishedCallback = [&, trigger] {
            ++called;
            if (change == Change::ClearEvent) trigger->clearOneType(Type::OnClick);
            if (change == Change::AddToEvent) trigger->addKezAnimToTriggerType(Type::OnClick, added, 0);
            if (change == Change::DestroyTrigger) engine::Object::DestroyImmediate(panel);
        };
        // Resetting the first group fires its callback in the middle of the walk. If the event is
        // cleared there, the walk must still reach the second group; if the trigger is destroyed,
        // it must stop.
        trigger->ResetAll(Type::OnClick);
        EXPECT_EQ(called, 1);
        EXPECT_FALSE(first->IsPlaying());
        if (change == Change::DestroyTrigger) {
            EXPECT_FALSE(alive);
            EXPECT_TRUE(second->IsPlaying());  // the walk stopped with its trigger
        } else {
            EXPECT_FALSE(second->IsPlaying());
            EXPECT_FALSE(added->IsPlaying());
        }
        if (change == Change::ClearEvent) {
            EXPECT_TRUE(trigger->TriggerList.empty());
        }
        if (change == Change::AddToEvent) {
            // The two groups of the first entry and the added one. The new group joins the list
            // but is not started by it.
            EXPECT_EQ(trigger->TriggerList[0]->kezTotalCommanderList.size(), 3u);
        }
        // Each round starts with new objects. The callback also refers to variables of this round,
        // so its group must not outlive them.
        engine::Object::DestroyImmediate(first->gameObject());
        engine::Object::DestroyImmediate(second->gameObject());
        engine::Object::DestroyImmediate(added->gameObject());
        if (alive) engine::Object::DestroyImmediate(panel);
    }
}

// Destroying, during a delay, what the delayed play would touch: nothing
// plays when the wait fires.
TEST_F(AnimationTriggerTest, DelayedPlaysCheckWhatIsLeft) {
    enum class Gone { TriggerObject, GroupObject, ClipObject, EffectObject };
    for (Gone gone : {Gone::TriggerObject, Gone::GroupObject, Gone::ClipObject, Gone::EffectObject}) {
        SCOPED_TRACE(static_cast<int>(gone));
        engine::GameObject* panel = Child(window, "panel");
        Trigger* trigger = MakeTrigger(panel);
        auto* group = Group("group");
        engine::Animation* clip = Clip("clip", 1, false);
        engine::GameObject* fx = Child(window, "fx");
        auto entry = ClipEntry(Type::OnClick, clip, 0.25f);
        auto groups = Entry(Type::OnClick, {{group, 0.25f}});
        AddFx(entry, fx, 0.25f);
        // All three kinds wait for the same 0.25 s, so one moment decides what is played.
        trigger->TriggerList = {groups, entry};
        trigger->PlayAll(Type::OnClick);
        EXPECT_FALSE(fx->activeSelf());
        // Half of the delay has passed, so the object is destroyed while all the waits are
        // pending. The four frames after it lead to 0.375 s, past the end of the delay.
        Frames(2);
        engine::Ref<KezAnimatorTotalCommander> g(group);
        engine::Ref<engine::Animation> c(clip);
        engine::Ref<engine::GameObject> f(fx);
        switch (gone) {
            case Gone::TriggerObject: engine::Object::DestroyImmediate(panel); break;
            case Gone::GroupObject: engine::Object::DestroyImmediate(group->gameObject()); break;
            case Gone::ClipObject: engine::Object::DestroyImmediate(clip->gameObject()); break;
            case Gone::EffectObject: engine::Object::DestroyImmediate(fx); break;
        }
        Frames(4);
        // Without the trigger nothing may start. With it, the loss of one object must not keep the
        // other two from starting.
        const bool triggerLeft = gone != Gone::TriggerObject;
        // The reference of the destroyed object is false and its check is left out, so the same
        // lines serve all four cases.
        if (g) {
            EXPECT_EQ(g->IsPlaying(), triggerLeft);
        }
        if (c) {
            EXPECT_EQ(c->isPlaying(), triggerLeft);
        }
        if (f) {
            EXPECT_EQ(f->activeSelf(), triggerLeft);
        }
        for (engine::Object* o :
             {static_cast<engine::Object*>(g ? g->gameObject() : nullptr),
              static_cast<engine::Object*>(c ? c->gameObject() : nullptr), static_cast<engine::Object*>(f.get())})
            if (o != nullptr) engine::Object::DestroyImmediate(o);
        // The panel goes only if it was not the object destroyed in this round.
        if (triggerLeft) engine::Object::DestroyImmediate(panel);
    }
}

TEST_F(AnimationTriggerTest, DestroyingTheTriggerStopsItsNamedWaits) {
    Trigger* trigger = MakeTrigger();
    auto* a = Group("a");
    trigger->TriggerList = {Entry(Type::OnClick, {{a, 0.5f}})};
    trigger->PlayAll(Type::OnClick);
    // Copied before the trigger dies, because the item that holds the name goes with it.
    const std::string name = trigger->TriggerList[0]->kezTotalCommanderList[0]->name;
    EXPECT_TRUE(kez::KEZCo::IsWaitCoroutine(name));
    // Destroys the component alone. The window and the group live on, so the group stays idle only
    // because the wait was cancelled.
    engine::Object::DestroyImmediate(trigger);
    EXPECT_FALSE(kez::KEZCo::IsWaitCoroutine(name));
    Frames(10);
    EXPECT_FALSE(a->IsPlaying());
}

TEST_F(AnimationTriggerTest, ForcedTargetsAndCopies) {
    Trigger* trigger = MakeTrigger();
    // Set before the play, which then points the group and its animators at the object of the
    // trigger in place of their own targets.
    trigger->ForceKezAnimTargetSelf = true;
    auto* a = Group("a");
    trigger->TriggerList = {Entry(Type::OnClick, {{a, 0}})};
    trigger->PlayAll(Type::OnClick);
    EXPECT_EQ(a->Target(), window);
    EXPECT_EQ(a->KezAnimatorList()[0]->Target(), window);

    // A copy owns its entries: changing one leaves the other.
    engine::GameObject* copy = engine::Instantiate(*window);
    auto* copied = copy->GetComponent<Trigger>();
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->TriggerList.size(), 1u);
    // The entries are shared pointers, so copying the list alone would leave both triggers with
    // the same entries, and clearing one would empty the other.
    EXPECT_NE(copied->TriggerList[0], trigger->TriggerList[0]);
    EXPECT_TRUE(copied->initedTypesSet.empty());
    copied->clearTriggerList(0);
    EXPECT_EQ(trigger->TriggerList[0]->kezTotalCommanderList.size(), 1u);
}

TEST_F(AnimationTriggerTest, EntryHandlersAndThePath) {
    auto entry = Entry(Type::OnClick, {});
    std::vector<std::string> calls;
    // The handler receives the entry itself, and the comparison proves that it is this one and not
    // a copy.
    entry->OnPreview = [&](Trigger::KezAnimTrigger* e) { calls.push_back(e == entry.get() ? "preview" : "?"); };
    entry->OnFinish = [&](Trigger::KezAnimTrigger*) { calls.push_back("finish"); };
    entry->Preview();
    entry->Reset();  // unset: nothing
    entry->Finish();
    EXPECT_EQ(calls, (std::vector<std::string>{"preview", "finish"}));

    engine::GameObject* leaf = Child(Child(window, "a"), "b");
    // The path leaves out the topmost object, so the window, which has no parent here, has an
    // empty one.
    EXPECT_EQ(Trigger::PathOf(leaf), "a/b");
    EXPECT_EQ(Trigger::PathOf(window), "");
}

}  // namespace
}  // namespace KezAnimation::test
