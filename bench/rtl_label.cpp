// Right-to-left labels: re-processing 200 Arabic labels (three lines of
// words with a colour span) in Arabic mode, beside the same labels with
// AutoFixArabic off (goal: at most 4 times); and the text input's
// ArabicFixer.Fix of 1,000 typed lines (Arabic words, digits, a Latin word,
// brackets) beside ICU on the same UTF-8 lines (u_shapeArabic, then
// ubidi_setPara at level 1 and ubidi_writeReordered, back to UTF-8; goal: at
// most 3 times).
#include <benchmark/benchmark.h>
#include <unicode/ubidi.h>
#include <unicode/ushape.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

#include "bench/FastestRatio.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "ui/bidi/ArabicFixer.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UILabel.h"

namespace {

using namespace kez;

// Builds random Arabic text from a small letter table and times two pairs of text paths over it.
// Word feeds both Scene, which makes the labels, and TypedLines, which makes the input lines; each
// is built once, on first use, and then shared. The label pair runs the same code on the same
// labels and differs in one flag, which Process sets before timing. The line pair turns the same
// strings into display order, once with the project's fixer and once with a chain of ICU calls.
// Each loop adds up output lengths so that the results count as used.
const std::vector<std::string>& Letters() {
    static const std::vector<std::string> letters = {"\xD9\x85", "\xD8\xB1", "\xD8\xA8", "\xD8\xA7", "\xD9\x84",
                                                     "\xD9\x8A", "\xD9\x86", "\xD8\xB3", "\xD8\xB9", "\xD9\x87",
                                                     "\xD8\xA9", "\xD9\x88", "\xD9\x83", "\xD8\xAA", "\xD8\xAF"};
    return letters;
}

// Makes a word of 2 to 6 letters: a draw of 7 gives 7 % 5 = 2, so 4 letters. Letters may repeat.
// The generator is taken by reference, so successive calls go on through its sequence.
std::string Word(std::mt19937& rng) {
    std::string w;
    const int n = 2 + static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i) w += Letters()[rng() % Letters().size()];
    return w;
}

struct Labels {
    std::vector<UILabel*> labels;
};

Labels& Scene() {
    static Labels s = [] {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        // Only the address matters, as the key of the installed hook. Being static, it stays valid
        // as long as the hook, which is not removed here.
        static int owner;
        // Arabic mode stays on for both label benchmarks, so AutoFixArabic is the only difference
        // between them.
        ToolkitHooks::Get().IsArabic.Install(&owner, [] { return true; });
        UIFont* font = engine::GameObject::Create("Font")->AddComponent<UIFont>();
        font->charSize = 20;
        font->texWidth = font->texHeight = 320;
        const auto add = [font](int first, int last) {
            // Both ends are included. The three calls below add 95, 256 and 144 glyphs. The last
            // range holds the Arabic presentation forms, which shaping puts in place of the plain
            // letters, so they need glyphs too.
            for (int c = first; c <= last; ++c) {
                BMGlyph g;
                g.index = c;
                g.width = 10;
                g.height = 20;
                g.advance = c == ' ' ? 5 : 10;
                font->AddGlyph(g);
            }
        };
        add(32, 126);
        add(0x0600, 0x06FF);
        add(0xFE70, 0xFEFF);
        std::mt19937 rng(40);
        Labels scene;
        for (int i = 0; i < 200; ++i) {
            std::string text;
            // Nine slots, but the third holds two words inside the colour span, so ten words. At 4
            // letters on average that is about 10 * 40 + 9 * 5 = 445 units, close to three lines
            // of 150.
            for (int w = 0; w < 9; ++w) {
                if (w) text += ' ';
                if (w == 2) text += "[FFCC00]" + Word(rng) + " " + Word(rng) + "[-]";
                else text += Word(rng);
            }
            UILabel* label = engine::GameObject::Create("Label")->AddComponent<UILabel>();
            label->SetBitmapFont(font);
            label->SetFontSize(20);
            label->SetOverflowMethod(UILabel::Overflow::ClampContent);
            label->SetOverflowEllipsis(true);
            // The height of 60 is three times the font size of 20.
            label->SetDimensions(150, 60);
            label->SetText(text);
            scene.labels.push_back(label);
        }
        return scene;
    }();
    return s;
}

void Process(benchmark::State& state, bool autoFix) {
    Labels& s = Scene();
    // Set on each run, because the other benchmark uses the same labels and may have left the
    // opposite value.
    for (UILabel* label : s.labels) label->AutoFixArabic = autoFix;
    std::size_t chars = 0;
    for (auto _ : state) {
        for (UILabel* label : s.labels) {
            // Called directly, so the text is processed again on each pass although nothing in the
            // label has changed.
            label->ProcessText();
            chars += label->processedText().size();
        }
        benchmark::DoNotOptimize(chars);
    }
}

