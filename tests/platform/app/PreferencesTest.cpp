/*
 * Checks that preferences keep their type and value in memory, across processes, after a sudden
 * kill and when the data directory changes. Each test has its own temporary directory, which
 * Application hands to Preferences as the place for its SQLite file. The store opens again on
 * first use after a Close, and the child-process helper depends on that.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/loop/PlayerLoop.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerLoop::Reset();
        std::string tmpl = (fs::temp_directory_path() / "kez-prefs-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the final
        // name is read from it afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        Application::SetPersistentDataPath(dir);
    }
    void TearDown() override {
        PlayerLoop::Reset();
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Runs fn in a child process (no shared database connection) and
    // returns its wait status.
    template <class F>
    int inChild(F&& fn) {
        // An SQLite connection must not be carried across fork. Closing first makes parent and
        // child each open their own.
        Preferences::Close();
        pid_t pid = fork();
        if (pid == 0) {
            Application::SetPersistentDataPath(dir);
            int code = fn();
            // Leaves without exit handlers or static destructors, so the child neither returns
            // into the test runner nor gets an orderly shutdown that might flush values.
            _exit(code);
        }
        int status = 0;
        // Waits for the child to end, so the parent reads what is left after its death.
        waitpid(pid, &status, 0);
        return status;
    }

    std::string dir;
};

TEST_F(PreferencesTest, ValuesByTypeWithDefaults) {
    EXPECT_EQ(Preferences::GetInt("missing", 42), 42);
    EXPECT_EQ(Preferences::GetString("missing", "dflt"), "dflt");
    Preferences::SetInt("i", -7);
    Preferences::SetFloat("f", 0.1f);
    // The explicit length keeps the zero byte and the "b" after it; a plain literal would end at
    // "a".
    Preferences::SetString("s", std::string("a\0b", 3));
    EXPECT_EQ(Preferences::GetInt("i"), -7);
    EXPECT_EQ(Preferences::GetFloat("f"), 0.1f);  // exact round trip
    EXPECT_EQ(Preferences::GetString("s"), std::string("a\0b", 3));
    // Another type's key reads as the default.
    EXPECT_EQ(Preferences::GetInt("f", 5), 5);
    EXPECT_EQ(Preferences::GetString("i", "x"), "x");
    // Overwrite changes the type.
    Preferences::SetString("i", "now text");
    // The key now holds text, so reading it as an integer gives the default.
    EXPECT_EQ(Preferences::GetInt("i", 1), 1);
    EXPECT_EQ(Preferences::GetString("i"), "now text");

    // Keys are data, never SQL.
    const std::string evil = "k'); DROP TABLE prefs; --";
    Preferences::SetInt(evil, 1);
    EXPECT_EQ(Preferences::GetInt(evil), 1);
    // An earlier key is still there, so the quoted text did not drop the table.
    EXPECT_TRUE(Preferences::HasKey("s"));

    Preferences::DeleteKey("s");
    EXPECT_FALSE(Preferences::HasKey("s"));
    Preferences::DeleteAll();
    EXPECT_FALSE(Preferences::HasKey("f"));
    EXPECT_EQ(Preferences::filePath(), dir + "/preferences.sqlite");
}

TEST_F(PreferencesTest, SurviveANewProcess) {
    Preferences::SetInt("__IS__UPDATING__", 1);
    Preferences::SetString("Zelk.Lang", "zh_tw");
    Preferences::Save();
    int status = inChild([] {
        bool ok = Preferences::GetInt("__IS__UPDATING__") == 1 && Preferences::GetString("Zelk.Lang") == "zh_tw";
        // Written without a Save; the parent must find it all the same.
        Preferences::SetFloat("written.by.child", 0.5f);
        return ok ? 0 : 1;
    });
    // The exit status has a meaning only after a normal exit, so that is asserted first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Preferences::GetFloat("written.by.child"), 0.5f);
}

TEST_F(PreferencesTest, SurviveAProcessKilledRightAfterAWrite) {
    Preferences::SetInt("before", 1);
    int status = inChild([] {
        Preferences::SetInt("killed.int", 77);
        Preferences::SetString("killed.text", "kept");
        // SIGKILL cannot be caught, so no cleanup runs. Both values must have reached the file by
        // the time their setters returned.
        kill(getpid(), SIGKILL);
        return 3;  // never reached
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(Preferences::GetInt("killed.int"), 77);
    EXPECT_EQ(Preferences::GetString("killed.text"), "kept");
    EXPECT_EQ(Preferences::GetInt("before"), 1);
}

TEST_F(PreferencesTest, ACorruptFileIsLeftAloneAndSettingsStillWork) {
    // Closed first, so that the next access has to open the damaged file.
    Preferences::Close();
    {
        std::ofstream f(dir + "/preferences.sqlite", std::ios::binary);
        f << std::string(4096, 'Z');
    }
    Preferences::SetInt("k", 3);  // in memory, with an error in the log
    EXPECT_EQ(Preferences::GetInt("k"), 3);
    // An empty path tells that the settings have no file behind them.
    EXPECT_EQ(Preferences::filePath(), "");
    // The size is unchanged: the damaged file was neither replaced nor extended.
    EXPECT_EQ(fs::file_size(dir + "/preferences.sqlite"), 4096u);
}

TEST_F(PreferencesTest, FollowTheDataDirectory) {
    Preferences::SetInt("where", 1);
    std::string other = dir + "/other";
    Application::SetPersistentDataPath(other);
    // Changing the directory switches to a different store at once; nothing is carried over.
    EXPECT_FALSE(Preferences::HasKey("where"));
    Preferences::SetInt("where", 2);
    Application::SetPersistentDataPath(dir);
    // Back in the first directory, its own value was not touched by the 2 written elsewhere.
    EXPECT_EQ(Preferences::GetInt("where"), 1);
}

}  // namespace
