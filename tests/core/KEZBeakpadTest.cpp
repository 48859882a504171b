#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "core/KEZBeakpad.h"
#include "core/KEZDef.h"
#include "platform/host/CrashDump.h"
#include "platform/loop/MainThread.h"
#include "tests/core/LuaHostTestSupport.h"

namespace kez::test {
namespace {

class KEZBeakpadTest : public LuaHostFixture {
protected:
    void SetUp() override {
        LuaHostFixture::SetUp();
        KEZBeakpad::ResetForTests();  // an application test may have set it up in this process
    }
    void TearDown() override {
        KEZBeakpad::ResetForTests();
        LuaHostFixture::TearDown();
    }

    // Forks a child that crashes with the handlers it inherited; whether it
    // crashed: SIGSEGV ended it, or, in the sanitizer builds, the sanitizer's
    // handler that the signal goes on to reported it and ended it.
    static bool CrashedInChild() {
        const int status = CrashInChild();
#if defined(__SANITIZE_ADDRESS__)
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return true;
#endif
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
    }
    static int CrashInChild() {
        const pid_t pid = ::fork();
        if (pid == 0) {
            struct rlimit none {
                0, 0
            };
            ::setrlimit(RLIMIT_CORE, &none);
            KEZBeakpad::TestCrash();
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
};

TEST_F(KEZBeakpadTest, CrashInAChildReachesTheScriptHandlerOnTheMainThread) {
    StartTree("crash");
    KEZBeakpad::Setup();
    const std::string dir = engine::CrashDumpDirectory();
    EXPECT_EQ(dir + "/", KEZDef::CrashPath());

    ASSERT_TRUE(CrashedInChild());
    EXPECT_EQ(Eval("#Crashes"), "0");  // nothing runs inside the signal handler
    Step();                            // the frame's poll hands the dump on
    ASSERT_EQ(Eval("#Crashes"), "1");
    const std::string path = Eval("Crashes[1].path");
    EXPECT_EQ(path.rfind(dir + "/crash-", 0), 0u) << path;
    EXPECT_EQ(Eval("Crashes[1].stack:sub(1, 16)"), "stack traceback:");
    std::ifstream dump(path);
    std::string first;
    std::getline(dump, first);
    EXPECT_EQ(first, "KEZ crash dump");
    EXPECT_EQ(CountErrors("crash -- path: " + path + ", success:1"), 1);

    Step(3);  // handed on once
    EXPECT_EQ(Eval("#Crashes"), "1");
}

TEST_F(KEZBeakpadTest, DumpOfAnEarlierProcessIsLoggedAtSetupAndNotQueuedWithoutAState) {
    UseTree("crash");
    MakeHost();
    KEZBeakpad::Setup();
    ASSERT_TRUE(CrashedInChild());
    KEZBeakpad::ResetForTests();

    KEZBeakpad::Setup();  // the next start finds the dump; no script state yet
    EXPECT_EQ(CountErrors("crash -- path: "), 1);
    host_->StartInit();
    Step(2);
    EXPECT_EQ(Eval("#Crashes"), "0");
    EXPECT_EQ(CountErrors("crash -- path: "), 1);
}

TEST_F(KEZBeakpadTest, SetupHappensOncePerProcess) {
    KEZBeakpad::Setup();
    const std::string first = engine::CrashDumpDirectory();
    testing_dirs::TempDirs other;  // another data directory
    KEZBeakpad::Setup();
    EXPECT_EQ(engine::CrashDumpDirectory(), first);
}

}  // namespace
}  // namespace kez::test