void BM_ArabicLabels(benchmark::State& state) { Process(state, true); }
void BM_ArabicLabelsAutoFixOff(benchmark::State& state) { Process(state, false); }

const std::vector<std::string>& TypedLines() {
    static const std::vector<std::string> lines = [] {
        std::mt19937 rng(2026);
        const char* latin[] = {"VIP", "level", "OK", "Gold"};
        std::vector<std::string> out;
        for (int k = 0; k < 1000; ++k) {
            std::string line;
            for (int w = 0; w < 6; ++w) {
                if (w) line += ' ';
                // One word in eight is a number, one Latin, one bracketed, and the other five
                // plain Arabic, on average. The fraction is not padded: draws of 137 and 5 give
                // "137.5".
                switch (rng() % 8) {
                    case 0: line += std::to_string(rng() % 1000) + "." + std::to_string(rng() % 100); break;
                    case 1: line += latin[rng() % 4]; break;
                    case 2: line += "(" + Word(rng) + ")"; break;
                    default: line += Word(rng); break;
                }
            }
            out.push_back(line);
        }
        return out;
    }();
    return lines;
}

void BM_FixTypedLines(benchmark::State& state) {
    std::size_t chars = 0;
    for (auto _ : state) {
        for (const std::string& line : TypedLines()) chars += Bidi::ArabicFixer::Fix(line, true, false, false).size();
        benchmark::DoNotOptimize(chars);
    }
}

void BM_IcuTypedLines(benchmark::State& state) {
    // The buffers and the bidi object live outside the loop, so their memory is reused from line
    // to line.
    std::u16string in, shaped, reordered;
    std::string out;
    UBiDi* bidi = ubidi_open();
    std::size_t chars = 0;
    for (auto _ : state) {
        for (const std::string& line : TypedLines()) {
            // Fresh for each line, since ICU calls do nothing when handed a failure code and one
            // bad line would silence the rest.
            UErrorCode err = U_ZERO_ERROR;
            // UTF-16 never needs more units than UTF-8 has bytes, and the extra one leaves room
            // for the terminator.
            in.resize(line.size() + 1);
            int32_t len = 0;
            u_strFromUTF8(reinterpret_cast<UChar*>(in.data()), static_cast<int32_t>(in.size()), &len, line.data(),
                          static_cast<int32_t>(line.size()), &err);
            in.resize(static_cast<std::size_t>(len));
            shaped.resize(in.size() + 4);
            // Keeps logical order, which ubidi_setPara expects. The result can be shorter than the
            // input, as lam and alef join into one character, hence the resize to the returned
            // length.
            len = u_shapeArabic(reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()),
                                reinterpret_cast<UChar*>(shaped.data()), static_cast<int32_t>(shaped.size()),
                                U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL | U_SHAPE_LENGTH_GROW_SHRINK,
                                &err);
            shaped.resize(static_cast<std::size_t>(len));
            // Level 1 makes the paragraph right-to-left. The bidi object refers to this text
            // rather than copying it, so shaped must stay untouched until the reordered text is
            // written.
            ubidi_setPara(bidi, reinterpret_cast<const UChar*>(shaped.data()), static_cast<int32_t>(shaped.size()), 1,
                          nullptr, &err);
            reordered.resize(shaped.size() + 4);
            // Mirroring swaps brackets in right-to-left runs; without it they would face the wrong
            // way after reordering.
            len = ubidi_writeReordered(bidi, reinterpret_cast<UChar*>(reordered.data()),
                                       static_cast<int32_t>(reordered.size()), UBIDI_DO_MIRRORING, &err);
            reordered.resize(static_cast<std::size_t>(len));
            // One UTF-16 unit takes at most three bytes of UTF-8, so 40 units need up to 120 bytes
            // plus the terminator.
            out.resize(reordered.size() * 3 + 1);
            u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len,
                        reinterpret_cast<const UChar*>(reordered.data()), static_cast<int32_t>(reordered.size()), &err);
            chars += static_cast<std::size_t>(len);
        }
        benchmark::DoNotOptimize(chars);
    }
    ubidi_close(bidi);
}

BENCHMARK(BM_ArabicLabels)->Apply(kez_bench::Repeated);
BENCHMARK(BM_ArabicLabelsAutoFixOff)->Apply(kez_bench::Repeated);
BENCHMARK(BM_FixTypedLines)->Apply(kez_bench::Repeated);
BENCHMARK(BM_IcuTypedLines)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    // Each pair is named with the measured side first and its yardstick second. The exit code
    // stays 0 whatever the ratios.
    reporter.PrintRatio("BM_ArabicLabels", "BM_ArabicLabelsAutoFixOff", "Arabic mode / AutoFixArabic off", 4);
    reporter.PrintRatio("BM_FixTypedLines", "BM_IcuTypedLines", "ArabicFixer.Fix / ICU", 3);
    return 0;
}
