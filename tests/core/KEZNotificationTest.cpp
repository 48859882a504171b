/*
 * Drives the notification component through direct Reset calls and simulated application pauses,
 * then reads back the host calls it made. Pending ids are kept as one string in the preferences,
 * separated by |; a cleanup turns them into cancelLocalNotification calls and empties the string.
 * The fixture resets the loop and the host bridge around a test, so recorded calls do not carry
 * over.
 */
#include <gtest/gtest.h>

#include "core/KEZNotification.h"
#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/host/HostBridge.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "tests/core/CoreTestDirs.h"

namespace kez {
namespace {

class KEZNotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::PlayerLoop::Reset();
        engine::HostBridge::Reset();
        dirs_ = std::make_unique<testing_dirs::TempDirs>();
        auto* go = engine::GameObject::Create("App");
        notification_ = go->AddComponent<KEZNotification>();
    }
    void TearDown() override {
        engine::PlayerLoop::Reset();
        engine::HostBridge::Reset();
        dirs_.reset();
    }
    // Lists ids in call order, accumulated since the last HostBridge Reset or ClearCalls.
    std::vector<int> Cancelled() const {
        std::vector<int> ids;
        for (const auto& call : engine::HostBridge::CallsOf("cancelLocalNotification")) {
            ids.push_back(call.args.at(0).get<int>());
        }
        return ids;
    }

    std::unique_ptr<testing_dirs::TempDirs> dirs_;
    KEZNotification* notification_ = nullptr;
};

TEST_F(KEZNotificationTest, ResetCancelsTheIntegerIdsAndClearsTheRecord) {
    // Pieces are 32-bit decimals: white space around and one sign allowed.
    engine::Preferences::SetString(
        "pelorand_notify_ids", "12|x||34|99999999999|-5| 7 |+8|\t9\n|+-3|1 2|0x10|2147483647|-2147483648|2147483648");
    bool called = false;
    notification_->onAppPause = [&](bool) { called = true; };
    notification_->Reset();
    // The pieces x, +-3, 1 2, 0x10 and the empty one are skipped as malformed, 99999999999 and
    // 2147483648 as out of range; a bad piece does not stop the ones after it.
    EXPECT_EQ(Cancelled(), (std::vector<int>{12, 34, -5, 7, 8, 9, 2147483647, -2147483648}));
    EXPECT_EQ(engine::Preferences::GetString("pelorand_notify_ids", "absent"), "");
    EXPECT_FALSE(notification_->onAppPause);
    EXPECT_FALSE(called);
}

TEST_F(KEZNotificationTest, PauseCallsTheScriptsAndResumeCleansUpAfterTheCallback) {
    std::vector<std::string> order;
    notification_->onAppPause = [&](bool paused) {
        // Records how many ids were cancelled by the time the callback runs: "resume:0" proves
        // that the scripts are called before the cleanup cancels 7.
        order.push_back(paused ? "pause" : "resume:" + std::to_string(Cancelled().size()));
    };
    engine::Preferences::SetString("pelorand_notify_ids", "7");
    engine::Application::Pause(true);
    EXPECT_TRUE(Cancelled().empty());
    engine::Application::Pause(false);
    EXPECT_EQ(order, (std::vector<std::string>{"pause", "resume:0"}));
    EXPECT_EQ(Cancelled(), (std::vector<int>{7}));

    // A resume with nothing recorded cancels nothing and leaves the record empty.
    engine::HostBridge::ClearCalls();
    engine::Application::Pause(true);
    engine::Application::Pause(false);
    EXPECT_TRUE(Cancelled().empty());
    EXPECT_EQ(engine::Preferences::GetString("pelorand_notify_ids", "absent"), "");
}

}  // namespace
}  // namespace kez
