/*
 * Tests that work posted from another thread waits until the bound thread calls Drain and then
 * runs in the order posted.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/loop/MainThread.h"

namespace engine {
namespace {

TEST(MainThreadTest, PostedWorkRunsOnDrainInOrderAndLaterPostsWaitForNextDrain) {
    MainThread::BindCurrentThread();
    std::vector<int> order;
    std::thread([&] {
        MainThread::Post([&] { order.push_back(1); });
        MainThread::Post([&] {
            order.push_back(2);
            // Posted during the first drain, so it is not among the 2 run there and waits for the
            // second.
            MainThread::Post([&] { order.push_back(3); });
        });
    }).join();
    EXPECT_EQ(MainThread::Drain(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(MainThread::Drain(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace engine
