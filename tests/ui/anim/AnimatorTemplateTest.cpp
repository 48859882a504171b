// The window animation framework as templates built by kez-pack store it:
// the animator kinds and groups, triggers with their nested lists, orderly
// lists and window managers; references resolved inside the build (or to
// another template), and fields that are missing or malformed keeping their
// defaults.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/KEZCo.h"
#include "core/KEZScheduler.h"
#include "platform/anim/Animation.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "ui/anim/KezAnimationCommonTrigger.h"
#include "ui/anim/KezAnimationManager.h"
#include "ui/anim/KezAnimationOrderlyExecute.h"
#include "ui/anim/KezAnimatorKinds.h"
#include "ui/anim/KezAnimatorTotalCommander.h"
#include "ui/toolkit/ToolkitComponents.h"
#include "ui/toolkit/UIWidget.h"

namespace KezAnimation {
namespace {

using Ease = EaseManager::EaseType;
using engine::Vector2;
using engine::Vector3;

// Fixture for the tests below. SetUp instantiates the "Animators" template into root_, and the
// tests reach its children by name through Child and On. "Window" is a second template from the
// same bundle, instantiated only when a test asks for it.
class AnimatorTemplateTest : public ::testing::Test {
protected:
    // The loop and KEZCo are reset first, so nothing from an earlier test carries over, and the
    // scheduler and the toolkit registration are in place before any template is instantiated.
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        kez::KEZCo::Reset();
        engine::GameObject::Create("Scheduler")->AddComponent<kez::KEZScheduler>();
        kez::RegisterToolkitComponents();
        // Attached before the bundle is loaded, so messages logged while templates load and
        // instantiate are kept too. The lambda holds this, so TearDown has to remove the listener
        // before the fixture goes away.
        log_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Warning) warnings.push_back(text);
            if (t == engine::LogType::Error) errors.push_back(text);
        });
        bundle_ = engine::AssetBundle::LoadFromFile(KEZ_BINARY_DIR
                                                    "/fixtures/WindowAnimBundles/Android/ui/window_anims.bytes");
        // A fatal assertion here ends SetUp early. The test body is then skipped but TearDown
        // still runs, with whichever members were set by then.
        ASSERT_TRUE(bundle_);
        auto prefab = bundle_->LoadAsset<engine::ObjectTemplate>("Animators");
        ASSERT_TRUE(prefab);
        root_ = engine::Instantiate(*prefab);
        ASSERT_TRUE(root_);
    }
    // Instantiates on the first call and returns the same object afterwards, so one test sees one
    // window. It gives null if the bundle has no "Window", which is why callers assert on the
    // result before using it.
    engine::GameObject* Window() {
        if (window_ == nullptr) {
            auto prefab = bundle_->LoadAsset<engine::ObjectTemplate>("Window");
            if (prefab) window_ = engine::Instantiate(*prefab);
        }
        return window_;
    }
    // The listener goes first, so nothing logged by the resets or the unload is recorded. The
    // bundle is unloaded last and may be null if SetUp stopped at its first assertion.
    void TearDown() override {
        engine::Debug::RemoveListener(log_);
        engine::PlayerLoop::Reset();
        kez::KEZCo::Reset();
        if (bundle_) bundle_->Unload(true);
    }
    // Looks in the instance under root_, not in the prototype, so a reference that compares equal
    // to the result has been redirected to the copy.
    engine::GameObject* Child(const char* name) const {
        engine::Transform* t = root_->transform()->Find(name);
        return t ? t->gameObject() : nullptr;
    }
    // Null covers both a missing child and a child without the component, so one assertion on the
    // result is enough for a test.
    template <class T>
    T* On(const char* child) const {
        engine::GameObject* go = Child(child);
        return go ? go->GetComponent<T>() : nullptr;
    }

    std::shared_ptr<engine::AssetBundle> bundle_;
    engine::GameObject* root_ = nullptr;
    // Both lists grow in logging order, so errors.back() is the latest error. Messages of other
    // log types are dropped.
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    engine::GameObject* window_ = nullptr;

