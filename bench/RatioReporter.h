#pragma once

// A console reporter that keeps the time per iteration of every run, so that
// a benchmark program can print ratios between its runs at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kez::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "ratio a / b = r (note)"; with --benchmark_repetitions the
    // medians are compared (steadier on a busy machine). Nothing when a run
    // is missing.
    void PrintRatio(const std::string& a, const std::string& b, const char* note) const {
        const double* x = Find(a);
        const double* y = Find(b);
        if (x == nullptr || y == nullptr || *y <= 0) return;
        std::printf("ratio %s / %s = %.2f (%s)\n", a.c_str(), b.c_str(), *x / *y, note);
    }

private:
    const double* Find(const std::string& name) const {
        auto it = times_.find(name + "_median");
        if (it == times_.end()) it = times_.find(name);
        return it == times_.end() ? nullptr : &it->second;
    }
    std::map<std::string, double> times_;
};

// The main of a benchmark program that prints ratios: runs the benchmarks,
// then `ratios(reporter)`.
template <class F>
int RunWithRatios(int argc, char** argv, F ratios) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    ratios(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace kez::bench
