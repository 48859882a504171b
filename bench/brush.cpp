// The scratch pad: one 30 px stroke segment at radius 18 on the default pad
// with its write-back, beside a plain loop over the same box and test plus
// one conversion of the pad's colours to RGBA32; and Save beside a plain
// write, sync and rename of the same bytes.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "characters/brush/Brush.h"
#include "core/KEZDef.h"
#include "platform/app/Application.h"
#include "platform/io/AtomicFile.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"

namespace {

using engine::Color;
using engine::Vector3;

// Segment gives both stroke benchmarks the same path by iteration number; one draws it through a
// Brush made by MakePad, the other with a plain loop over float colours. The save benchmarks write
// files of the pad's size into g_dataDir, which main creates before any benchmark runs and removes
// at the end. A pad must be made after PlayerLoop::Reset, not before, because the reset drops the
// data path that MakePad sets. main compares the times by benchmark name.
constexpr int kWidth = 540, kHeight = 780;
constexpr float kRadius = 18, kStep = 30;
std::string g_dataDir;
// Written by each run of BM_BrushSegment, so main prints the value of the last one.
double g_allocationsPerSegment = 0;

void UseDataDirectory();

kez::Brush* MakePad() {
    UseDataDirectory();
    auto tex = std::make_shared<engine::Texture2D>(kWidth, kHeight, engine::TextureFormat::RGBA32, false);
    std::vector<Color> white(size_t(kWidth) * kHeight, Color::white());
    tex->SetPixels(white);
    tex->Apply();
    kez::Brush* pad = engine::GameObject::Create("Pad")->AddComponent<kez::Brush>();
    pad->SetTex(tex);
    pad->SetMaxPercent(2);  // never full
    pad->Init();
    return pad;
}

// The segment of iteration i: 30 px along a line that wanders over the pad.
void Segment(long i, Vector3& from, Vector3& to) {
    // Treats i % 360 as degrees and turns it into radians, so the path repeats after 360 segments.
    const float a = float(i % 360) * 0.0174533f;
    // The start stays within x 70 to 470 and y 90 to 690. The step of 30 and the radius of 18 add
    // at most 48, so no stroke reaches the edge of the 540 x 780 pad.
    from = Vector3(270 + 200 * std::cos(a), 390 + 300 * std::sin(a * 2), 0);
    // For i = 0 the segment runs from (470, 390) to (500, 390).
    to = Vector3(from.x + kStep * std::cos(a * 3), from.y + kStep * std::sin(a * 3), 0);
}

// The data directory the pads read and write; the loop's reset clears it.
void UseDataDirectory() {
    engine::Application::SetPersistentDataPath(g_dataDir);
    kez::KEZDef::InitResSetting();
}

void BM_BrushSegment(benchmark::State& state) {
    engine::PlayerLoop::Reset();
    kez::Brush* pad = MakePad();
    long i = 0;
    Vector3 from, to;
    Segment(i++, from, to);
    // DrawTex takes the end point first. This stroke uses segment 0, so the timed loop starts at
    // segment 1.
    pad->DrawTex(to, from);  // the write-back buffer is made once
    const auto before = g_allocations.load();
    for (auto _ : state) {
        Segment(i++, from, to);
        pad->DrawTex(to, from);
    }
    g_allocationsPerSegment = double(g_allocations.load() - before) / double(std::max<long>(1, state.iterations()));
    benchmark::DoNotOptimize(pad->blackCount());
    engine::PlayerLoop::Reset();
}

void BM_PlainSegment(benchmark::State& state) {
    std::vector<Color> colors(size_t(kWidth) * kHeight, Color::white());
    std::vector<std::uint8_t> rgba(colors.size() * 4);
    long i = 0, count = 0;
    Vector3 from, to;
    for (auto _ : state) {
        Segment(i++, from, to);
        // The box around the stroke, cut to the pad, with exclusive upper bounds. For (470, 390)
        // to (500, 390) it is x 452 to 518 and y 372 to 408.
        const int x0 = int(std::max(0.f, std::min(from.x, to.x) - kRadius));
        const int x1 = int(std::min(float(kWidth), std::max(from.x, to.x) + kRadius));
        const int y0 = int(std::max(0.f, std::min(from.y, to.y) - kRadius));
        const int y1 = int(std::min(float(kHeight), std::max(from.y, to.y) + kRadius));
        const float dx = to.x - from.x, dy = to.y - from.y, len2 = dx * dx + dy * dy, r2 = kRadius * kRadius;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                // Position of the pixel's nearest point along the segment, 0 at from and 1 at to.
                // A stroke of zero length uses t = 0, which avoids a division by zero.
                float t = len2 > 0 ? ((x - from.x) * dx + (y - from.y) * dy) / len2 : 0;
                // Clamping measures pixels beyond an end from that end point, which gives the
                // stroke round caps.
                t = std::clamp(t, 0.f, 1.f);
                const float ex = x - (from.x + t * dx), ey = y - (from.y + t * dy);
                // Compares squares to spare a root. Pixel (485, 400) in the segment above has t =
                // 0.5 and a squared distance of 100, below 324, so it is painted.
                if (ex * ex + ey * ey >= r2) continue;
                Color& c = colors[size_t(y) * kWidth + size_t(x)];
                // Must read the colour before the next line blackens it, so a pixel painted twice
                // is counted once.
                count += c.r > 0.5f;
                c = Color(0, 0, 0, 1);
            }
        }
        // Converts the whole pad, 421,200 pixels, not just the box.
        std::uint8_t* out = rgba.data();
        for (const Color& c : colors) {
            const engine::Color32 texel(c);
            out[0] = texel.r, out[1] = texel.g, out[2] = texel.b, out[3] = texel.a;
            out += 4;
        }
        benchmark::DoNotOptimize(rgba.data());
    }
    benchmark::DoNotOptimize(count);
}

