// The package-update check on real package and data directories: what it
// deletes and keeps on disk, the lazy download records it writes, and an
// update whose process is killed between its steps and started again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/KEZCore.h"
#include "core/KEZDef.h"
#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "tests/core/CoreTestDirs.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using engine::Preferences;
using testing_dirs::Get;
using testing_dirs::Put;

// Each entry stands for one case against kDataList. "same.bytes" has its hash in upper case here
// and in lower case there, and must still count as unchanged. "changed.bytes" carries a version
// that has to be overwritten, "new.bytes" is missing from the data list, and "changed.bin" has the
// type that gets no download record. The last path leads out of the bundle directory and must be
// refused.
constexpr const char* kPackageList = R"({"resources": [
 {"path": "same.bytes", "md5": "0123456789ABCDEF0123456789ABCDEF", "type": 4, "res": "r1", "size": 10},
 {"path": "lua/same.lua", "md5": "11111111111111111111111111111111", "type": 2, "res": "r2", "size": 3},
 {"path": "changed.bytes", "md5": "22222222222222222222222222222222", "type": 4, "version": "0.1", "res": "r3", "size": 5},
 {"path": "changed.bin", "md5": "33333333333333333333333333333333", "type": 1},
 {"path": "new.bytes", "md5": "44444444444444444444444444444444", "type": 3, "res": "r5", "size": 7},
 {"path": "dup.bytes", "md5": "55555555555555555555555555555555", "type": 4},
 {"path": "../outside.txt", "md5": "66666666666666666666666666666666", "type": 4}
]})";

// "dup.bytes" is listed twice: the first hash equals the package's, the second does not. Since the
// file must be kept, the first entry has to win. The "../outside.txt" hash differs from the
// package's, so following that path would delete the file outside.
constexpr const char* kDataList = R"({"resources": [
 {"path": "same.bytes", "md5": "0123456789abcdef0123456789abcdef", "type": 4},
 {"path": "lua/same.lua", "md5": "11111111111111111111111111111111", "type": 2},
 {"path": "changed.bytes", "md5": "99999999999999999999999999999999", "type": 4},
 {"path": "changed.bin", "md5": "88888888888888888888888888888888", "type": 1},
 {"path": "dup.bytes", "md5": "55555555555555555555555555555555", "type": 4},
 {"path": "dup.bytes", "md5": "77777777777777777777777777777777", "type": 4},
 {"path": "../outside.txt", "md5": "00000000000000000000000000000000", "type": 4}
]})";

// These files hold short words that have nothing to do with their listed hashes and are kept all
// the same: the decision rests on comparing the two lists, not on hashing what is on disk.
const std::vector<std::string> kKeptAlways = {"same.bytes", "lua/same.lua", "dup.bytes"};
const std::vector<std::string> kChanged = {"changed.bytes", "changed.bin"};