private:
    engine::LogListenerId log_ = 0;
};

TEST_F(AnimatorTemplateTest, EveryKindReadsItsFields) {
    engine::GameObject* card = Child("card");
    ASSERT_NE(card, nullptr);

    auto* group = On<KezAnimatorTotalCommander>("panel");
    ASSERT_NE(group, nullptr);
    // The instantiated card is expected here, so the stored reference must have been resolved to
    // the object in this same build.
    EXPECT_EQ(group->target.get(), card);
    // Eight animators sit beside the group on "panel", one of each kind fetched below.
    EXPECT_EQ(group->KezAnimatorList().size(), 8u);

    auto* alpha = On<KezAnimatorAlpha>("panel");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->LoopMode, KezAnimator::ELoopMode::LOOP);
    EXPECT_EQ(alpha->InterpolateMode, KezAnimator::EInterpolateMode::IndependentEase);
    EXPECT_EQ(alpha->EaseTypes, std::vector<Ease>{Ease::InQuad});
    EXPECT_FLOAT_EQ(alpha->AnimationDelay, 0.25f);
    EXPECT_FLOAT_EQ(alpha->AnimationLength, 2);
    EXPECT_FLOAT_EQ(alpha->LoopInterval, 0.5f);
    EXPECT_FLOAT_EQ(alpha->maxDeltaTime, 0.2f);
    EXPECT_FLOAT_EQ(alpha->InitAlpha, 0);
    EXPECT_FLOAT_EQ(alpha->TargetAlpha, 0.75f);
    EXPECT_EQ(alpha->animationName, "flash");
    // Two nulls would compare equal too, so the next line rules out a clip that was found on
    // neither side.
    EXPECT_EQ(alpha->targetAnimation.get(), On<engine::Animation>("clip"));
    EXPECT_NE(alpha->targetAnimation.get(), nullptr);
    EXPECT_FLOAT_EQ(alpha->animation_delayTime, 0.1f);
    EXPECT_FLOAT_EQ(alpha->animation_intervalTime, 0.3f);
    // This animator has no real target of its own, while the movement below names the card
    // explicitly.
    EXPECT_FALSE(alpha->realTarget());

    auto* move = On<KezAnimatorMovement>("panel");
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->realTarget(), card);
    EXPECT_EQ(move->InterpolateMode, KezAnimator::EInterpolateMode::Curve);
    // The two positions differ in every component, so swapped fields or axes would show up.
    EXPECT_EQ(move->InitialPosition, Vector3(1, 2, 3));
    EXPECT_EQ(move->TargetPosition, Vector3(4, 5, 6));
    EXPECT_TRUE(move->UseWorldSpacePosition);
    EXPECT_TRUE(move->IncludeZ);
    ASSERT_EQ(move->GetCurves().size(), 3u);
    // The third curve has no keys. It still takes its place in the list, so the curve indexes keep
    // matching the axes x, y and z.
    EXPECT_EQ(move->GetCurves()[2]->Curve.length(), 0);

    auto* relative = On<KezAnimatorMovementRelative>("panel");
    ASSERT_NE(relative, nullptr);
    EXPECT_FALSE(relative->CurrentPosAsTarget);
    EXPECT_FALSE(relative->FirstInit);
    // The offset is stored separately from the initial and target positions, and all three keep
    // their own values after reading.
    EXPECT_EQ(relative->RelativePosition, Vector3(0, 100, 0));
    EXPECT_EQ(relative->InitialPosition, Vector3(7, 8, 9));
    EXPECT_EQ(relative->TargetPosition, Vector3(1, 1, 1));

    auto* rotation = On<KezAnimatorRotation>("panel");
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->InitialRotation_Angle, Vector3(0, 0, 10));
    EXPECT_EQ(rotation->TargetRotation_Angle, Vector3(0, 0, 90));

    auto* scale = On<KezAnimatorScale>("panel");
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->InitialScale, Vector3(0.5f, 0.5f, 1));
    EXPECT_EQ(scale->TargetScale, Vector3(2, 2, 1));

    auto* enable = On<KezAnimatorSetEnable>("panel");
    ASSERT_NE(enable, nullptr);
    // The enable state is held as a float, with 1 as the start and 0 as the end, hence the float
    // comparison.
    EXPECT_FLOAT_EQ(enable->initEnable, 1);
    EXPECT_FLOAT_EQ(enable->targetEnable, 0);

    auto* size = On<KezAnimatorSize>("panel");
    ASSERT_NE(size, nullptr);
    EXPECT_TRUE(size->updateTable);
    EXPECT_EQ(size->InitSize, Vector2(10, 20));
    EXPECT_EQ(size->TargetSize, Vector2(200, 100));

    auto* sprite = On<KezAnimatorSpriteAlpha>("panel");
    ASSERT_NE(sprite, nullptr);
    EXPECT_FLOAT_EQ(sprite->InitAlpha, 0.5f);
    EXPECT_FLOAT_EQ(sprite->TargetAlpha, 1);
}

