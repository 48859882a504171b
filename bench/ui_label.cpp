// Label layout: 1,000 labels of 40 characters with colour and bold markup,
// each wrapped to its 120-unit width and measured (the label's text
// processing), beside a plain loop over the same texts without markup that
// sums the same glyph advances from an array, breaks the same lines at
// spaces and measures the widest line (goal: at most 3 times).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/FastestRatio.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UiText.h"

namespace {

using namespace kez;

constexpr int kLabels = 1000;
constexpr int kWidth = 120;

// The font's glyphs and the plain loop's table both take their widths from here, so the two sides
// wrap alike. "gold" measures 10 + 10 + 5 + 10 = 35, and a line of 120 holds twelve ordinary
// letters.
int Advance(int c) { return c == 'i' || c == 'l' ? 5 : (c == 'W' || c == 'M' ? 15 : 10); }

// Entry i of both lists comes from the same words, so the two benchmarks work through equal texts.
struct LabelScene {
    std::vector<UILabel*> labels;
    std::vector<std::string> plain;  // the same texts without markup
};

LabelScene& Scene() {
    static LabelScene s = [] {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        UIFont* font = engine::GameObject::Create("Font")->AddComponent<UIFont>();
        font->charSize = 20;
        font->texWidth = font->texHeight = 320;
        // The printable ASCII characters, in cells of 10 x 20 with 32 to a row. 'A' (65) lands at
        // x = 10, y = 40, within the 320-unit texture.
        for (int c = 32; c < 127; ++c) {
            BMGlyph g;
            g.index = c;
            g.x = (c % 32) * 10;
            g.y = (c / 32) * 20;
            // A space has no picture, but keeps its advance of 10 and so still takes up width.
            g.width = c == ' ' ? 0 : 10;
            g.height = c == ' ' ? 0 : 20;
            g.advance = Advance(c);
            font->AddGlyph(g);
        }
        const char* words[] = {"gold", "iron", "Wall", "march", "army", "troop", "city", "map", "level", "MAX"};
        LabelScene scene;
        for (int i = 0; i < kLabels; ++i) {
            // 40 printed characters: seven words around a coloured and a bold one.
            std::string marked, plain;
            // The plain text alone decides the length, since markup is not printed. Label 0 takes
            // words 0, 3, 6, 9, 2, 5, 8 and 1; the last, " iron", would make 41 characters and is
            // cut to " iro".
            for (int w = 0; plain.size() < 40; ++w) {
                std::string word = words[(i * 7 + w * 3) % 10];
                if (!plain.empty()) word = " " + word;
                if (plain.size() + word.size() > 40) word.resize(40 - plain.size());
                plain += word;
                // Tags go on after the cut, so one is never split. The second and fourth words are
                // always reached whole, because three words with their spaces come to at most 17
                // characters.
                if (w == 1) marked += "[FFCC00]" + word + "[-]";
                else if (w == 3) marked += "[b]" + word + "[/b]";
                else marked += word;
            }
            UILabel* label = engine::GameObject::Create("Label")->AddComponent<UILabel>();
            label->SetBitmapFont(font);
            label->SetFontSize(20);
            label->SetOverflowMethod(UILabel::Overflow::ResizeHeight);
            label->SetWidth(kWidth);
            label->SetText(marked);
            scene.labels.push_back(label);
            scene.plain.push_back(plain);
        }
        return scene;
    }();
    return s;
}

void BM_LabelLayout(benchmark::State& state) {
    LabelScene& s = Scene();
    float height = 0;
    for (auto _ : state) {
        for (UILabel* label : s.labels) {
            label->ProcessText();
            // The sizes go into a sum that is handed to DoNotOptimize, which keeps the layout
            // results in use.
            height += label->printedSize().y;
        }
        benchmark::DoNotOptimize(height);
    }
}

// Greedy wrap at spaces over plain text with an advance table, and the
// printed width and height.
void BM_PlainWrapLoop(benchmark::State& state) {
    LabelScene& s = Scene();
    int advance[128];
    for (int c = 0; c < 128; ++c) advance[c] = Advance(c);
    // Kept outside the loops so that clearing it retains its buffer, and the loop measures
    // wrapping rather than allocation.
    std::string out;
    float total = 0;
    for (auto _ : state) {
        for (const std::string& text : s.plain) {
            out.clear();
            int x = 0, maxX = 0, lines = 1, afterSpace = 0;
            std::size_t lastSpace = std::string::npos;
            for (char ch : text) {
                // The mask keeps the index inside the 128 entries for any byte.
                const int w = advance[static_cast<unsigned char>(ch) & 127];
                // A space never starts a new line, even when it passes the width; the next letter
                // does. Its own advance is taken off again when the broken line is measured.
                if (ch == ' ') {
                    lastSpace = out.size();
                    out.push_back(' ');
                    x += w;
                    afterSpace = x;
                    continue;
                }
                // In label 0, "gold march " ends at 105 and "ci" brings x to exactly 120, which
                // still fits. The "t" would make 130, so the space before "city" becomes the
                // break, the line measures 105 - 10 = 95, and "ci" carries over as x = 15.
                if (x > 0 && x + w > kWidth) {
                    if (lastSpace != std::string::npos) {
                        out[lastSpace] = '\n';
                        maxX = std::max(maxX, afterSpace - advance[' ']);
                        x -= afterSpace;
                    } else {
                        // Without a space to break at, the word itself is split. These texts do
                        // not get here, as their widest word is 50 units.
                        out.push_back('\n');
                        maxX = std::max(maxX, x);
                        x = 0;
                    }
                    // Otherwise the next overflow could break at a space that already belongs to a
                    // finished line.
                    lastSpace = std::string::npos;
                    ++lines;
                }
                out.push_back(ch);
                x += w;
            }
            // The last line ends without a break, so its width is taken here. Each line counts 20
            // high, the label's font size.
            maxX = std::max(maxX, x);
            total += float(maxX) + float(lines * 20);
        }
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_LabelLayout)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainWrapLoop)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    // The two break the same lines.
    LabelScene& s = Scene();
    // The markup is stripped so that the printed text shows only the line breaks and characters
    // that the plain loop would also produce.
    const std::string wrapped = UiText::StripSymbols(s.labels[0]->processedText());
    std::printf("label 0: \"%s\" (%d lines)\n", wrapped.c_str(),
                int(std::count(wrapped.begin(), wrapped.end(), '\n')) + 1);
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_LabelLayout", "BM_PlainWrapLoop", "label layout / plain wrap loop", 3.0);
    return 0;
}