// Builds an installed state with something to delete and something to keep in every place the
// update touches. Several tests call TearDown and SetUp themselves to get this state anew for each
// case, so both must work repeatedly on one object.
class PkgUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        // The preference store is closed before the directories are exchanged, so that no open
        // store from the previous case is carried into the new one.
        Preferences::Close();
        dirs_ = std::make_unique<testing_dirs::TempDirs>();
        // A case loop runs SetUp again on the same object, so errors of the previous case would
        // otherwise be counted in the next.
        errors_.clear();
        engine::Application::SetVersion("1.2.0");
        // Eight bytes make this a 64-bit process, which the check records as "arm64"; four bytes
        // give "arm" and select version_32.json.
        engine::Application::SetPointerSize(8);
        listener_ = engine::Debug::AddListener([this](const std::string& m, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error) errors_.push_back(m);
        });
        Put(dirs_->PackageRes() / "version.json", kPackageList);
        // An empty list for 32-bit processes makes it visible which of the two lists was read,
        // since the chosen text is later found in the data directory.
        Put(dirs_->PackageRes() / "version_32.json", R"({"resources": []})");
        Put(dirs_->DataRes() / "version.json", kDataList);
        for (const auto& f : kKeptAlways) Put(dirs_->DataRes() / f, "kept");
        for (const auto& f : kChanged) Put(dirs_->DataRes() / f, "old");
        Put(dirs_->DataRes() / "src/main.lua", "old script");
        Put(Outside(), "outside the bundle root");
        Put(dirs_->data / "__tmp__res__/part", "x");
        // The download databases and the journal must go while "keep.db" stays, so the update may
        // not simply clear the directory.
        for (const char* db : {"download.db", "download_tmp.db", "download_tmp.db-journal", "keep.db"})
            Put(dirs_->data / "Databases" / db, "db");
    }
    // The listener goes first because it writes into errors_, and the directories go last, once
    // the preference store is closed.
    void TearDown() override {
        engine::Debug::RemoveListener(listener_);
        Preferences::Close();
        engine::PlayerLoop::Reset();
        dirs_.reset();
    }

    fs::path Outside() const { return dirs_->DataRes().parent_path() / "outside.txt"; }
    bool InData(const std::string& f) const { return fs::exists(dirs_->DataRes() / f); }
    static std::string Record(const std::string& key) { return Preferences::GetString(key, "<none>"); }

    // Everything the update deletes is gone, everything else is kept, and the
    // data copy of the update list is the package's.
    void ExpectUpdated(const std::string& packageText = kPackageList) {
        for (const auto& f : kKeptAlways) EXPECT_TRUE(InData(f)) << f;
        for (const auto& f : kChanged) EXPECT_FALSE(InData(f)) << f;
        EXPECT_TRUE(fs::exists(Outside()));
        EXPECT_FALSE(InData("src"));
        EXPECT_FALSE(fs::exists(dirs_->data / "__tmp__res__"));
        EXPECT_FALSE(fs::exists(dirs_->data / "Databases/download.db"));
        EXPECT_FALSE(fs::exists(dirs_->data / "Databases/download_tmp.db"));
        EXPECT_FALSE(fs::exists(dirs_->data / "Databases/download_tmp.db-journal"));
        EXPECT_TRUE(fs::exists(dirs_->data / "Databases/keep.db"));
        EXPECT_EQ(Get(dirs_->DataRes() / "version.json"), packageText);
        // The stored version moves to the new one only with a finished update, so it doubles as
        // the mark of completion.
        EXPECT_EQ(Preferences::GetString("__version__"), "1.2.0");
    }
    // On a first start storedVersion is empty, and the comparison with GetString's default then
    // shows that the check does not write "__version__" in that case.
    void ExpectUntouched(const std::string& storedVersion) {
        for (const auto& f : kKeptAlways) EXPECT_TRUE(InData(f)) << f;
        for (const auto& f : kChanged) EXPECT_TRUE(InData(f)) << f;
        EXPECT_TRUE(InData("src/main.lua"));
        EXPECT_TRUE(fs::exists(dirs_->data / "Databases/download.db"));
        EXPECT_EQ(Get(dirs_->DataRes() / "version.json"), kDataList);
        EXPECT_EQ(Preferences::GetString("__version__"), storedVersion);
        EXPECT_EQ(Record("__lazy_web_download__changed.bytes"), "<none>");
        // An update writes a record for a script entry even if it is unchanged, so its absence
        // here is a sharp sign that no update ran.
        EXPECT_EQ(Record("__lazy_lua_download__lua/same.lua"), "<none>");
    }

    std::unique_ptr<testing_dirs::TempDirs> dirs_;
    engine::LogListenerId listener_ = 0;
    std::vector<std::string> errors_;
};

struct MatrixCase {
    const char* name;
    const char* stored;  // "__version__"
    const char* flag;    // "__aabflag__"
    const char* arch;    // "__currarch__"
    int pointerSize;
    bool update;
    const char* archAfter;
};

