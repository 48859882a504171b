/*
 * Tests the conversion of logical text to display order on three levels: fixed tables for
 * entities, base levels, tags and edge cases; random lines compared with ICU; and broken or very
 * deep input. Expected strings are in visual order, so shaped Arabic appears reversed in them. The
 * random tests build lines with RandomLine and either convert them in two ways that must agree, or
 * shape them with ArabicReshaper and let ICU do the reordering. Levels are 0 for left to right, 1
 * for right to left and 2 for automatic.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/ui/bidi/IcuOracle.h"
#include "ui/bidi/ArabicReshaper.h"
#include "ui/bidi/BBCodeTag.h"
#include "ui/bidi/BidiReference.h"

namespace Bidi {
namespace {

using testing::IcuReorder;
using testing::ToUtf16;
using testing::ToUtf8;

// Arabic letters in UTF-8 and their shaped forms.
const std::string kMeem = "\xD9\x85";                                // U+0645
const std::string kReh = "\xD8\xB1";                                 // U+0631
const std::string kMeemInitial = "\xEF\xBB\xA3";                     // U+FEE3
const std::string kRehFinal = "\xEF\xBA\xAE";                        // U+FEAE
const std::string kArabicWord = "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A";  // U+0639 U+0631 U+0628 U+064A

TEST(BidiReferenceTest, MarkEntitiesAreReplacedAndCarriageReturnsDropped) {
    struct Case {
        std::string in, out;
    };
    // An entity is recognised by a ";" four places after the "&". In "&&LRM;" the first "&" has
    // "M" there, so it alone is copied and the scan finds the entity at the second.
    const Case cases[] = {
        {"", ""},
        {"&LRM;&RLM;&ALM;", "\u200E\u200F\u061C"},
        {"&LRE;&RLE;&PDF;&LRO;&RLO;", "\u202A\u202B\u202C\u202D\u202E"},
        {"&LRI;&RLI;&FSI;&PDI;", "\u2066\u2067\u2068\u2069"},
        {"a&lrm;b", "a&lrm;b"},  // names are case-sensitive
        {"&ABC;x", "&ABC;x"},    // not a mark: the five characters stay
        {"&LRM x", "&LRM x"},    // no ";" four places on
        {"&LRM", "&LRM"},        // at the end of the text
        {"a\r\nb\r", "a\nb"},    // carriage returns go
        {"&\r\rX;", "&\r\rX;"},  // inside a five-character group they stay
        {"&&LRM;", "&\u200E"},
    };
    for (const auto& c : cases) EXPECT_EQ(BidiReference::ReplaceInputChar(c.in), c.out) << c.in;
}

TEST(BidiReferenceTest, BaseLevelsFollowTheFirstStrongCharacter) {
    struct Case {
        std::string text;
        int plain, bbcode, html;
    };
    // The columns differ where a variant skips markup. For "[b]" and an Arabic word, the plain and
    // HTML scans meet the letter b and give 0, while the BBCode scan passes the tag and gives 1.
    // Text without a strong character gives 0.
    const Case cases[] = {
        {"", 0, 0, 0},
        {"123 ,.!?", 0, 0, 0},
        {"abc " + kArabicWord, 0, 0, 0},
        {kArabicWord + " abc", 1, 1, 1},
        {"12 " + kArabicWord, 1, 1, 1},
        {"&LRM;" + kArabicWord, 0, 0, 0},
        {"&RLM;abc", 1, 1, 1},
        {"\u202Babc", 0, 0, 0},                           // embedding characters are passed over
        {"\u2067" + kArabicWord + "\u2069abc", 1, 1, 1},  // so are isolates: their content counts
        {"[b]" + kArabicWord, 0, 1, 0},
        {"[ff0000]" + kArabicWord + "[-]", 0, 1, 0},
        {"[FF0000aa]" + kArabicWord, 0, 1, 0},
        {"[url=x]" + kArabicWord, 0, 0, 0},  // the opening link tag is text
        {"&nbsp;" + kArabicWord, 0, 0, 1},
        {"&lt;&gt;" + kArabicWord, 0, 0, 1},
        {"<font color=red>" + kArabicWord + "</font>", 0, 0, 1},
        {"<b " + kArabicWord, 0, 0, 0},  // "<" without ">" is a character
        {"&amp;" + kArabicWord, 0, 0, 0},
        {"\xF0\x9F\x98\x80 " + kArabicWord, 1, 1, 1},  // an emoji is a neutral, not two left-to-right units
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BidiReference::GetBaseLevel(c.text), c.plain) << c.text;
        EXPECT_EQ(BidiReference::GetBBCodeBaseLevel(c.text), c.bbcode) << c.text;
        EXPECT_EQ(BidiReference::GetHtmlBaseLevel(c.text), c.html) << c.text;
    }
}

TEST(BidiReferenceTest, MarkupTagsAreExactlyTheLabelsList) {
    // The colour tags take six or eight hexadecimal digits in either case, while the named tags
    // are lower case only.
    for (const std::string tag : {"[-]", "[b]", "[i]", "[u]", "[s]", "[c]", "[/b]", "[/i]", "[/u]", "[/s]", "[/c]",
                                  "[sub]", "[sup]", "[/sub]", "[/sup]", "[/url]", "[a0B1c2]", "[FFFFFF00]"}) {
        // The tag starts at position 1, which shows that the function looks at the given place and
        // stops at the tag's own end. It returns the length, or 0 where no tag starts.
        EXPECT_EQ(BBCodeTag::LengthAt("x" + tag + "y", 1), tag.size()) << tag;
        // "[-]" ends a colour and therefore counts as closing, although it has no slash.
        EXPECT_EQ(BBCodeTag::IsClosing(std::string_view(tag)), tag[1] == '-' || tag[1] == '/') << tag;
    }
    // The near misses cover digit runs of five, seven and nine, a letter beyond f, wrong case, and
    // tags cut off by the end of the text.
    for (const std::string text : {"[B]", "[url=x]", "[/url", "[12345]", "[1234567]", "[123456789]", "[abcdeg]", "[x]",
                                   "[/x]", "[su]", "[", "b]", "[]", "[/sub"})
        EXPECT_EQ(BBCodeTag::LengthAt(text, 0), 0u) << text;
    // A position equal to the length is allowed and finds nothing.
    EXPECT_EQ(BBCodeTag::LengthAt("[b]", 3), 0u);
}

TEST(BidiReferenceTest, DisplayConversionEdgeCases) {
    struct Case {
        const char* what;
        std::string in;
        int level;
        std::string out;
    };
    // Reh does not join to the letter after it, so meem takes its initial form and reh its final
    // one. Reversal then puts reh first.
    const std::string shaped = kRehFinal + kMeemInitial;  // meem, reh shaped and reversed
    // In the angle bracket row, the pair encloses a Latin letter and follows one, so "x<y>" stays
    // whole to the right of the meem. Guillemets are plain neutrals: the second lies between "y"
    // and the meem, takes the right-to-left direction, moves to the left of "x" and is mirrored.
    const Case cases[] = {
        {"empty", "", 2, ""},
        {"a carriage return before a line feed goes", "ab\r\ncd", 2, "ab\ncd"},
        {"empty lines stay", "\n\n", 1, "\n\n"},
        {"lines convert one by one", kMeem + kReh + "\n\nab", 2, shaped + "\n\nab"},
        {"marks and isolates are removed", "&RLM;" + kMeem + kReh + "&LRI;a&PDI;", 2, "a" + shaped},
        {"joiners stay", "a\u200Cb", 1, "a\u200Cb"},
        {"brackets around a latin word read right", kMeem + kReh + " (abc) " + kMeem + kReh, 1,
         shaped + " (abc) " + shaped},
        {"angle brackets pair", "x<y>" + kMeem, 1,
         "\xEF\xBB\xA1"
         "x<y>"},
        {"angle and square brackets pair", "x<y]" + kMeem, 1,
         "\xEF\xBB\xA1"
         "x<y]"},
        {"guillemets are no pair", "x\u00ABy\u00BB" + kMeem, 1, "\xEF\xBB\xA1\u00ABx\u00ABy"},
        {"digits keep their order", kMeem + " 123", 1, "123 \xEF\xBB\xA1"},
    };
    for (const auto& c : cases) EXPECT_EQ(BidiReference::GetDisplay(c.in, c.level, true), c.out) << c.what;
    // Without entity replacement the entity stays text.
    EXPECT_EQ(BidiReference::GetDisplay("&RLM;ab", 0, false), "&RLM;ab");
    // One line, not shaped.
    EXPECT_EQ(BidiReference::GetSingleLineDisplay(kMeem + kReh, 2, false), kReh + kMeem);
}

TEST(BidiReferenceTest, IllegalLevelsAreRejected) {
    for (const int level : {-1, 3, 100}) {
        // A try block instead of EXPECT_THROW, because the message text is checked too. Reaching
        // ADD_FAILURE means that nothing was thrown.
        try {
            BidiReference::GetDisplay("abc", level, true);
            ADD_FAILURE() << level;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "illegal paragraph embedding level: " + std::to_string(level));
        }
        EXPECT_THROW(BidiReference::GetBBCodeDisplay2("[b]a[/b]", level), std::invalid_argument);
        EXPECT_THROW(BidiReference::GetSingleLineDisplay("a", level, false), std::invalid_argument);
    }
}

// Tagged spans read opening tag, content, closing tag from left to right at
// both levels, beside their content.
TEST(BidiReferenceTest, TaggedSpansStayBesideTheirContent) {
    const std::string shaped = kRehFinal + kMeemInitial;
    const std::string name = "\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF";  // U+0645 U+062D U+0645 U+062F
    // The four letters reversed, with final dal first, then medial meem, medial hah and initial
    // meem.
    const std::string nameShaped = "\xEF\xBA\xAA\xEF\xBB\xA4\xEF\xBA\xA4\xEF\xBB\xA3";
    struct Case {
        const char* what;
        std::string in;
        int level;
        std::string out;
    };
    // In the colour row, digits after an Arabic word would join its right-to-left run even at
    // level 0 and move to its left; as a tagged span they stay on the right. With two spans at
    // level 1 the later span stands on the left, yet each still shows its opening tag before its
    // content.
    const Case cases[] = {
        {"level from the first Arabic letter", "[b]" + kMeem + kReh + "[/b]", 2, "[b]" + shaped + "[/b]"},
        {"right to left", "[b]" + kMeem + kReh + "[/b]", 1, "[b]" + shaped + "[/b]"},
        {"a colour at level 0 stays on its number", name + " [336699]+5[-]", 0, nameShaped + " [336699]+5[-]"},
        {"nested", "[b][i]" + kMeem + kReh + "[/i][/b]", 1, "[b][i]" + shaped + "[/i][/b]"},
        {"unclosed", "[b]" + kMeem + kReh, 1, "[b]" + shaped},
        {"a closing tag without its opening", kMeem + kReh + "[/b]", 1, shaped + "[/b]"},
        {"two spans keep their reading order", "[b]" + kMeem + "[/b] [i]" + kReh + "[/i]", 1,
         "[i]\xEF\xBA\xAD[/i] [b]\xEF\xBB\xA1[/b]"},
        {"latin first: level 0", "[b]ab[/b] " + kMeem, 2, "[b]ab[/b] \xEF\xBB\xA1"},
        {"no strong character: stays automatic", "[b]12[/b]", 2, "[b]12[/b]"},
        {"alpha colours and closing link", "[ff0000ff]" + kMeem + "[/url]", 1, "[ff0000ff]\xEF\xBB\xA1[/url]"},
        {"no tag at all", kMeem + kReh, 2, shaped},
        {"entities replaced first", "&RLM;[b]ab[/b]", 2, "[b]ab[/b]"},
    };
    for (const auto& c : cases) EXPECT_EQ(BidiReference::GetBBCodeDisplay2(c.in, c.level), c.out) << c.what;
}

// Builds a line of 0 to 24 pieces. One draw in ten gives a tag and four in ten give Arabic, and a
// draw whose kind is switched off falls through to the left-to-right pieces. Single brackets are
// among those, so a tag such as "[b]" can also arise from separate pieces.
std::string RandomLine(std::mt19937& rng, bool withArabic, bool withTags) {
    static const std::vector<std::string> ltr = {"a", "b", "Z", "1", "2", " ", ".", ",",
                                                 "-", "+", "(", ")", "[", "]", "%", "!"};
    // Besides letters, the list has lam and alef, which can form a ligature, an Arabic digit and a
    // combining vowel sign, each of which takes its own path through shaping or reordering.
    static const std::vector<std::string> rtl = {"\xD9\x85", "\xD8\xB1", "\xD8\xA8", "\xD8\xA7",
                                                 "\xD9\x84", "\xD9\xA3", "\xD8\xA9", "\xD9\x8E"};
    static const std::vector<std::string> tags = {"[b]", "[/b]", "[i]", "[/i]", "[-]", "[ff8800]", "[sub]", "[/sub]"};
    std::string out;
    const int len = std::uniform_int_distribution<int>(0, 24)(rng);
    for (int k = 0; k < len; ++k) {
        const int pick = std::uniform_int_distribution<int>(0, 9)(rng);
        if (withTags && pick == 0) out += tags[rng() % tags.size()];
        else if (withArabic && pick >= 6) out += rtl[rng() % rtl.size()];
        else out += ltr[rng() % ltr.size()];
    }
    return out;
}

TEST(BidiReferenceTest, LeftToRightMarkupAtLevelZeroConvertsAsPlainText) {
    // The seed is fixed, so a failing line turns up again on the next run.
    std::mt19937 rng(39);
    for (int k = 0; k < 100000; ++k) {
        const std::string line = RandomLine(rng, false, true);
        // With no right-to-left character at level 0, isolating the tags cannot move anything, so
        // both conversions must agree byte for byte.
        ASSERT_EQ(BidiReference::GetBBCodeDisplay2(line, 0), BidiReference::GetDisplay(line, 0, true)) << line;
    }
}

// The conversion of plain lines against ICU: shaped by the shaper, reordered
// by ubidi. Only ASCII brackets occur, and no angle brackets, where the two
// differ on purpose.
TEST(BidiReferenceTest, MixedLinesConvertAsIcuReordersThem) {
    std::mt19937 rng(7);
    for (int k = 0; k < 20000; ++k) {
        const std::string line = RandomLine(rng, true, false);
        // Cycles through left to right, right to left and automatic.
        const int level = k % 3;
        // Shaping comes before reordering because the form of a letter depends on its neighbours
        // in reading order, which reversal would swap.
        const std::string expected = ToUtf8(IcuReorder(ToUtf16(ArabicReshaper::Reshape(line)), level));
        ASSERT_EQ(BidiReference::GetDisplay(line, level, false), expected) << line << " at " << level;
    }
}

// The isolates the markup conversion puts around tags, reordered by ICU, give
// what the conversion gives.
TEST(BidiReferenceTest, TaggedLinesConvertAsIcuReordersTheirIsolates) {
    std::mt19937 rng(13);
    const std::string lri = "\u2066", rli = "\u2067", pdi = "\u2069";
    for (int k = 0; k < 20000; ++k) {
        const std::string line = RandomLine(rng, true, true);
        // Alternates between 1 and 0. The automatic level is left out because the isolates built
        // below need a definite direction for the content.
        const int level = 1 - k % 2;
        const std::string inner = level == 1 ? rli : lri;
        std::string marked, prefix;
        int count = 0, lowest = 0;
        for (std::size_t i = 0; i < line.size();) {
            const std::size_t len = BBCodeTag::LengthAt(line, i);
            if (!len) {
                // Text is copied byte by byte, which keeps multi-byte characters intact because
                // nothing is inserted between their bytes unless a tag starts there.
                marked += line[i++];
                continue;
            }
            const std::string tag = line.substr(i, len);
            const bool closing = BBCodeTag::IsClosing(std::string_view(tag));
            // An opening tag leaves two isolates open, one around the span and one for its
            // content. A closing tag ends the content, stands in the outer isolate and then ends
            // that. At level 1 "[b]x[/b]" becomes LRI [b] RLI x PDI [/b] PDI.
            marked += closing ? pdi + tag + pdi : lri + tag + inner;
            count += closing ? -1 : 1;
            // Remembers how far closing tags ever outnumber opening ones. For "[/b][/i][b]" the
            // count runs -1, -2, -1 and the lowest is -2.
            lowest = std::min(lowest, count);
            i += len;
        }
        // Each closing tag without an opening one needs two isolates to end, so they are opened at
        // the start of the line and enclose all the text before that tag.
        for (int m = 0; m < -lowest; ++m) prefix += lri + inner;
        const std::string expected = ToUtf8(IcuReorder(ToUtf16(ArabicReshaper::Reshape(prefix + marked)), level));
        ASSERT_EQ(BidiReference::GetBBCodeDisplay2(line, level), expected) << line << " at " << level;
    }
}

TEST(BidiReferenceTest, BadInputConvertsWithoutReadingOutsideTheText) {
    // Bytes that are no UTF-8 and an encoded lone surrogate come back as they were.
    for (const std::string& text : {std::string("a\xFF\xFE"
                                                "b"),
                                    std::string("\xED\xA0\x80x"), std::string("\xC3"), std::string("\xF0\x9F\x98")})
        for (const int level : {0, 2}) EXPECT_EQ(BidiReference::GetDisplay(text, level, true), text);
    // The four bytes of an emoji stay together, in order, inside right-to-left text.
    const std::string emoji = "\xF0\x9F\x98\x80";
    // The emoji keeps the letters from joining, so both take their isolated forms. The letters
    // swap sides around it.
    EXPECT_EQ(BidiReference::GetDisplay(kMeem + emoji + kReh, 1, true), "\xEF\xBA\xAD" + emoji + "\xEF\xBB\xA1");
    // Unmatched PDIs, and more isolates and tags than the algorithm nests.
    EXPECT_EQ(BidiReference::GetDisplay("&PDI;&PDI;ab&PDF;", 1, true), "ab");
    std::string deep, deepTags;
    // 300 nested isolates go past the algorithm's limit of 125 levels, so its overflow counting is
    // exercised.
    for (int k = 0; k < 300; ++k) deep += k % 2 ? "&RLI;" : "&LRI;";
    deep += "ab" + kMeem;
    for (int k = 0; k < 300; ++k) deepTags += "[b]";
    deepTags += kMeem + kReh;
    for (int k = 0; k < 300; ++k) deepTags += "[/b]";
    EXPECT_FALSE(BidiReference::GetDisplay(deep, 2, true).empty());
    const std::string converted = BidiReference::GetBBCodeDisplay2(deepTags, 1);
    // Two letters grow from two bytes to three, and all 600 tags must survive: 2104 bytes become
    // 2106.
    EXPECT_EQ(converted.size(), deepTags.size() + 2);  // the letters' forms take one byte more each
    // Random bytes at every level.
    const std::string_view alphabet = "[]/b&;LRIPD\n\r()<>\xD9\x85\xD8\xB1\xED\xA0\x80\xF0";
    std::mt19937 rng(5);
    for (int k = 0; k < 3000; ++k) {
        std::string bytes(rng() % 40, '\0');
        for (auto& b : bytes) b = alphabet[rng() % alphabet.size()];
        for (const int level : {0, 1, 2}) {
            // The results are dropped, as there is no expected text for such input. The test is
            // that the calls return without throwing or crashing.
            BidiReference::GetDisplay(bytes, level, true);
            BidiReference::GetBBCodeDisplay2(bytes, level);
        }
    }
}

// The label's two-step conversion: the level and shaped text first, then
// each line as GetBBCodeDisplay2 (markup) or GetDisplay would give it, also
// on the lines its shortcut for all-right-to-left text takes.
TEST(BidiReferenceTest, ShapedLinesConvertAsTheWholeConversion) {
    std::string shaped;
    // The returned level is the one to pass on for each line, and the text comes back in logical
    // order: the meem still stands before the reh.
    EXPECT_EQ(BidiReference::ShapeForLines("[b]\u0645\u0631[/b] &LRM;", true, shaped), 1);
    EXPECT_EQ(shaped, "[b]\uFEE3\uFEAE[/b] \u200E");
    // Without markup the "b" of the tag is an ordinary letter and decides for level 0.
    EXPECT_EQ(BidiReference::ShapeForLines("[b]\u0645", false, shaped), 0);
    EXPECT_EQ(BidiReference::ShapeForLines("", true, shaped), 0);

    // The last five pieces must stay at the end, because the line builder leaves them out by
    // position in two rounds of three. The letters are already in their shaped forms, as the
    // function under test expects shaped text.
    const std::vector<std::string> pieces = {
        "\uFEE3", "\uFEAE",   "\uFEFB", "\u0640", " ",      " ", "(", ")",      "[",      "]",      "\u00AB", "!",
        "\u060C", "\u061F",   "-",      "$",      "%",      "/", ":", "\u200F", "\u061C", "\u200C", "\t",     "[b]",
        "[/b]",   "[FF0000]", "[-]",    "[sub]",  "[/sub]", "a", "1", "\u0661", "<",      ">"};
    std::mt19937 rng(120);
    int shortcuts = 0;
    for (int k = 0; k < 3000; ++k) {
        std::string line;
        const int n = 1 + static_cast<int>(rng() % 14);
        // Mostly right-to-left pieces, so that the shortcut is taken often.
        for (int i = 0; i < n; ++i) line += pieces[rng() % (k % 3 == 0 ? pieces.size() : pieces.size() - 5)];
        for (const int level : {0, 1}) {
            std::string ours;
            BidiReference::AppendShapedLineDisplay(line, level, true, ours);
            EXPECT_EQ(ours, BidiReference::GetBBCodeDisplay2(line, level)) << line << " at " << level;
            // The function appends to its output, so the first result has to go before the second
            // call.
            ours.clear();
            BidiReference::AppendShapedLineDisplay(line, level, false, ours);
            EXPECT_EQ(ours, BidiReference::GetDisplay(line, level, false)) << line << " at " << level;
        }
        // Two thirds of the lines use only the pieces before the last five, none of which contains
        // these characters, so at least 2000 lines are counted.
        if (line.find_first_of("a1<>") == std::string::npos) ++shortcuts;
    }
    EXPECT_GT(shortcuts, 1000);
}

}  // namespace
}  // namespace Bidi
