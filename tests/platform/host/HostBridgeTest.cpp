/*
 * Calls host methods through HostBridge and checks the answers, the call record and the messages
 * the host sends back. By default answers come from a map of method names to JSON, set in code or
 * read from a file, and a Host object can take its place. Special keys in an answer make the call
 * throw or queue messages to scene objects. Queued messages wait for the player loop, which hands
 * them over in a later frame, so those tests step the loop before looking at the receiver. The
 * bridge's state is static, so the tests reset either it or the loop.
 */
#include "platform/host/HostBridge.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"

namespace engine {
namespace {

class HostBridgeTest : public ::testing::Test {
protected:
    // The answers, the call record and the host are shared by the whole process; resetting on both
    // sides keeps them from leaking between tests.
    void SetUp() override { HostBridge::Reset(); }
    void TearDown() override { HostBridge::Reset(); }
};

TEST_F(HostBridgeTest, RecordsCallsAndAnswersFromTheBehaviourMap) {
    // Keys are method names, values the answers. Each is read by the type of the call: the number
    // array becomes bytes through CallBytes.
    HostBridge::SetBehaviour({{"getLang", "EN_US"},
                              {"isPad", true},
                              {"getNotchHeight", 88},
                              {"readSdcardFile", "zh_tw"},
                              {"getScreenShot", {1, 2, 255}}});
    EXPECT_EQ(HostBridge::CallString("getLang"), "EN_US");
    EXPECT_TRUE(HostBridge::CallBool("isPad"));
    EXPECT_EQ(HostBridge::CallInt("getNotchHeight"), 88);
    // The arguments are recorded but do not choose the answer, which depends on the method name
    // alone.
    EXPECT_EQ(HostBridge::CallString("readSdcardFile", {"com.kez.lang"}), "zh_tw");
    EXPECT_EQ(HostBridge::CallBytes("getScreenShot"), (std::vector<std::uint8_t>{1, 2, 255}));
    // unknown methods answer the type's empty value
    EXPECT_EQ(HostBridge::CallString("getDeviceID"), "");
    EXPECT_EQ(HostBridge::CallInt("androidOSVersion"), 0);
    HostBridge::CallVoid("logGameLoginEvent", {"start", 3, "1.0.0"});

    auto calls = HostBridge::CallsOf("logGameLoginEvent");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<nlohmann::json>{"start", 3, "1.0.0"}));
    // Five answered calls, two unknown ones and the void one: a call is recorded even when nothing
    // answers it.
    EXPECT_EQ(HostBridge::Calls().size(), 8u);
    // The record keeps call order, so index 3 is the fourth call, readSdcardFile.
    EXPECT_EQ(HostBridge::Calls()[3].args, (std::vector<nlohmann::json>{"com.kez.lang"}));
}

TEST_F(HostBridgeTest, AFailingHostCallRaises) {
    // An answer object with "__error__" makes the call throw HostCallError with that text instead
    // of returning.
    HostBridge::SetResult("hostCallSdk", {{"__error__", "no such method"}});
    try {
        HostBridge::CallVoid("hostCallSdk", {"x", "{}"});
        FAIL() << "no error";
    } catch (const HostCallError& e) {
        EXPECT_STREQ(e.what(), "no such method");
    }
    // The call is in the record although it threw.
    EXPECT_EQ(HostBridge::CallsOf("hostCallSdk").size(), 1u);
}

