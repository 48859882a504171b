// Compiling a 4 KB rich-text markup (some 4,200 characters) of 20 paragraphs
// (mixed tags, one space-free CJK paragraph of 1,000 characters) at width
// 600, against a plain greedy word wrap of the same words with the same
// fixed-advance device.
// Prints the time ratio (goal: at most 4x) and checks that a second compile
// of the same markup makes no new pooled object.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bench/FastestRatio.h"
#include "tests/ui/richtext/FixedAdvanceDevice.h"
#include "ui/richtext/QsCompiler.h"
#include "ui/richtext/QsEngine.h"

namespace {

using namespace kez::quillset;

constexpr int kWidth = 600;

struct Sample {
    std::string markup;
    std::vector<std::vector<std::string>> paragraphs;  // the plain words
};

Sample MakeSample() {
    static const char* words[] = {"troops", "march",  "across", "the",   "northern", "pass", "before", "dawn",
                                  "while",  "scouts", "report", "enemy", "camps",    "near", "river",  "gold"};
    Sample s;
    int w = 0;
    const auto next = [&] { return std::string(words[w++ % 16]); };
    for (int p = 0; p < 19; ++p) {
        std::vector<std::string> plain;
        std::string m = p % 3 == 2 ? "<p dir=rtl align=right>" : "<p>";
        // Eleven words with four tagged runs (bold, coloured font, link,
        // underline), a picture in every fourth paragraph.
        std::vector<std::string> ws;
        for (int k = 0; k < 11; ++k) ws.push_back(next());
        m += ws[0] + " " + ws[1] + " <b>" + ws[2] + "</b> " + ws[3] + " " + ws[4] + " <font color=#FF8800 size=30>" +
             ws[5] + " " + ws[6] + "</font> " + ws[7] + " <a href=city" + std::to_string(p) + ">" + ws[8] + "</a> " +
             ws[9] + " <u>" + ws[10] + "</u> ";
        if (p % 4 == 1) m += "<img src='24x24'> ";
        plain = ws;
        s.markup += m + "</p>";
        s.paragraphs.push_back(std::move(plain));
    }
    std::string cjk;
    static const char* han[] = {"城", "兵", "马", "金", "粮", "战", "盟", "王"};
    for (int i = 0; i < 1000; ++i) cjk += han[i % 8];
    s.markup += "<p>" + cjk + "</p>";
    s.paragraphs.push_back({cjk});
    return s;
}

struct Placed {
    int x, y;
};

// A plain greedy word wrap of the sample's text (words split at spaces,
// paragraphs at line ends): a space between two words on a line, a new line
// when the next word would pass the width, and a word wider than a whole
// line broken greedily character by character.
int GreedyWrap(const std::string& text, QsFont& font, std::vector<Placed>& out) {
    out.clear();
    const int space = font.WhiteSize();
    const int height = font.LineSpacing() + 5;
    int x = 0, y = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '\n') {
            x = 0, y += height, ++pos;
            continue;
        }
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
        const std::string_view word(text.data() + pos, end - pos);
        const int w = font.Measure(word).Width;
        if (x > 0 && x + space + w > kWidth) x = 0, y += height;
        if (x > 0) x += space;
        if (w <= kWidth) {
            out.push_back({x, y});
            x += w;
        } else {
            for (std::size_t c = 0; c < word.size();) {
                std::size_t next = c + 1;
                while (next < word.size() && (static_cast<unsigned char>(word[next]) & 0xC0) == 0x80) ++next;
                const int cw = font.Measure(word.substr(c, next - c)).Width;
                if (x > 0 && x + cw > kWidth) x = 0, y += height;
                out.push_back({x, y});
                x += cw;
                c = next;
            }
        }
        pos = end;
    }
    return y;
}

std::string PlainText(const Sample& s) {
    std::string text;
    for (const auto& paragraph : s.paragraphs) {
        for (const auto& word : paragraph) text += word + " ";
        text += "\n";
    }
    return text;
}

void BM_GreedyWrap(benchmark::State& state) {
    const std::string text = PlainText(MakeSample());
    testing::FixedAdvanceDevice device;
    auto font = device.LoadFont(QsEngine::DefaultFontFace, QsEngine::DefaultFontSize, false, false);
    std::vector<Placed> placed;
    for (auto _ : state) benchmark::DoNotOptimize(GreedyWrap(text, *font, placed));
}

void BM_Compile(benchmark::State& state) {
    const Sample s = MakeSample();
    QsEngine::RegisterLogger(std::make_shared<testing::RecordingLogger>());
    QsEngine::DeviceFactory.Install(&state, [] { return std::make_shared<testing::FixedAdvanceDevice>(); });
    auto compiler = QsEngine::GetCompiler();
    for (auto _ : state) {
        compiler->Compile(s.markup, kWidth, 5);
        benchmark::DoNotOptimize(compiler->CompiledHeight());
    }
    state.counters["lines"] = compiler->getLineNum();
    state.counters["bytes"] = static_cast<double>(s.markup.size());
    QsEngine::DeviceFactory.Remove(&state);
}

BENCHMARK(BM_GreedyWrap)->Apply(kez_bench::Repeated);
BENCHMARK(BM_Compile)->Apply(kez_bench::Repeated);

// Objects made by all pools so far.
std::size_t PooledObjects() {
    std::size_t n = 0;
    for (const auto& pool : PoolRegistry::Stats()) n += pool.created;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_Compile", "BM_GreedyWrap", "rich-text compile / greedy word wrap", 4);

    const Sample s = MakeSample();
    QsEngine::DeviceFactory.Install(nullptr, [] { return std::make_shared<testing::FixedAdvanceDevice>(); });
    auto compiler = QsEngine::GetCompiler();
    compiler->Compile(s.markup, kWidth, 5);
    const std::size_t before = PooledObjects();
    compiler->Compile(s.markup, kWidth, 5);
    const std::size_t made = PooledObjects() - before;
    std::printf("markup: %zu bytes; pooled objects made by a second compile: %zu (goal 0)\n", s.markup.size(), made);
    return made == 0 ? 0 : 1;
}
