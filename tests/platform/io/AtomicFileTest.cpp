/*
 * Tests replacing a file as a whole, so that the target path holds either the old contents or the
 * new and not a mixture. Replace works through a temporary that is renamed over the target, and
 * Commit does the same with a temporary the caller wrote. A callback hears of the steps and can
 * stop the work by returning false, which lets the tests cut it short at a chosen point. In the
 * directory of a test, anything but the target counts as a leftover.
 */
#include "platform/io/AtomicFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/FileSizeLimit.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kez_atomic_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        target_ = (dir_ / "pad").string();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
    // Names in the directory other than the target.
    std::vector<std::string> Strays() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().string() != target_) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path dir_;
    std::string target_;
};

TEST_F(AtomicFileTest, ReplacesAndCreatesWithThePlainModeAndNoStrays) {
    // The expected 0644 is 0666 less the mask 022. The mask belongs to the whole process, so it is
    // pinned here and put back below.
    const mode_t mask = ::umask(022);
    EXPECT_TRUE(AtomicFile::Replace(target_, Bytes("first")));
    EXPECT_EQ(Read(target_), "first");
    EXPECT_TRUE(AtomicFile::Replace(target_, Bytes("second, longer")));
    EXPECT_EQ(Read(target_), "second, longer");
    EXPECT_TRUE(AtomicFile::Replace(target_, {}));
    EXPECT_EQ(Read(target_), "");
    struct stat st {};
    ASSERT_EQ(::stat(target_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ::umask(mask);
    EXPECT_TRUE(Strays().empty());
}

TEST_F(AtomicFileTest, AStopBeforeTheRenameLeavesTheOldFileAndNoTemporary) {
    const AtomicFile::Step steps[] = {AtomicFile::Step::TempWritten, AtomicFile::Step::TempSynced,
                                      AtomicFile::Step::Renamed, AtomicFile::Step::DirectorySynced};
    for (AtomicFile::Step stop : steps) {
        SCOPED_TRACE(static_cast<int>(stop));
        // Written again in each round, since a round that stops at or after the rename leaves
        // "new" behind.
        ASSERT_TRUE(AtomicFile::Replace(target_, Bytes("old contents")));
        std::vector<AtomicFile::Step> seen;
        auto r = AtomicFile::Replace(target_, Bytes("new"), [&](AtomicFile::Step s) {
            seen.push_back(s);
            return s != stop;
        });
        EXPECT_FALSE(r);
        EXPECT_NE(r.error.find(target_), std::string::npos) << r.error;
        // The stop has to be the last step seen: no further step is reported once the callback has
        // returned false.
        EXPECT_EQ(seen.back(), stop);
        // Before the rename the old file is whole; from it on, the new one.
        EXPECT_EQ(Read(target_), stop < AtomicFile::Step::Renamed ? "old contents" : "new");
        EXPECT_TRUE(Strays().empty());
    }
}

TEST_F(AtomicFileTest, FailuresNameThePathAndKeepTheOldFile) {
    // the target is a directory: the rename fails, the temporary goes
    fs::create_directory(target_);
    auto r = AtomicFile::Replace(target_, Bytes("x"));
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find(target_), std::string::npos) << r.error;
    EXPECT_TRUE(fs::is_directory(target_));
    EXPECT_TRUE(Strays().empty());
    // a missing directory
    r = AtomicFile::Replace((dir_ / "missing/pad").string(), Bytes("x"));
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("missing/pad"), std::string::npos) << r.error;
    // a commit of a temporary that does not exist leaves the target
    fs::remove(target_);
    ASSERT_TRUE(AtomicFile::Replace(target_, Bytes("kept")));
    r = AtomicFile::Commit((dir_ / "gone.tmp").string(), target_);
    EXPECT_FALSE(r);
    EXPECT_EQ(Read(target_), "kept");
}

