#include "platform/host/CrashDump.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace engine {
namespace {

namespace fs = std::filesystem;

extern "C" void EarlierHandler(int, siginfo_t*, void*) { ::_exit(42); }

// A handler that was there before the crash-dump library (a sanitizer's, in
// the sanitizer builds) still gets the signal once the dump is written, so its
// report is not lost; without one the signal ends the process as before.
TEST(CrashDump, TheDumpIsWrittenAndTheSignalGoesOnToTheEarlierHandler) {
    std::string dir = (fs::temp_directory_path() / "kez-crashdump-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier);
        struct sigaction saved {
        }, sa{};
        sigemptyset(&sa.sa_mask);
        if (earlier) {
            sa.sa_sigaction = &EarlierHandler;
            sa.sa_flags = SA_SIGINFO;
        } else {
            sa.sa_handler = SIG_DFL;
        }
        ::sigaction(SIGSEGV, &sa, &saved);
        ASSERT_TRUE(InitBreakpad(dir.c_str(), nullptr));
        const pid_t pid = ::fork();
        if (pid == 0) {
            struct rlimit none {};
            ::setrlimit(RLIMIT_CORE, &none);
            Crash();
        }
        ShutdownBreakpad();
        ::sigaction(SIGSEGV, &saved, nullptr);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (earlier) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
        }
        int dumps = 0;
        for (const auto& entry : fs::directory_iterator(dir)) {
            dumps += entry.path().extension() == ".pending";
            fs::remove(entry.path());
        }
        EXPECT_EQ(dumps, 1);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace engine
