/*
 * Checks the Arabic shaper in three ways: exact code points for chosen strings, the joining
 * predicates it exposes, and a whole spelling dictionary compared with ICU. Output is expected in
 * reading order, since shaping picks letter forms and doesn't reverse the text. The dictionary
 * test reads a hunspell file from a fixed system path and fails if it isn't installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>

#include "tests/ui/bidi/IcuOracle.h"
#include "ui/bidi/ArabicReshaper.h"
#include "ui/bidi/Utf8Text.h"

namespace Bidi {
namespace {

using testing::IcuShape;
using testing::ToUtf16;

// Wraps the overload that fills an output string, so the table can compare results directly.
std::u32string Shape(std::u32string_view text) {
    std::u32string out;
    ArabicReshaper::Reshape(text, out);
    return out;
}

TEST(ArabicReshaperTest, LettersTakeTheFormsOfTheirPositions) {
    struct Case {
        const char* what;
        std::u32string in, out;
    };
    // Beh shows the pattern: U+FE8F isolated, U+FE91 initial, U+FE92 medial, U+FE90 final, so
    // three in a row give FE91 FE92 FE90. Alef doesn't join onward, so the beh after it is
    // isolated again. Lam and alef merge into one code, FEFB alone or FEFC after a joining letter.
    const Case cases[] = {
        {"empty", U"", U""},
        {"one letter", U"\u0628", U"\uFE8F"},
        {"two joining letters", U"\u0628\u0628", U"\uFE91\uFE90"},
        {"three", U"\u0628\u0628\u0628", U"\uFE91\uFE92\uFE90"},
        {"alef after beh; a letter after alef starts again", U"\u0628\u0627\u0628", U"\uFE91\uFE8E\uFE8F"},
        {"lam alef alone", U"\u0644\u0627", U"\uFEFB"},
        {"lam alef after a joining letter", U"\u0628\u0644\u0627", U"\uFE91\uFEFC"},
        {"lam with hamza above, below, madda", U"\u0644\u0623 \u0644\u0625 \u0644\u0622", U"\uFEF7 \uFEF9 \uFEF5"},
        {"allah alone", U"\u0627\u0644\u0644\u0647", U"\uFDF2"},
        {"allah where its alef is final: no such ligature", U"\u0628\u0627\u0644\u0644\u0647",
         U"\uFE91\uFE8E\uFEDF\uFEE0\uFEEA"},
        {"allah where its heh joins on: no such ligature", U"\u0627\u0644\u0644\u0647\u0645",
         U"\uFE8D\uFEDF\uFEE0\uFEEC\uFEE2"},
        {"harakat go; lam, fatha, alef still join", U"\u0644\u064E\u0627 \u0628\u0650", U"\uFEFB \uFE8F"},
        {"latin, digits and spaces pass and break joining", U"\u0628 a1\u0628", U"\uFE8F a1\uFE8F"},
        {"tatweel joins both sides and stays", U"\u0628\u0640\u0628", U"\uFE91\u0640\uFE90"},
        {"a joiner joins and goes", U"\u0628\u200D\u0628", U"\uFE91\uFE90"},
        {"a letter before a final joiner keeps its joining form", U"\u0628\u0628\u200D", U"\uFE91\uFE92"},
        {"a joiner before lam alef", U"\u0628\u200D\u0644\u0627", U"\uFE91\uFEFC"},
        {"a joiner in front of lam alef", U"\u200D\u0644\u0627", U"\uFEFC"},
        {"hamza has only an isolated form", U"\u0628\u0621\u0628", U"\uFE8F\uFE80\uFE8F"},
        {"alef maksura", U"\u0649\u0649\u0649", U"\uFBE8\uFBE9\uFEF0"},
        {"outside the table", U"\u063B\u0628", U"\u063B\uFE8F"},
    };
    for (const auto& c : cases) EXPECT_EQ(Shape(c.in), c.out) << c.what;
    // A default string_view has a null data pointer and must still give an empty string.
    EXPECT_EQ(ArabicReshaper::Reshape(std::string_view()), "");
    // The UTF-8 overload: the four bytes of lam and alef become the three of U+FEFB, and the ASCII
    // after them is untouched.
    EXPECT_EQ(ArabicReshaper::Reshape("\xD9\x84\xD8\xA7 ok"), "\xEF\xBB\xBB ok");
}

TEST(ArabicReshaperTest, JoiningPropertiesComeFromTheForms) {
    struct Case {
        char32_t c;
        bool before, after, both;
    };
    // The last flag holds only where the first two both do. U+06BA joins just the letter before
    // it, as it has only isolated and final presentation forms.
    const Case cases[] = {{0x0628, true, true, true},  {0x0627, true, false, false}, {0x0621, false, false, false},
                          {0x0640, true, true, true},  {0x200D, true, true, true},   {'a', false, false, false},
                          {0x06BA, true, false, false}};
    for (const auto& c : cases) {
        // The cast makes the message print a hex number; a char32_t can't be streamed as a
        // character here.
        EXPECT_EQ(ArabicReshaper::Connects_with_letter_before(c.c), c.before)
            << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(ArabicReshaper::Connects_with_letter_after(c.c), c.after)
            << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(ArabicReshaper::Connects_with_letters_before_and_after(c.c), c.both)
            << std::hex << static_cast<std::uint32_t>(c.c);
    }
}

// Every word of the Arabic spelling dictionary, harakat stripped, shaped by
// ICU and by the shaper: the same, but for the words whose "الله" becomes the
// ligature U+FDF2, which ICU does not form.
TEST(ArabicReshaperTest, EveryDictionaryWordShapesAsIcuShapesIt) {
    std::ifstream in("/usr/share/hunspell/ar.dic");
    ASSERT_TRUE(in) << "ar.dic of hunspell-ar";
    std::string line;
    std::getline(in, line);  // the word count
    std::u32string word, ours;
    std::set<std::string> differing;
    int words = 0, failures = 0;
    while (std::getline(in, line)) {
        // Cuts off the affix flags after the slash. Without a slash, find gives npos and substr
        // keeps the whole line.
        line = line.substr(0, line.find('/'));
        DecodeUtf8(line, word);
        std::erase_if(word, [](char32_t c) { return ArabicReshaper::IsHaraka(c); });
        if (word.empty()) continue;
        ++words;
        // `ours` is reused without being cleared, so Reshape has to replace its contents rather
        // than append.
        ArabicReshaper::Reshape(word, ours);
        std::string plain;
        AppendUtf8(plain, word);
        std::u16string icu = IcuShape(ToUtf16(plain));
        std::string shaped;
        AppendUtf8(shaped, ours);
        std::u16string mine = ToUtf16(shaped);
        // The shaper writes a lone hamza as U+FE80. Mapping U+0621 to it on both sides keeps that
        // choice of code from counting as a difference.
        for (auto* s : {&icu, &mine}) std::replace(s->begin(), s->end(), u'\u0621', u'\uFE80');
        if (mine == icu) continue;
        // Words with the ligature are collected instead of failed. The rest are all counted, but
        // only the first ten are reported.
        if (ours.find(U'\uFDF2') != std::u32string::npos) differing.insert(plain);
        else if (++failures <= 10) ADD_FAILURE() << "differs from ICU: " << plain;
    }
    // Guards against a short or unreadable dictionary, with which the loop would pass having
    // compared little.
    EXPECT_GT(words, 170000);
    EXPECT_EQ(failures, 0);
    // The exact set catches both a ligature that stops forming and one that appears in a further
    // word.
    EXPECT_EQ(differing, (std::set<std::string>{"الله", "والله", "فوالله", "أوالله"}));
}

}  // namespace
}  // namespace Bidi
