// The SDK bridge against the recording in-process host, on the application
// root object ("KEZApp") as the host addresses it.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/KEZConf.h"
#include "core/KEZCore.h"
#include "core/KEZUtils.h"
#include "core/SdkHooks.h"
#include "platform/app/Application.h"
#include "platform/app/Screen.h"
#include "platform/assets/Texture.h"
#include "platform/host/HostBridge.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "services/KEZSDK.h"
#include "services/KeyboardWrapper.h"

namespace kez {
namespace {

using engine::HostBridge;
using nlohmann::json;
using Args = std::vector<json>;

// Holds a live bridge component on a root object and the log text written during the test, so a
// test can play both sides: call the wrappers and inspect the recorded host calls, or send host
// messages and inspect the callbacks.
class KEZSDKTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        // The listener captures this, so TearDown has to remove it before the fixture is
        // destroyed.
        listener_ = engine::Debug::AddListener(
            [this](const std::string& m, const std::string&, engine::LogType) { logs_.push_back(m); });
        // Host messages are addressed by object name, so this must be the same name that Send
        // uses.
        root_ = engine::GameObject::Create("KEZApp");
        sdk_ = root_->AddComponent<KEZSDK>();
        // Comes last so that calls made while the component was being created do not count in the
        // tests.
        HostBridge::ClearCalls();
    }
    void TearDown() override {
        engine::Debug::RemoveListener(listener_);
        engine::PlayerLoop::Reset();
    }
    // A host message to the bridge, delivered in the next frame.
    static void Send(const std::string& method, const std::string& text) {
        HostBridge::SendMessage("KEZApp", method, text);
        // SendMessage only queues; the frame step delivers. The callbacks have therefore run by
        // the time Send returns.
        engine::PlayerLoop::Step(0.25);
    }
    // Counts log entries, not occurrences: an entry that contains the part twice adds one. The
    // search is case-sensitive.
    int Logged(const std::string& part) const {
        int n = 0;
        for (const auto& l : logs_) n += l.find(part) != std::string::npos;
        return n;
    }

    engine::LogListenerId listener_ = 0;
    // Never cleared within a test, so the counts from Logged cover everything since SetUp.
    std::vector<std::string> logs_;
    engine::GameObject* root_ = nullptr;
    KEZSDK* sdk_ = nullptr;
};

