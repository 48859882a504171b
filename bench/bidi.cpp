// Right-to-left text: the display conversion of 10,000 mixed lines (Arabic,
// Latin, digits, about 60 UTF-16 units each) beside ICU doing the same work
// on the same UTF-8 text (to UTF-16, u_shapeArabic, ubidi_setPara,
// ubidi_writeReordered with mirroring, back to UTF-8; one UBiDi object and
// reused buffers), and the letter shaper beside u_shapeArabic alone. Prints
// the time ratios (goals: at most 3 and 2) and the heap allocations per
// converted line (goal: the result string only).
#include <benchmark/benchmark.h>
#include <unicode/ubidi.h>
#include <unicode/ushape.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "ui/bidi/ArabicReshaper.h"
#include "ui/bidi/BidiInterface.h"

namespace {
// Lines builds one seeded text, and Pair converts all of it with our code and with the Icu struct
// in every iteration, storing the quotient of the two times. main prints the median of those
// quotients after the benchmarks have run. Allocations are measured last, in a separate pass where
// only GetDisplay runs, by reading this counter before and after. The replaced operator new below
// feeds the counter for the whole program.
std::atomic<long> g_allocations{0};
}

// Counts heap allocations; the replaced pair is malloc/free based throughout,
// which GCC cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    // Relaxed order is enough because only the total matters and no other data is published
    // through the counter. The default array form of new calls this one, so arrays are counted
    // too.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failed allocation here, so a request for
    // zero bytes asks for one.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kLines = 10000;

// The text is built on the first call and shared afterwards. Pair fetches it before its loop, so
// building it is not timed.
const std::vector<std::string>& Lines() {
    static const std::vector<std::string> lines = [] {
        const std::vector<std::string> arabic = {"\xD9\x85", "\xD8\xB1", "\xD8\xA8", "\xD8\xA7",
                                                 "\xD9\x84", "\xD9\x8A", "\xD9\x86", "\xD8\xB3",
                                                 "\xD8\xB9", "\xD9\x87", "\xD8\xA9", "\xD9\x88"};
        const std::vector<std::string> latin = {"a", "e", "r", "s", "t", "n", "K", "M"};
        const std::vector<std::string> punct = {".", ",", ":", "!", "(", ")", "-", "%"};
        std::mt19937 rng(2024);
        std::vector<std::string> out;
        for (int k = 0; k < kLines; ++k) {
            std::string line;
            // Counts UTF-16 units, not bytes: an Arabic entry is two bytes but one unit, and
            // everything else is ASCII, so each appended piece adds one.
            int units = 0;
            // The length is tested only between runs. A line at 59 units can still gain 7 letters,
            // a mark and a space, so lines end with 60 to 68 units.
            while (units < 60) {
                // Drawn once per run, so a run stays in one script: 0 to 5 is Arabic, 6 to 8 Latin
                // and 9 digits, each 2 to 7 characters long.
                const int kind = static_cast<int>(rng() % 10);
                const int len = 2 + static_cast<int>(rng() % 6);
                for (int i = 0; i < len; ++i) {
                    if (kind < 6) line += arabic[rng() % arabic.size()];
                    else if (kind < 9) line += latin[rng() % latin.size()];
                    else line += static_cast<char>('0' + rng() % 10);
                }
                units += len;
                if (rng() % 4 == 0) line += punct[rng() % punct.size()], ++units;
                line += ' ';
                ++units;
            }
            out.push_back(line);
        }
        return out;
    }();
    return lines;
}

// Holds the ICU side's buffers, whose capacity survives from line to line, and owns the UBiDi
// object, which the destructor closes. An Icu must therefore not be copied.
struct Icu {
    std::u16string in, shaped, reordered;
    std::string out;
    UBiDi* bidi = ubidi_open();
    ~Icu() { ubidi_close(bidi); }

