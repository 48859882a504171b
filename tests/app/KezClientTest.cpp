// kez-client as a program: its options, its frame budget and the end of the
// run when the scripts ask the host to quit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Runs the built kez-client as a separate process and judges it by its exit status, its output and
// the files it leaves. Each test has its own temporary directory for the client's data and the
// captured output. The tests go through Run, which blocks until the client ends, except the
// stop-signal test: that one forks the client itself, because it needs the pid and the output
// while the client is still running. The expected texts have to stay in step with the client's
// messages and the fixture packages.
class KezClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the path has to be a writable string, and dir_
        // is taken from it only afterwards.
        std::string tmpl = (fs::temp_directory_path() / "kez-client-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ / "data");
    }
    void TearDown() override {
        // With an error code remove_all does not throw, so a failed cleanup cannot fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs kez-client with `args`; returns its exit status, its output in `out`.
    // The sample's network demo is pointed at a port where nothing listens, so
    // that it never reaches another test's server.
    int Run(const std::string& args, std::string& out) {
        const fs::path log = dir_ / "out.txt";
        // The command goes through the shell, so callers quote paths inside `args` themselves. The
        // redirection to the file comes before 2>&1, which sends both streams into the same log.
        const std::string cmd = "KEZ_GAMESERVER_PORT=1 " + std::string(KEZ_BINARY_DIR) + "/app/kez-client " + args +
                                " > '" + log.string() + "' 2>&1 < /dev/null";
        const int status = std::system(cmd.c_str());
        std::ifstream in(log);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // An exit status is only defined after a normal exit; -1 stands for any other end and
        // matches none of the expected codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Data() const { return "--data '" + (dir_ / "data").string() + "'"; }

    fs::path dir_;
};

TEST_F(KezClientTest, BadOptionsAreRefusedWithTheUsage) {
    // The shell strips the quotes of --package '', so the client receives an empty argument, not a
    // missing one.
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"--bogus", "unknown argument: --bogus"},
        {"--frames", "missing value for --frames"},
        {"--frames -1", "--frames needs a whole number >= 0, got '-1'"},
        {"--frames 2x", "--frames needs a whole number >= 0, got '2x'"},
        {"--seconds nan", "--seconds needs a number >= 0, got 'nan'"},
        {"--package ''", "--package needs a non-empty value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        EXPECT_EQ(Run(c.args, out), 2);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_NE(out.find("usage: kez-client"), std::string::npos);
    }
    std::string out;
    // Kept out of the table because the path depends on this test's directory.
    EXPECT_EQ(Run("--package '" + (dir_ / "missing").string() + "' " + Data(), out), 2);
    EXPECT_NE(out.find("package directory not found"), std::string::npos) << out;
}

TEST_F(KezClientTest, RunsTheFrameBudgetOnTheSamplePackage) {
    std::string out;
    ASSERT_EQ(Run("--frames 4 " + Data(), out), 0) << out;  // no --package: the sample
    // Port 1 comes from the environment Run sets, so this also shows that the override reached the
    // client.
    EXPECT_NE(out.find("127.0.0.1:1"), std::string::npos) << out;
    EXPECT_NE(out.find("kez-client: 4 frames in "), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(dir_ / "data" / "preferences.sqlite"));
}

TEST_F(KezClientTest, DeviceFileValuesReachTheDeviceRecordAndTheIdentifierStaysOutOfTheLog) {
    const fs::path device = dir_ / "device.json";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // client starts.
    std::ofstream(device) << R"({"deviceModel": "Test Phone X", "deviceUniqueIdentifier": "secret-id-123",
                                 "screenWidth": 720, "screenHeight": 1280})";
    std::string out;
    ASSERT_EQ(Run("--frames 6 --device '" + device.string() + "' " + Data(), out), 0) << out;
    // The sample script reads the record the run step stored.
    EXPECT_NE(out.find("device record: Test Phone X, screen 720x1280, first start"), std::string::npos) << out;
    EXPECT_NE(out.find("=============================== DEVICE INFO"), std::string::npos) << out;
    EXPECT_EQ(out.find("secret-id-123"), std::string::npos);
    // Without this flag an empty Logs directory would skip the loop and pass unchecked.
    bool sawLog = false;
    for (const auto& entry : fs::directory_iterator(dir_ / "data" / "Logs")) {
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("\"deviceModel\":\"Test Phone X\""), std::string::npos);
        EXPECT_EQ(text.find("secret-id-123"), std::string::npos);
        sawLog = true;
    }
    EXPECT_TRUE(sawLog);
}

