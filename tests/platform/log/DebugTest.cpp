/*
 * Tests how log messages reach listeners across threads. Plain listeners hear only what the main
 * thread logs, while threaded ones also hear other threads. Adding a listener returns a handle for
 * removing it; most of the listeners here capture locals of their test, so they have to be removed
 * before it ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/log/Debug.h"
#include "platform/log/MainThreadId.h"

namespace engine {
namespace {

struct Record {
    std::string text;
    LogType type;
};

class DebugTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes the thread that runs the test count as the main one, which plain listeners depend
        // on.
        detail::MainThreadId().store(std::this_thread::get_id());
        Debug::SetConsoleOutput(false);
    }
};

TEST_F(DebugTest, MainListenersHearOnlyMainThreadMessagesThreadedHearAll) {
    std::vector<Record> main;
    std::mutex lock;
    std::vector<Record> threaded;
    auto a = Debug::AddListener([&](const std::string& c, const std::string&, LogType t) { main.push_back({c, t}); });
    auto b = Debug::AddThreadedListener([&](const std::string& c, const std::string&, LogType t) {
        std::lock_guard<std::mutex> g(lock);
        threaded.push_back({c, t});
    });
    Debug::LogWarning("on main");
    // Joining at once fixes the order, so the worker's message is threaded[1].
    std::thread([] { Debug::LogError("on worker"); }).join();
    Debug::RemoveListener(a);
    Debug::RemoveListener(b);
    Debug::Log("after removal");

    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(main[0].text, "on main");
    EXPECT_EQ(main[0].type, LogType::Warning);
    ASSERT_EQ(threaded.size(), 2u);
    EXPECT_EQ(threaded[1].text, "on worker");
    EXPECT_EQ(threaded[1].type, LogType::Error);
}

TEST_F(DebugTest, ListenersCanBeSwappedWhileAnotherThreadLogs) {
    std::atomic<int> written{0};
    std::atomic<int> heardByPermanent{0};
    auto permanent = Debug::AddThreadedListener([&](const std::string& c, const std::string&, LogType) {
        if (c == "spam") ++heardByPermanent;
    });
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop) {
            Debug::Log("spam");
            ++written;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        auto id = Debug::AddThreadedListener([](const std::string&, const std::string&, LogType) {});
        Debug::RemoveListener(id);
    }
    stop = true;
    writer.join();
    Debug::RemoveListener(permanent);
    // Compared after the join, when no more messages can arrive. A message lost while the other
    // listener was being swapped would leave heardByPermanent short.
    EXPECT_EQ(heardByPermanent.load(), written.load());
}

TEST_F(DebugTest, ThrowingListenerDoesNotSilenceTheOthers) {
    int calls = 0;
    // Throws an int, which a handler for std::exception alone would miss. It is added before b, so
    // b is still to be called when it throws.
    auto a = Debug::AddListener([](const std::string&, const std::string&, LogType) { throw 1; });
    auto b = Debug::AddListener([&](const std::string&, const std::string&, LogType) { ++calls; });
    Debug::Log("x");
    Debug::RemoveListener(a);
    Debug::RemoveListener(b);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace engine