// Every wrapper: the host method, the arguments in their order, and the
// result as the caller gets it from the host's answer.
TEST_F(KEZSDKTest, WrappersCallTheirHostMethods) {
    // The keyboard rows depend on this height. The host reports 1200 and the wrapper returns 1920
    // - 1200 = 720. For INT_MIN the difference would be 2147485568, beyond the int range, so the
    // wrapper is expected to stop at INT_MAX.
    engine::Screen::SetResolution(1080, 1920, true);
    using K = KEZSDK;
    struct Row {
        const char* name;
        std::function<json()> call;
        const char* method;
        // Compared as JSON values, so both the order and the type of each argument count: the
        // string "80" would not equal the number 80.
        Args args;
        // Null means that no answer is set up, which also covers how a wrapper with a result
        // behaves without one.
        json answer = nullptr;
        // Null fits the wrappers that return nothing, since none() turns them into calls returning
        // a null JSON value.
        json result = nullptr;
    };
    // Gives void wrappers the same signature as those with a result, so one loop can run both. The
    // inner lambda copies f because the parameter is gone once none() returns.
    const auto none = [](std::function<void()> f) {
        return [f] {
            f();
            return json();
        };
    };
    // Some rows pin conversions that the names do not show. CallNative percent-encodes its text,
    // with a space as %20. Language codes come back in lower case. GetAndroidOSVersion reads the
    // string "30" as 30, and DeleteSdcardFile takes 1 as true. Without an answer, ReadSDCardFile
    // gives "" and WriteSDCardFile gives false. Login has its own host methods for 1, 2 and 5 to
    // 8; the other numbers tried, including -1, go to "login". VKShare moves the message to the
    // front, so T, L, M, I, X arrives as M, T, L, I, X.
    const Row rows[] = {
        {"CallAndroidSDKFunc", none([] { K::CallAndroidSDKFunc("bind", "{}"); }), "hostCallSdk", {"bind", "{}"}},
        {"GetAndroidSDKFuncResult",
         [] { return json(K::GetAndroidSDKFuncResult("info", "{\"a\":1}")); },
         "getSdkResult",
         {"info", "{\"a\":1}"},
         "{\"userId\":3}",
         "{\"userId\":3}"},
        {"CallNative",
         none([] { K::CallNative("{\"k\": \"a b\"}"); }),
         "callNative",
         {"%7B%22k%22%3A%20%22a%20b%22%7D"}},
        {"GetKeyboardHeight 1920 - 1200",
         [] { return json(K::GetKeyboardHeight()); },
         "getKeyboardHeight",
         {},
         1200,
         720},
        {"GetKeyboardHeight far off",
         [] { return json(K::GetKeyboardHeight()); },
         "getKeyboardHeight",
         {},
         INT_MIN,
         INT_MAX},
        {"ShowKeyboard with options",
         none([] { K::ShowKeyboard(4, true, false, true); }),
         "showKeyboard",
         {4, true, false, true}},
        {"ShowKeyboard", none([] { K::ShowKeyboard(); }), "showKeyboard", {}},
        {"HideKeyboard", none([] { K::HideKeyboard(); }), "hideKeyboard", {}},
        {"ForceFinishComposing", none([] { K::ForceFinishComposing(); }), "forceFinishComposing", {}},
        {"ToggleKeyboard", none([] { K::ToggleKeyboard(); }), "toggleKeyboard", {}},
        {"ChangeTopBar", none([] { K::ChangeTopBar(1); }), "changeTopBar", {1}},
        {"Login 1", none([] { K::Login(1); }), "fbLogin", {}},
        {"Login 2", none([] { K::Login(2); }), "googleLogin", {}},
        {"Login 5", none([] { K::Login(5); }), "lineLogin", {}},
        {"Login 6", none([] { K::Login(6); }), "twitterLogin", {}},
        {"Login 7", none([] { K::Login(7); }), "vkLogin", {}},
        {"Login 8", none([] { K::Login(8); }), "amazonLogin", {}},
        {"Login 0", none([] { K::Login(0); }), "login", {}},
        {"Login 3", none([] { K::Login(3); }), "login", {}},
        {"Login 9", none([] { K::Login(9); }), "login", {}},
        {"Login -1", none([] { K::Login(-1); }), "login", {}},
        {"FbTracking", none([] { K::FbTracking("buy", 4.5, "{}"); }), "fbTracking", {"buy", 4.5, "{}"}},
        {"AfTracking", none([] { K::AfTracking("buy", "{}"); }), "afTracking", {"buy", "{}"}},
        {"TpBind", none([] { K::TpBind("fb"); }), "tpBind", {"fb"}},
        {"TpUnbind", none([] { K::TpUnbind("fb"); }), "tpUnbind", {"fb"}},
        {"GetBindTpType", none([] { K::GetBindTpType(); }), "getBindTpType", {}},
        {"DoBeforeSwitch", none([] { K::DoBeforeSwitch("fb", "s12"); }), "getTpUserGameInfo", {"fb", "s12"}},
        {"AfterAutoLogin", none([] { K::AfterAutoLogin(); }), "afterAutoLogin", {}},
        {"OpenHelperActivity", none([] { K::OpenHelperActivity(77); }), "openHelperActivity", {77}},
        {"OpenHelperActivityWithTitle",
         none([] { K::OpenHelperActivityWithTitle("Help"); }),
         "openHelperActivityWithTitle",
         {"Help"}},
        {"OpenForum", none([] { K::OpenForum("Forum", "https://f"); }), "openForum", {"Forum", "https://f"}},
        {"IsAndroidPad", [] { return json(K::IsAndroidPad()); }, "isPad", {}, true, true},
        {"GetPingRes", none([] { K::GetPingRes("a;b", true); }), "getPingRes", {"a;b", true}},
        {"CancelPing", none([] { K::CancelPing(); }), "shutdownPingAction", {}},
        {"UpLoadGameLogFile", none([] { K::UpLoadGameLogFile("p1", "/l"); }), "upLoadGameLogFile", {"p1", "/l"}},
        {"ReportMessage", none([] { K::ReportMessage("m"); }), "reportMessage", {"m"}},
        {"ReportMessageWithPingAddress",
         none([] { K::ReportMessageWithPingAddress("m", "1.2.3.4", "80"); }),
         "reportMessageWithPingAddress",
         {"m", "1.2.3.4", "80"}},
        {"GetDeviceID", [] { return json(K::GetDeviceID()); }, "getDeviceID", {}, "dev-1", "dev-1"},
        {"GetLang", [] { return json(K::GetLang()); }, "getLang", {}, "ZH_TW", "zh_tw"},
        {"GetDeviceLang", [] { return json(K::GetDeviceLang()); }, "getLang", {}, "EN_US", "en_us"},
        {"GetDeviceType", [] { return json(K::GetDeviceType()); }, "getDeviceType", {}, "Pixel", "Pixel"},
        {"AndroidOSVersion", [] { return json(K::AndroidOSVersion()); }, "androidOSVersion", {}, 33, 33},
        {"GetAndroidOSVersion", [] { return json(K::GetAndroidOSVersion()); }, "androidOSVersion", {}, "30", 30},
        {"GetNotchHeight", [] { return json(K::GetNotchHeight()); }, "getNotchHeight", {}, 88, 88},
        {"ReadSdcardFile", [] { return json(K::ReadSdcardFile("/a")); }, "readSdcardFile", {"/a"}, "text", "text"},
        {"ReadSDCardFile", [] { return json(K::ReadSDCardFile("/a")); }, "readSdcardFile", {"/a"}, nullptr, ""},
        {"WriteSdcardFile",
         [] { return json(K::WriteSdcardFile("/a", "x")); },
         "writeSdcardFile",
         {"/a", "x"},
         true,
         true},
        {"WriteSDCardFile",
         [] { return json(K::WriteSDCardFile("/a", "x")); },
         "writeSdcardFile",
         {"/a", "x"},
         nullptr,
         false},
        {"DeleteSdcardFile", [] { return json(K::DeleteSdcardFile("/a")); }, "deleteSdcardFile", {"/a"}, 1, true},
        {"DeleteSDCardFile", [] { return json(K::DeleteSDCardFile("/a")); }, "deleteSdcardFile", {"/a"}, true, true},
        {"ClearAllNotify", none([] { K::ClearAllNotify(); }), "clearAllNotify", {}},
        {"SetServerNotification", none([] { K::SetServerNotification(false); }), "setServerNotification", {false}},
        {"CheckPermission", none([] { K::CheckPermission(3, "camera"); }), "checkPermission", {3, "camera"}},
        {"RequestPermission", none([] { K::RequestPermission(4, "mic"); }), "requestPermission", {4, "mic"}},
        {"PopLocalIntentMsg", [] { return json(K::PopLocalIntentMsg()); }, "popLocalIntentMsg", {}, "msg", "msg"},
        {"ShowGarvoLikesWindow", none([] { K::ShowGarvoLikesWindow("u", "7"); }), "showGarvoLikesWindow", {"u", "7"}},
        {"SaveImgToGallery", none([] { K::SaveImgToGallery("/p.png"); }), "copyImageToAlbum", {"/p.png"}},
        {"FbShare",
         none([] { K::FbShare(true, "h", "t", "l", "m", "i", "g", "q", "p", "y"); }),
         "fbShare",
         {true, "h", "t", "l", "m", "i", "g", "q", "p", "y"}},
        {"TwitterShare", none([] { K::TwitterShare("m", "i", "g", "y"); }), "twitterShare", {"m", "i", "g", "y"}},
        {"TwitterPhotoShare",
         none([] { K::TwitterPhotoShare("y", "t", "r", "d", "i", "g"); }),
         "twitterShare",
         {"y", "t", "r", "d", "i", "g"}},
        {"VKShare message first",
         none([] { K::VKShare("T", "L", "M", "I", "X"); }),
         "vkShare",
         {"M", "T", "L", "I", "X"}},
        {"INSShare", none([] { K::INSShare("i", "y"); }), "insShare", {"i", "y"}},
        {"FbPhotoShare", none([] { K::FbPhotoShare("y", "/p", "#g"); }), "facebookPhotoShare", {"y", "/p", "#g"}},
        {"ShareTextToOtherApp", none([] { K::ShareTextToOtherApp("y", "u"); }), "shareTextToOtherApp", {"y", "u"}},
        {"OpenApp", none([] { K::OpenApp("app://x", "u"); }), "openApp", {"app://x", "u"}},
        {"PickupGallery", none([] { K::PickupGallery(); }), "pickupGallery", {}},
        {"GetImageFromAlbum", none([] { K::GetImageFromAlbum(); }), "getImageFromAlbum", {}},
        {"TakePhoto", none([] { K::TakePhoto(); }), "takePhoto", {}},
        {"GetScreenShotBytes", none([] { K::GetScreenShotBytes(0.5f); }), "getScreenShotBytes", {0.5}},
        {"InitChatSystem sends nothing", none([] { K::InitChatSystem(640, 480, 20); }), "initChatSystem", {}},
        {"ShowOrHideChatView sends nothing", none([] { K::ShowOrHideChatView(true); }), "showOrHideChatView", {}},
        {"TrackStart sends nothing", none([] { K::TrackStart(9); }), "trackStart", {}},
        {"LogEvent", none([] { K::LogEvent("e"); }), "logEvent", {"e"}},
        {"SetPlayerId", none([] { K::SetPlayerId("p9"); }), "setPlayerId", {"p9"}},
        {"LogGameLoginEvent",
         none([] { K::LogGameLoginEvent("info", 3, "1.2.0"); }),
         "logGameLoginEvent",
         {"info", 3, "1.2.0"}},
        {"TempFunc", none([] { K::TempFunc("s"); }), "tempFunc", {"s"}},
        {"InitContext", none([] { K::InitContext(); }), "initContext", {}},
        {"MarkSceneLoad", none([] { K::MarkSceneLoad("Main"); }), "markSceneLoad", {"Main"}},
        {"MarkSceneFin", none([] { K::MarkSceneFin(); }), "markSceneFin", {}},
        {"SetTargetFrameRate", none([] { K::SetTargetFrameRate(60); }), "setTargetFrameRate", {60}},
        {"SetAPMPlayerInfo", none([] { K::SetAPMPlayerInfo("{}"); }), "setAPMPlayerInfo", {"{}"}},
        {"SetQualityLevelAndResolution",
         none([] { K::SetQualityLevelAndResolution(2, 720); }),
         "setQualityLevelAndResolution",
         {2, 720}},
        {"QuitGame", none([] { K::QuitGame(); }), "quitGame", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears answers as well as calls. ReadSdcardFile sets "text" for the same host method
        // that ReadSDCardFile then expects to be unanswered, so a leftover answer would break the
        // next row.
        HostBridge::Reset();
        if (!row.answer.is_null()) HostBridge::SetResult(row.method, row.answer);
        EXPECT_EQ(row.call(), row.result);
        const auto calls = HostBridge::Calls();
        // Asserted rather than expected, because the lines below index the first call. It also
        // shows that a wrapper makes no second call on the side.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].method, row.method);
        EXPECT_EQ(calls[0].args, row.args);
    }
    // The other platform's entries call nothing.
    HostBridge::Reset();
    K::CallIOSSDKFunc("m", "{}");
    K::CallIOSSDKFunc2(1, "m", "{}", [](const std::string&) {});
    EXPECT_TRUE(HostBridge::Calls().empty());
}

TEST_F(KEZSDKTest, HostFailuresReachTheCaller) {
    // An answer object with the "__error__" key makes the fake host fail the call instead of
    // returning a value.
    HostBridge::SetResult("getDeviceID", {{"__error__", "no such method"}});
    HostBridge::SetResult("tpBind", {{"__error__", "wrong arity"}});
    EXPECT_THROW(KEZSDK::GetDeviceID(), engine::HostCallError);
    // A wrapper without a result still passes the failure on, so callers of void wrappers have to
    // expect exceptions too.
    EXPECT_THROW(KEZSDK::TpBind("fb"), engine::HostCallError);
    // Through the utility API too.
    HostBridge::SetResult("getLang", {{"__error__", "host down"}});
    EXPECT_THROW(KEZUtils::GetDeviceLang(), engine::HostCallError);
}

// Created with the root: the instance, the chat texture and the utility
// API's device queries, which go through the bridge while it exists.
TEST_F(KEZSDKTest, CreationAndTheUtilityApiQueries) {
    EXPECT_EQ(KEZSDK::Instance(), sdk_);
    // Asserted because the following checks dereference the texture.
    ASSERT_NE(sdk_->chatTexture, nullptr);
    EXPECT_EQ(sdk_->chatTexture->name(), "ChatTexture");
    EXPECT_EQ(sdk_->chatTexture->width(), 2);
    EXPECT_EQ(sdk_->chatTexture->height(), 2);
    EXPECT_EQ(sdk_->chatTexture->format(), engine::TextureFormat::RGB24);
    EXPECT_EQ(sdk_->chatTexture->mipmapCount(), 1);

    // Has to be set before GetSetLang, which builds the name of the language file from it:
    // "com.kez.sdk" plus ".lang".
    engine::Application::SetIdentifier("com.kez.sdk");
    HostBridge::SetBehaviour({{"getLang", "KO_KR"}, {"readSdcardFile", "zh_tw"}, {"getNotchHeight", 64}});
    // The host's "KO_KR" comes back in lower case, as it does from the bridge's own wrapper.
    EXPECT_EQ(KEZUtils::GetDeviceLang(), "ko_kr");
    EXPECT_EQ(KEZUtils::GetSetLang(), "zh_tw");
    EXPECT_EQ(HostBridge::CallsOf("readSdcardFile").at(0).args, Args{"com.kez.sdk.lang"});
    KEZUtils::QuitGame();
    EXPECT_EQ(HostBridge::CallsOf("quitGame").size(), 1u);
    EXPECT_EQ(SdkHooks::Get().GetNotchHeight(), 64);
    SdkHooks::Get().LogGameLoginEvent("KEZApp Start", 2, "1.0.0");
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(HostBridge::CallsOf("logGameLoginEvent").at(0).args, (Args{"KEZApp Start", 2, "1.0.0"}));

    // A stage report whose host call fails is logged, not raised.
    HostBridge::SetResult("logGameLoginEvent", {{"__error__", "tracking down"}});
    // Differs from the wrappers above, which throw: the hook catches the failure, so reporting a
    // stage cannot interrupt its caller.
    EXPECT_NO_THROW(SdkHooks::Get().LogGameLoginEvent("KEZApp Run", 7, "1.0.0"));
    EXPECT_EQ(Logged("logGameLoginEvent for stage 7 failed: tracking down"), 1);

    // Without the bridge the queries fall back to a device without a host.
    engine::Object::DestroyImmediate(root_);
    EXPECT_EQ(KEZSDK::Instance(), nullptr);
    // The earlier quitGame call would otherwise still be recorded and fail the emptiness check
    // below.
    HostBridge::ClearCalls();
    EXPECT_EQ(KEZUtils::GetDeviceLang(), "");
    KEZUtils::QuitGame();
    EXPECT_TRUE(HostBridge::Calls().empty());
}

TEST_F(KEZSDKTest, ResetDropsTheCallbacksAndRunSetsTheLanguage) {
    std::vector<std::string> got;
    // The single callback serves both BeCallFunc and ChatCallFunc and gets the text as it came.
    // BeCallFunc2 instead picks an entry by the opCode in its JSON, here 5.
    sdk_->onSdkCallback = [&](const std::string& j) { got.push_back("single " + j); };
    sdk_->AddSdkCallback(5, [&](const std::string& j) { got.push_back("5 " + j); });
    Send("BeCallFunc", "a");
    Send("ChatCallFunc", "b");
    Send("BeCallFunc2", R"({"opCode": 5})");
    EXPECT_EQ(got, (std::vector<std::string>{"single a", "single b", R"(5 {"opCode": 5})"}));

    // Drops both kinds of callback but keeps the component, so messages that arrive before new
    // callbacks are set are ignored without an error.
    sdk_->Reset();
    EXPECT_FALSE(sdk_->onSdkCallback);
    EXPECT_TRUE(sdk_->onSdkCallbacks.empty());
    Send("BeCallFunc", "after restart");
    Send("BeCallFunc2", R"({"opCode": 5})");
    // Still the three entries from before the reset; neither of the two messages above reached an
    // old callback.
    EXPECT_EQ(got.size(), 3u);
    sdk_->onSdkCallback = [&](const std::string& j) { got.push_back("again " + j); };
    Send("BeCallFunc", "c");
    EXPECT_EQ(got.back(), "again c");

    // Run passes the SDK code of the game language, once per run.
    KEZConf::InitConfig(R"({"support_langs": ["en_us", "zh_tw"]})");
    KEZCore::GameLang = "zh_tw";
    HostBridge::ClearCalls();
    sdk_->Run();
    const auto calls = HostBridge::CallsOf("setLanguage");
    ASSERT_EQ(calls.size(), 1u);
    // The game's "zh_tw" becomes "zh_TW" for the SDK, with the region part in upper case.
    EXPECT_EQ(calls[0].args, Args{"zh_TW"});
    // GameLang is static, so the value would carry over into later tests.
    KEZCore::GameLang.clear();
}

TEST_F(KEZSDKTest, OpCodeRouting) {
    std::vector<std::string> got;
    // Makes callbacks that put their tag before the text, so a result shows which entry ran. The
    // tag is copied into the callback because the parameter is gone by the time a message arrives;
    // got is shared by reference.
    const auto record = [&](const std::string& tag) {
        return [&got, tag](const std::string& j) { got.push_back(tag + " " + j); };
    };
    sdk_->AddSdkCallback(20, record("first20"));
    sdk_->AddSdkCallback(20, record("20"));  // replaces
    // -1 is the entry for messages that carry no opCode. Without it, the two such cases below
    // would call nothing.
    sdk_->AddSdkCallback(-1, record("none"));
    sdk_->AddSdkCallback(21, nullptr);  // an entry without a callback
    // Registers the callback under op code 30 and then calls the host. The code itself is not
    // among the arguments sent, as the next check shows; the upload below works the same way with
    // 31.
    sdk_->GetPingRes2(30, "a;b", false, record("ping"));
    EXPECT_EQ(HostBridge::CallsOf("getPingRes2").at(0).args, (Args{"a;b", false}));
    sdk_->UpLoadGameLogFile2(31, "p", "/log", record("upload"));
    EXPECT_EQ(HostBridge::CallsOf("upLoadGameLogFile2").at(0).args, (Args{"p", "/log"}));

    struct Case {
        const char* text;
        const char* expected;  // the call made, or "" for none
    };
    // A message nested past any real depth is refused like one that is not JSON.
    const std::string deep = R"({"opCode": 20, "x": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // The expected text repeats the message unchanged, so callbacks get the original string and
    // not a JSON value written out again. An opCode that is present but unusable drops the
    // message; it does not fall back to the -1 entry. The value 4294967316 would become 20 if cut
    // to 32 bits and would wrongly reach the first entry.
    const Case cases[] = {
        {R"({"opCode": 20, "ok": true})", R"(20 {"opCode": 20, "ok": true})"},
        {R"({"opCode": 20})", R"(20 {"opCode": 20})"},  // the entry stays
        {R"({"ok": true})", R"(none {"ok": true})"},    // no op code: -1
        {"[1, 2]", "none [1, 2]"},                      // no object: -1
        {R"({"opCode": 30})", R"(ping {"opCode": 30})"},
        {R"({"opCode": 31})", R"(upload {"opCode": 31})"},
        {R"({"opCode": 99})", ""},  // unregistered
        {R"({"opCode": 21})", ""},  // registered without a callback
        {R"({"opCode": "20"})", ""},
        {R"({"opCode": 20.5})", ""},
        {R"({"opCode": 4294967316})", ""},  // 20 + 2^32 does not fit
        {R"({"opCode": null})", ""},
        {"not json {", ""},
        {"", ""},
        {deep.c_str(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case is judged alone, so the calls of the previous one must go.
        got.clear();
        Send("BeCallFunc2", c.text);
        if (*c.expected) EXPECT_EQ(got, std::vector<std::string>{c.expected});
        else EXPECT_TRUE(got.empty());
    }
    // The four are "20" as a string, 20.5, 4294967316 and null. The unregistered 99 and the empty
    // entry 21 hold valid integers, so they do not count here.
    EXPECT_EQ(Logged("whose opCode is not an integer was dropped"), 4);
    // The broken text, the empty message and the deeply nested one.
    EXPECT_EQ(Logged("that is not JSON was dropped"), 3);
    // Logged is case-sensitive, so the bridge's own words "not JSON" do not match; only the text
    // of the message would.
    EXPECT_EQ(Logged("not json"), 0);  // the text itself is not logged

    // Bad messages in one frame do not hold back the next one; a callback
    // may remove its own entry while it runs.
    got.clear();
    sdk_->AddSdkCallback(7, [&](const std::string& j) {
        got.push_back(j);
        sdk_->RemoveSdkCallback(7);
    });
    // Four messages are queued for a single frame. The first is not JSON and the second has a
    // boolean opCode; both are dropped and delivery goes on. The third runs the callback, which
    // removes its entry, so the fourth finds nothing registered for 7 and got holds one text.
    HostBridge::SendMessage("KEZApp", "BeCallFunc2", "garbage");
    HostBridge::SendMessage("KEZApp", "BeCallFunc2", R"({"opCode": true})");
    HostBridge::SendMessage("KEZApp", "BeCallFunc2", R"({"opCode": 7})");
    HostBridge::SendMessage("KEZApp", "BeCallFunc2", R"({"opCode": 7, "again": 1})");
    engine::PlayerLoop::Step(0.25);
    EXPECT_EQ(got, std::vector<std::string>{R"({"opCode": 7})"});
    sdk_->RemoveAllSdkCallback();
    EXPECT_TRUE(sdk_->onSdkCallbacks.empty());
}

TEST_F(KEZSDKTest, ScreenshotsDecodeIntoTheChatTexture) {
    std::ifstream in(std::string(KEZ_FIXTURES_DIR) + "/bundles/src/checker.png", std::ios::binary);
    // The parentheses around the first iterator are needed: without them the line would declare a
    // function instead of a vector.
    const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened gives an empty vector, so this stops the test before it
    // misreads a missing fixture as a decoding error.
    ASSERT_FALSE(png.empty());
    // The byte vector becomes a JSON array of numbers, the same form as the short array used
    // further down.
    HostBridge::SetResult("getScreenShot", png);
    const auto texture = sdk_->GetScreenShot();
    // The image is decoded into the existing texture object, so whoever holds chatTexture sees the
    // new picture. Its size goes from 2 by 2 to 4 by 2, while name and format stay.
    ASSERT_EQ(texture, sdk_->chatTexture);
    EXPECT_EQ(texture->width(), 4);
    EXPECT_EQ(texture->height(), 2);
    EXPECT_EQ(texture->name(), "ChatTexture");
    EXPECT_EQ(texture->format(), engine::TextureFormat::RGB24);
    // RGB24 stores no alpha, so the pixel reads as fully opaque.
    EXPECT_EQ(engine::Color32(texture->GetPixel(3, 0)), engine::Color32(255, 255, 0, 255));

    // Bytes that do not decode give none; a texture that is gone too, after
    // the host was asked.
    HostBridge::SetResult("getScreenShot", json::array({1, 2, 3}));
    EXPECT_EQ(sdk_->GetScreenShot(), nullptr);
    HostBridge::SetResult("getScreenShot", png);
    // The shared pointer stays set while the texture behind it is unloaded, so a null check alone
    // would not catch this case; a null pointer is tried separately at the end.
    sdk_->chatTexture->Unload();
    HostBridge::ClearCalls();
    EXPECT_EQ(sdk_->GetScreenShot(), nullptr);
    // The host is asked before the texture is looked at, so the call is made even when its result
    // cannot be used.
    EXPECT_EQ(HostBridge::CallsOf("getScreenShot").size(), 1u);
    sdk_->chatTexture = nullptr;
    EXPECT_EQ(sdk_->GetScreenShot(), nullptr);
}

// The input method's events reach the soft keyboard; their numbers count as 0
// when they do not parse.
TEST_F(KEZSDKTest, InputMethodEventsReachTheSoftKeyboard) {
    // The keyboard is a single shared instance, and the first check expects its text to be empty
    // at the start.
    KeyboardWrapper& k = KeyboardWrapper::Instance();
    Send("KeyboardCommitText", "hello");
    // Composing text is shown at the end of the committed text: "hello" plus "wor" gives
    // "hellowor", of which the last 3 characters are still being composed.
    Send("ComposingTextEvent", "wor");
    EXPECT_EQ(k.text(), "hellowor");
    EXPECT_EQ(k.composingLen(), 3);
    // The number is the new composing length. "abc" does not parse and counts as 0, which ends the
    // composition without removing text.
    Send("ComposingRegionEvent", "abc");
    EXPECT_EQ(k.composingLen(), 0);
    // Spaces around the number are accepted.
    Send("ComposingRegionEvent", " 2 ");
    EXPECT_EQ(k.composingLen(), 2);
    // The text sent with this event is not used; composing simply ends.
    Send("FinishComposingTextEvent", "ignored");
    EXPECT_FALSE(k.isComposing());
    // The form is "before:after", counted from the caret. "x" counts as 0, and with the caret at
    // the end there is nothing behind it to delete, so the text stays.
    Send("DeleteSurroundingText", "x:1");
    EXPECT_EQ(k.text(), "hellowor");
    // Removes the three characters before the caret, turning "hellowor" into "hello".
    Send("DeleteSurroundingText", "3:0");
    EXPECT_EQ(k.text(), "hello");
    Send("DeleteSurroundingText", "2");  // no colon: the count before the caret
    EXPECT_EQ(k.text(), "hel");

    // Showing the keyboard also makes it active and clears done.
    Send("KeyboardVisiabilityChanged", "true");
    EXPECT_TRUE(k.visible());
    EXPECT_TRUE(k.active());
    EXPECT_FALSE(k.done());
    // Anything but the exact text "true" counts as hidden, and hiding also ends the input: active
    // goes off and done goes on.
    Send("KeyboardVisiabilityChanged", "True");  // exact comparison
    EXPECT_FALSE(k.visible());
    EXPECT_FALSE(k.active());
    EXPECT_TRUE(k.done());
    EXPECT_TRUE(HostBridge::Calls().empty());  // none of this calls the host
}

}  // namespace
}  // namespace kez
