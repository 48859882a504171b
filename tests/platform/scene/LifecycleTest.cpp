/*
 * Steps the player loop frame by frame and compares a shared journal with the exact callback order
 * expected. Recorder components append lines such as "a.Update", and tests clear the journal
 * between phases so that a comparison covers one phase. Within a frame the order is Start, fixed
 * steps, Update, LateUpdate and then pending destruction. Ref handles turn false once their object
 * is gone, which is how the tests observe its lifetime.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Lifecycle.h"
#include "platform/scene/Transform.h"
#include "tests/platform/scene/Recorder.h"

using namespace engine;
using engine::test::addRecorder;
using engine::test::journal;
using engine::test::Recorder;

namespace {

// Resets the loop on both sides of a test, so that objects left in the scene do not carry over.
class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerLoop::Reset();
        // Fixed steps only where a test asks for them.
        Time::SetFixedDeltaTime(0.25f);
        // Cleared after the reset, so lines written by callbacks during it are dropped as well.
        journal.clear();
    }
    void TearDown() override { PlayerLoop::Reset(); }
    // Frames of 0.01 s run no fixed step for a long while.
    static void frame(double dt = 0.01) { PlayerLoop::Step(dt); }
};

using Lines = std::vector<std::string>;

TEST_F(LifecycleTest, CallbackOrderOverAFullLife) {
    GameObject* go = GameObject::Create("a");
    Recorder* r = addRecorder(go, "a");
    EXPECT_EQ(journal, (Lines{"a.Awake", "a.OnEnable"}));  // inside AddComponent
    journal.clear();

    // The frame is exactly one fixed delta long, so one FixedUpdate runs, and Start has to come
    // before it.
    frame(0.25);  // one fixed step
    EXPECT_EQ(journal, (Lines{"a.Start", "a.FixedUpdate", "a.Update", "a.LateUpdate"}));
    journal.clear();

    frame(0.01);
    EXPECT_EQ(journal, (Lines{"a.Update", "a.LateUpdate"}));
    journal.clear();

    r->SetEnabled(false);
    frame();
    r->SetEnabled(true);  // re-enabled: no second Start
    frame();
    EXPECT_EQ(journal, (Lines{"a.OnDisable", "a.OnEnable", "a.Update", "a.LateUpdate"}));
    journal.clear();

    Object::Destroy(go);
    EXPECT_TRUE(Ref<GameObject>(go));  // lives until the end of the frame
    EXPECT_TRUE(journal.empty());
    Ref<GameObject> ref(go);
    frame();
    // Destruction waits for the end of the frame, so the object still gets its Update and
    // LateUpdate, and OnDisable precedes OnDestroy.
    EXPECT_EQ(journal, (Lines{"a.Update", "a.LateUpdate", "a.OnDisable", "a.OnDestroy"}));
    EXPECT_FALSE(ref);
}

TEST_F(LifecycleTest, InactiveObjectsWaitForActivation) {
    GameObject* parent = GameObject::Create("p");
    GameObject* child = GameObject::Create("c");
    child->transform()->SetParent(parent->transform());
    parent->SetActive(false);
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_TRUE(child->activeSelf());

    addRecorder(child, "c");
    auto* disabled = addRecorder(child, "d");
    frame();
    // Not even Awake runs while the parent is inactive, although the child's own flag is on.
    EXPECT_TRUE(journal.empty());

    disabled->SetEnabled(false);
    parent->SetActive(true);
    // Awake runs even for the disabled one; OnEnable only for the enabled one.
    EXPECT_EQ(journal, (Lines{"c.Awake", "c.OnEnable", "d.Awake"}));
    journal.clear();

    frame();
    EXPECT_EQ(journal, (Lines{"c.Start", "c.Update", "c.LateUpdate"}));
    journal.clear();

    parent->SetActive(false);
    EXPECT_EQ(journal, (Lines{"c.OnDisable"}));
    frame();
    // The single line is the OnDisable from above; the frame added nothing.
    EXPECT_EQ(journal.size(), 1u);
}

TEST_F(LifecycleTest, ReparentingUnderAnInactiveObjectDisables) {
    GameObject* off = GameObject::Create("off");
    off->SetActive(false);
    GameObject* go = GameObject::Create("go");
    addRecorder(go, "g");
    journal.clear();
    go->transform()->SetParent(off->transform());
    EXPECT_EQ(journal, (Lines{"g.OnDisable"}));
    go->transform()->SetParent(nullptr);
    // The journal is not cleared between the two moves, so the first line is still there.
    EXPECT_EQ(journal, (Lines{"g.OnDisable", "g.OnEnable"}));
}

TEST_F(LifecycleTest, ComponentAddedDuringUpdateStartsBeforeItsFirstUpdate) {
    GameObject* go = GameObject::Create("go");
    Recorder* a = addRecorder(go, "a");
    bool added = false;
    // The flag limits this to one addition; without it each later Update would add another
    // recorder.
    a->onUpdate = [&](Recorder& self) {
        if (!added) {
            added = true;
            addRecorder(self.gameObject(), "b");
        }
    };
    frame();
    // The newcomer gets Start and LateUpdate in the frame that adds it, but its first Update comes
    // a frame later.
    EXPECT_EQ(journal, (Lines{"a.Awake", "a.OnEnable", "a.Start", "a.Update", "b.Awake", "b.OnEnable", "b.Start",
                              "a.LateUpdate", "b.LateUpdate"}));
    journal.clear();
    frame();
    EXPECT_EQ(journal, (Lines{"a.Update", "b.Update", "a.LateUpdate", "b.LateUpdate"}));
}

TEST_F(LifecycleTest, DestroyIsDeferredAndDestroyImmediateIsNot) {
    GameObject* go = GameObject::Create("go");
    GameObject* child = GameObject::Create("child");
    child->transform()->SetParent(go->transform());
    Recorder* a = addRecorder(go, "a");
    addRecorder(child, "c");
    frame();
    journal.clear();

    // A component destroyed during Update still gets this frame's LateUpdate.
    a->onUpdate = [](Recorder& self) { Object::Destroy(&self); };
    Ref<Recorder> ra(a);
    frame();
    EXPECT_FALSE(ra);
    EXPECT_EQ(journal, (Lines{"a.Update", "c.Update", "a.LateUpdate", "c.LateUpdate", "a.OnDisable", "a.OnDestroy"}));
    EXPECT_EQ(go->componentCount(), 1);  // only the Transform is left

    journal.clear();
    Ref<GameObject> rc(child);
    Object::DestroyImmediate(go);  // takes its child along at once
    EXPECT_FALSE(rc);
    // The parent's recorder was already destroyed in the frame above, so only the child's
    // callbacks remain.
    EXPECT_EQ(journal, (Lines{"c.OnDisable", "c.OnDestroy"}));
    EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), 0);
    EXPECT_EQ(Lifecycle::liveBehaviourCount(), 0u);
}

TEST_F(LifecycleTest, DelayedDestroyFollowsScaledTime) {
    GameObject* go = GameObject::Create("go");
    Ref<GameObject> ref(go);
    Object::Destroy(go, 1.0f);
    // Three steps make 0.75 s, short of the 1 s delay, and the fourth reaches exactly 1.0.
    // Quarters are exact in binary, so rounding cannot shift the frame.
    PlayerLoop::Run(3, 0.25);
    EXPECT_TRUE(ref);
    PlayerLoop::Step(0.25);
    EXPECT_FALSE(ref);
}

TEST_F(LifecycleTest, DestroyingTheTransformIsRefused) {
    GameObject* go = GameObject::Create("go");
    Object::Destroy(go->transform());
    Object::DestroyImmediate(go->transform());
    frame();
    EXPECT_TRUE(Ref<Transform>(go->transform()));
}

TEST_F(LifecycleTest, CallbacksThatDestroyTheirOwnObjectAreSafe) {
    GameObject* go = GameObject::Create("go");
    Ref<GameObject> ref(go);
    // Built by hand because AddComponent runs Awake before it returns, so the callback must be in
    // place beforehand.
    auto r = std::make_unique<Recorder>();
    r->label = "x";
    r->onAwake = [](Recorder& self) { Object::DestroyImmediate(self.gameObject()); };
    go->AddComponent(std::move(r));
    EXPECT_FALSE(ref);
    // The object dies inside Awake, before it was enabled, so neither OnEnable nor OnDisable
    // appears.
    EXPECT_EQ(journal, (Lines{"x.Awake", "x.OnDestroy"}));
    frame();
}

TEST_F(LifecycleTest, ExceptionsInCallbacksAreLoggedAndTheFrameGoesOn) {
    GameObject* go = GameObject::Create("go");
    Recorder* a = addRecorder(go, "a");
    addRecorder(go, "b");
    a->onUpdate = [](Recorder&) { throw std::runtime_error("boom"); };
    frame();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "b.Update"), journal.end());
    // The behaviour that threw stays enabled and still gets its LateUpdate.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "a.LateUpdate"), journal.end());
}

TEST_F(LifecycleTest, ManyBehavioursDisablingEachOtherDuringUpdate) {
    // Each behaviour disables the next one: the walk must skip holes and
    // keep every list consistent.
    std::vector<Recorder*> all;
    GameObject* go = GameObject::Create("go");
    for (int i = 0; i < 50; ++i) all.push_back(addRecorder(go, "r" + std::to_string(i)));
    frame();
    // Even entries switch off the odd one after them before its turn comes: r0 stops r1, r2 stops
    // r3, up to r48 and r49. Of 50 behaviours, 25 are left to update. The target pointer is
    // captured by value, so it does not depend on the loop variable.
    for (int i = 0; i + 1 < 50; i += 2)
        all[static_cast<size_t>(i)]->onUpdate = [next = all[static_cast<size_t>(i) + 1]](Recorder&) {
            next->SetEnabled(false);
        };
    journal.clear();
    frame();
    // The leading dot matters: ".Update" does not occur in "r0.LateUpdate", so late updates are
    // not counted.
    int updates = static_cast<int>(std::count_if(
        journal.begin(), journal.end(), [](const std::string& s) { return s.find(".Update") != std::string::npos; }));
    EXPECT_EQ(updates, 25);
    EXPECT_EQ(Lifecycle::updatingBehaviourCount(), 25u);
}

}  // namespace
