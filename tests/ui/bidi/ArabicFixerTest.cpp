#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/ui/bidi/IcuOracle.h"
#include "ui/bidi/ArabicFixer.h"
#include "ui/bidi/ArabicFixerTool.h"
#include "ui/bidi/Utf8Text.h"

namespace Bidi {
namespace {

using testing::IcuReorder;
using testing::IcuShape;
using testing::ToUtf16;
using testing::ToUtf8;

// As the text input calls it: marks kept, digits as they are.
std::string FixInput(const std::string& text) { return ArabicFixer::Fix(text, true, false, false); }

std::string U8(std::u32string_view s) {
    std::string out;
    AppendUtf8(out, s);
    return out;
}

TEST(ArabicFixerTest, RunsShapeAndReadRightToLeft) {
    struct Case {
        const char* what;
        std::u32string in, out;
    };
    const std::vector<Case> cases = {
        {"Latin and digits", U"Score 12.5 (max)", U"Score 12.5 (max)"},
        {"three joining letters: final, medial, initial", U"\u0633\u0644\u0645", U"\uFEE2\uFEE0\uFEB3"},
        {"a lone letter keeps its code", U"\u0628", U"\u0628"},
        {"lam-alef at the start", U"\u0644\u0627", U"\uFEFB"},
        {"lam-alef after a joining letter", U"\u0628\u0644\u0627", U"\uFEFC\uFE91"},
        {"lam-alef with hamza below, above and madda", U"\u0644\u0625 \u0644\u0623 \u0644\u0622",
         U"\uFEF5 \uFEF7 \uFEF9"},
        {"a letter after lam-alef starts again", U"\u0633\u0644\u0627\u0645", U"\u0645\uFEFC\uFEB3"},
        {"teh marbuta joins only the letter before", U"\u0628\u0629\u0628", U"\u0628\uFE94\uFE91"},
        {"alef maksura alone", U"\u0649", U"\u0649"},
        {"alef maksura between joining letters", U"\u0628\u0649\u0628", U"\uFE90\uFBFF\uFE91"},
        {"a number keeps its order, left of the word", U"\u0633\u0644\u0645 12.5", U"12.5 \uFEE2\uFEE0\uFEB3"},
        {"tatweel joins both sides and stays", U"\u0628\u0640\u0628", U"\uFE90\u0640\uFE91"},
        {"typed presentation forms keep their codes", U"\uFE8F\uFEFB", U"\uFEFB\uFE8F"},
        {"Persian letters", U"\u067E\u0686\u06AF", U"\uFB93\uFB7D\uFB58"},
        {"shadda and fatha merge, marks stay by their letters", U"\u0628\u0651\u064E\u0628", U"\uFE90\uFC60\uFE91"},
        {"Hindu digits inside a run stay in order", U"\u0628\u0661\u0662", U"\u0661\u0662\u0628"},
        {"brackets around Arabic turn", U"(\u0628\u0628)", U"(\uFE90\uFE91)"},
    };
    for (const Case& c : cases) EXPECT_EQ(FixInput(U8(c.in)), U8(c.out)) << c.what;

    // Lines each on their own, in order.
    EXPECT_EQ(FixInput(U8(U"\u0633\u0644\u0645\nabc\n\n\u0644\u0627")), U8(U"\uFEE2\uFEE0\uFEB3\nabc\n\n\uFEFB"));
    // Without the marks, and with Hindu digits.
    EXPECT_EQ(ArabicFixer::Fix(U8(U"\u0628\u064E\u0628"), false, false, false), U8(U"\uFE90\uFE91"));
    ArabicFixer::Fix("", true, true, false);
    EXPECT_EQ(ArabicFixerTool::FixLine2(U8(U"\u062712")), U8(U"\u0661\u0662\u0627"));
    FixInput("");
}

// The isolated forms ICU gives, back to their letters, and its final alef
// maksura as the Farsi yeh final form the converter chooses.
std::u16string AsFixerShapes(std::u16string icu) {
    static const std::map<char16_t, char16_t> isolated = [] {
        std::map<char16_t, char16_t> m;
        for (char16_t c = 0x0621; c <= 0x064A; ++c) {
            const std::u16string shaped = IcuShape(std::u16string(1, c));
            if (shaped.size() == 1 && shaped[0] != c) m[shaped[0]] = c;
        }
        return m;
    }();
    for (char16_t& c : icu) {
        if (auto it = isolated.find(c); it != isolated.end()) c = it->second;
        else if (c == 0xFEF0) c = 0xFBFD;
    }
    return icu;
}

// Every word of the Arabic spelling dictionary made of U+0621..U+0653, its
// marks stripped: the reverse of what ICU shapes.
TEST(ArabicFixerTest, EveryDictionaryWordIsIcuShapingReversed) {
    std::ifstream in("/usr/share/hunspell/ar.dic");
    ASSERT_TRUE(in) << "ar.dic of hunspell-ar";
    std::string line;
    std::getline(in, line);  // the word count
    std::u32string word;
    int words = 0, failures = 0;
    while (std::getline(in, line)) {
        DecodeUtf8(line.substr(0, line.find('/')), word);
        if (word.empty() ||
            !std::all_of(word.begin(), word.end(), [](char32_t c) { return c >= 0x0621 && c <= 0x0653; }))
            continue;
        std::erase_if(word, [](char32_t c) { return c >= 0x064B; });
        if (word.empty()) continue;
        ++words;
        const std::string plain = U8(word);
        std::u16string mine = ToUtf16(FixInput(plain));
        std::reverse(mine.begin(), mine.end());
        const std::u16string icu = AsFixerShapes(IcuShape(ToUtf16(plain)));
        if (mine != icu && ++failures <= 10)
            ADD_FAILURE() << "differs from ICU: " << plain << " -> " << ToUtf8(mine) << " / " << ToUtf8(icu);
    }
    EXPECT_GT(words, 100000);
    EXPECT_EQ(failures, 0);
}

// Mixed lines beside ICU at level 1 (shaped by u_shapeArabic, isolated
// forms as their letters): where the run rules agree with the bidirectional
// algorithm, and where they part, with the rule that makes the difference.
TEST(ArabicFixerTest, MixedLinesBesideIcu) {
    struct Case {
        std::string line;
        const char* differsBy;  // nullptr: the same as ICU
    };
    const char* const kCurrency =
        "a currency symbol beside digits belongs to the number run and keeps its logical side";
    const std::vector<Case> cases = {
        {"مرحبا 12.5", nullptr},     {"السعر 3,500 دينار", nullptr}, {"التاريخ 2024/05/01", nullptr},
        {"الوقت 10:30", nullptr},    {"السعر $25", kCurrency},       {"السعر 25€", kCurrency},
        {"اسم Ahmed هنا", nullptr},  {"(مرحبا)", nullptr},           {"مرحبا (Ahmed)", nullptr},
        {"مرحبا [123]", nullptr},    {"مرحبا VIP Gold", nullptr},    {"مرحبا، كيف حالك؟", nullptr},
        {"رقم 5 و 6", nullptr},      {"Level 5 مرحبا", nullptr},     {"مرحبا {Ahmed 5}", nullptr},
        {"ادفع 5$ الآن", kCurrency},
    };
    for (const Case& c : cases) {
        const std::u16string icu = IcuReorder(AsFixerShapes(IcuShape(ToUtf16(c.line))), 1);
        const std::string ours = FixInput(c.line);
        if (c.differsBy == nullptr) EXPECT_EQ(ours, ToUtf8(icu)) << c.line;
        else EXPECT_NE(ours, ToUtf8(icu)) << c.line << ": " << c.differsBy;
    }
}

// Every character but the Arabic letters comes back, brackets perhaps turned.
void ExpectOthersKept(const std::string& in, const std::string& out) {
    std::u32string a, b;
    DecodeUtf8(in, a);
    DecodeUtf8(out, b);
    const auto others = [](std::u32string s) {
        std::erase_if(s, [](char32_t c) { return ArabicFixerTool::IsArabicCharacter(c); });
        for (char32_t& c : s) {
            if (c == ')') c = '(';
            if (c == ']') c = '[';
            if (c == '}') c = '{';
        }
        std::sort(s.begin(), s.end());
        return s;
    };
    EXPECT_EQ(others(a), others(b)) << in;
}

TEST(ArabicFixerTest, BadInputComesBackConvertedOrUnchanged) {
    const std::string word = "مرحبا";
    const std::string deep(10000, '(');
    const std::string deepClose(10000, ')');
    const std::vector<std::string> inputs = {
        "(" + word,
        word + ")",
        ")(" + word + "][",
        "({" + word + ")}",
        word + "\xED\xA0\x80" + word,    // a lone surrogate
        "\xFF\xC3" + word + "\xE2\x82",  // bytes that start no character
        "\u064E\u0651\u064F",            // marks only
        "\u200D\u200C\u200D",            // joiners only
        deep + word + deepClose,
        deep + word + " abc 12" + deepClose,
        deep + word,
        deepClose + word,
    };
    for (const std::string& in : inputs) ExpectOthersKept(in, FixInput(in));
    EXPECT_EQ(FixInput("\u200D\u200C\u200D"), "\u200D\u200C\u200D");
    EXPECT_EQ(FixInput(""), "");
    // Deep nesting: the word is shaped in the middle, the brackets around it.
    const std::string nested = FixInput(deep + word + deepClose);
    EXPECT_EQ(nested, deep + FixInput(word) + deepClose);
}

}  // namespace
}  // namespace Bidi