TEST_F(PkgUpdateTest, Matrix) {
    // An older version, an empty flag or another architecture is each enough for an update once a
    // version is stored; with none stored there is no update. "1.2" counts as older than "1.2.0"
    // because it has fewer parts. "ARM64" matches without regard to case and keeps its spelling.
    // In the last row the stored "2.0" is newer, and the older flag "1.0" does not cause an
    // update, so the flag's value is not compared.
    const MatrixCase cases[] = {
        {"first start", "", "", "", 8, false, "arm64"},
        {"version bump", "1.1.9", "1.1.9", "arm64", 8, true, "arm64"},
        {"same version, empty flag", "1.2.0", "", "arm64", 8, true, "arm64"},
        {"architecture change", "1.2.0", "1.2.0", "arm", 8, true, "arm64"},
        {"architecture in upper case", "1.2.0", "1.2.0", "ARM64", 8, false, "ARM64"},
        {"1.2 against 1.2.0", "1.2", "1.2", "arm64", 8, true, "arm64"},
        {"newer stored version", "2.0", "1.0", "arm64", 8, false, "arm64"},
    };
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The first TearDown pairs with the SetUp the framework already ran, and the framework's
        // own TearDown later closes the last case.
        TearDown();
        SetUp();
        // Must follow SetUp, which sets the pointer size back to 8.
        engine::Application::SetPointerSize(c.pointerSize);
        // An empty text in the table means that the key is left absent, not that an empty value is
        // stored.
        if (*c.stored) Preferences::SetString("__version__", c.stored);
        if (*c.flag) Preferences::SetString("__aabflag__", c.flag);
        if (*c.arch) Preferences::SetString("__currarch__", c.arch);
        // 5 is a marker value: an update must set it to 0, and a start without an update must
        // leave it. The default of -1 in the reads below would reveal a deleted key.
        Preferences::SetInt("__IS__UPDATING__", 5);
        KEZCore::CheckPkgUpdate();
        if (c.update) {
            ExpectUpdated();
            EXPECT_EQ(Preferences::GetInt("__IS__UPDATING__", -1), 0);
        } else {
            ExpectUntouched(c.stored);
            EXPECT_EQ(Preferences::GetInt("__IS__UPDATING__", -1), 5);
        }
        // A flag that is already set stays as it was, even through an update: "1.1.9" remains
        // after the move to 1.2.0. Only a missing flag is filled with the running version.
        EXPECT_EQ(Preferences::GetString("__aabflag__"), *c.flag ? c.flag : "1.2.0");
        EXPECT_EQ(Preferences::GetString("__currarch__"), c.archAfter);
        // The refused entry is one error line; nothing else goes wrong.
        EXPECT_EQ(errors_.size(), c.update ? 1u : 0u);
    }
}

// Version parts compare as numbers. As text "1.10" sorts before "1.9", which would look like an
// older install and start an update.
TEST_F(PkgUpdateTest, TenIsNewerThanNine) {
    engine::Application::SetVersion("1.9");
    Preferences::SetString("__version__", "1.10");
    Preferences::SetString("__aabflag__", "1.10");
    // Set to the running architecture so that the version comparison alone decides the outcome.
    Preferences::SetString("__currarch__", "arm64");
    KEZCore::CheckPkgUpdate();
    ExpectUntouched("1.10");
}

TEST_F(PkgUpdateTest, ThirtyTwoBitProcessReadsItsOwnListAndStoresItAsVersionJson) {
    engine::Application::SetPointerSize(4);
    Preferences::SetString("__version__", "1.1");
    Preferences::SetString("__aabflag__", "1.1");
    KEZCore::CheckPkgUpdate();
    // Its list has no entries: every file is compared against nothing and kept.
    EXPECT_TRUE(InData("changed.bytes"));
    // The copy is stored under the plain name although it was read from version_32.json.
    EXPECT_EQ(Get(dirs_->DataRes() / "version.json"), R"({"resources": []})");
    EXPECT_EQ(Preferences::GetString("__version__"), "1.2.0");
    EXPECT_EQ(Preferences::GetString("__currarch__"), "arm");
}

