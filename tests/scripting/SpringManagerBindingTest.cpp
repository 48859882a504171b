/*
 * Checks that scripts can read and change a SpringManager and that the C++ object sees each
 * change. The fixture puts a manager and one bone on the same object, links them and stores the
 * manager in the Lua global m. The test goes from starting values through plain fields, curves and
 * the bone list to a refused assignment, with the same manager keeping its state throughout.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "characters/SpringBone.h"
#include "characters/SpringManager.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/lua/Lua.h"
#include "platform/scene/GameObject.h"
#include "scripting/EngineBinding.h"
#include "scripting/SpringManagerBinding.h"
#include "tests/scripting/BindingFixture.h"

namespace kez {
namespace {

class SpringManagerBindingTest : public test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        RegisterSpringManager(*state_);
        engine::GameObject* go = engine::GameObject::Create("Hair");
        manager_ = go->AddComponent<SpringManager>();
        bone_ = go->AddComponent<SpringBone>();
        manager_->springBones = {bone_};
        // As the scripts find it: a component of a scene object.
        ASSERT_TRUE(state_->DoString("m = GameObject.Find('Hair'):GetComponent('SpringManager')"));
    }

    SpringManager* manager_ = nullptr;
    SpringBone* bone_ = nullptr;
};

TEST_F(SpringManagerBindingTest, ScriptsSwitchAndFadeTheBones) {
    // No script has written anything yet, so these are the manager's starting values.
    EXPECT_EQ(Eval("m.awake"), "true");
    EXPECT_EQ(Eval("m.dynamicRatio"), "1");
    EXPECT_EQ(Eval("#m.springBones"), "1");
    EXPECT_EQ(Eval("m.enabled and m.springBones[1].gameObject.name"), "Hair");
    ASSERT_TRUE(state_->DoString("m.awake = false m.dynamicRatio = 0.25 m.stiffnessForce = 2 m.dragForce = 3"));
    EXPECT_FALSE(manager_->awake);
    // 0.25 has an exact float form, so plain equality holds after the trip through a Lua number.
    EXPECT_EQ(manager_->dynamicRatio, 0.25f);
    EXPECT_EQ(manager_->stiffnessForce, 2.0f);
    EXPECT_EQ(manager_->dragForce, 3.0f);

    // Curves are values: the manager keeps the copy it was given.
    ASSERT_TRUE(state_->DoString(
        "local c = AnimationCurve() c:AddKey(0, 1) c:AddKey(1, 3) m.stiffnessCurve = c c:AddKey(2, 9)"));
    // The key at time 2 was added to c after the assignment, so the manager's curve still has two.
    EXPECT_EQ(manager_->stiffnessCurve.length(), 2);
    // Halfway between the keys (0, 1) and (1, 3) the value is 2.
    EXPECT_FLOAT_EQ(manager_->stiffnessCurve.Evaluate(0.5f), 2);
    EXPECT_EQ(Eval("m.stiffnessCurve:Evaluate(1)"), "3");
    EXPECT_EQ(Eval("m.dragCurve.length"), "0");

    // The bone list can be read and replaced.
    ASSERT_TRUE(state_->DoString("local b = m.springBones[1] m.springBones = {b, b}"));
    // The same bone may appear twice, as the list is taken over without removing duplicates.
    ASSERT_EQ(manager_->springBones.size(), 2u);
    EXPECT_EQ(manager_->springBones[1].get(), bone_);
    // Checked here because the next assignment is meant to fail.
    EXPECT_TRUE(reported_.empty());

    // A value of the wrong kind is refused and changes nothing.
    EXPECT_FALSE(state_->DoString("m.dynamicRatio = 'half'"));
    EXPECT_EQ(manager_->dynamicRatio, 0.25f);
}

}  // namespace
}  // namespace kez
