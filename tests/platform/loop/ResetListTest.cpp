/*
 * Tests two ways to plug in a function: a list of named resets that PlayerLoop::Reset runs, and a
 * seam whose default an owner can override. The reset list outlives the test, which therefore
 * clears its own entries at the end, while the seams are locals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/ResetList.h"
#include "platform/loop/Seam.h"

namespace engine {
namespace {

std::vector<std::string> resets;

TEST(ResetListTest, TheLoopResetRunsEveryEntryInRegistrationOrderAndSurvivesAThrowingOne) {
    Debug::SetConsoleOutput(false);
    ResetList::Add("test.a", [] { resets.push_back("a"); });
    ResetList::Add("test.throws", [] { throw std::runtime_error("broken"); });
    ResetList::Add("test.b", [] { resets.push_back("b"); });
    // A name added again keeps its place and takes the new reset.
    ResetList::Add("test.a", [] { resets.push_back("a2"); });
    std::vector<std::string> logged;
    const auto listener =
        Debug::AddListener([&](const std::string& message, const std::string&, LogType) { logged.push_back(message); });

    resets.clear();
    PlayerLoop::Reset();
    // The second "test.a" took over the first one's place, so "a2" comes before "b", and "b" shows
    // that the throw in between did not end the run.
    EXPECT_EQ(resets, (std::vector<std::string>{"a2", "b"}));
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Reset of test.throws threw: broken"), logged.end());
    const auto names = ResetList::Names();
    EXPECT_NE(std::find(names.begin(), names.end(), "test.b"), names.end());

    Debug::RemoveListener(listener);
    // Swaps the test's functions for null under the same names, so a later reset no longer calls
    // them.
    ResetList::Add("test.a", nullptr);
    ResetList::Add("test.throws", nullptr);
    ResetList::Add("test.b", nullptr);
}

TEST(SeamTest, DefaultUntilTheOwnerInstallsAndAfterItRemoves) {
    Seam<int(int)> seam{[](int x) { return -x; }};
    EXPECT_EQ(seam(3), -3);
    EXPECT_FALSE(seam.installed());

    int owner = 0, other = 0;
    seam.Install(&owner, [](int x) { return x * 10; });
    EXPECT_TRUE(seam.installed());
    EXPECT_EQ(seam(3), 30);
    seam.Remove(&other);  // not the holder: nothing changes
    EXPECT_EQ(seam(3), 30);
    seam.Remove(&owner);
    EXPECT_EQ(seam(3), -3);

    // An implementation may remove itself while it runs.
    seam.Install(&owner, [&](int x) {
        // Removes the function that is running, which must stay alive until it returns. The first
        // call gives 1 + 1 = 2, and the next falls back to the default, -1.
        seam.Remove(&owner);
        return x + 1;
    });
    EXPECT_EQ(seam(1), 2);
    EXPECT_EQ(seam(1), -1);

    Seam<void()> empty{nullptr};
    empty();  // no default, nothing installed: nothing happens
}

}  // namespace
}  // namespace engine
