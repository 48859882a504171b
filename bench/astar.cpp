// The grid path search: 200 seeded queries on 32 x 32 and 64 x 64 grids with
// a quarter of the cells blocked, beside a plain breadth-first search with
// the same neighbour rules on the same grid (goal: at most 1.5 times), and
// the allocations of repeated searches on a converted grid (goal: none).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "worldmap/Astar.h"

namespace {

// Grid builds each seeded grid and its query list once, and both benchmarks read that same data,
// so they answer the same questions. BM_Astar copies the cells into a kez::Astar through Convert
// and answers every query once before it starts to count allocations, while BM_PlainBfs searches
// the cell vector directly. main runs them, then looks the results up by name, so the names given
// to BENCHMARK_CAPTURE and those built in main must agree. The allocation figure reaches main as a
// user counter.
constexpr int kQueries = 200;

struct Setup {
    int size = 0;
    std::vector<int> cells;
    std::vector<std::array<int, 4>> queries;  // sx, sy, ex, ey on free cells
};

// Slot 0 holds size 32 and slot 1 the other size, so the cache serves two sizes. The slots are
// static, so the returned reference stays valid for the whole run.
const Setup& Grid(int size) {
    static Setup grids[2];
    Setup& s = grids[size == 32 ? 0 : 1];
    if (s.size == size) return s;
    s.size = size;
    // The seed depends on the size alone (32 * 7919 = 253408), so each run sees the same walls and
    // queries.
    std::mt19937 rng(unsigned(size) * 7919u);
    s.cells.assign(std::size_t(size * size), 0);
    for (int& c : s.cells) c = rng() % 4 == 0 ? 1 : 0;
    while (int(s.queries.size()) < kQueries) {
        // A braced list is evaluated left to right, so the four draws land in sx, sy, ex, ey in a
        // fixed order.
        std::array<int, 4> q{int(rng() % size), int(rng() % size), int(rng() % size), int(rng() % size)};
        // Cells are stored row by row: x = 3, y = 2 at size 32 is cell 67. A pair with a blocked
        // end is drawn again, but the goal may still be unreachable or equal the start.
        if (s.cells[std::size_t(q[1] * size + q[0])] == 0 && s.cells[std::size_t(q[3] * size + q[2])] == 0)
            s.queries.push_back(q);
    }
    return s;
}

void Convert(kez::Astar& astar, const Setup& s) {
    astar.BeginGrid(s.size, s.size);
    for (int y = 0; y < s.size; ++y)
        for (int x = 0; x < s.size; ++x) astar.SetCell(x, y, s.cells[std::size_t(y * s.size + x)]);
}

void BM_Astar(benchmark::State& state, int size) {
    const Setup& s = Grid(size);
    kez::Astar astar;
    Convert(astar, s);
    for (const auto& q : s.queries) astar.getPath({q[0], q[1]}, {q[2], q[3]}, "Diagonal");  // warm
    const std::uint64_t before = g_allocations.load();
    std::size_t points = 0;
    for (auto _ : state) {
        for (const auto& q : s.queries) points += astar.getPath({q[0], q[1]}, {q[2], q[3]}, "Diagonal").size();
        benchmark::DoNotOptimize(points);
    }
    // Each iteration answers all 200 queries, so 400 allocations in 10 iterations give 0.2.
    state.counters["allocs_per_query"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations() * kQueries);
}
BENCHMARK_CAPTURE(BM_Astar, 32, 32)->Apply(kez_bench::Repeated);
BENCHMARK_CAPTURE(BM_Astar, 64, 64)->Apply(kez_bench::Repeated);

// Breadth-first search with four neighbours and the diagonals that cut no
// corner; storage kept between queries.
void BM_PlainBfs(benchmark::State& state, int size) {
    const Setup& s = Grid(size);
    const int n = s.size;
    // A cell counts as visited when it holds the current mark. Raising mark for each query
    // therefore forgets the last search without clearing the array.
    std::vector<std::uint32_t> seen(std::size_t(n * n), 0);
    std::vector<int> queue(std::size_t(n * n));
    std::uint32_t mark = 0;
    // The bounds are tested before the cell is read, since x = -1 would otherwise index the end of
    // the row above.
    auto free = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < n && y < n && s.cells[std::size_t(y * n + x)] == 0;
    };
    std::size_t reached = 0;
    for (auto _ : state) {
        for (const auto& q : s.queries) {
            ++mark;
            std::size_t head = 0, tail = 0;
            queue[tail++] = q[1] * n + q[0];
            seen[std::size_t(q[1] * n + q[0])] = mark;
            const int goal = q[3] * n + q[2];
            while (head < tail) {
                const int c = queue[head++];
                if (c == goal) {
                    ++reached;
                    break;
                }
                // Undoes y * n + x: cell 67 at n = 32 gives x = 3, y = 2.
                const int x = c % n, y = c / n;
                const bool N = free(x, y - 1), E = free(x + 1, y), S = free(x, y + 1), W = free(x - 1, y);
                auto visit = [&](bool ok, int vx, int vy) {
                    if (!ok) return;
                    const std::size_t k = std::size_t(vy * n + vx);
                    if (seen[k] == mark) return;
                    // Marking on entry to the queue, not on exit, lets a cell in once per query,
                    // which is why n * n queue entries are enough.
                    seen[k] = mark;
                    queue[tail++] = int(k);
                };
                visit(N, x, y - 1);
                visit(E, x + 1, y);
                visit(S, x, y + 1);
                visit(W, x - 1, y);
                // A diagonal step needs both straight neighbours beside it free: with N blocked
                // and E free, the north-east cell is not entered from here.
                visit(N && E && free(x + 1, y - 1), x + 1, y - 1);
                visit(N && W && free(x - 1, y - 1), x - 1, y - 1);
                visit(S && E && free(x + 1, y + 1), x + 1, y + 1);
                visit(S && W && free(x - 1, y + 1), x - 1, y + 1);
            }
        }
        benchmark::DoNotOptimize(reached);
    }
}
BENCHMARK_CAPTURE(BM_PlainBfs, 32, 32)->Apply(kez_bench::Repeated);
BENCHMARK_CAPTURE(BM_PlainBfs, 64, 64)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    for (const char* size : {"32", "64"}) {
        const std::string label = std::string("Astar / plain BFS, ") + size + " x " + size;
        reporter.PrintRatio(std::string("BM_Astar/") + size, std::string("BM_PlainBfs/") + size, label.c_str(), 1.5);
        auto it = reporter.counters.find(std::string("BM_Astar/") + size);
        if (it != reporter.counters.end() && it->second.count("allocs_per_query"))
            std::printf("allocations per repeated query, %s x %s: %.3f (goal 0)\n", size, size,
                        it->second.at("allocs_per_query"));
    }
    benchmark::Shutdown();
    return 0;
}
