// Animation triggers and the window manager as the game scripts drive them,
// on the Lua host with every binding and the virtual clock.

#include <string>

#include "core/KEZCo.h"
#include "core/KEZScheduler.h"
#include "scripting/LuaHostBinding.h"
#include "tests/core/LuaHostTestSupport.h"

namespace kez::test {
namespace {

class KezAnimationTriggerScriptTest : public LuaHostFixture {
protected:
    void SetUp() override {
        LuaHostFixture::SetUp();
        KEZCo::Reset();
        engine::GameObject::Create("Scheduler")->AddComponent<KEZScheduler>();
        InstallLuaHostBindings();
        StartTree("triggers");
        ASSERT_TRUE(State().DoString("Trig.Make()"));
    }
    void TearDown() override {
        LuaHostFixture::TearDown();
        KEZCo::Reset();
    }
    // Frames of 1/16 s, below the animators' step cap.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::PlayerLoop::Step(0.0625);
    }
};

TEST_F(KezAnimationTriggerScriptTest, AnEventPlaysItsGroupsAfterTheirDelays) {
    EXPECT_EQ(Eval("Trig.Play()"), "0.75 true 2");
    EXPECT_EQ(Eval("Trig.State()"), "true false true 0");
    Frames(4);
    EXPECT_EQ(Eval("Trig.State()"), "true true true 0");
    Frames(10);
    EXPECT_EQ(Eval("Trig.State()"), "false false false 1");
}

TEST_F(KezAnimationTriggerScriptTest, BadArgumentsAreScriptErrorsAndChangeNothing) {
    const std::string result = Eval("Trig.BadGroupId()");
    EXPECT_EQ(result.rfind("false false 2 | ", 0), 0u) << result;
    EXPECT_NE(result.find("groupId 5 is outside TriggerList"), std::string::npos) << result;
    EXPECT_EQ(Eval("Trig.Unknown()"), "true false");
    EXPECT_EQ(Eval("Trig.Keyed()"), "missing false");
}

}  // namespace
}  // namespace kez::test
