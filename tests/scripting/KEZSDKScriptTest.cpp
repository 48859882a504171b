// The SDK bridge as the game scripts use it: a script tree on the Lua host
// with every binding, the bridge on the application root object, and the
// recording host answering and sending messages back.
#include "platform/app/Screen.h"
#include "platform/host/HostBridge.h"
#include "scripting/LuaHostBinding.h"
#include "services/KEZSDK.h"
#include "tests/core/LuaHostTestSupport.h"

namespace kez::test {
namespace {

using engine::HostBridge;
using Args = std::vector<nlohmann::json>;

class KEZSDKScriptTest : public LuaHostFixture {
protected:
    void SetUp() override {
        LuaHostFixture::SetUp();
        sdk_ = engine::GameObject::Create("KEZApp")->AddComponent<KEZSDK>();
        engine::Screen::SetResolution(720, 1280, true);
        HostBridge::SetBehaviour({{"getDeviceID", "dev-7"},
                                  {"getLang", "PT_BR"},
                                  {"androidOSVersion", "31"},
                                  {"isPad", 1},
                                  {"getKeyboardHeight", 800},
                                  {"hostCallSdk",
                                   {{"__messages__",
                                     {{{"object", "KEZApp"},
                                       {"method", "BeCallFunc2"},
                                       {"text", {{"opCode", 7}, {"user", 42}}},
                                       {"frames", 2}}}}}},
                                  {"tpBind", {{"__error__", "binding refused"}}}});
        InstallLuaHostBindings();
        StartTree("sdk");
    }

    KEZSDK* sdk_ = nullptr;
};

TEST_F(KEZSDKScriptTest, ScriptsCallTheHostAndGetItsMessages) {
    EXPECT_EQ(Eval("Sdk.deviceId"), "dev-7");
    EXPECT_EQ(Eval("Sdk.lang"), "pt_br");
    EXPECT_EQ(Eval("Sdk.osVersion"), "31");
    EXPECT_EQ(Eval("Sdk.pad"), "true");
    EXPECT_EQ(Eval("Sdk.keyboardHeight"), "480");
    EXPECT_EQ(Eval("Sdk.texture"), "ChatTexture 2x2");
    EXPECT_EQ(Eval("Sdk.returnTypes"), "0,1,2,3");
    EXPECT_EQ(Eval("Sdk.hidden"), "nil,nil,nil");
    // A failing host call is a script error with the host's text.
    EXPECT_NE(Eval("Sdk.bindError").find("binding refused"), std::string::npos) << Eval("Sdk.bindError");
    EXPECT_EQ(HostBridge::CallsOf("showKeyboard").at(0).args, (Args{1, false, true, false}));
    EXPECT_EQ(HostBridge::CallsOf("vkShare").at(0).args, (Args{"M", "T", "L", "I", "X"}));
    EXPECT_EQ(HostBridge::CallsOf("hostCallSdk").at(0).args, (Args{"getUserInfo", "{}"}));

    // The host's answer arrives two frames after the call.
    Step();
    EXPECT_EQ(Eval("#Sdk.answers"), "0");
    Step();
    EXPECT_EQ(Eval("Sdk.answers[1]"), R"({"opCode":7,"user":42})");

    HostBridge::SendMessage("KEZApp", "BeCallFunc", R"({"chat":1})");
    HostBridge::SendMessage("KEZApp", "BeCallFunc2", "not json");
    HostBridge::SendMessage("KEZApp", "BeCallFunc2", R"({"opCode": 7, "n": 2})");
    Step();
    EXPECT_EQ(Eval("Sdk.single[1]"), R"({"chat":1})");
    EXPECT_EQ(Eval("Sdk.answers[2]"), R"({"opCode": 7, "n": 2})");

    ASSERT_EQ(Eval("pcall(Sdk.Replace)"), "true");
    HostBridge::SendMessage("KEZApp", "BeCallFunc2", R"({"opCode": 7})");
    Step();
    EXPECT_EQ(Eval("Sdk.answers[3]"), R"(replaced {"opCode": 7})");

    // A restart drops the scripts' callbacks.
    sdk_->Reset();
    EXPECT_EQ(Eval("KEZSDK.Instance.onSdkCallback"), "nil");
    HostBridge::SendMessage("KEZApp", "BeCallFunc", "late");
    HostBridge::SendMessage("KEZApp", "BeCallFunc2", R"({"opCode": 7})");
    Step();
    EXPECT_EQ(Eval("#Sdk.single .. ',' .. #Sdk.answers"), "1,3");
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

}  // namespace
}  // namespace kez::test
