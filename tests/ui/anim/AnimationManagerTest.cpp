// The window animation manager on the virtual clock: which group reports
// the end of a list, the cached groups, keyed plays and their callbacks, the
// playing flags and list items rebuilt from the window's children.

#include <string>
#include <vector>

#include "tests/ui/anim/WindowAnimFixture.h"
#include "ui/anim/KezAnimationManager.h"
#include "ui/anim/KezAnimationOrderlyExecute.h"

namespace KezAnimation::test {
namespace {

using Item = KezAnimationManager::KezAnim_Item;

class AnimationManagerTest : public WindowAnimTest {
protected:
    void SetUp() override {
        WindowAnimTest::SetUp();
        manager = window->AddComponent<KezAnimationManager>();
    }
    // An item whose trigger (on an object of its own) plays `group` on the
    // default event.
    Item ItemOf(KezAnimatorTotalCommander* group, bool callbackIgnore = false) {
        auto* trigger = Child(window, "trigger of " + group->gameObject()->name())->AddComponent<Trigger>();
        trigger->TriggerList = {Entry(KezAnimationManager::kDefaultType, {{group, 0}})};
        Item item;
        item.kezCommonTrigger = trigger;
        item.callbackIgnore = callbackIgnore;
        return item;
    }

    KezAnimationManager* manager = nullptr;
};

TEST_F(AnimationManagerTest, TheLongestItemReportsTheEndOfOpening) {
    auto* shorter = Group("shorter", 0.75f);
    auto* longer = Group("longer", 1.25f);
    manager->playOnOpen = {ItemOf(shorter), ItemOf(longer)};
    int opened = 0;
    manager->PlayAllOnWindowOpen(KezAnimationManager::kDefaultType, [&] { ++opened; });
    EXPECT_TRUE(shorter->IsPlaying());
    EXPECT_EQ(manager->OpenCallbackTarget(), longer);
    EXPECT_TRUE(manager->isOpenPlaying);
    Frames(1 + 19);  // the start, then 1.1875 s
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(manager->WindowOpenAnimationIsPlaying());
    Frames(1);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(manager->WindowOpenAnimationIsPlaying());
    EXPECT_FALSE(manager->isOpenPlaying);

    // Equal lengths: the first item's group.
    auto* twin = Group("twin", 1.25f);
    manager->playOnClose = {ItemOf(twin), ItemOf(longer)};
    EXPECT_EQ(manager->CloseCallbackTarget(), twin);
}

TEST_F(AnimationManagerTest, IgnoredItemsPlayWithoutCallingBack) {
    auto* a = Group("a", 0.25f);
    auto* b = Group("b", 0.5f);
    manager->playOnMoveBack = {ItemOf(a, true), ItemOf(b, true)};
    int back = 0;
    manager->PlayAllOnWindowBack(KezAnimationManager::kDefaultType, [&] { ++back; });
    EXPECT_TRUE(a->IsPlaying());
    EXPECT_TRUE(b->IsPlaying());
    EXPECT_EQ(manager->MoveBackCallbackTarget(), nullptr);
    Frames(20);
    EXPECT_EQ(back, 0);
    EXPECT_FALSE(manager->IsPlayingAnyAnimation());
}

TEST_F(AnimationManagerTest, TheOpenGroupIsCachedUntilAReset) {
    auto* a = Group("a", 0.5f);
    auto* b = Group("b", 1);
    Item late = ItemOf(b);
    late.kezCommonTrigger->gameObject()->SetActive(false);
    manager->playOnOpen = {ItemOf(a), late};
    manager->PlayAllOnWindowOpen();
    EXPECT_EQ(manager->OpenCallbackTarget(), a);
    late.kezCommonTrigger->gameObject()->SetActive(true);
    manager->PlayAllOnWindowOpen();
    EXPECT_EQ(manager->OpenCallbackTarget(), a);  // found by the first play
    manager->ResetAllOnWindowOpen();
    EXPECT_EQ(manager->OpenCallbackTarget(), b);

    // The close cache stays over a reset.
    manager->playOnClose = {ItemOf(a)};
    EXPECT_EQ(manager->CloseCallbackTarget(), a);
    manager->playOnClose = {ItemOf(b)};
    manager->ResetAllOnWindowClose();
    EXPECT_EQ(manager->CloseCallbackTarget(), a);
}

TEST_F(AnimationManagerTest, TheFlagsClearOnceTheListIsSeenIdle) {
    auto* a = Group("a", 0.25f);
    manager->playOnClose = {ItemOf(a)};
    EXPECT_FALSE(manager->WindowCloseAnimationIsPlaying());  // never played
    manager->PlayAllOnWindowClose();
    EXPECT_TRUE(manager->WindowCloseAnimationIsPlaying());
    Frames(8);
    EXPECT_FALSE(manager->WindowCloseAnimationIsPlaying());
    EXPECT_FALSE(manager->isClosePlaying);
    a->PlayAll();  // played from elsewhere: the manager does not ask
    EXPECT_FALSE(manager->WindowCloseAnimationIsPlaying());

    // Tabs: an index without an entry plays nothing and keeps the flag.
    auto* tab = Group("tab", 0.25f);
    manager->playOnToggleChange = {{{ItemOf(tab)}, 2}};
    manager->PlayAllOnWindowToggle(1);
    EXPECT_FALSE(tab->IsPlaying());
    EXPECT_FALSE(manager->isTogglePlaying);
    manager->PlayAllOnWindowToggle(2);
    EXPECT_TRUE(tab->IsPlaying());
    EXPECT_TRUE(manager->isTogglePlaying);
    manager->PlayAllOnWindowToggle(7);
    EXPECT_TRUE(manager->isTogglePlaying);
    EXPECT_TRUE(manager->IsPlayingAnyAnimation());
    Frames(8);
    EXPECT_FALSE(manager->IsPlayingAnyAnimation());
    EXPECT_FALSE(manager->isTogglePlaying);

    // A disabled item is not played.
    Item off = ItemOf(Group("off", 0.25f));
    off.isDisable = true;
    manager->playOnOpen = {off};
    manager->PlayAllOnWindowOpen();
    EXPECT_FALSE(manager->WindowOpenAnimationIsPlaying());
}

TEST_F(AnimationManagerTest, KeyedPlays) {
    auto* a = Group("a", 0.5f);
    auto* b = Group("b", 0.25f);
    manager->playOnCustomTime = {{{ItemOf(a)}, "first"}, {{ItemOf(b)}, "second"}};

    // No entry with the key: nothing plays and the callback runs at once.
    int missing = 0;
    manager->PlayAllByKey("none", [&] { ++missing; });
    EXPECT_EQ(missing, 1);
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_FALSE(manager->isCustomPlaying);

    // A callback that starts the next keyed play on the same group: both
    // fire, in order.
    std::vector<std::string> calls;
    manager->PlayAllByKey("first", [&] {
        calls.push_back("first");
        manager->RePlayByKey("first", [&] { calls.push_back("again"); });
    });
    EXPECT_TRUE(manager->CustomTimeAnimationIsPlaying());
    Frames(9);
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    EXPECT_TRUE(a->IsPlaying());
    Frames(9);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "again"}));
    Frames(9);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_FALSE(manager->CustomTimeAnimationIsPlaying());

    // Resetting by key resets that entry only.
    manager->PlayAllByKey("second");
    Frames(2);
    manager->ResetAllByKey("first");
    EXPECT_TRUE(b->IsPlaying());
    manager->ResetAllByKey("second");
    EXPECT_FALSE(b->IsPlaying());
}