TEST_F(HostBridgeTest, BehaviourFile) {
    // mkdtemp writes the real name over the X's, so this has to be a writable array, not a pointer
    // to a literal.
    char tmpl[] = "/tmp/kez_host_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::filesystem::path dir = tmpl;
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the file is loaded.
    std::ofstream(dir / "good.json") << R"({"getLang": "ko_kr"})";
    std::ofstream(dir / "bad.json") << R"([1,)";
    std::string error;
    EXPECT_FALSE(HostBridge::LoadBehaviourFile((dir / "bad.json").string(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(HostBridge::LoadBehaviourFile((dir / "none.json").string(), &error));
    EXPECT_TRUE(HostBridge::LoadBehaviourFile((dir / "good.json").string(), &error));
    EXPECT_EQ(HostBridge::CallString("getLang"), "ko_kr");
    // Every answer is copied to its caller; one nested past any real depth
    // is refused with the file, and the answers read before stay.
    std::ofstream(dir / "deep.json") << R"({"getLang": "de_de", "getInfo": )" << std::string(100000, '[')
                                     << std::string(100000, ']') << "}";
    EXPECT_FALSE(HostBridge::LoadBehaviourFile((dir / "deep.json").string(), &error));
    EXPECT_NE(error.find("JSON nests deeper than 512 levels"), std::string::npos) << error;
    // The refused file held "de_de" ahead of the deep part; the old value shows that nothing of a
    // refused file is taken over.
    EXPECT_EQ(HostBridge::CallString("getLang"), "ko_kr");
    EXPECT_EQ(HostBridge::CallString("getInfo"), "");
    std::filesystem::remove_all(dir);
}

TEST_F(HostBridgeTest, AnotherHostReplacesTheDefaultOne) {
    // Answers with the method name and the argument count, which proves that both reach a
    // replacement host.
    struct Echo : HostBridge::Host {
        nlohmann::json Invoke(const std::string& method, const std::vector<nlohmann::json>& args) override {
            return method + ":" + std::to_string(args.size());
        }
    };
    HostBridge::SetHost(std::make_shared<Echo>());
    EXPECT_EQ(HostBridge::CallString("quitGame", {1, 2}), "quitGame:2");
    // Null brings the default host back; it has no answer for quitGame and so gives the empty
    // string.
    HostBridge::SetHost(nullptr);
    EXPECT_EQ(HostBridge::CallString("quitGame"), "");
}

// Records the host's messages it handles, with the frame of each.
class Receiver : public Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(Receiver)
    Receiver() {
        // The message text arrives as a std::string inside the std::any; any_cast would throw for
        // another type. The entry is the frame number and the text, such as "1:first".
        RegisterMessage("BeCallFunc", [](Component& self, const std::any& arg) {
            auto& r = static_cast<Receiver&>(self);
            r.got.push_back(std::to_string(Time::frameCount()) + ":" + std::any_cast<std::string>(arg));
            // The text is recorded before the throw, so a failing message still shows in got.
            // Clearing the flag first makes just one message fail.
            if (r.failNext) {
                r.failNext = false;
                throw std::runtime_error("handler failed");
            }
        });
    }
    std::vector<std::string> got;
    bool failNext = false;
};

class HostMessageTest : public ::testing::Test {
protected:
    // The loop is reset before the receiver is made, so frame numbers in the tests count from zero
    // and the new object is not swept away.
    void SetUp() override {
        Debug::SetConsoleOutput(false);
        PlayerLoop::Reset();
        listener_ =
            Debug::AddListener([this](const std::string& m, const std::string&, LogType) { logs_.push_back(m); });
        receiver_ = GameObject::Create("Bridge")->AddComponent<Receiver>();
    }
    void TearDown() override {
        // The listener's lambda holds this, so it must be removed before the fixture is gone.
        Debug::RemoveListener(listener_);
        PlayerLoop::Reset();
    }
    static void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) PlayerLoop::Step(0.25);
    }
    bool Logged(const std::string& part) const {
        // A match on part of the text is enough, so tests need not know the full wording of a log
        // line.
        for (const auto& l : logs_)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    LogListenerId listener_ = 0;
    std::vector<std::string> logs_;
    Receiver* receiver_ = nullptr;
};

TEST_F(HostMessageTest, MessagesArriveOnTheMainThreadAfterTheirFrames) {
    // The last argument is the number of frames to wait; without it the wait is one. This message
    // is sent first and arrives last, in frame 3.
    HostBridge::SendMessage("Bridge", "BeCallFunc", "late", 3);
    HostBridge::SendMessage("Bridge", "BeCallFunc", "first");
    // Joining at once fixes the order: "second" is queued after "first" although it comes from
    // another thread.
    std::thread([] { HostBridge::SendMessage("Bridge", "BeCallFunc", "second"); }).join();
    EXPECT_TRUE(receiver_->got.empty());  // never inside the call
    EXPECT_EQ(HostBridge::PendingMessageCount(), 3u);
    Step();
    EXPECT_EQ(receiver_->got, (std::vector<std::string>{"1:first", "1:second"}));
    Step(2);
    EXPECT_EQ(receiver_->got.back(), "3:late");
    EXPECT_EQ(HostBridge::PendingMessageCount(), 0u);
}

TEST_F(HostMessageTest, AnswersSendTheirMessagesAtEveryCall) {
    // "__result__" is what the caller gets and "__messages__" what is queued at each call. A text
    // that is not a string is sent as its JSON, and a missing "frames" means one frame.
    HostBridge::SetBehaviour(
        {{"getPingRes2",
          {{"__result__", "pinging"},
           {"__messages__",
            {{{"object", "Bridge"}, {"method", "BeCallFunc"}, {"text", {{"opCode", 20}}}},
             {{"object", "Bridge"}, {"method", "BeCallFunc"}, {"text", "done"}, {"frames", 2}}}}}}});
    EXPECT_EQ(HostBridge::CallString("getPingRes2", {"a", true}), "pinging");
    Step();
    EXPECT_EQ(receiver_->got, (std::vector<std::string>{"1:{\"opCode\":20}"}));
    // The result is dropped here, but the messages are still sent.
    HostBridge::CallVoid("getPingRes2");
    Step();
    // The first call, in frame 0, queued "done" for frame 2; the second, in frame 1, queued its
    // opCode for the same frame. The one queued earlier comes first.
    EXPECT_EQ(receiver_->got, (std::vector<std::string>{"1:{\"opCode\":20}", "2:done", "2:{\"opCode\":20}"}));
    Step();
    EXPECT_EQ(receiver_->got.back(), "3:done");
}

TEST_F(HostMessageTest, LostAndFailingMessagesDoNotStopTheNextOnes) {
    // Four messages fall due in one frame: one whose handler throws, one with no such object, one
    // with no such handler and a good one. The failures are logged and the good one still arrives.
    receiver_->failNext = true;
    HostBridge::SendMessage("Bridge", "BeCallFunc", "throws");
    HostBridge::SendMessage("Nobody", "BeCallFunc", "lost");
    HostBridge::SendMessage("Bridge", "NoSuchHandler", "unhandled");
    HostBridge::SendMessage("Bridge", "BeCallFunc", "after");
    Step();
    EXPECT_EQ(receiver_->got, (std::vector<std::string>{"1:throws", "1:after"}));
    EXPECT_TRUE(Logged("handler failed"));
    EXPECT_TRUE(Logged("no active object named Nobody"));
    EXPECT_TRUE(Logged("SendMessage NoSuchHandler has no receiver!"));
    // A reset drops what is still on its way.
    HostBridge::SendMessage("Bridge", "BeCallFunc", "dropped", 2);
    HostBridge::Reset();
    // Three frames go past the two the message had to wait, so it would have arrived by now had
    // the reset kept it.
    Step(3);
    EXPECT_EQ(receiver_->got.size(), 2u);
}

TEST_F(HostBridgeTest, MalformedMessagesInABehaviourFileAreRefused) {
    char tmpl[] = "/tmp/kez_host_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::filesystem::path dir = tmpl;
    // Pairs of a file's text and a fragment its error must contain. The last two show that
    // "frames" has to be a whole number and that 0 is too small.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"m": {"__messages__": {}}})", "must be an array"},
        {R"({"m": {"__messages__": [1]}})", "not an object"},
        {R"({"m": {"__messages__": [{"method": "BeCallFunc"}]}})", "\"object\""},
        {R"({"m": {"__messages__": [{"object": "KEZApp", "method": ""}]}})", "\"method\""},
        {R"({"m": {"__messages__": [{"object": "KEZApp", "method": "X", "frames": 0}]}})", "\"frames\""},
        {R"({"m": {"__messages__": [{"object": "KEZApp", "method": "X", "frames": 1.5}]}})", "\"frames\""},
    };
    // Set before the loop so that the check after it can show that six refused files left the
    // answers alone.
    HostBridge::SetResult("getLang", "kept");
    for (const auto& [text, why] : bad) {
        SCOPED_TRACE(text);
        std::ofstream(dir / "bad.json") << text;
        std::string error;
        EXPECT_FALSE(HostBridge::LoadBehaviourFile((dir / "bad.json").string(), &error));
        // The error has to name the method as well as the fault, so that the entry can be found in
        // a long file.
        EXPECT_NE(error.find("method m"), std::string::npos) << error;
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
    EXPECT_EQ(HostBridge::CallString("getLang"), "kept");
    // The example of README.md is a valid file.
    std::string error;
    // KEZ_SOURCE_DIR is a string from the build, so the test finds the sample whatever directory
    // it runs in.
    EXPECT_TRUE(HostBridge::LoadBehaviourFile(std::string(KEZ_SOURCE_DIR) + "/sample/host.json", &error)) << error;
    std::filesystem::remove_all(dir);
}

TEST(HostBridgeValues, TypedReading) {
    EXPECT_EQ(HostBridge::AsString(nlohmann::json(12)), "12");
    EXPECT_EQ(HostBridge::AsString(nlohmann::json()), "");
    EXPECT_EQ(HostBridge::AsLong(nlohmann::json(" 42 ")), 42);
    // The whole text has to be a number: spaces around 42 are accepted, but "4x" gives 0 and not
    // 4.
    EXPECT_EQ(HostBridge::AsLong(nlohmann::json("4x")), 0);
    // A value too large for 64 bits stops at the largest one instead of overflowing.
    EXPECT_EQ(HostBridge::AsLong(nlohmann::json(1e300)), INT64_MAX);
    EXPECT_DOUBLE_EQ(HostBridge::AsDouble(nlohmann::json("2.5")), 2.5);
    EXPECT_TRUE(HostBridge::AsBool(nlohmann::json(1)));
    EXPECT_FALSE(HostBridge::AsBool(nlohmann::json("no")));
    // A string gives its characters as bytes, where the array in the first test gave its numbers.
    EXPECT_EQ(HostBridge::AsBytes(nlohmann::json("ab")), (std::vector<std::uint8_t>{'a', 'b'}));
}

}  // namespace
}  // namespace engine
