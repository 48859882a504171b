// The generated tables against ICU 72, which carries the same Unicode 15.0
// data: class, mirror glyph and general category of every code point.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "ui/bidi/ArabicReshaper.h"
#include "ui/bidi/UnicodeCharMap.h"

namespace Bidi {
namespace {

// Sweeps the whole Unicode range, comparing this project's bidi class, mirror and category lookups
// with ICU's answers, then checks the Arabic letter-form table against rows written out by hand.
// The switch translates ICU's direction enum by name, so the two enums need not share numbering,
// and a direction without a case becomes the raw value 255. Mismatches are counted rather than
// stopping the sweep, and the counts are judged together at the end.
BidiClass FromIcu(UCharDirection d) {
    switch (d) {
        case U_LEFT_TO_RIGHT: return L;
        case U_RIGHT_TO_LEFT: return R;
        case U_EUROPEAN_NUMBER: return EN;
        case U_EUROPEAN_NUMBER_SEPARATOR: return ES;
        case U_EUROPEAN_NUMBER_TERMINATOR: return ET;
        case U_ARABIC_NUMBER: return AN;
        case U_COMMON_NUMBER_SEPARATOR: return CS;
        case U_BLOCK_SEPARATOR: return B;
        case U_SEGMENT_SEPARATOR: return S;
        case U_WHITE_SPACE_NEUTRAL: return WS;
        case U_OTHER_NEUTRAL: return ON;
        case U_LEFT_TO_RIGHT_EMBEDDING: return LRE;
        case U_LEFT_TO_RIGHT_OVERRIDE: return LRO;
        case U_RIGHT_TO_LEFT_ARABIC: return AL;
        case U_RIGHT_TO_LEFT_EMBEDDING: return RLE;
        case U_RIGHT_TO_LEFT_OVERRIDE: return RLO;
        case U_POP_DIRECTIONAL_FORMAT: return PDF;
        case U_DIR_NON_SPACING_MARK: return NSM;
        case U_BOUNDARY_NEUTRAL: return BN;
        case U_FIRST_STRONG_ISOLATE: return FSI;
        case U_LEFT_TO_RIGHT_ISOLATE: return LRI;
        case U_RIGHT_TO_LEFT_ISOLATE: return RLI;
        case U_POP_DIRECTIONAL_ISOLATE: return PDI;
        default: return static_cast<BidiClass>(255);
    }
}

TEST(UnicodeCharMapTest, EveryCodePointMatchesIcu) {
    // Compares with the macro of the ICU headers used to build. The ASSERT ends the test before
    // the sweep, since another Unicode version would report data changes as table errors.
    ASSERT_STREQ(U_UNICODE_VERSION, "15.0");
    int classDiffs = 0, mirrorDiffs = 0, categoryDiffs = 0;
    for (UChar32 cp = 0; cp <= 0x10FFFF; ++cp) {
        const auto c = static_cast<char32_t>(cp);
        // The counter rises only on a mismatch, because && evaluates ++ last. Seven mismatches
        // print five messages but still leave a count of 7 for the final check.
        if (UnicodeCharMap::BidiClassOf(c) != FromIcu(u_charDirection(cp)) && ++classDiffs <= 5)
            ADD_FAILURE() << "class of U+" << std::hex << cp;
        if (Mirror::Of(c) != static_cast<char32_t>(u_charMirror(cp)) && ++mirrorDiffs <= 5)
            ADD_FAILURE() << "mirror of U+" << std::hex << cp;
        // Both number the categories in the same order, Cn first.
        if (static_cast<int>(UnicodeCharMap::GeneralCategoryOf(c)) != u_charType(cp) && ++categoryDiffs <= 5)
            ADD_FAILURE() << "category of U+" << std::hex << cp;
        // Shares its counter, and so the five messages, with the category check above; a code
        // point failing both counts twice.
        if (UnicodeCharMap::IsLetter(c) != static_cast<bool>(u_isalpha(cp)) && ++categoryDiffs <= 5)
            ADD_FAILURE() << "letter U+" << std::hex << cp;
    }
    EXPECT_EQ(classDiffs + mirrorDiffs + categoryDiffs, 0);
    // One past the last code point, and the largest 32-bit value: lookups outside the range must
    // give a default.
    EXPECT_EQ(UnicodeCharMap::BidiClassOf(0x110000), ON);
    EXPECT_EQ(UnicodeCharMap::GeneralCategoryOf(0xFFFFFFFF), GeneralCategory::Cn);
}

TEST(UnicodeCharMapTest, LetterFormsComeFromTheCompatibilityDecompositions) {
    using F = ArabicReshaper::Forms;
    // Marks a form the letter lacks. The rows run isolated, initial, medial, final, so alef, which
    // does not join to the letter after it, has only the first and last.
    constexpr char32_t none = ArabicReshaper::EMPTY_CHAR;
    EXPECT_EQ(*ArabicReshaper::LETTERS(0x0628), (F{0xFE8F, 0xFE91, 0xFE92, 0xFE90}));  // beh
    EXPECT_EQ(*ArabicReshaper::LETTERS(0x0627), (F{0xFE8D, none, none, 0xFE8E}));      // alef
    EXPECT_EQ(*ArabicReshaper::LETTERS(0x0621), (F{0xFE80, none, none, none}));        // hamza
    EXPECT_EQ(*ArabicReshaper::LETTERS(0x0677), (F{0xFBDD, none, none, none}));
    EXPECT_EQ(*ArabicReshaper::LETTERS(0x0649), (F{0xFEEF, 0xFBE8, 0xFBE9, 0xFEF0}));  // alef maksura
    EXPECT_EQ(*ArabicReshaper::LETTERS(0x06D3), (F{0xFBB0, none, none, 0xFBB1}));
    // Tatweel and the zero width joiner join on both sides without changing shape, so each fills
    // all four forms with itself.
    EXPECT_EQ(*ArabicReshaper::LETTERS(0x0640), (F{0x0640, 0x0640, 0x0640, 0x0640}));
    EXPECT_EQ(*ArabicReshaper::LETTERS(0x200D), (F{0x200D, 0x200D, 0x200D, 0x200D}));
    int letters = 0;
    // Each non-null row adds 1, so the total catches surplus rows as well as lost ones.
    for (char32_t c = 0; c < 0x10000; ++c) letters += ArabicReshaper::LETTERS(c) != nullptr;
    EXPECT_EQ(letters, 78);
    for (const char32_t c : {U'\u063B', U'\u064B', U'\u0678', U'a', U'\uFEFB'})
        EXPECT_EQ(ArabicReshaper::LETTERS(c), nullptr);
}

}  // namespace
}  // namespace Bidi
