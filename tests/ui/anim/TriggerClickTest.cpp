// A click that the toolkit's event camera delivers to a trigger's object
// plays its OnClick entries, with touches fed by the test.

#include <memory>

#include "tests/ui/toolkit/EventCameraFixture.h"
#include "ui/anim/KezAnimationCommonTrigger.h"
#include "ui/anim/KezAnimatorKinds.h"
#include "ui/anim/KezAnimatorTotalCommander.h"

namespace kez {
namespace {

using KezAnimation::CommonTriggerType;
using KezAnimation::KezAnimationCommonTrigger;
using KezAnimation::KezAnimatorTotalCommander;

class TriggerClickTest : public testing::EventCameraTest {};

TEST_F(TriggerClickTest, AClickPlaysTheClickEntries) {
    UIWidget* button = Target("button", 0, 0, 100, 40, 1);
    engine::GameObject* effect = Child(rootObject, "pop");
    auto* scale = effect->AddComponent<KezAnimation::KezAnimatorScale>();
    scale->AnimationLength = 1;
    scale->InitialScale = {0.5f, 0.5f, 1};
    auto* group = effect->AddComponent<KezAnimatorTotalCommander>();
    auto* trigger = button->gameObject()->AddComponent<KezAnimationCommonTrigger>();
    auto entry = std::make_shared<KezAnimationCommonTrigger::KezAnimTrigger>();
    entry->triggerType = CommonTriggerType::OnClick;
    auto item = std::make_shared<KezAnimationCommonTrigger::KezAnimTrigger_KezAnim>();
    item->kezTotalCommander = group;
    entry->kezTotalCommanderList.push_back(item);
    trigger->TriggerList = {entry};
    Step(2);

    Tap(Screen(300, 300));  // beside the button
    EXPECT_FALSE(group->IsPlaying());
    Tap(Screen(10, 5));
    EXPECT_TRUE(group->IsPlaying());
    EXPECT_FLOAT_EQ(effect->transform()->localScale().x, 0.5f);  // the start of the pass
}

}  // namespace
}  // namespace kez
