/*
 * Checks how the log file is named, opened, appended to and discarded, by writing records and
 * reading the bytes back from a private temporary directory. The fixture gives the logger a clock
 * that reads a shared time point at a fixed UTC+8 offset, so names and record heads compare as
 * exact text. A record opens the file when none is open, so tests prepare the directory before
 * they log, and the fixture closes the file before and after a test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/KEZLog.h"
#include "platform/app/Application.h"

namespace kez {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using TimePoint = std::chrono::system_clock::time_point;

constexpr long long kInstant = 1766139630;  // 2025-12-19 10:20:30 UTC
// kInstant less 10:20:30 (37230 s) is UTC midnight, 1766102400; 8 hours less gives this stamp.
constexpr long long kToday = 1766073600;    // 2025-12-19 00:00 at UTC+8
constexpr long long kDay = 86400;

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path FileOf(long long stamp, const fs::path& dir) { return dir / ("game_" + std::to_string(stamp) + ".log"); }

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kez_corelog_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        data_ = tmpl;
        engine::Application::SetPersistentDataPath(data_.string());
        logs_ = data_ / "Logs";
        instant_ = std::make_shared<TimePoint>(TimePoint(seconds(kInstant)) + std::chrono::milliseconds(45));
        // A file left open by an earlier test would go on receiving records, so it is closed
        // before the first record opens one in the new directory.
        KEZLog::CloseLogFile();
        KEZLog::SetClock(LogClock::Fixed(instant_, seconds(8 * 3600)));
    }
    void TearDown() override {
        // The listener goes first: a line logged after the close could otherwise open a file again
        // in the directory about to be removed.
        KEZLog::SetIsLogFile(false);
        KEZLog::CloseLogFile();
        KEZLog::SetClock(LogClock::System());
        std::error_code ec;
        fs::remove_all(data_, ec);
    }
    // Size 3 leaves "old" unchanged; a larger size pads it with zero bytes. The temporary stream
    // is closed at the end of its statement, before the resize.
    void Touch(const fs::path& p, std::uintmax_t size = 3) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "old";
        fs::resize_file(p, size);
    }

    fs::path data_, logs_;
    std::shared_ptr<TimePoint> instant_;
};

// The head shows local time, 10:20:30 UTC plus 8 hours, next to the plain epoch seconds. LogToFile
// adds no line break, so the second record starts right where the first text ends.
TEST_F(LogFileTest, RecordFormatAndFileNameOnAFixedClockAndZone) {
    EXPECT_EQ(KEZLog::DayStamp(), kToday);
    KEZLog::LogToFile("hello\n\n");
    *instant_ += std::chrono::milliseconds(1);
    KEZLog::LogToFile("second");
    const fs::path file = FileOf(kToday, logs_);
    EXPECT_EQ(KEZLog::LogFullPath(), file.string());
    EXPECT_EQ(ReadText(file), "[18:20:30.045 1766139630] -- hello\n\n[18:20:30.046 1766139630] -- second");
}

// The name is fixed when the file is opened. DayStamp moves on at local midnight, yet record b
// still goes to the open file.
TEST_F(LogFileTest, ProcessRunningPastMidnightKeepsThePreviousDaysFile) {
    *instant_ = TimePoint(seconds(kToday + kDay - 60));  // 23:59 local
    KEZLog::LogToFile("a");
    *instant_ += std::chrono::minutes(2);  // 00:01 local, next day
    EXPECT_EQ(KEZLog::DayStamp(), kToday + kDay);
    KEZLog::LogToFile("b");
    EXPECT_EQ(ReadText(FileOf(kToday, logs_)), "[23:59:00.000 1766159940] -- a[00:01:00.000 1766160060] -- b");
    EXPECT_FALSE(fs::exists(FileOf(kToday + kDay, logs_)));
}

// Opening keeps the stamps of today and yesterday and drops the one two days back. Names without a
// readable stamp go too, while edge_ stays, so the game_ prefix does not decide. The size limit is
// inclusive: MAX_FILE_LENGTH survives, one byte more does not.
TEST_F(LogFileTest, OpeningCleansOldForeignAndOversizedFiles) {
    Touch(FileOf(kToday, logs_));
    Touch(FileOf(kToday - kDay, logs_));
    Touch(FileOf(kToday - 2 * kDay, logs_));
    Touch(logs_ / "notes.txt");
    Touch(logs_ / "game_abc.log");
    Touch(logs_ / ("game_" + std::to_string(kToday) + ".log.bak"));
    Touch(logs_ / "big_1766073600.log", KEZLog::MAX_FILE_LENGTH + 1);
    Touch(logs_ / "edge_1766073600.log", KEZLog::MAX_FILE_LENGTH);

    KEZLog::LogToFile("x");

    std::set<std::string> left;
    for (auto& e : fs::directory_iterator(logs_)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"game_1766073600.log", "game_1765987200.log", "edge_1766073600.log"}));
    EXPECT_EQ(ReadText(FileOf(kToday, logs_)), "old[18:20:30.045 1766139630] -- x");
}

TEST_F(LogFileTest, OversizedTodaysFileIsStartedAgainOnOpening) {
    Touch(FileOf(kToday, logs_), KEZLog::MAX_FILE_LENGTH + 1);
    KEZLog::LogToFile("fresh");
    EXPECT_EQ(ReadText(FileOf(kToday, logs_)), "[18:20:30.045 1766139630] -- fresh");
}

// The record that passes the limit is lost along with the file, and the next one opens a new file
// under the same name.
TEST_F(LogFileTest, FileGrowingPastTheLimitDuringTheRunIsStartedAgain) {
    Touch(FileOf(kToday, logs_), KEZLog::MAX_FILE_LENGTH - 10);
    KEZLog::LogToFile("this record passes the limit");
    EXPECT_FALSE(fs::exists(FileOf(kToday, logs_)));
    KEZLog::LogToFile("next");
    EXPECT_EQ(ReadText(FileOf(kToday, logs_)), "[18:20:30.045 1766139630] -- next");
}

// The prefix inside the text prints milliseconds unpadded (.45), while the record head pads them
// to three digits (.045).
TEST_F(LogFileTest, FileListenerRecordsLevelsWithTheirLineBreaks) {
    KEZLog::SetIsLogFile(true);
    EXPECT_TRUE(KEZLog::IsLogFile());
    KEZLog::Info("ResModule", "x {0}", 1);
    KEZLog::Warning("ResModule", "x {0}", 1);
    engine::Debug::Log("collect banner");
    engine::Debug::Write(engine::LogType::Error, "engine error", "at frame 1");
    KEZLog::SetIsLogFile(false);
    KEZLog::Warning("ResModule", "after switch-off");

    const std::string text = ReadText(FileOf(kToday, logs_));
    // warning: the prefixed text, "\n", the (empty) stack, "\n\n"
    EXPECT_NE(text.find("] -- 18:20:30.45-0: [ResModule]: x 1\n\n\n[18:20:30.045"), std::string::npos) << text;
    EXPECT_NE(text.find("] -- collect banner\n\n"), std::string::npos);
    EXPECT_NE(text.find("] -- engine error\nat frame 1\n\n"), std::string::npos);
    EXPECT_EQ(text.find("after switch-off"), std::string::npos);
    size_t records = 0;
    for (size_t at = text.find("] -- "); at != std::string::npos; at = text.find("] -- ", at + 1)) ++records;
    EXPECT_EQ(records, 3u) << text;  // Info was filtered
}

// The listener swallows the failure to open, whereas a direct LogToFile call passes it on. The
// failure is not remembered: once the blocking file is gone, the next warning opens the log.
TEST_F(LogFileTest, ALogDirectoryThatCannotBeMadeLeavesLoggingWorking) {
    std::ofstream(logs_) << "a file where the directory should be";
    KEZLog::SetIsLogFile(true);
    EXPECT_NO_THROW(KEZLog::Warning("T", "lost"));
    EXPECT_THROW(KEZLog::LogToFile("direct"), std::exception);
    EXPECT_EQ(KEZLog::LogFullPath(), "");
    fs::remove(logs_);
    KEZLog::Warning("T", "kept");
    EXPECT_NE(ReadText(FileOf(kToday, logs_)).find("[T]: kept\n"), std::string::npos);
}

// Payloads end in a line break, so one line is one record. A torn record fails the head or tail
// check, and a lost one leaves fewer than 4 * 500 = 2000 distinct lines.
TEST_F(LogFileTest, RecordsFromSeveralThreadsStayWhole) {
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &go] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kEach; ++i)
                KEZLog::LogToFile("t" + std::to_string(t) + " r" + std::to_string(i) + " payload\n");
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    std::ifstream in(FileOf(kToday, logs_));
    std::string line;
    std::set<std::string> seen;
    while (std::getline(in, line)) {
        ASSERT_EQ(line.rfind("[18:20:30.045 1766139630] -- t", 0), 0u) << line;
        ASSERT_TRUE(line.ends_with(" payload")) << line;
        seen.insert(line);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
}

// The stamp has to fit 32 bits and stand directly before a final .log; spaces around it and a
// minus sign are accepted. The other names here give 0, as if they had no stamp.
TEST(LogFileName, DayStampOfAName) {
    const std::pair<const char*, int> cases[] = {
        {"/d/Logs/game_1766102400.log", 1766102400},
        {"game_-5.log", -5},
        {"game_ 42 .log", 42},
        {"game_x.log", 0},
        {"notes.txt", 0},
        {"game_1766102400.log.bak", 0},
        {"game_99999999999.log", 0},
        {"C:\\Logs\\game_7.log", 7},
    };
    for (const auto& [name, stamp] : cases) EXPECT_EQ(KEZLog::GetLogFileTimestamp(name), stamp) << name;
}

}  // namespace
}  // namespace kez
