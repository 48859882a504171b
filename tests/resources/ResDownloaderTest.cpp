/*
 * Runs downloads against a local HTTP server and checks what reaches the callbacks, the target
 * file, its ".tmp" neighbour, the stored records and the log. A test serves a body, calls Start
 * with a Result, and pumps the main thread with DrainUntil until that Result has an entry; no
 * callback is expected without pumping. The downloader keeps its pool, hooks, limits and writer
 * choice in static members, so SetUp selects the writer and TearDown puts the shared state back.
 * The second suite runs once and covers which targets are accepted, how content URLs are built,
 * and a reset during a worker's write.
 */
#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/KEZDef.h"
#include "core/KEZUtils.h"
#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/log/Debug.h"
#include "platform/loop/MainThread.h"
#include "platform/loop/Time.h"
#include "platform/net/HttpClient.h"
#include "resources/ResDownloader.h"
#include "tests/support/HttpTestServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kez::AbstractDownloader;
using kez::DownloadBytes;
using kez::DownloadStatus;
using kez::ResDownloader;
using kez::test::DrainUntil;
using kez::test::HttpTestServer;

namespace {

// Hashes the string byte by byte through a vector, so zero bytes in a random body count like the
// others.
std::string Md5Hex(const std::string& s) {
    return kez::KEZUtils::CalcMD5(std::vector<std::uint8_t>(s.begin(), s.end()));
}

std::string Upper(std::string s) {
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The same seed gives the same bytes on every run, so a failure can be repeated. Tests that
// compare two bodies give them different seeds, so that a mix-up between the files shows.
std::string Body(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    // Keeps the low byte of each 32-bit number. The body therefore holds zeros and line breaks
    // too, which would expose text handling on the way to disk.
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// A file that is missing or cannot be opened reads as an empty string, so a comparison with a
// non-empty body also proves that the file exists.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are flushed
    // before the test goes on.
    std::ofstream(p, std::ios::binary) << s;
}

// Keeps each callback in order, so a test can tell one call from two. Callbacks hold it by
// reference, and it must outlive the download.
struct Result {
    std::vector<std::pair<DownloadStatus, DownloadBytes>> calls;
    bool done() const { return !calls.empty(); }
};

// Each case runs with both file writers: on the main thread and on a worker.
class ResDownloaderTest : public ::testing::TestWithParam<bool> {
protected:
    // Points the data path at a fresh directory for each test. Targets have to lie inside it, so
    // the tests build theirs from root.
    void SetUp() override {
        engine::MainThread::BindCurrentThread();
        // mkdtemp overwrites the X characters in place, which is why this is a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/kez-dl-XXXXXX";
        root = mkdtemp(tmpl);
        engine::Application::SetPersistentDataPath(root.string());
        engine::Preferences::Close();
        // The choice of writer is static, not per download. It has to be set before a test starts
        // one, and TearDown sets it back to false.
        AbstractDownloader::useThreadDownload = GetParam();
        // The lambda captures this fixture, so the listener has to be removed before the fixture
        // is destroyed.
        listener = engine::Debug::AddListener([this](const std::string& msg, const std::string&, engine::LogType type) {
            logs.push_back({type, msg});
        });
    }
    // The order counts: stop the requests, wait until the client has none active, empty the pool,
    // then run what is still queued on the main thread. Only after that do the log listener, the
    // hooks and the directory go.
    void TearDown() override {
        engine::HttpClient::Default().AbortAll();
        DrainUntil([] { return engine::HttpClient::Default().ActiveCount() == 0; }, 5s);
        AbstractDownloader::ReleaseAll();
        engine::MainThread::Drain();
        engine::Debug::RemoveListener(listener);
        AbstractDownloader::useThreadDownload = false;
        // The hooks set by tests capture local variables of the test body by reference. Left in
        // place, they would be called by the next test with those variables gone.
        AbstractDownloader::onStart = nullptr;
        AbstractDownloader::onFinished = nullptr;
        AbstractDownloader::OnDownloadAssetCallback = nullptr;
        AbstractDownloader::OnDownloadProgress = nullptr;
        engine::Time::Reset();
        AbstractDownloader::MaxMemoryDownloadSize = AbstractDownloader::DefaultMaxMemoryDownloadSize;
        engine::HttpClient::SetQuitting(false);
        engine::Preferences::Close();
        // Comes last, when requests have been drained and the preferences closed, so nothing
        // started here still needs the directory.
        fs::remove_all(root);
    }

    // Creates, wires and starts one download, and returns null when the loader refuses it. An
    // empty target asks for an in-memory download, whose bytes arrive in the callback. The fixed
    // "orgPath" and "key" are what the asset and progress hooks are later expected to report.
    std::shared_ptr<ResDownloader> Start(const std::string& url, const fs::path& target, const std::string& md5,
                                         Result& r, const std::string& abUrl = {},
                                         std::chrono::milliseconds timeout = 10s) {
        auto d = ResDownloader::Loader(url, "", md5, "orgPath", target.empty() ? "" : target.string(), abUrl, "key");
        if (!d) return d;
        d->SetTimeOut(timeout);
        // Added before Start so that no completion can come ahead of it. The lambda keeps a
        // reference to r, not a copy.
        d->AddCallback([&r](DownloadStatus s, const DownloadBytes& b) { r.calls.push_back({s, b}); });
        d->Start();
        return d;
    }

    // The text must follow the "[ResDownloader]: " prefix directly, and the log type must match
    // exactly. Logged("Error: io failed. url: ...") thus finds a warning containing
    // "[ResDownloader]: Error: io failed. url: ...", but not an error with the same words.
    bool Logged(const std::string& text, engine::LogType type = engine::LogType::Warning) const {
        for (auto& [t, m] : logs) {
            if (t == type && m.find("[ResDownloader]: " + text) != std::string::npos) return true;
        }
        return false;
    }
    std::string AllLogs() const {
        std::string s;
        for (auto& [t, m] : logs) s += m + "\n";
        return s;
    }

    HttpTestServer server;
    fs::path root;
    engine::LogListenerId listener = 0;
    std::vector<std::pair<engine::LogType, std::string>> logs;
};

// The full success path, starting from the awkward state: an old target, a leftover temporary file
// and a pending lazy record. The new body must replace the first, and the other two must be gone
// afterwards.
TEST_P(ResDownloaderTest, StreamsVerifiesAndReplacesTheTarget) {
    // 3145728 + 12345 = 3158073 bytes: several megabytes with an uneven tail, so a last short
    // piece that was lost or padded would change the file.
    const std::string body = Body(3 * 1048576 + 12345, 1);
    server.Serve("/a.bytes", body);
    const fs::path target = root / "Bundles/Android/a.bytes";
    WriteFile(target, "old");
    WriteFile(target.string() + ".tmp", "stale leftovers");  // from an earlier run
    // The key ends in the bundle path given to Start below. That match is what lets a successful
    // download remove the record.
    engine::Preferences::SetString("__lazy_web_download__a.bytes", R"({"res":"a","md5":"x"})");
    std::vector<std::string> hooks;
    AbstractDownloader::onStart = [&](const std::string& p) { hooks.push_back("start " + p); };
    AbstractDownloader::onFinished = [&](const std::string& p, DownloadStatus s) {
        // The status is written as a number: Success shows up as 1 here, and Failed as 2 in the
        // quitting test.
        hooks.push_back("finish " + p + " " + std::to_string(static_cast<int>(s)));
    };
    int listenerCalls = 0;
    AbstractDownloader::OnDownloadAssetCallback = [&](DownloadStatus s, float p, const std::string& org,
                                                      const std::string& md5) {
        if (s == DownloadStatus::Success) {
            listenerCalls++;
            EXPECT_EQ(p, 1.0f);
            EXPECT_EQ(org, "orgPath");
            EXPECT_EQ(md5, Upper(Md5Hex(body)));
        }
    };
    Result first, second;
    // The MD5 is passed in upper case while other tests pass it as calculated, so the check has to
    // ignore case.
    auto d = Start(server.Url("/a.bytes"), target, Upper(Md5Hex(body)), first, "a.bytes");
    ASSERT_TRUE(d);
    // A second client joins the running download.
    auto joined = ResDownloader::Loader(server.Url("/a.bytes"), "", "other", "p", target.string(), "", "");
    // URL and target decide whether a download is shared. The different MD5 does not split it off,
    // and the success below shows that the first caller's MD5 stays in force.
    EXPECT_EQ(joined, d);
    joined->AddCallback([&](DownloadStatus s, const DownloadBytes& b) {
        EXPECT_EQ(first.calls.size(), 1u);  // called in the order added
        second.calls.push_back({s, b});
    });
    joined->Start();
    // Waits for the second callback because it is the last to run; by then the first must have
    // been called too.
    ASSERT_TRUE(DrainUntil([&] { return second.done(); })) << AllLogs();
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(first.calls[0].first, DownloadStatus::Success);
    // A download to a file hands null bytes to its callbacks. The content is only on disk.
    EXPECT_EQ(first.calls[0].second, nullptr);
    EXPECT_EQ(second.calls[0].first, DownloadStatus::Success);
    EXPECT_EQ(listenerCalls, 1);
    EXPECT_TRUE(ReadFile(target) == body);
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
    EXPECT_FALSE(engine::Preferences::HasKey("__lazy_web_download__a.bytes"));
    EXPECT_TRUE(d->IsCompleted && !d->IsError && d->IsWriteFinish && d->IsDisposed);
    EXPECT_EQ(d->Progress(), 1.0f);
    EXPECT_EQ(d->Downloaded(), static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(hooks, (std::vector<std::string>{"start a.bytes", "finish a.bytes 1"}));
    // A finished download leaves the pool even though this test still holds a pointer to it.
    EXPECT_EQ(AbstractDownloader::PoolCount(), 0u);
    EXPECT_EQ(server.RequestCount("/a.bytes"), 1u);
    // Done is done: a later Start sends nothing.
    d->Start();
    EXPECT_EQ(server.RequestCount("/a.bytes"), 1u);
    const auto rec = server.Requests().at(0);
    EXPECT_EQ(rec.headers.find("Cache-Control")->second, "no-cache");
}

TEST_P(ResDownloaderTest, FailuresLeaveTheTargetAndTheRecord) {
    // Cut and stalled bodies pass a few whole fragments first, which reach
    // the temporary file.
    const std::string good = Body(3 * 1048576, 2);
    server.Status("/missing", 404, "nope");
    server.Status("/broken", 500, "boom");
    server.Serve("/wrong", Body(200000, 3));
    // Ends after 2102152 of 3145728 bytes. The case has no MD5, so the short body must be noticed
    // by the request itself.
    server.Cut("/cut", good, 2 * 1048576 + 5000);
    // The 5 s stall is far longer than the 400 ms timeout used below, so the timeout is what ends
    // this request.
    server.StallBody("/stall", good, 2 * 1048576 + 5000, 5s);
    server.Redirect("/loop", "/loop");
    struct Case {
        std::string path;
        std::string md5;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"/missing", "", {"Http Request code not between 200~400: 404 url: ", "Not Found (url:"}},
        {"/broken", Md5Hex(good), {"Http Request code not between 200~400: 500 url: ", "Internal Server Error (url:"}},
        {"/wrong", Md5Hex(good), {"Error: md5 verification failed. url: "}},
        {"/cut", "", {"Http Request State: Error url: "}},
        {"/stall", "", {"Http Request State: TimedOut url: "}},
        {"/loop", "", {"Http Request State: Error url: "}},
    };
    // Set once for all the cases and checked after each: a failed download must keep its record,
    // or the bundle would no longer count as still to be fetched.
    engine::Preferences::SetString("__lazy_web_download__b.bytes", "{}");
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared for each case so that a warning left by an earlier one cannot satisfy the checks
        // below.
        logs.clear();
        // "/missing" becomes "tmissing.bytes", which gives each case its own target and temporary
        // file.
        const fs::path target = root / ("t" + c.path.substr(1) + ".bytes");
        WriteFile(target, "previous");
        Result r;
        const std::string url = server.Url(c.path);
        auto d = Start(url, target, c.md5, r, "b.bytes", 400ms);
        ASSERT_TRUE(DrainUntil([&] { return r.done(); })) << AllLogs();
        ASSERT_EQ(r.calls.size(), 1u);
        EXPECT_EQ(r.calls[0].first, DownloadStatus::Failed);
        EXPECT_TRUE(d->IsError);
        EXPECT_EQ(ReadFile(target), "previous");
        // No failure leaves its temporary file behind.
        EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
        for (auto& w : c.warnings) {
            // An entry ending in a space or colon expects the URL right behind it: "Not Found
            // (url:" is looked up as "Not Found (url:" followed by the full URL.
            const bool withUrl = w.back() == ' ' || w.back() == ':';
            EXPECT_TRUE(Logged(withUrl ? w + url : w)) << w << "\n" << AllLogs();
        }
        EXPECT_TRUE(engine::Preferences::HasKey("__lazy_web_download__b.bytes"));
    }
}

TEST_P(ResDownloaderTest, RedirectedDownloadStoresTheFinalBody) {
    const std::string body = Body(70000, 4);
    server.Serve("/final.bytes", body);
    server.Redirect("/moved", "/final.bytes", 302);
    const fs::path target = root / "r.bytes";
    Result r;
    // No MD5 is given, so the downloader has nothing to compare with. The byte comparison below is
    // what tells the final body from a redirect answer.
    Start(server.Url("/moved"), target, "", r);
    ASSERT_TRUE(DrainUntil([&] { return r.done(); }));
    EXPECT_EQ(r.calls[0].first, DownloadStatus::Success);
    EXPECT_TRUE(ReadFile(target) == body);
}

// A write that fails must never leave a partial file in place of the target,
// also when there is no MD5 to catch it.
TEST_P(ResDownloaderTest, FailedWriteFailsTheDownloadAndKeepsTheTarget) {
    server.Serve("/w.bytes", Body(150000, 5));
    const fs::path target = root / "w.bytes";
    WriteFile(target, "previous");
    // Puts a directory where the temporary file belongs. The child inside keeps it from being
    // removed like a plain file or an empty directory.
    fs::create_directories(target.string() + ".tmp/blocker");  // the temporary file cannot be opened
    Result r;
    Start(server.Url("/w.bytes"), target, "", r);
    ASSERT_TRUE(DrainUntil([&] { return r.done(); }));
    EXPECT_EQ(r.calls[0].first, DownloadStatus::Failed);
    EXPECT_EQ(ReadFile(target), "previous");
    EXPECT_TRUE(Logged("Error: io failed. url: " + server.Url("/w.bytes"))) << AllLogs();
    // The worker's writer logs an MD5 failure as well, although no MD5 was given. The main-thread
    // writer is only expected to log the io failure.
    if (GetParam()) {
        EXPECT_TRUE(Logged("Error: md5 verification failed. url: " + server.Url("/w.bytes")));
    }
}

// The temporary name is the target plus ".tmp", so two downloads to one target would write into
// the same file. The one started first keeps it. Sharing only the URL causes no such clash.
TEST_P(ResDownloaderTest, SharedTemporaryFileAndSharedUrl) {
    const std::string one = Body(80000, 6), two = Body(90000, 7);
    server.Serve("/one", one);
    server.Serve("/two", two);
    // Two URLs, one target: the second is told it failed, the first is written whole.
    const fs::path target = root / "same.bytes";
    Result r1, r2;
    Start(server.Url("/one"), target, Md5Hex(one), r1);
    Start(server.Url("/two"), target, Md5Hex(two), r2);
    ASSERT_TRUE(DrainUntil([&] { return r1.done() && r2.done(); }));
    EXPECT_EQ(r1.calls[0].first, DownloadStatus::Success);
    EXPECT_EQ(r2.calls[0].first, DownloadStatus::Failed);
    EXPECT_TRUE(ReadFile(target) == one);
    // One URL, two targets: both are written.
    Result a, b;
    // The directory "x" does not exist yet, so these two also show that missing parent directories
    // are created.
    auto da = Start(server.Url("/two"), root / "x/a.bytes", Md5Hex(two), a);
    auto db = Start(server.Url("/two"), root / "x/b.bytes", Md5Hex(two), b);
    // Compare the joined client in the first test: there the target matched as well, and here the
    // different target makes a second downloader.
    EXPECT_NE(da, db);
    ASSERT_TRUE(DrainUntil([&] { return a.done() && b.done(); }));
    EXPECT_EQ(a.calls[0].first, DownloadStatus::Success);
    EXPECT_EQ(b.calls[0].first, DownloadStatus::Success);
    EXPECT_TRUE(ReadFile(root / "x/a.bytes") == two);
    EXPECT_TRUE(ReadFile(root / "x/b.bytes") == two);
}

TEST_P(ResDownloaderTest, InMemoryDownloads) {
    const std::string body = Body(100000, 8);
    server.Serve("/m", body);
    Result ok, bad, big;
    Start(server.Url("/m"), {}, Upper(Md5Hex(body)), ok);
    ASSERT_TRUE(DrainUntil([&] { return ok.done(); }));
    ASSERT_EQ(ok.calls[0].first, DownloadStatus::Success);
    ASSERT_NE(ok.calls[0].second, nullptr);
    EXPECT_TRUE(std::string(ok.calls[0].second->begin(), ok.calls[0].second->end()) == body);

    // The body arrives intact but the hash belongs to other text. The caller must get null, not
    // the unverified bytes.
    Start(server.Url("/m"), {}, Md5Hex("something else"), bad);
    ASSERT_TRUE(DrainUntil([&] { return bad.done(); }));
    EXPECT_EQ(bad.calls[0].first, DownloadStatus::Failed);
    EXPECT_EQ(bad.calls[0].second, nullptr);
    EXPECT_TRUE(Logged("Error: md5 verification failed. url: " + server.Url("/m")));

    // Half the size of the 100000-byte body. With no MD5 given, the failure can only come from the
    // limit, and it is reported as a request error.
    AbstractDownloader::MaxMemoryDownloadSize = 50000;
    Start(server.Url("/m"), {}, "", big);
    ASSERT_TRUE(DrainUntil([&] { return big.done(); }));
    EXPECT_EQ(big.calls[0].first, DownloadStatus::Failed);
    EXPECT_TRUE(Logged("Http Request State: Error url: " + server.Url("/m")));
}

TEST_P(ResDownloaderTest, QuittingSkipsCallbacksButStillFinishes) {
    server.Serve("/q", "data");
    std::vector<std::string> finished;
    AbstractDownloader::onFinished = [&](const std::string& p, DownloadStatus s) {
        finished.push_back(p + std::to_string(static_cast<int>(s)));
    };
    Result r;
    auto d = Start(server.Url("/q"), root / "q.bytes", "", r, "q.bytes");
    // Set after Start, so the request is already under way when quitting begins.
    engine::HttpClient::SetQuitting(true);
    // Waits on the static hook because the download's own callback is expected to stay silent.
    // "q.bytes2" is the bundle path followed by status 2, Failed.
    ASSERT_TRUE(DrainUntil([&] { return !finished.empty(); }));
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(finished, std::vector<std::string>{"q.bytes2"});
    EXPECT_TRUE(d->IsDisposed && d->IsError);
    EXPECT_FALSE(fs::exists(root / "q.bytes"));
}

TEST_P(ResDownloaderTest, ReleaseAllLeavesARunningDownloadToComplete) {
    const std::string body = Body(300000, 11);
    server.Slow("/r", body, 100000, 100ms);
    Result r;
    Start(server.Url("/r"), root / "r.bytes", Md5Hex(body), r);  // nobody keeps the downloader
    // ReleaseAll must hit a transfer that is really running, so the test first waits until the
    // server has seen the request.
    ASSERT_TRUE(DrainUntil([&] { return server.RequestCount("/r") == 1; }));
    AbstractDownloader::ReleaseAll();
    // The pool is empty and the test kept no pointer, yet the download must finish. The running
    // request therefore cannot depend on the pool for its lifetime.
    EXPECT_EQ(AbstractDownloader::PoolCount(), 0u);
    ASSERT_TRUE(DrainUntil([&] { return r.done(); }));
    EXPECT_EQ(r.calls[0].first, DownloadStatus::Success);
    EXPECT_TRUE(ReadFile(root / "r.bytes") == body);
}

// The resource module's reset aborts every request; a new download of the
// same target started right away must not be refused for the old one's file.
TEST_P(ResDownloaderTest, DownloadAfterAnAbortReusesTheTemporaryFile) {
    const std::string oldBody = Body(300000, 13), newBody = Body(120000, 14);
    server.Slow("/old", oldBody, 50000, 100ms);
    server.Serve("/new", newBody);
    const fs::path target = root / "same.bytes";
    Result before, after;
    auto old = Start(server.Url("/old"), target, Md5Hex(oldBody), before);
    // Waits for the first bytes so that the abort interrupts a body in transfer, not a request
    // that is still connecting.
    ASSERT_TRUE(DrainUntil([&] { return old->Downloaded() > 0; }));
    AbstractDownloader::ReleaseAll();
    engine::HttpClient::Default().AbortAll();
    // Starts directly after the abort with no drain between, so nothing queued for the main thread
    // has had a chance to clean up the old download first.
    Start(server.Url("/new"), target, Md5Hex(newBody), after);
    ASSERT_TRUE(DrainUntil([&] { return before.done() && after.done(); })) << AllLogs();
    EXPECT_EQ(before.calls[0].first, DownloadStatus::Failed);
    EXPECT_EQ(after.calls[0].first, DownloadStatus::Success) << AllLogs();
    EXPECT_TRUE(ReadFile(target) == newBody);
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
    EXPECT_TRUE(Logged("Http Request State: Aborted url: " + server.Url("/old"))) << AllLogs();
}

// Polls by hand while the slow body keeps the download unfinished. Only the stepped frames move
// the throttle, so the counts below do not depend on real time.
TEST_P(ResDownloaderTest, ProgressPollIsThrottledAndStopsAtCompletion) {
    server.Slow("/p", Body(400000, 9), 100000, 300ms);
    // The poll runs on the loop's scaled time, stepped here frame by frame.
    engine::Time::Reset();
    auto frame = [](int n = 1) {
        // Four frames make one second of game time at scale 1.
        for (int i = 0; i < n; ++i) engine::Time::BeginFrame(0.25);
    };
    Result r;
    std::vector<float> polled;
    auto d = Start(server.Url("/p"), root / "p.bytes", "", r);
    // The callback may only run while the download is in progress; it reads d by reference, so d
    // has to stay in scope.
    d->AddProgressCallback([&](DownloadStatus s, float p) {
        EXPECT_EQ(s, DownloadStatus::Progress);
        EXPECT_FALSE(d->IsCompleted);
        polled.push_back(p);
    });
    std::vector<std::string> keyed;
    AbstractDownloader::OnDownloadProgress = [&](const std::string& key, float) { keyed.push_back(key); };
    AbstractDownloader::CheckDownloadProgress();  // first poll always runs
    frame();
    AbstractDownloader::CheckDownloadProgress();  // too soon: 0.25 s
    EXPECT_EQ(polled.size(), 1u);
    frame();
    AbstractDownloader::CheckDownloadProgress();  // 0.5 s of game time
    EXPECT_EQ(polled.size(), 2u);
    // A paused game stops the poll, however much real time passes.
    engine::Time::SetTimeScale(0);
    // Eight frames would be 2 s at normal scale, but at scale 0 they add nothing, and the poll
    // stays throttled.
    frame(8);
    AbstractDownloader::CheckDownloadProgress();
    EXPECT_EQ(polled.size(), 2u);
    engine::Time::SetTimeScale(1);
    ASSERT_TRUE(DrainUntil([&] { return r.done(); }));
    // One more second is well past the 0.5 s that sufficed above. The count staying at 2 is
    // therefore due to completion and not to the throttle.
    frame(4);
    AbstractDownloader::CheckDownloadProgress();
    EXPECT_EQ(polled.size(), 2u);
    ASSERT_FALSE(keyed.empty());
    EXPECT_EQ(keyed[0], "key");
}

INSTANTIATE_TEST_SUITE_P(Writers, ResDownloaderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WorkerThread" : "MainThread"; });

// Without the writer parameter: creation rules and the content-server URL.
class ResDownloaderSetupTest : public ResDownloaderTest {};

TEST_P(ResDownloaderSetupTest, TargetsStayInsideTheDataDirectory) {
    EXPECT_EQ(ResDownloader::Loader("", "", "", "", "", "", ""), nullptr);
    bool urlNull = false;
    // Searched by hand because Logged insists on a warning with the downloader's prefix, while
    // here only the text matters.
    for (auto& [t, m] : logs) urlNull = urlNull || m.find("url is null.") != std::string::npos;
    EXPECT_TRUE(urlNull);
    // An absolute path elsewhere, a climb out, the directory itself and a relative path. The
    // second begins with the root as plain text, so comparing string prefixes would let it
    // through.
    for (std::string bad : {std::string("/etc/passwd"), (root / "../escape.bytes").string(), root.string(),
                            std::string("relative/file")}) {
        EXPECT_EQ(ResDownloader::Loader("http://127.0.0.1:1/x", "", "", "", bad, "", ""), nullptr) << bad;
    }
    // The record exists, so the refusal below comes from the path and not from a missing entry.
    engine::Preferences::SetString("__lazy_web_download__../../evil.bytes", R"({"res":"evil","md5":"00"})");
    EXPECT_EQ(ResDownloader::LoaderForWebBundle("../../evil.bytes", true, "http://h/", "", root.string()), nullptr);
    // Slashes in the resource name stay as separators, while the space becomes %20 and the
    // question mark in the MD5 part becomes %3F, which keeps it from starting a query.
    EXPECT_EQ(ResDownloader::WebResUrl("http://cdn/", "ui/main bundle", "ABC?x"),
              "http://cdn/ui/main%20bundle.ABC%3Fx");
    EXPECT_EQ(ResDownloader::WebResUrl("http://cdn/", "a/../b", "00"), "");
    EXPECT_EQ(ResDownloader::WebResUrl("http://cdn/", "", "00"), "");
}

// The protocol of lazily downloaded bundles: content base + res + "." + md5,
// fetched from the resource domain with the content host in the Host header.
TEST_P(ResDownloaderSetupTest, WebBundleFromTheResourceDomain) {
    const std::string body = Body(50000, 10);
    const std::string md5 = Md5Hex(body);
    const std::string host = "cdn.kez.test:" + std::to_string(server.Port());
    server.ServeForHost("/ui/main." + md5, host, body);
    // The record is filed under the bundle's local path and names the remote resource.
    // "ui/main.bytes" is therefore fetched as "ui/main." plus the MD5 and stored under the local
    // name.
    engine::Preferences::SetString("__lazy_web_download__ui/main.bytes",
                                   R"({"res":"ui/main","md5":")" + md5 + R"(","size":50000})");
    const fs::path bundleRoot = root / "Bundles/Android";
    auto d = ResDownloader::LoaderForWebBundle("ui/main.bytes", true, "http://" + host + "/", "127.0.0.1",
                                               bundleRoot.string());
    ASSERT_TRUE(d);
    // The URL keeps the content host although the connection goes to the loopback domain passed
    // above. The Host header checked at the end includes the port as well.
    EXPECT_EQ(d->Url, "http://" + host + "/ui/main." + md5);
    Result r;
    d->AddCallback([&](DownloadStatus s, const DownloadBytes& b) { r.calls.push_back({s, b}); });
    d->Start();
    ASSERT_TRUE(DrainUntil([&] { return r.done(); })) << AllLogs();
    EXPECT_EQ(r.calls[0].first, DownloadStatus::Success);
    EXPECT_TRUE(ReadFile(bundleRoot / "ui/main.bytes") == body);
    EXPECT_FALSE(engine::Preferences::HasKey("__lazy_web_download__ui/main.bytes"));
    EXPECT_EQ(server.Requests().at(0).host, host);
}

// A reset while the worker finishes a file: the old callbacks stay silent, and
// the downloader still lets go of its request and its temporary file, so the
// same target can be fetched again.
TEST_P(ResDownloaderSetupTest, ResetDuringAWorkerWriteReleasesTheDownload) {
    // This suite is instantiated with false only, so the test turns the worker on itself.
    AbstractDownloader::useThreadDownload = true;
    const std::string body = Body(200000, 12);
    server.Serve("/c.bytes", body);
    const fs::path target = root / "c.bytes";
    Result r;
    auto d = Start(server.Url("/c.bytes"), target, Md5Hex(body), r);
    ASSERT_TRUE(DrainUntil([&] { return d->IsDownloadCompleted; }));
    // The write completion is posted by the worker; wait for it without running it.
    const auto end = std::chrono::steady_clock::now() + 10s;
    // Sleeps instead of draining: a drain would run the posted completion, and the reset has to
    // come between the finished write and that completion.
    while (!d->IsWriteFinish && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(d->IsWriteFinish);
    AbstractDownloader::ReleaseAll();
    AbstractDownloader::CancelWritePolls();
    // Draining resumes only now. Cleanup must still happen with the callbacks cancelled, and the
    // download ends as an error although its bytes were written.
    ASSERT_TRUE(DrainUntil([&] { return d->IsDisposed; }, 2s));
    EXPECT_TRUE(r.calls.empty());
    EXPECT_TRUE(d->IsCompleted && d->IsError);
    EXPECT_EQ(d->HttpRequest, nullptr);

    Result again;
    Start(server.Url("/c.bytes"), target, Md5Hex(body), again);
    ASSERT_TRUE(DrainUntil([&] { return again.done(); })) << AllLogs();
    EXPECT_EQ(again.calls[0].first, DownloadStatus::Success);
    EXPECT_TRUE(ReadFile(target) == body);
    // Two requests prove that the second Start made a new download and did not join the one that
    // was reset.
    EXPECT_EQ(server.RequestCount("/c.bytes"), 2u);
}

INSTANTIATE_TEST_SUITE_P(Setup, ResDownloaderSetupTest, ::testing::Values(false));

}  // namespace