TEST_F(AnimatorTemplateTest, ReadCurvesAndTargetsDriveTheAnimation) {
    engine::GameObject* card = Child("card");
    auto* move = On<KezAnimatorMovement>("panel");
    ASSERT_NE(move, nullptr);
    // Half way: the first curve rises 0 -> 2, the second holds 1, the empty
    // third gives 0; written as the card's world position.
    move->Animate(1.0f);
    // World position is read because the template sets UseWorldSpacePosition; a local position
    // would depend on the card's parent.
    const Vector3 at = card->transform()->position();
    // Each axis is initial + (target - initial) * curve. With positions (1, 2, 3) and (4, 5, 6), x
    // is 1 + 3 * 1 = 4 as the first curve is at 1 half way, y is 2 + 3 * 1 = 5, and z stays at 3 +
    // 3 * 0 = 3.
    EXPECT_FLOAT_EQ(at.x, 4);
    EXPECT_FLOAT_EQ(at.y, 5);
    EXPECT_FLOAT_EQ(at.z, 3);

    // The alpha kind's clip: the eased speed reaches the template's clip.
    auto* alpha = On<KezAnimatorAlpha>("panel");
    ASSERT_NE(alpha->targetAnimation.get(), nullptr);
    // "flash" is the animationName read from the template, so the name and the clip it refers to
    // have to match for the state to be found.
    EXPECT_NE(alpha->targetAnimation->GetState("flash"), nullptr);
}

TEST_F(AnimatorTemplateTest, MalformedFieldsKeepTheDefaults) {
    auto* group = On<KezAnimatorTotalCommander>("malformed");
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(group->target);
    // Without a target the group falls back to the object it sits on.
    EXPECT_EQ(group->Target(), Child("malformed"));

    auto* scale = On<KezAnimatorScale>("malformed");
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->LoopMode, KezAnimator::ELoopMode::ONCE);
    // A scale animates three axes, so its defaults are three linear eases and three curves. A list
    // that can't be read leaves these whole instead of half filled or empty.
    EXPECT_EQ(scale->EaseTypes, std::vector<Ease>(3, Ease::Linear));
    EXPECT_EQ(scale->GetCurves().size(), 3u);
    EXPECT_FLOAT_EQ(scale->AnimationLength, 0.5f);
    EXPECT_EQ(scale->InitialScale, Vector3(1, 1, 1));
    EXPECT_EQ(scale->TargetScale, Vector3(1, 1, 1));
    EXPECT_FALSE(scale->realTarget());

    auto* clip = On<KezBaseAnimator>("malformed");
    ASSERT_NE(clip, nullptr);
    // The base animator has a single channel, so its default is one ease where the scale has
    // three.
    EXPECT_EQ(clip->EaseTypes, std::vector<Ease>{Ease::Linear});
    EXPECT_EQ(clip->animationName, "");
    using ::testing::Contains;
    // Each warning names the component type and the field. Contains ignores order and other
    // messages, because the listener also gathers what the rest of the template logs.
    EXPECT_THAT(warnings, Contains("KezAnimatorScale: EaseTypes not read"));
    EXPECT_THAT(warnings, Contains("KezAnimatorScale: curves not read"));
    EXPECT_THAT(warnings, Contains("KezBaseAnimator: EaseTypes not read"));
}