TEST_F(AtomicFileTest, AWriteThatFailsHalfWayKeepsTheOldFileWhole) {
    // The 3000 old bytes fit under the limit of 4096, while the 65536 new ones run into it part of
    // the way through.
    const std::string old(3000, 'o');
    ASSERT_TRUE(AtomicFile::Replace(target_, Bytes(old)));
    // The disk "fills" after 4 KiB: the new contents (64 KiB) cannot be written.
    const int code = kez::test::WithFileSizeLimit(4096, [&] {
        auto r = AtomicFile::Replace(target_, Bytes(std::string(65536, 'n')));
        // The return value tells the outcomes apart: 1 for a replacement that succeeded after all,
        // 2 for an error without the path or the reason, 0 for the expected failure.
        if (r) return 1;
        if (r.error.find(target_) == std::string::npos || r.error.find("cannot write") == std::string::npos) return 2;
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Read(target_), old);
    EXPECT_TRUE(Strays().empty());
}

TEST_F(AtomicFileTest, CommitMovesAWrittenFileOver) {
    ASSERT_TRUE(AtomicFile::Replace(target_, Bytes("old")));
    const std::string temp = target_ + ".tmp";
    std::ofstream(temp, std::ios::binary) << "downloaded";
    // The stop comes before the rename, so the target keeps its contents. Unlike Replace, Commit
    // leaves the temporary in place when it fails.
    auto stopped =
        AtomicFile::Commit(temp, target_, [](AtomicFile::Step s) { return s != AtomicFile::Step::TempSynced; });
    EXPECT_FALSE(stopped);
    EXPECT_EQ(Read(target_), "old");
    EXPECT_TRUE(fs::exists(temp));  // the caller's to remove
    EXPECT_TRUE(AtomicFile::Commit(temp, target_));
    EXPECT_EQ(Read(target_), "downloaded");
    EXPECT_FALSE(fs::exists(temp));
}

// Killed writers leave their temporary files; only theirs are removed.
TEST_F(AtomicFileTest, StaleTemporariesOfWritersThatNoLongerRunAreRemoved) {
    // Yields the id of a process that no longer runs. The child leaves through _exit so that it
    // does not run exit handlers or flush stdio buffers copied from the test process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    // Until it is reaped, an ended child stays in the process table and its id still counts as
    // existing.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child), self = std::to_string(::getpid()),
                      parent = std::to_string(::getppid());
    ASSERT_TRUE(AtomicFile::Replace(target_, Bytes("kept")));
    const std::vector<std::string> stale = {"pad.tmp-" + dead + "-0", "pad.tmp-" + dead + "-17"};
    // Each name misses the pattern of target name, ".tmp-", id of an ended process, "-" and
    // number: the process still runs, the file name differs, the number is absent or not numeric,
    // the id is empty, or something follows the number.
    const std::vector<std::string> others = {"pad.tmp-" + self + "-3",
                                             "pad.tmp-" + parent + "-1",
                                             "pad2.tmp-" + dead + "-1",
                                             "xpad.tmp-" + dead + "-1",
                                             "pad.tmp-" + dead + "-x",
                                             "pad.tmp-" + dead,
                                             "pad.tmp--1",
                                             "pad.tmp-" + dead + "-1-2",
                                             "pad.tmp-" + dead + "-1.bak"};
    for (const auto& name : stale) std::ofstream(dir_ / name) << "half";
    for (const auto& name : others) std::ofstream(dir_ / name) << "other";
    fs::create_directory(dir_ / ("pad.tmp-" + dead + "-5"));  // not a file a writer left

    // Only the two files in stale count. The directory fits the pattern by name and is still
    // passed over.
    EXPECT_EQ(AtomicFile::RemoveStaleTemporaries(target_), 2);
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    for (const auto& name : others) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
    EXPECT_EQ(Read(target_), "kept");
    EXPECT_EQ(AtomicFile::RemoveStaleTemporaries((dir_ / "missing/pad").string()), 0);
}

}  // namespace
}  // namespace engine