TEST_F(KezClientTest, EndsInTheFrameTheScriptsAskTheHostToQuit) {
    std::string out;
    const std::string package = std::string(KEZ_FIXTURES_DIR) + "/app/quit";
    // The budget is far larger than the run the script allows.
    ASSERT_EQ(Run("--package '" + package + "' " + Data() + " --frames 600", out), 0) << out;
    EXPECT_NE(out.find("asking the host to quit"), std::string::npos) << out;
    EXPECT_NE(out.find("quit after 3 updates"), std::string::npos) << out;
    // This line would mean that the frame budget ended the run and not the script's request.
    EXPECT_EQ(out.find("kez-client: 600 frames"), std::string::npos) << out;
}

TEST_F(KezClientTest, KnowsComponentTypesThatOnlyTemplatesAndScriptsName) {
    std::string out;
    const std::string package = std::string(KEZ_FIXTURES_DIR) + "/app/components";
    ASSERT_EQ(Run("--package '" + package + "' " + Data() + " --frames 60", out), 0) << out;
    EXPECT_EQ(out.find("component type missing"), std::string::npos) << out;
    // The count is tied to the fixture: a type added to its list changes both numbers.
    EXPECT_NE(out.find("added 18 of 18 component types"), std::string::npos) << out;
}

// A frame that never ends (a script spinning after its digest of /dev/zero,
// which fails at once) holds off the clean stop the first SIGTERM asks for;
// the second SIGTERM ends the client at once.
TEST_F(KezClientTest, ASecondStopSignalEndsAClientStuckInAFrame) {
    const std::string package = std::string(KEZ_FIXTURES_DIR) + "/app/hang";
    const fs::path log = dir_ / "out.txt";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child opens the log itself and puts it on both output streams before the exec, which
        // keeps them open. No shell is involved here, so the paths are passed without quotes.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::setenv("KEZ_GAMESERVER_PORT", "1", 1);
        const std::string client = std::string(KEZ_BINARY_DIR) + "/app/kez-client";
        const std::string data = (dir_ / "data").string();
        ::execl(client.c_str(), client.c_str(), "--package", package.c_str(), "--data", data.c_str(), nullptr);
        ::_exit(127);
    }
    auto output = [&] {
        // The file is read afresh on each call, since the client keeps writing to it.
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Whether the client ended within the time; its wait status in *status.
    auto endsWithin = [&](std::chrono::milliseconds time, int* status) {
        const auto deadline = std::chrono::steady_clock::now() + time;
        do {
            // WNOHANG returns 0 while the client runs. Once the pid comes back the client has been
            // reaped, so a later wait on it would fail.
            if (::waitpid(pid, status, WNOHANG) == pid) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    };
    int status = 0;
    // The first signal must arrive while the script is spinning; sent earlier, it could be handled
    // between frames and end the client cleanly. The limit of 20 seconds keeps a client that never
    // gets there from blocking the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output().find("spinning") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string before = output();
    EXPECT_NE(before.find("digest of /dev/zero: false"), std::string::npos) << before;
    EXPECT_NE(before.find("spinning"), std::string::npos) << before;

    ::kill(pid, SIGTERM);
    // Still running after 300 ms shows that the first signal alone does not end a stuck frame.
    EXPECT_FALSE(endsWithin(std::chrono::milliseconds(300), &status));
    ::kill(pid, SIGTERM);
    const bool ended = endsWithin(std::chrono::seconds(5), &status);
    // This has to come before the assertion, which leaves the test at once and would otherwise
    // leave a spinning process behind.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << output();
    // The client must die of the signal itself; an ordinary exit with some status does not count.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

}  // namespace
