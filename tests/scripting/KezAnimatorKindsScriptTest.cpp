// Window animations as the game scripts drive them, on the Lua host with
// every binding and the virtual clock.

#include <string>

#include "scripting/LuaHostBinding.h"
#include "tests/core/LuaHostTestSupport.h"

namespace kez::test {
namespace {

class KezAnimatorKindsScriptTest : public LuaHostFixture {
protected:
    void SetUp() override {
        LuaHostFixture::SetUp();
        InstallLuaHostBindings();
        StartTree("animators");
    }
    // Frames of 1/16 s, below the animators' step cap.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::PlayerLoop::Step(0.0625);
    }
};

TEST_F(KezAnimatorKindsScriptTest, AGroupOfKindsPlaysToItsFinishCallback) {
    ASSERT_TRUE(State().DoString("Anim.Make()"));
    EXPECT_EQ(Eval("Anim.group:GetAnimationLength()"), "0.5");
    EXPECT_EQ(Eval("Anim.group:GetAnimationLength(Anim.scale)"), "0.25");
    EXPECT_EQ(Eval("Anim.State()"), "0 1 true 0 2");
    Frames(1 + 4);  // the start, then 0.25 s: the scale is done
    EXPECT_EQ(Eval("Anim.State()"), "5 2 true 0 2");
    Frames(4);
    EXPECT_EQ(Eval("Anim.State()"), "10 2 false 1 2");
    EXPECT_EQ(Eval("Anim.group.Target == Anim.group.gameObject"), "true");
}

TEST_F(KezAnimatorKindsScriptTest, CopiesBetweenKindsAreScriptErrors) {
    ASSERT_TRUE(State().DoString("Anim.Make()"));
    const std::string result = Eval("Anim.BadCopy()");
    EXPECT_EQ(result.rfind("false false | ", 0), 0u) << result;
    EXPECT_NE(result.find("is not a KezAnimatorMovement"), std::string::npos) << result;
    EXPECT_NE(result.find("is not a KezAnimatorSize"), std::string::npos) << result;
}

}  // namespace
}  // namespace kez::test