// The type picks the key prefix: 2 gives the lua one, 3 the lz4 one and 4 the web one, each
// followed by the path. The records are compared as exact text, so member order and the compact
// form without spaces are part of what is checked.
TEST_F(PkgUpdateTest, LazyDownloadRecords) {
    Preferences::SetString("__version__", "1.1");
    Preferences::SetString("__aabflag__", "1.1");
    // Planted so that a rewrite of the unchanged bundle's record would be noticed.
    Preferences::SetString("__lazy_web_download__same.bytes", "earlier record");
    KEZCore::CheckPkgUpdate();
    // Changed and new entries of types 2 to 4: the entry as listed, "version"
    // replaced in place or added last.
    EXPECT_EQ(
        Record("__lazy_web_download__changed.bytes"),
        R"({"path":"changed.bytes","md5":"22222222222222222222222222222222","type":4,"version":"1.2.0","res":"r3","size":5})");
    EXPECT_EQ(
        Record("__lazy_lz4_download__new.bytes"),
        R"({"path":"new.bytes","md5":"44444444444444444444444444444444","type":3,"res":"r5","size":7,"version":"1.2.0"})");
    // An unchanged script entry is written again, an unchanged bundle keeps
    // its earlier record.
    EXPECT_EQ(
        Record("__lazy_lua_download__lua/same.lua"),
        R"({"path":"lua/same.lua","md5":"11111111111111111111111111111111","type":2,"res":"r2","size":3,"version":"1.2.0"})");
    EXPECT_EQ(Record("__lazy_web_download__same.bytes"), "earlier record");
    // Type 1 gets none; the first data entry of a path counts (dup unchanged).
    EXPECT_EQ(Record("__lazy_web_download__dup.bytes"), "<none>");
    EXPECT_FALSE(Preferences::HasKey("__lazy_web_download__changed.bin"));
    // The refused path leaves no record either, so it cannot be fetched later through one.
    EXPECT_FALSE(Preferences::HasKey("__lazy_web_download__../outside.txt"));
    ExpectUpdated();
}

TEST_F(PkgUpdateTest, UnusableUpdateListsAreAnErrorAndNoUpdate) {
    struct Broken {
        const char* name;
        const char* package;  // nullptr: no package list
        const char* data;     // nullptr: the fixture's data copy
    };
    const Broken cases[] = {
        {"package not JSON", "{\"resources\": [", nullptr},
        {"package an array", "[1, 2]", nullptr},
        {"package without resources", "{\"files\": []}", nullptr},
        {"package resources not an array", "{\"resources\": {}}", nullptr},
        {"no package list", nullptr, nullptr},
        {"data copy not JSON", kPackageList, "{\"resources\": [{\"path\""},
        {"data copy a string", kPackageList, "\"text\""},
    };
    // In each case the lists must be judged before anything is deleted or written. The single
    // error also shows this: the refused "../outside.txt" entry would have added a second line if
    // the entries had been processed.
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.package) Put(dirs_->PackageRes() / "version.json", c.package);
        else fs::remove(dirs_->PackageRes() / "version.json");
        const std::string data = c.data ? c.data : kDataList;
        // Written in every case, so that the later comparison has the exact text to expect.
        Put(dirs_->DataRes() / "version.json", data);
        Preferences::SetString("__version__", "1.1");
        KEZCore::CheckPkgUpdate();
        // An ASSERT because the next line reads the first element.
        ASSERT_EQ(errors_.size(), 1u);
        EXPECT_NE(errors_[0].find("no package update made"), std::string::npos) << errors_[0];
        for (const auto& f : kChanged) EXPECT_TRUE(InData(f)) << f;
        EXPECT_TRUE(InData("src/main.lua"));
        EXPECT_EQ(Get(dirs_->DataRes() / "version.json"), data);
        EXPECT_EQ(Preferences::GetString("__version__"), "1.1");
        // Left unset so that the next start tries again.
        EXPECT_FALSE(Preferences::HasKey("__aabflag__"));
        EXPECT_FALSE(Preferences::HasKey("__lazy_web_download__changed.bytes"));
    }
}