    void ToUtf16(const std::string& s) {
        // UTF-8 text never has more UTF-16 units than bytes, so the byte count plus one for the
        // terminator is always enough. The string is cut to the real length afterwards.
        in.resize(s.size() + 1);
        int32_t len = 0;
        // ICU functions do nothing when the error code already holds a failure, so it must start
        // at U_ZERO_ERROR.
        UErrorCode err = U_ZERO_ERROR;
        u_strFromUTF8(reinterpret_cast<UChar*>(in.data()), static_cast<int32_t>(in.size()), &len, s.data(),
                      static_cast<int32_t>(s.size()), &err);
        in.resize(static_cast<std::size_t>(len));
    }
    void Shape() {
        shaped.resize(in.size() + 4);
        UErrorCode err = U_ZERO_ERROR;
        const auto len =
            u_shapeArabic(reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()),
                          reinterpret_cast<UChar*>(shaped.data()), static_cast<int32_t>(shaped.size()),
                          U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL | U_SHAPE_LENGTH_GROW_SHRINK, &err);
        // The result can be shorter than the input, because a lam followed by an alef becomes a
        // single ligature.
        shaped.resize(static_cast<std::size_t>(len));
    }
    void ToUtf8(const std::u16string& s) {
        // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its
        // two units. 60 units reserve 181 bytes with the terminator.
        out.resize(s.size() * 3 + 1);
        int32_t len = 0;
        UErrorCode err = U_ZERO_ERROR;
        u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len, reinterpret_cast<const UChar*>(s.data()),
                    static_cast<int32_t>(s.size()), &err);
        out.resize(static_cast<std::size_t>(len));
    }
    void Display(const std::string& line) {
        ToUtf16(line);
        // Shaping comes before reordering because the shaper is told that its input is in logical
        // order; letters already put in visual order would join with the wrong neighbours.
        Shape();
        UErrorCode err = U_ZERO_ERROR;
        // The paragraph direction comes from the first strong character, and is left to right if
        // there is none. The UBiDi object keeps a pointer to the text instead of a copy, so shaped
        // must stay unchanged until ubidi_writeReordered has run.
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(shaped.data()), static_cast<int32_t>(shaped.size()),
                      UBIDI_DEFAULT_LTR, nullptr, &err);
        reordered.resize(shaped.size() + 4);
        const auto len = ubidi_writeReordered(bidi, reinterpret_cast<UChar*>(reordered.data()),
                                              static_cast<int32_t>(reordered.size()),
                                              UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS, &err);
        reordered.resize(static_cast<std::size_t>(len));
        ToUtf8(reordered);
    }
    void ShapeOnly(const std::string& line) {
        ToUtf16(line);
        Shape();
        ToUtf8(shaped);
    }
};

// Both sides are called through the same kind of std::function, so the cost of the indirect call
// falls on each alike.
double SecondsOver(const std::vector<std::string>& lines, const std::function<void(const std::string&)>& body) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& line : lines) body(line);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each iteration runs both sides, in alternating order, so that a change of
// load on the shared machine touches both sides of a ratio alike; the median
// ratio is printed at the end.
std::vector<double> g_displayRatios, g_shapeRatios;

void Pair(benchmark::State& state, std::vector<double>& ratios, const std::function<void(const std::string&)>& ours,
          const std::function<void(const std::string&)>& icu) {
    const auto& lines = Lines();
    bool oursFirst = true;
    for (auto _ : state) {
        double a, b;
        // a is our time and b is ICU's in either order, so the ratio is ours over ICU's
        // throughout.
        if (oursFirst) a = SecondsOver(lines, ours), b = SecondsOver(lines, icu);
        else b = SecondsOver(lines, icu), a = SecondsOver(lines, ours);
        oursFirst = !oursFirst;
        ratios.push_back(a / b);
        // Only our time is reported to the library, although the iteration also runs ICU. This
        // takes effect through UseManualTime in the registration.
        state.SetIterationTime(a);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_GetDisplayBesideIcu(benchmark::State& state) {
    Icu icu;
    Pair(
        state, g_displayRatios,
        [](const std::string& line) { benchmark::DoNotOptimize(Bidi::BidiInterface::GetDisplay(line).data()); },
        [&icu](const std::string& line) {
            icu.Display(line);
            benchmark::DoNotOptimize(icu.out.data());
        });
}

void BM_ReshapeBesideIcu(benchmark::State& state) {
    Icu icu;
    Pair(
        state, g_shapeRatios,
        [](const std::string& line) { benchmark::DoNotOptimize(Bidi::ArabicReshaper::Reshape(line).data()); },
        [&icu](const std::string& line) {
            icu.ShapeOnly(line);
            benchmark::DoNotOptimize(icu.out.data());
        });
}

// The fixed count gives 20 ratios, ten for each order of the two sides.
BENCHMARK(BM_GetDisplayBesideIcu)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReshapeBesideIcu)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Takes a copy, so sorting leaves the recorded ratios alone. For an even count it returns the
// upper middle value: the eleventh of 20.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double AllocationsPerLine() {
    const auto& lines = Lines();
    // The first pass lets any storage kept between calls grow to the size these lines need, so the
    // second counts only what repeated conversion allocates.
    for (const auto& line : lines) benchmark::DoNotOptimize(Bidi::BidiInterface::GetDisplay(line).data());
    const long before = g_allocations.load();
    for (const auto& line : lines) benchmark::DoNotOptimize(Bidi::BidiInterface::GetDisplay(line).data());
    return static_cast<double>(g_allocations.load() - before) / kLines;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The vector is empty when a filter on the command line left the benchmark out, and then no
    // ratio is printed.
    if (!g_displayRatios.empty())
        std::printf("GetDisplay / ICU shape and reorder time ratio: %.2f (goal <= 3)\n", Median(g_displayRatios));
    if (!g_shapeRatios.empty())
        std::printf("Reshape / u_shapeArabic time ratio: %.2f (goal <= 2)\n", Median(g_shapeRatios));
    std::printf("GetDisplay heap allocations per line: %.2f (goal: 1, the result)\n", AllocationsPerLine());
    return 0;
}
