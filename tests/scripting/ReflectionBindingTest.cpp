/*
 * Runs one Lua script against live reflection components and checks from C++ what it wrote. The
 * fixture adds the reflection binding to the Lua state that the base fixture provides. The test
 * then builds the scene in C++, the script finds the objects by name, and the pointers kept from
 * creation show the new values. The global flags brings values back the other way, from component
 * to script.
 */
#include <gtest/gtest.h>

#include "platform/loop/PlayerLoop.h"
#include "platform/lua/Lua.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "rendering/reflection/FakePlanarReflection.h"
#include "rendering/reflection/SSFPRModify.h"
#include "scripting/ReflectionBinding.h"
#include "tests/scripting/BindingFixture.h"

namespace kez {
namespace {

class ReflectionBindingTest : public test::BindingFixture {
protected:
    void SetUp() override {
        // The base set-up has to run first, since the registration below dereferences state_,
        // which this class does not create itself.
        BindingFixture::SetUp();
        RegisterReflection(*state_);
    }
};

TEST_F(ReflectionBindingTest, ScriptsSetTheReflectionComponentsUp) {
    auto* go = engine::GameObject::Create("Mirror");
    go->AddComponent<engine::Camera>();
    auto* fake = go->AddComponent<FakePlanarReflection>();
    auto* modify = engine::GameObject::Create("Scene")->AddComponent<SSFPRModify>();
    engine::GameObject::Create("Main Camera")->AddComponent<engine::Camera>();
    ASSERT_TRUE(
        state_->DoString("local f = GameObject.Find('Mirror'):GetComponent('FakePlanarReflection') "
                         "f.height = 1.5 f.enableStaticPlanarReflection = false "
                         "f.srcCamera = GameObject.Find('Main Camera'):GetComponent('Camera') "
                         "f.renderObject = GameObject.Find('Scene') "
                         "local m = GameObject.Find('Scene'):GetComponent('SSFPRModify') m.enableSpecialEffect = true "
                         "flags = tostring(f.enableDynamicPlanarReflection) .. ' ' .. tostring(m.enableSSFPR)"))
        << (reported_.empty() ? "" : reported_.front());
    EXPECT_EQ(fake->height, 1.5f);
    EXPECT_FALSE(fake->enableStaticPlanarReflection);
    EXPECT_EQ(fake->srcCamera->name(), "Main Camera");
    EXPECT_EQ(fake->renderObject->name(), "Scene");
    EXPECT_TRUE(modify->enableSpecialEffect);
    // The script assigns neither of these two fields, so the text shows the values the components
    // start with.
    EXPECT_EQ(Eval("flags"), "true true");
}

}  // namespace
}  // namespace kez
