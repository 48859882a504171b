// Downloads a 256 MiB file from a local server through the content downloader
// (stream, MD5, move) and, in the same run, with `curl -s -o FILE URL &&
// md5sum FILE`; prints the time ratio and the downloader's peak memory above
// its baseline.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/KEZUtils.h"
#include "platform/app/Application.h"
#include "platform/loop/MainThread.h"
#include "resources/ResDownloader.h"

namespace fs = std::filesystem;

namespace {

// A Fixture writes a random file into a temporary directory, hashes it and serves it over loopback
// from a thread of the same process. Each benchmark iteration then times a shell command and the
// downloader on the same URL, and both return seconds or -1 on failure. Ratios and the highest
// memory figure collect in two globals, which main prints after the runs. main builds the fixture
// before the benchmarks start, and the thread that builds it becomes the engine's main thread, so
// RunDownloader has to drain callbacks on that same thread.
constexpr std::size_t kSize = 256ull * 1024 * 1024;

struct Fixture {
    fs::path dir;
    fs::path source;
    std::string md5;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // The order matters: the file is complete before it is hashed, hashed before it is served, and
    // the server answers before the constructor returns.
    Fixture() {
        char tmpl[] = "/tmp/kez-bench-dl-XXXXXX";
        dir = mkdtemp(tmpl);
        source = dir / "source.bin";
        std::vector<char> block(1 << 20);
        // A fixed seed gives the same bytes on every run. The block is 1 MiB, a multiple of 8, so
        // the 8-byte copies fill it exactly and 256 blocks make up kSize.
        std::mt19937_64 rng(42);
        std::ofstream out(source, std::ios::binary);
        for (std::size_t done = 0; done < kSize; done += block.size()) {
            for (std::size_t i = 0; i < block.size(); i += 8) {
                const auto v = rng();
                std::memcpy(block.data() + i, &v, 8);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        // Closing flushes the stream; CalcMD5 reopens the file by path and would otherwise miss
        // buffered bytes.
        out.close();
        md5 = kez::KEZUtils::CalcMD5(source.string());
        const std::string path = source.string();
        server.Get("/big.bin", [path](const httplib::Request&, httplib::Response& res) {
            // The content provider outlives this handler call, so the stream is held by a
            // shared_ptr that the provider captures. Each request gets its own stream and file
            // position.
            auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
            res.set_content_provider(kSize, "application/octet-stream",
                                     [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // One buffer per server thread caps a chunk at 1 MiB; the
                                         // library calls again with a higher offset until kSize
                                         // bytes are sent.
                                         static thread_local std::vector<char> buf(1 << 20);
                                         const size_t n = std::min(length, buf.size());
                                         file->seekg(static_cast<std::streamoff>(offset));
                                         file->read(buf.data(), static_cast<std::streamsize>(n));
                                         sink.write(buf.data(), static_cast<size_t>(file->gcount()));
                                         return true;
                                     });
        });
        port = server.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks until stop(), hence the thread. The wait below keeps the first
        // request from arriving before the server accepts it.
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine::MainThread::BindCurrentThread();
        engine::Application::SetPersistentDataPath(dir.string());
    }
    ~Fixture() {
        // stop() makes the listening call return, without which join() would wait forever. The
        // files go last, when no handler can still be reading them.
        server.stop();
        thread.join();
        fs::remove_all(dir);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/big.bin"; }
};

Fixture& F() {
    static Fixture f;
    return f;
}

// Finds the line that starts with the field name and a colon, and parses the number after it:
// "VmRSS:   20480 kB" gives 20480, as strtol skips the blanks and stops at the unit. Returns 0
// when the field is absent.
long StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return 0;
}

// Writing 5 sets the kernel's peak resident size (VmHWM) back to the current size; otherwise an
// earlier, higher peak would hide this run's.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::vector<double> g_ratios;
double g_peakAboveMiB = 0;

double RunCurl(Fixture& f) {
    const fs::path out = f.dir / "curl.bin";
    const std::string cmd =
        "curl -s -o '" + out.string() + "' '" + f.Url() + "' && md5sum '" + out.string() + "' > /dev/null";
    const auto t0 = std::chrono::steady_clock::now();
    // The && makes the exit status nonzero if either command fails. The time includes starting the
    // shell and both programs.
    const int rc = std::system(cmd.c_str());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fs::remove(out);
    return rc == 0 ? s : -1;
}

double RunDownloader(Fixture& f) {
    const fs::path target = f.dir / "Bundles/Android/big.bytes";
    ResetPeak();
    const long baseKiB = StatusKiB("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    auto d = kez::ResDownloader::Loader(f.Url(), "", f.md5, "big", target.string(), "", "");
    bool done = false, ok = false;
    // The callback writes locals by reference, so this function must not return before it has run.
    // The flags are plain bools, which requires the callback to run on this thread, inside Drain.
    d->AddCallback([&](kez::DownloadStatus s, const kez::DownloadBytes&) {
        done = true;
        ok = s == kez::DownloadStatus::Success;
    });
    d->Start();
    while (!done) {
        if (engine::MainThread::Drain() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The server shares this process, so memory it gains during the run counts too. A baseline of
    // 20480 KiB and a peak of 28672 KiB give 8.0 MiB.
    g_peakAboveMiB = std::max(g_peakAboveMiB, static_cast<double>(StatusKiB("VmHWM") - baseKiB) / 1024.0);
    fs::remove(target);
    return ok ? s : -1;
}

// Each iteration runs both, in alternating order, so that a change of load on
// the machine touches both sides of a ratio alike.
void BM_DownloaderVsCurlAndMd5sum(benchmark::State& state) {
    Fixture& f = F();
    double curlTotal = 0, downloaderTotal = 0;
    int n = 0;
    for (auto _ : state) {
        const bool curlFirst = n % 2 == 0;
        double c = curlFirst ? RunCurl(f) : 0;
        const double d = RunDownloader(f);
        if (!curlFirst) c = RunCurl(f);
        // A failed run returns -1; the pair is dropped whole, so totals and ratios hold complete
        // pairs.
        if (c <= 0 || d <= 0) {
            state.SkipWithError("a download failed");
            break;
        }
        curlTotal += c;
        downloaderTotal += d;
        g_ratios.push_back(d / c);
        // Only the downloader's seconds count as iteration time, which is why the registration
        // asks for manual time.
        state.SetIterationTime(d);
        ++n;
    }
    if (n > 0) {
        state.counters["curl_md5sum_ms"] = 1000 * curlTotal / n;
        state.counters["downloader_ms"] = 1000 * downloaderTotal / n;
        state.counters["peak_above_MiB"] = g_peakAboveMiB;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

BENCHMARK(BM_DownloaderVsCurlAndMd5sum)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    F();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_ratios.empty()) {
        std::vector<double> r = g_ratios;
        std::sort(r.begin(), r.end());
        std::printf(
            "downloader / (curl + md5sum) time ratio: %.3f median of %zu paired runs, %.3f best"
            " (goal <= 1.2)\n",
            r[r.size() / 2], r.size(), r.front());
        std::printf("downloader peak memory above baseline: %.1f MiB (goal < 16 MiB)\n", g_peakAboveMiB);
    }
    return 0;
}