TEST_F(AnimationManagerTest, ListItemsRebuildOnlyOnResetAndReplay) {
    engine::GameObject* list = Child(window, "list");
    auto* trigger = list->AddComponent<Trigger>();
    auto* orderly = list->AddComponent<KezAnimationOrderlyExecute>();
    orderly->delay = 0.25f;
    auto* first = Group("first", 0.25f, false, list);
    Item item;
    item.kezCommonTrigger = trigger;
    item.isListAnimation = true;
    item.orderlyExecute = orderly;
    manager->playOnOpen = {item};

    manager->ResetAllOnWindowOpen();
    ASSERT_EQ(orderly->mChildren.size(), 1u);
    auto* second = Group("second", 0.25f, false, list);
    manager->PlayAllOnWindowOpen(CommonTriggerType::OnClick);  // list items play ListEvent
    EXPECT_TRUE(first->IsPlaying());
    EXPECT_EQ(orderly->mChildren.size(), 1u);  // played as last built
    Frames(8);
    EXPECT_FALSE(second->IsPlaying());

    manager->RePlayAllOnWindowOpen();
    EXPECT_EQ(orderly->mChildren.size(), 2u);
    Frames(4);  // the second waits one step of 0.25 s
    EXPECT_TRUE(second->IsPlaying());

    // A list delay above 0 starts the list after it.
    item.listDelay = 0.5f;
    manager->playOnOpen = {item};
    manager->RePlayAllOnWindowOpen();
    EXPECT_FALSE(first->IsPlaying());
    const auto& items = trigger->TriggerList.back()->kezTotalCommanderList;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FLOAT_EQ(items[1]->delay, 0.75f);
}

TEST_F(AnimationManagerTest, ACallbackMayChangeTheListsWhileTheyPlay) {
    auto* a = Group("a", 0.5f);
    auto* b = Group("b", 0.5f);
    Item first = ItemOf(a);
    manager->playOnOpen = {first, ItemOf(b)};
    // a's finish callback fires inside the replay's reset and empties the list.
    a->PlayAll();
    Frames(2);
    a->playFinishedCallback = [&] { manager->playOnOpen.clear(); };
    manager->RePlayAllOnWindowOpen();
    EXPECT_TRUE(manager->playOnOpen.empty());
    EXPECT_TRUE(a->IsPlaying());  // the item in hand finished its replay
    EXPECT_FALSE(b->IsPlaying());

    // Or destroys the window.
    manager->playOnOpen = {first, ItemOf(b)};
    Frames(2);
    a->playFinishedCallback = [&] { engine::Object::DestroyImmediate(manager); };
    engine::Ref<KezAnimationManager> alive(manager);
    manager->RePlayAllOnWindowOpen();
    EXPECT_FALSE(alive);
    EXPECT_FALSE(b->IsPlaying());
}

}  // namespace
}  // namespace KezAnimation::test
