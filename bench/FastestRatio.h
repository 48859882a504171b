#pragma once
// Ratios between benchmarks measured on a shared machine: each benchmark is
// repeated in random interleaving and its fastest repetition kept, so that
// other work on the machine does not decide the ratio.
//
//     BENCHMARK(BM_Mine)->Apply(kez_bench::Repeated);
//     int main(int argc, char** argv) {
//         kez_bench::FastestReporter r;
//         kez_bench::RunInterleaved(argc, argv, r);
//         r.PrintRatio("BM_Mine", "BM_Plain", "mine / plain", 1.5);
//     }

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kez_bench {

inline double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

inline void Repeated(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)->Repetitions(12)->MinTime(0.05)->ComputeStatistics("min", fastest);
}

// Keeps each benchmark's fastest repetition (time and counters).
class FastestReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "min") continue;
            perIteration[r.run_name.function_name] = r.GetAdjustedCPUTime();
            for (const auto& [name, counter] : r.counters) counters[r.run_name.function_name][name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints "<label>: <ratio>x (goal <= <goal>x)" when both ran.
    void PrintRatio(const std::string& measured, const std::string& baseline, const char* label, double goal) const {
        auto m = perIteration.find(measured);
        auto b = perIteration.find(baseline);
        if (m == perIteration.end() || b == perIteration.end() || !(b->second > 0)) return;
        if (goal > 0) std::printf("%s: %.2fx (goal <= %.2fx)\n", label, m->second / b->second, goal);
        else std::printf("%s: %.2fx (reference)\n", label, m->second / b->second);
    }
    std::map<std::string, double> perIteration;
    std::map<std::string, std::map<std::string, double>> counters;
};

// Runs the benchmarks interleaved, reporting only the aggregates.
inline void RunInterleaved(int argc, char** argv, FastestReporter& reporter) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.push_back(interleave.data());
    args.push_back(aggregates.data());
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

}  // namespace kez_bench
