/*
 * Loads an object template from a bundle on disk, instantiates it and checks that three children
 * of the instance reach the same pose after the same time. Recorders on the objects write to one
 * journal, which shows that the clip events and the scene start message arrived in the expected
 * frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/anim/Animation.h"
#include "platform/anim/Animator.h"
#include "platform/anim/PlayableDirector.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "tests/platform/anim/AnimTestSupport.h"

using namespace engine;
using namespace animtest;

namespace {

class AnimBundleTest : public AnimTest {
protected:
    // Bundles are unloaded while the engine loop still has its state; the base class resets the
    // loop last.
    void TearDown() override {
        AssetBundle::UnloadAllAssetBundles(true);
        AnimTest::TearDown();
    }
};

float headY(GameObject* root, const char* child) {
    return root->transform()->Find(std::string(child) + "/Body/Head")->localPosition().y;
}

TEST_F(AnimBundleTest, ATemplateFromABundlePlaysItsClipsControllerAndTimeline) {
    auto bundle = AssetBundle::LoadFromFile(KEZ_BINARY_DIR "/fixtures/AnimBundles/Android/anim/hero.bytes");
    ASSERT_TRUE(bundle);
    auto prefab = bundle->LoadAsset<ObjectTemplate>("hero");
    ASSERT_TRUE(prefab);
    GameObject* hero = Instantiate(*prefab);
    ASSERT_TRUE(hero);
    std::vector<std::string> journal;
    auto listen = [&](GameObject* go, const char* message) {
        // Reuses a recorder already on the object, so listening for a second message does not add
        // a second component.
        auto* r = go->GetComponent<Recorder>() ? go->GetComponent<Recorder>() : go->AddComponent<Recorder>();
        r->journal = &journal;
        r->Listen(message);
    };
    GameObject* legacy = hero->transform()->Find("legacy")->gameObject();
    GameObject* stateful = hero->transform()->Find("stateful")->gameObject();
    listen(legacy, "AnimationEvent");
    listen(stateful, "AnimationEvent");
    listen(hero, "OnSceneStart");

    auto* animation = legacy->GetComponent<Animation>();
    ASSERT_TRUE(animation);
    EXPECT_TRUE(animation->IsPlaying("nod"));  // its default clip, played when enabled
    auto* director = hero->GetComponent<PlayableDirector>();
    ASSERT_TRUE(director);
    EXPECT_EQ(director->state(), PlayState::Paused);
    director->Play();

    // Two steps of 0.25 s bring the clocks to 0.5 s, where the three children must agree.
    PlayerLoop::Run(2, 0.25);
    for (const char* child : {"legacy", "stateful", "staged"}) {
        EXPECT_NEAR(headY(hero, child), 2, 1e-4f) << child;
        EXPECT_NEAR(hero->transform()->Find(std::string(child) + "/Body")->localEulerAngles().y, 45, 1e-3f) << child;
    }
    EXPECT_TRUE(stateful->GetComponent<Animator>()->GetCurrentAnimatorStateInfo(0).IsName("Base Layer.nod"));
    // Both clip events fall in frame 2, and sorting keeps the check independent of which component
    // updates first.
    std::sort(journal.begin(), journal.end());
    EXPECT_EQ(journal,
              (std::vector<std::string>{"AnimationEvent(nod)@2", "AnimationEvent(nod)@2", "OnSceneStart(2)@2"}));
}

}  // namespace