// The check in a child process (tests/support/PkgUpdateChild.cpp), killed
// with SIGKILL after the given step, or run to its end.
int RunChild(const testing_dirs::TempDirs& dirs, const std::string& killAfter, int occurrence) {
    // The exec that follows gives the child fresh static state, as in a real start of the app, and
    // lets it die without taking the test process along.
    const pid_t pid = fork();
    if (pid == 0) {
        // Its error lines (the refused entry) are the parent's to check, not to print.
        freopen("/dev/null", "w", stderr);
        freopen("/dev/null", "w", stdout);
        const std::string n = std::to_string(occurrence);
        // The program path appears twice because the second one becomes argv[0]. The list has to
        // end in a null pointer of type char*, and a variadic call does not convert to it by
        // itself, hence the cast.
        execl(KEZ_PKGUPDATE_CHILD, KEZ_PKGUPDATE_CHILD, dirs.package.c_str(), dirs.data.c_str(), "1.2.0",
              killAfter.c_str(), n.c_str(), static_cast<char*>(nullptr));
        // Reached only if exec fails. _exit skips the exit handlers and buffered output inherited
        // from the parent, and 127 makes the failure visible to the caller's status checks.
        _exit(127);
    }
    int status = 0;
    // The status is returned raw; callers decode it with the WIF macros to tell a kill from a
    // normal exit.
    waitpid(pid, &status, 0);
    return status;
}

// This pins the order of the update's steps. Had the data list been replaced before the download
// records were saved, a kill in between would leave "changed.bytes" equal in both lists, and the
// next start would neither delete it nor write its record.
TEST_F(PkgUpdateTest, KilledBetweenStepsTheNextStartFinishesTheUpdate) {
    // The number is the occurrence of a step that repeats: {"entry", 3} kills at the third entry,
    // with part of the list already handled.
    const std::pair<const char*, int> points[] = {{"entry", 1},
                                                  {"entry", 3},
                                                  {"src", 1},
                                                  {"__tmp__res__", 1},
                                                  {"Databases", 1},
                                                  {"preferences", 1},
                                                  {"version.json written", 1},
                                                  {"version.json", 1}};
    for (const auto& [step, occurrence] : points) {
        SCOPED_TRACE(std::string(step) + " #" + std::to_string(occurrence));
        TearDown();
        SetUp();
        Preferences::SetString("__version__", "1.1");
        Preferences::SetString("__aabflag__", "1.1");
        Preferences::SetString("__currarch__", "arm64");
        // Puts the values on disk and leaves the store to the child, which is a separate process.
        Preferences::Close();

        const int killed = RunChild(*dirs_, step, occurrence);
        // A normal exit here would mean that the named step was never reached, and the case would
        // prove nothing.
        ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
        EXPECT_EQ(Preferences::GetString("__version__"), "1.1");  // still older: the next start updates again
        for (const auto& f : kKeptAlways) EXPECT_TRUE(InData(f)) << f;
        // The reads above opened the store again; it is closed so that the second child works on
        // it alone and its results are read anew afterwards.
        Preferences::Close();

        // An empty step name matches no kill point, so this run goes to its end.
        const int finished = RunChild(*dirs_, "", 0);
        ASSERT_TRUE(WIFEXITED(finished) && WEXITSTATUS(finished) == 0) << finished;
        ExpectUpdated();
        EXPECT_EQ(
            Record("__lazy_web_download__changed.bytes"),
            R"({"path":"changed.bytes","md5":"22222222222222222222222222222222","type":4,"version":"1.2.0","res":"r3","size":5})");
        Preferences::Close();
    }
}

}  // namespace
}  // namespace kez