TEST_F(AnimatorTemplateTest, TriggersReadTheirNestedLists) {
    using Trigger = KezAnimationCommonTrigger;
    engine::GameObject* window = Window();
    ASSERT_NE(window, nullptr);
    engine::GameObject* panel = window->transform()->Find("panel")->gameObject();
    auto* trigger = panel->GetComponent<Trigger>();
    ASSERT_NE(trigger, nullptr);
    ASSERT_EQ(trigger->TriggerList.size(), 2u);  // the malformed entry is left out
    // A reference into TriggerList, not a copy, so the same name shows what PlayAll changes
    // further down. It would dangle if the list were reallocated in between.
    const Trigger::Entry& entry = trigger->TriggerList[0];
    EXPECT_EQ(entry->triggerType, CommonTriggerType::CustomEvent1);
    ASSERT_EQ(entry->kezTotalCommanderList.size(), 2u);
    auto* fade = panel->transform()->Find("fade")->gameObject()->GetComponent<KezAnimatorTotalCommander>();
    // The first group is a child of this window, so the reference has to lead to the instantiated
    // object.
    EXPECT_EQ(entry->kezTotalCommanderList[0]->kezTotalCommander.get(), fade);
    EXPECT_FLOAT_EQ(entry->kezTotalCommanderList[0]->delay, 0.25f);
    KezAnimatorTotalCommander* pop = entry->kezTotalCommanderList[1]->kezTotalCommander.get();
    ASSERT_NE(pop, nullptr);
    // The second group lives in another template, so its reference leads to that template's
    // prototype, which isn't part of the window.
    EXPECT_TRUE(engine::ObjectTemplate::IsPrototype(*pop->gameObject()));
    ASSERT_EQ(entry->clipAnimationList.size(), 1u);
    EXPECT_EQ(entry->clipAnimationList[0]->animation.get(),
              panel->transform()->Find("clip")->gameObject()->GetComponent<engine::Animation>());
    ASSERT_EQ(entry->fxObjectList.size(), 1u);
    engine::GameObject* fx = panel->transform()->Find("fx")->gameObject();
    EXPECT_EQ(entry->fxObjectList[0]->fxObject.get(), fx);
    EXPECT_FLOAT_EQ(entry->fxObjectList[0]->delay, 0.5f);
    // An item whose group is unset stays in its list with an empty reference, unlike the malformed
    // trigger entry, which is dropped.
    EXPECT_FALSE(trigger->TriggerList[1]->kezTotalCommanderList[0]->kezTotalCommander);

    // Preparing plays the template's group as a copy under the trigger,
    // aimed at the trigger's object (with an error: it was not forced).
    trigger->PlayAll(CommonTriggerType::CustomEvent1);
    // Read again through entry, because preparing replaces the prototype in the list item with the
    // copy; pop still holds the old pointer.
    KezAnimatorTotalCommander* copy = entry->kezTotalCommanderList[1]->kezTotalCommander.get();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, pop);
    EXPECT_EQ(copy->transform()->parent(), panel->transform());
    EXPECT_EQ(copy->gameObject()->name(), "Pop");
    EXPECT_EQ(copy->Target(), panel);
    EXPECT_TRUE(copy->IsPlaying());
    // The prototype itself must stay idle, since playing it would change what later copies start
    // from.
    EXPECT_FALSE(pop->IsPlaying());
    // Must be fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("a template's animation must target the trigger's own object: panel"),
              std::string::npos)
        << errors.back();
    // The effect has a delay of 0.5 and no frame has run yet, so it is still hidden, while the
    // clip on the next line is already playing.
    EXPECT_FALSE(fx->activeSelf());
    EXPECT_TRUE(panel->transform()->Find("clip")->gameObject()->GetComponent<engine::Animation>()->isPlaying());
    // Four steps of 0.0625 add up to 0.25, the delay of the fade group. The step is a power of
    // two, so the sum is exact and the delay isn't missed by a rounding error.
    for (int i = 0; i < 4; ++i) engine::PlayerLoop::Step(0.0625);
    EXPECT_TRUE(fade->IsPlaying());
}