void BM_BrushSave(benchmark::State& state) {
    engine::PlayerLoop::Reset();
    kez::Brush* pad = MakePad();
    for (auto _ : state) pad->Save();
    engine::PlayerLoop::Reset();
}

void BM_PlainSave(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes(size_t(kWidth) * kHeight * 4, 255);
    const std::string target = g_dataDir + "/plain_pad", temp = target + ".tmp";
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        // A short write counts as a failure. The sync comes before the rename, so the data is on
        // disk before the target name refers to it.
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fsync(fd) != 0) {
            state.SkipWithError("plain write failed");
            break;
        }
        ::close(fd);
        // The temporary file lies beside the target, so both are on one file system, where rename
        // replaces the old file in one step.
        std::rename(temp.c_str(), target.c_str());
    }
}

// The replace alone, to show what the pad adds to it.
void BM_AtomicReplace(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes(size_t(kWidth) * kHeight * 4, 255);
    const std::string target = g_dataDir + "/atomic_pad";
    for (auto _ : state)
        if (!engine::AtomicFile::Replace(target, bytes)) state.SkipWithError("replace failed");
}

BENCHMARK(BM_BrushSegment)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainSegment)->Apply(kez_bench::Repeated);
BENCHMARK(BM_BrushSave)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainSave)->Apply(kez_bench::Repeated);
BENCHMARK(BM_AtomicReplace)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    engine::Debug::SetConsoleOutput(false);
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/kez_bench_brush_XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    g_dataDir = tmpl;
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_BrushSegment", "BM_PlainSegment", "segment with write-back / plain loop", 1.5);
    std::printf("allocations per segment: %.2f (goal 0)\n", g_allocationsPerSegment);
    reporter.PrintRatio("BM_BrushSave", "BM_PlainSave", "Save / plain write, sync and rename", 1.2);
    reporter.PrintRatio("BM_AtomicReplace", "BM_PlainSave", "the replace alone / plain write, sync and rename", 0);
    // With an error code, a failed clean-up does not throw after the results are printed.
    std::error_code ec;
    std::filesystem::remove_all(g_dataDir, ec);
    return 0;
}
