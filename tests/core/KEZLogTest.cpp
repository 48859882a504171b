/*
 * Follows log lines from the KEZLog entry points through the level filter and prefix into the
 * engine log, and from there to callbacks and the scripts' error forwarder. EngineTap listens at
 * the engine end, so a test sees what got through and in which form. Filter, callbacks and
 * forwarder are process-wide, so tests that replace one put it back or remove it. The thread
 * running a fixture test is bound as the main thread, which decides whether an error is forwarded
 * at once or queued until Drain.
 */
#include "core/KEZLog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/loop/MainThread.h"
#include "platform/lua/Lua.h"

namespace kez {
namespace {

struct Line {
    std::string condition;
    std::string stack;
    engine::LogType type;
};

// Records what reaches the engine log, from every thread.
class EngineTap {
public:
    EngineTap() {
        // The callback runs on the logging thread and holds this, so the tap must stay alive and
        // in place until its destructor has removed the listener.
        id_ = engine::Debug::AddThreadedListener([this](const std::string& c, const std::string& s, engine::LogType t) {
            std::lock_guard<std::mutex> g(lock_);
            lines_.push_back({c, s, t});
        });
    }
    ~EngineTap() { engine::Debug::RemoveListener(id_); }
    // Returns a copy taken under the lock, so callers can walk the lines while other threads still
    // log.
    std::vector<Line> Lines() {
        std::lock_guard<std::mutex> g(lock_);
        return lines_;
    }
    // Lines that carry the given text.
    std::vector<Line> With(const std::string& text) {
        std::vector<Line> out;
        for (auto& l : Lines())
            if (l.condition.find(text) != std::string::npos) out.push_back(l);
        return out;
    }

private:
    engine::LogListenerId id_;
    std::mutex lock_;
    std::vector<Line> lines_;
};

// Tests the half-open range [from, to). The order check comes first because to - from is unsigned
// and would wrap to a huge count.
bool Digits(const std::string& s, size_t from, size_t to, size_t minCount, size_t maxCount) {
    if (to < from || to - from < minCount || to - from > maxCount) return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// "HH:mm:ss.f-frame: " followed by the text.
bool IsPrefixed(const std::string& line, const std::string& text) {
    // The length check covers the fixed positions up to index 8. In "18:20:30.45-0: [T]: x" the
    // dash is at 11 and the colon at 13, so the text has to begin at 15; extra characters between
    // prefix and text fail the last comparison.
    if (line.size() < 12 || line.compare(line.size() - text.size(), text.size(), text) != 0) return false;
    if (!Digits(line, 0, 2, 2, 2) || line[2] != ':' || !Digits(line, 3, 5, 2, 2) || line[5] != ':' ||
        !Digits(line, 6, 8, 2, 2) || line[8] != '.')
        return false;
    size_t dash = line.find('-', 9);
    if (dash == std::string::npos || !Digits(line, 9, dash, 1, 3)) return false;
    size_t colon = line.find(": ", dash);
    return colon != std::string::npos && Digits(line, dash + 1, colon, 1, 3) && line.size() - text.size() == colon + 2;
}

class KEZLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::MainThread::BindCurrentThread();
        engine::MainThread::Clear();
    }
    void TearDown() override {
        // Tests install forwarders that capture their locals by reference, so none may stay
        // installed once the test body has returned.
        KEZLog::SetErrorForwarder(nullptr);
        engine::MainThread::Clear();
    }
};

TEST_F(KEZLogTest, InfoIsFilteredWarningReachesTheEngineWithPrefix) {
    EngineTap tap;
    KEZLog::Info("ResModule", "x {0} info", 1);
    KEZLog::Logs("ResModule", {"x", 1, "info"});
    KEZLog::Warning("ResModule", "x {0} warn", 1);
    EXPECT_TRUE(tap.With("info").empty());
    auto warn = tap.With("x 1 warn");
    ASSERT_EQ(warn.size(), 1u);
    EXPECT_EQ(warn[0].type, engine::LogType::Warning);
    EXPECT_TRUE(IsPrefixed(warn[0].condition, "[ResModule]: x 1 warn")) << warn[0].condition;
    // Lines written to the engine directly are not filtered.
    engine::Debug::Log("direct info line");
    EXPECT_EQ(tap.With("direct info line").size(), 1u);
}

// Accepts asks the current logger, so an Error-level CustomLogger turns warnings away; with the
// logger switched off even Log passes. The installed logger is saved and put back because other
// tests rely on its filter.
TEST_F(KEZLogTest, TheFrontEndTellsWhatItsLevelFilterLetsThrough) {
    KEZLog::Warning("ResModule", "first use installs the filter");
    const std::shared_ptr<ILogger> installed = LogFrontEnd::Logger();
    EXPECT_TRUE(LogFrontEnd::Accepts(engine::LogType::Warning));
    EXPECT_FALSE(LogFrontEnd::Accepts(engine::LogType::Log));
    LogFrontEnd::SetLogger(std::make_shared<CustomLogger>(KEZLogLevel::Error));
    EXPECT_FALSE(LogFrontEnd::Accepts(engine::LogType::Warning));
    EXPECT_TRUE(LogFrontEnd::Accepts(engine::LogType::Error));
    LogFrontEnd::SetUseLogger(false);
    EXPECT_TRUE(LogFrontEnd::Accepts(engine::LogType::Log)) << "the engine log filters nothing";
    LogFrontEnd::SetUseLogger(true);
    LogFrontEnd::SetLogger(installed);
}

// The logger's initialisation at its first use, in a fresh process (the death
// test runs the program again), with zone rules that cannot convert the epoch.
TEST(KEZLogStaticInit, AFailureIsWrittenToStandardOutputAndLoggingGoesOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child leaves through _Exit, which does not flush stdio, hence the explicit fflush;
    // without it buffered lines could be missing from the checked output.
    EXPECT_EXIT(
        {
            ::dup2(2, 1);  // standard output, where the lines go, onto the checked standard error
            using TimePoint = std::chrono::system_clock::time_point;
            KEZLog::SetClock(LogClock{[] { return std::chrono::system_clock::now(); },
                                      [](TimePoint t) {
                                          // Failing for the epoch alone breaks the initialisation
                                          // but lets the later warning get its time, so the test
                                          // can tell that logging goes on.
                                          if (t == TimePoint{}) throw std::runtime_error("no zone rules for 1970");
                                          return std::chrono::seconds(0);
                                      }});
            KEZLog::Warning("T", "still logged");
            std::fflush(nullptr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\[KEZLog\\]Log Static Constructor Failed!\n\\[KEZLog\\]no zone rules for 1970 , \n(.|\n)*still logged");
}

TEST_F(KEZLogTest, BindingLayerInfoLinesPassTheLevelFilter) {
    KEZLog::Info("T", "first use");  // the logger's initialisation installs the filter
    EngineTap tap;
    {
        engine::LuaState state;
        EXPECT_FALSE(state.GetFunction("main"));
    }
    EXPECT_TRUE(tap.With("Init lua state cost").empty());
    EXPECT_TRUE(tap.With("Lua function main not exists").empty());
}

// Without arguments the text is taken literally. An explicit empty FormatArgs still runs the
// formatter, which turns {{ into {.
TEST_F(KEZLogTest, TextWithoutArgumentsIsNotFormatted) {
    EngineTap tap;
    KEZLog::Warning("T", "keep {0} and {{");
    KEZLog::Warning("T", "apply {{", FormatArgs{});
    EXPECT_EQ(tap.With("keep {0} and {{").size(), 1u);
    EXPECT_EQ(tap.With("apply {").size(), 1u);
    EXPECT_TRUE(tap.With("apply {{").empty());
}

// An error leaves in two forms: the error event gets the bare text "boom 42", while the engine log
// and the forwarder get the condition with prefix, [ERROR] mark and position.
TEST_F(KEZLogTest, ErrorCarriesTheLoggerEntryPosition) {
    EngineTap tap;
    std::vector<std::string> events;
    auto id = KEZLog::AddLogErrorEvent([&](const std::string& t) { events.push_back(t); });
    std::vector<std::string> forwarded;
    KEZLog::SetErrorForwarder([&](const std::string& m, const std::string&) { forwarded.push_back(m); });
    KEZLog::Error("ResModule", "boom {0}", 42);
    KEZLog::RemoveLogErrorEvent(id);
    auto errs = tap.With("boom 42");
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].type, engine::LogType::Error);
    const std::string& c = errs[0].condition;
    const std::string head = "[ResModule]: [ERROR]boom 42\n\n";
    size_t at = c.find(head);
    ASSERT_NE(at, std::string::npos) << c;
    ASSERT_TRUE(IsPrefixed(c.substr(0, at + head.size()), head)) << c;
    // position: file ":" line "\t" method, of the KEZLog entry that was called
    std::string pos = c.substr(at + head.size());
    // The search runs backwards from the tab because the method name after it holds colons too. In
    // "core/KEZLog.cpp:12\tkez::KEZLog::Error" it picks the colon before 12.
    size_t colon = pos.rfind(':', pos.find('\t'));
    size_t tab = pos.find('\t');
    ASSERT_NE(tab, std::string::npos) << pos;
    EXPECT_TRUE(pos.substr(0, colon).ends_with("core/KEZLog.cpp")) << pos;
    EXPECT_GT(std::stoi(pos.substr(colon + 1, tab - colon - 1)), 0);
    EXPECT_EQ(pos.substr(tab + 1), "kez::KEZLog::Error");
    EXPECT_EQ(events, std::vector<std::string>{"boom 42"});
    // The scripts' error handler receives the same condition as the engine log.
    EXPECT_EQ(forwarded, std::vector<std::string>{c});
}

// __LINE__ - 1 stands for the line of the logging call, so those two lines must stay directly next
// to each other. Depth 2 steps past the logger entry to its caller, this test.
TEST_F(KEZLogTest, ErrorWithStackDepthTwoGivesTheCallersPosition) {
    EngineTap tap;
    KEZLog::LogErrorWithStack("Lua", "deep", 2);
    const int line = __LINE__ - 1;
    auto errs = tap.With("[ERROR]deep");
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_NE(errs[0].condition.find("KEZLogTest.cpp:" + std::to_string(line) + "\t"), std::string::npos)
        << errs[0].condition;
}

// throw_with_nested keeps the inner exception inside the outer one; LogException unwraps it and
// appends its text after "InnerException: ".
TEST_F(KEZLogTest, ExceptionText) {
    EngineTap tap;
    try {
        try {
            throw std::runtime_error("inner");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (const std::exception& e) {
        KEZLog::LogException("Net", e);
    }
    EXPECT_EQ(tap.With("[Net]: [ERROR]Exception: outer InnerException: inner , \n\n").size(), 1u);
}

// On the main thread the handler runs within the failing log call; an error from a worker waits in
// the main thread's queue.
TEST_F(KEZLogTest, ErrorsAreForwardedToTheScriptsOnTheMainThreadOnly) {
    struct Call {
        std::string message, stack;
        bool onMain;
    };
    std::vector<Call> calls;
    KEZLog::SetErrorForwarder([&](const std::string& m, const std::string& s) {
        calls.push_back({m, s, engine::MainThread::IsMainThread()});
        // The default handler writes what it got to the error log; that must
        // not come back to it.
        engine::Debug::LogError("handler output: " + m);
    });

    engine::Debug::Write(engine::LogType::Exception, "main failure", "at frame");
    // Still one call, although the handler logged an error itself: an error raised inside the
    // handler is not forwarded again.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, "main failure");
    EXPECT_EQ(calls[0].stack, "stack traceback:\nat frame");

    std::thread worker([] {
        engine::Debug::LogError("worker failure");
        engine::Debug::LogWarning("worker warning");
    });
    worker.join();
    EXPECT_EQ(calls.size(), 1u) << "entered the handler on the worker thread";
    // One item is drained because the worker's warning was not queued. The handler logs its own
    // error again during the drain, and the pending count of zero below shows that this was not
    // queued either.
    EXPECT_EQ(engine::MainThread::Drain(), 1u);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].message, "worker failure");
    EXPECT_TRUE(calls[1].onMain);
    EXPECT_EQ(calls[1].stack, "stack traceback:\n");
    EXPECT_EQ(engine::MainThread::PendingCount(), 0u);
}

// Five engine types fold into three levels: an assertion is heard as Info, an exception as Error.
// The Info lines arrive because they are written to the engine directly, past the level filter.
TEST_F(KEZLogTest, ListenersHearLevelsAndCanBeRemoved) {
    std::vector<std::pair<std::string, KEZLogLevel>> heard;
    auto id = KEZLog::AddLogCallback([&](const std::string& c, const std::string&, KEZLogLevel l) {
        if (c.find("lvl-") != std::string::npos) heard.emplace_back(c, l);
    });
    engine::Debug::Log("lvl-info");
    engine::Debug::LogAssertion("lvl-assert");
    engine::Debug::LogWarning("lvl-warn");
    engine::Debug::LogError("lvl-error");
    engine::Debug::LogException("lvl-exc");
    KEZLog::RemoveLogCallback(id);
    engine::Debug::LogError("lvl-after");
    std::vector<std::pair<std::string, KEZLogLevel>> expected = {
        {"lvl-info", KEZLogLevel::Info},   {"lvl-assert", KEZLogLevel::Info}, {"lvl-warn", KEZLogLevel::Warning},
        {"lvl-error", KEZLogLevel::Error}, {"lvl-exc", KEZLogLevel::Error},
    };
    EXPECT_EQ(heard, expected);
}

// Changes to the listener list must not make the steady callback miss or repeat a line, so its
// count has to be exactly 2000.
TEST_F(KEZLogTest, ThreadLogsWhileMainThreadSwapsListeners) {
    constexpr int kLines = 2000;
    std::atomic<int> steady{0};
    std::atomic<int> transient{0};
    auto steadyId = KEZLog::AddLogCallback([&](const std::string& c, const std::string&, KEZLogLevel) {
        if (c.rfind("swap-", 0) == 0) steady.fetch_add(1);
    });
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kLines; ++i) engine::Debug::LogWarning("swap-" + std::to_string(i));
        done = true;
    });
    int swaps = 0;
    // The minimum of 50 swaps holds even when the worker finishes early. How often the transient
    // callback fires depends on timing, so its count is not checked.
    while (!done.load() || swaps < 50) {
        auto id = KEZLog::AddLogCallback(
            [&](const std::string&, const std::string&, KEZLogLevel) { transient.fetch_add(1); });
        KEZLog::RemoveLogCallback(id);
        ++swaps;
    }
    // The join comes before the removal so that the steady callback is still registered for the
    // worker's last line.
    worker.join();
    KEZLog::RemoveLogCallback(steadyId);
    EXPECT_EQ(steady.load(), kLines);
}

}  // namespace
}  // namespace kez