TEST_F(AnimatorTemplateTest, ManagersAndOrderlyListsReadTheirFields) {
    engine::GameObject* window = Window();
    ASSERT_NE(window, nullptr);
    auto* manager = window->GetComponent<KezAnimationManager>();
    ASSERT_NE(manager, nullptr);
    auto* panelTrigger = window->transform()->Find("panel")->gameObject()->GetComponent<KezAnimationCommonTrigger>();
    engine::GameObject* list = window->transform()->Find("list")->gameObject();
    auto* listTrigger = list->GetComponent<KezAnimationCommonTrigger>();
    auto* orderly = list->GetComponent<KezAnimationOrderlyExecute>();
    ASSERT_NE(orderly, nullptr);

    ASSERT_EQ(manager->playOnOpen.size(), 2u);
    EXPECT_EQ(manager->playOnOpen[0].kezCommonTrigger.get(), panelTrigger);
    EXPECT_FALSE(manager->playOnOpen[0].callbackIgnore);
    // An item marked as disabled is still read and keeps its place in the list.
    EXPECT_TRUE(manager->playOnOpen[1].callbackIgnore);
    EXPECT_TRUE(manager->playOnOpen[1].isDisable);
    ASSERT_EQ(manager->playOnToggleChange.size(), 1u);
    EXPECT_EQ(manager->playOnToggleChange[0].toggleIndex, 2);
    ASSERT_EQ(manager->playOnCustomTime.size(), 1u);
    EXPECT_EQ(manager->playOnCustomTime[0].key, "rows");
    // at(0) throws on an empty list, so a missing item fails the test instead of reading past the
    // end.
    const KezAnimationManager::KezAnim_Item& rows = manager->playOnCustomTime[0].kezAnimItems.at(0);
    EXPECT_EQ(rows.kezCommonTrigger.get(), listTrigger);
    EXPECT_TRUE(rows.isListAnimation);
    EXPECT_EQ(rows.orderlyExecute.get(), orderly);
    EXPECT_FLOAT_EQ(rows.listDelay, 0.5f);

    EXPECT_FLOAT_EQ(orderly->delay, 0.05f);
    EXPECT_EQ(orderly->stackDepth, 1);
    EXPECT_TRUE(orderly->sortY);
    EXPECT_TRUE(orderly->reverse);
    EXPECT_TRUE(orderly->ignoreHide);
    // The field refers to an object, not to a component; getAnimTrigger on the next line yields
    // the trigger found on that object.
    EXPECT_EQ(orderly->animationCommonTrigger.get(), list);
    EXPECT_EQ(orderly->getAnimTrigger(), listTrigger);

    // The keyed list rebuilds from the rows: lowest first (reversed), the
    // hidden one left out, after the list delay.
    manager->RePlayByKey("rows", {});
    // Two rows are left because ignoreHide drops the hidden one. With sortY and reverse both set,
    // "low" comes before "high".
    ASSERT_EQ(orderly->mChildren.size(), 2u);
    EXPECT_EQ(orderly->mChildren[0]->gameObject()->name(), "low");
    EXPECT_EQ(orderly->mChildren[1]->gameObject()->name(), "high");
    // The second row waits for the list delay plus one row delay: 0.5 + 1 * 0.05 = 0.55. The
    // rebuilt groups are in the last entry of the list's trigger.
    EXPECT_FLOAT_EQ(listTrigger->TriggerList.back()->kezTotalCommanderList[1]->delay, 0.55f);
}

}  // namespace
}  // namespace KezAnimation
