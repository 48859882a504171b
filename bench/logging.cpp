// Logging to the daily file, from one thread and from four, against raw
// buffered writes of the same bytes (the baseline the goal names: at most 2x)
// and against one unbuffered write per record (the same durability as the
// logger, which hands every record to the OS at once).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "core/KEZLog.h"
#include "platform/app/Application.h"
#include "platform/log/Debug.h"

namespace {

namespace fs = std::filesystem;

// The four-thread runs divide this by 4, so 250,000 records per thread again make 1,000,000 in
// all. The benchmark names in main spell out both numbers. Change them together, or the ratios
// find no times and print nothing.
constexpr int kRecords = 1000000;
// A typical engine warning line as the file listener receives it.
const std::string kText = "12:34:56.789-123: [ResModule]: bundle ui/main_window.bytes loaded in 12 ms\n\n\n";
// The record the logger writes for it: "[HH:mm:ss.fff unix] -- " + text.
const std::string kRecord = "[12:34:56.789 1766139630] -- " + kText;

// Holds the temporary directory. main assigns it before any benchmark runs, and the raw writers
// build their file names from it.
fs::path& Dir() {
    static fs::path dir;
    return dir;
}

void BM_LogToFile(benchmark::State& state) {
    for (auto _ : state) kez::KEZLog::LogToFile(kText);
    // Counts the length of the full record with its prefix, not just the text passed in, so the
    // byte rate describes what reaches the file.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kRecord.size()));
}

// The whole path: KEZLog.Warning -> front end -> level filter -> engine log
// -> hook -> listener -> file.
void BM_KEZLogWarning(benchmark::State& state) {
    // Also formats two arguments per record, which BM_LogToFile does not have to do.
    for (auto _ : state) kez::KEZLog::Warning("ResModule", "bundle {0} loaded in {1} ms", "ui/main_window.bytes", 12);
}

std::FILE* g_raw = nullptr;
std::mutex g_rawLock;

void BM_RawBuffered(benchmark::State& state) {
    // Only thread 0 opens the file. The library holds all threads at the start of the loop until
    // each has arrived, so the others do not use g_raw before it is set.
    if (state.thread_index() == 0) g_raw = std::fopen((Dir() / "raw_buffered.log").c_str(), "ab");
    for (auto _ : state) {
        // One lock around each write makes the threads take turns, so the four-thread baseline
        // includes the cost of contention.
        std::lock_guard<std::mutex> g(g_rawLock);
        std::fwrite(kRecord.data(), 1, kRecord.size(), g_raw);
    }
    // Threads leave the timed loop together, so no writer is still using the file here. The flush
    // done by fclose falls outside the measured time.
    if (state.thread_index() == 0) {
        std::fclose(g_raw);
        fs::remove(Dir() / "raw_buffered.log");
    }
}

int g_fd = -1;

void BM_RawWritePerRecord(benchmark::State& state) {
    if (state.thread_index() == 0)
        g_fd = ::open((Dir() / "raw_write.log").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    // Each record costs one system call with no buffer in the process, unlike fwrite, which
    // gathers many records before it writes.
    for (auto _ : state) {
        std::lock_guard<std::mutex> g(g_rawLock);
        if (::write(g_fd, kRecord.data(), kRecord.size()) < 0) state.SkipWithError("write failed");
    }
    if (state.thread_index() == 0) {
        ::close(g_fd);
        fs::remove(Dir() / "raw_write.log");
    }
}

BENCHMARK(BM_LogToFile)->Iterations(kRecords)->Threads(1)->UseRealTime();
BENCHMARK(BM_LogToFile)->Iterations(kRecords / 4)->Threads(4)->UseRealTime();
BENCHMARK(BM_RawBuffered)->Iterations(kRecords)->Threads(1)->UseRealTime();
BENCHMARK(BM_RawBuffered)->Iterations(kRecords / 4)->Threads(4)->UseRealTime();
BENCHMARK(BM_RawWritePerRecord)->Iterations(kRecords)->Threads(1)->UseRealTime();
BENCHMARK(BM_RawWritePerRecord)->Iterations(kRecords / 4)->Threads(4)->UseRealTime();
BENCHMARK(BM_KEZLogWarning)->Iterations(kRecords)->Threads(1)->UseRealTime();
BENCHMARK(BM_KEZLogWarning)->Iterations(kRecords / 4)->Threads(4)->UseRealTime();

// Keeps the real time of every run for the ratios.
class Collector : public benchmark::ConsoleReporter {
public:
    // The full name includes the iteration and thread counts, so the one-thread and four-thread
    // runs get separate entries. The base call keeps the normal console table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    // Must be a writable array, because mkdtemp replaces the six X characters in place.
    char tmpl[] = "/tmp/kez_bench_logging_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    Dir() = tmpl;
    // The data path is moved to the temporary directory before file logging is switched on.
    engine::Application::SetPersistentDataPath(Dir().string());
    engine::Debug::SetConsoleOutput(false);
    kez::KEZLog::SetIsLogFile(true);

    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    // Returns the first time whose name starts with the given text, or 0 when that benchmark was
    // filtered out.
    auto t = [&](const std::string& name) {
        for (auto& [k, v] : collector.times)
            if (k.rfind(name, 0) == 0) return v;
        return 0.0;
    };
    auto ratio = [&](const char* what, const std::string& a, const std::string& b) {
        double x = t(a), y = t(b);
        // Times of 300 and 150 print 2.00x. A missing time is 0, which skips the line and avoids a
        // division by zero.
        if (x > 0 && y > 0) std::printf("%-58s %.2fx\n", what, x / y);
    };
    std::printf("\nratios (per record, real time):\n");
    ratio("LogToFile vs raw buffered writes, 1 thread (goal <= 2x)",
          "BM_LogToFile/iterations:1000000/real_time/threads:1",
          "BM_RawBuffered/iterations:1000000/real_time/threads:1");
    ratio("LogToFile vs raw buffered writes, 4 threads (goal <= 2x)",
          "BM_LogToFile/iterations:250000/real_time/threads:4", "BM_RawBuffered/iterations:250000/real_time/threads:4");
    ratio("LogToFile vs one write per record, 1 thread", "BM_LogToFile/iterations:1000000/real_time/threads:1",
          "BM_RawWritePerRecord/iterations:1000000/real_time/threads:1");
    ratio("LogToFile vs one write per record, 4 threads", "BM_LogToFile/iterations:250000/real_time/threads:4",
          "BM_RawWritePerRecord/iterations:250000/real_time/threads:4");
    ratio("KEZLog.Warning to file vs raw buffered writes, 1 thread",
          "BM_KEZLogWarning/iterations:1000000/real_time/threads:1",
          "BM_RawBuffered/iterations:1000000/real_time/threads:1");

    // Logging is stopped and the file closed before the directory that was set as the data path is
    // deleted.
    kez::KEZLog::SetIsLogFile(false);
    kez::KEZLog::CloseLogFile();
    // With an error code remove_all reports failure without throwing, so a failed cleanup does not
    // change the exit status.
    std::error_code ec;
    fs::remove_all(Dir(), ec);
    return 0;
}
