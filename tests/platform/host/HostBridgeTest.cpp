#include "platform/host/HostBridge.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace engine {
namespace {

class HostBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { HostBridge::Reset(); }
    void TearDown() override { HostBridge::Reset(); }
};

TEST_F(HostBridgeTest, RecordsCallsAndAnswersFromTheBehaviourMap) {
    HostBridge::SetBehaviour({{"getLang", "EN_US"},
                              {"isPad", true},
                              {"getNotchHeight", 88},
                              {"readSdcardFile", "zh_tw"},
                              {"getScreenShot", {1, 2, 255}}});
    EXPECT_EQ(HostBridge::CallString("getLang"), "EN_US");
    EXPECT_TRUE(HostBridge::CallBool("isPad"));
    EXPECT_EQ(HostBridge::CallInt("getNotchHeight"), 88);
    EXPECT_EQ(HostBridge::CallString("readSdcardFile", {"com.kez.lang"}), "zh_tw");
    EXPECT_EQ(HostBridge::CallBytes("getScreenShot"), (std::vector<std::uint8_t>{1, 2, 255}));
    // unknown methods answer the type's empty value
    EXPECT_EQ(HostBridge::CallString("getDeviceID"), "");
    EXPECT_EQ(HostBridge::CallInt("androidOSVersion"), 0);
    HostBridge::CallVoid("logGameLoginEvent", {"start", 3, "1.0.0"});

    auto calls = HostBridge::CallsOf("logGameLoginEvent");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<nlohmann::json>{"start", 3, "1.0.0"}));
    EXPECT_EQ(HostBridge::Calls().size(), 8u);
    EXPECT_EQ(HostBridge::Calls()[3].args, (std::vector<nlohmann::json>{"com.kez.lang"}));
}

TEST_F(HostBridgeTest, AFailingHostCallRaises) {
    HostBridge::SetResult("hostCallSdk", {{"__error__", "no such method"}});
    try {
        HostBridge::CallVoid("hostCallSdk", {"x", "{}"});
        FAIL() << "no error";
    } catch (const HostCallError& e) {
        EXPECT_STREQ(e.what(), "no such method");
    }
    EXPECT_EQ(HostBridge::CallsOf("hostCallSdk").size(), 1u);
}

TEST_F(HostBridgeTest, BehaviourFile) {
    char tmpl[] = "/tmp/kez_host_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::filesystem::path dir = tmpl;
    std::ofstream(dir / "good.json") << R"({"getLang": "ko_kr"})";
    std::ofstream(dir / "bad.json") << R"([1,)";
    std::string error;
    EXPECT_FALSE(HostBridge::LoadBehaviourFile((dir / "bad.json").string(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(HostBridge::LoadBehaviourFile((dir / "none.json").string(), &error));
    EXPECT_TRUE(HostBridge::LoadBehaviourFile((dir / "good.json").string(), &error));
    EXPECT_EQ(HostBridge::CallString("getLang"), "ko_kr");
    std::filesystem::remove_all(dir);
}

TEST_F(HostBridgeTest, AnotherHostReplacesTheDefaultOne) {
    struct Echo : HostBridge::Host {
        nlohmann::json Invoke(const std::string& method, const std::vector<nlohmann::json>& args) override {
            return method + ":" + std::to_string(args.size());
        }
    };
    HostBridge::SetHost(std::make_shared<Echo>());
    EXPECT_EQ(HostBridge::CallString("quitGame", {1, 2}), "quitGame:2");
    HostBridge::SetHost(nullptr);
    EXPECT_EQ(HostBridge::CallString("quitGame"), "");
}

TEST(HostBridgeValues, TypedReading) {
    EXPECT_EQ(HostBridge::AsString(nlohmann::json(12)), "12");
    EXPECT_EQ(HostBridge::AsString(nlohmann::json()), "");
    EXPECT_EQ(HostBridge::AsLong(nlohmann::json(" 42 ")), 42);
    EXPECT_EQ(HostBridge::AsLong(nlohmann::json("4x")), 0);
    EXPECT_EQ(HostBridge::AsLong(nlohmann::json(1e300)), INT64_MAX);
    EXPECT_DOUBLE_EQ(HostBridge::AsDouble(nlohmann::json("2.5")), 2.5);
    EXPECT_TRUE(HostBridge::AsBool(nlohmann::json(1)));
    EXPECT_FALSE(HostBridge::AsBool(nlohmann::json("no")));
    EXPECT_EQ(HostBridge::AsBytes(nlohmann::json("ab")), (std::vector<std::uint8_t>{'a', 'b'}));
}

}  // namespace
}  // namespace engine
