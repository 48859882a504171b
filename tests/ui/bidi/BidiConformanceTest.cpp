// The algorithm core against the Unicode conformance files (BidiTest.txt and
// BidiCharacterTest.txt of the Unicode Character Database), and the system's
// bracket table against BidiCharacterTest.txt with its deviations explained.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ui/bidi/BidiReference.h"
#include "ui/bidi/UnicodeCharMap.h"

namespace Bidi {
namespace {

// The path ends in a slash because the file names are appended to it as they are. A folder without
// the files fails the stream check of the first test, the case count of the second and the list of
// explained cases of the third.
const std::string kUcd = "/usr/share/unicode/";

// An empty text after the last separator yields no field, while an empty field in the middle is
// kept: "a;;b" gives three fields and "a;b;" gives two. The field counts tested by the callers
// rest on this.
std::vector<std::string> SplitFields(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) out.push_back(part);
    return out;
}

std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Expected levels ("x": removed by X9, -1 here) and order.
struct Expected {
    // One entry per input character, removed ones included, so an index here is also an index into
    // the text.
    std::vector<int> levels;
    // Logical indexes in the order they are seen from left to right. Removed characters have no
    // entry, so this can be shorter than the levels.
    std::vector<int> order;
};

// A removed character keeps its place: "x 0 1" becomes -1, 0, 1. Dropping the "x" would shift the
// levels after it onto the wrong characters.
std::vector<int> ParseLevels(const std::string& s) {
    std::vector<int> out;
    for (const auto& w : Words(s)) out.push_back(w == "x" ? -1 : std::stoi(w));
    return out;
}
std::vector<int> ParseInts(const std::string& s) {
    std::vector<int> out;
    for (const auto& w : Words(s)) out.push_back(std::stoi(w));
    return out;
}

// Runs the core and compares levels and visible order; "" when they match.
std::string Check(BidiReference& bidi, const std::vector<std::uint8_t>& types,
                  const std::vector<std::uint8_t>& pairTypes, const std::vector<char32_t>& pairValues, int level,
                  const Expected& expected, int expectedParagraphLevel = -1) {
    // Level 0 or 1 fixes the paragraph direction and 2 lets the algorithm find it. The getters
    // below read the state this run leaves in the object, so it has to come first.
    bidi.Run(types, pairTypes, pairValues, level);
    // With the default of -1 this test is skipped, as BidiTest.txt states no paragraph level.
    if (expectedParagraphLevel >= 0 && bidi.GetParagraphEmbeddingLevel() != expectedParagraphLevel)
        return "paragraph level " + std::to_string(bidi.GetParagraphEmbeddingLevel());
    // The whole text is laid out as one line, so the list of line ends holds a single entry. Both
    // spans below point at this variable.
    const int end = static_cast<int>(types.size());
    std::vector<std::uint8_t> levels;
    bidi.GetLevels(std::span<const int>(&end, 1), levels);
    // The loop indexes the expected levels by positions of the actual ones, so the sizes have to
    // agree before it starts.
    if (expected.levels.size() != levels.size()) return "level count";
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (expected.levels[i] >= 0 && expected.levels[i] != levels[i])
            return "level of " + std::to_string(i) + " is " + std::to_string(levels[i]);
    std::vector<int> order, visible;
    bidi.GetReordering(std::span<const int>(&end, 1), order);
    // The core orders removed characters too, while the files leave them out. An order of 2 1 0
    // with position 0 removed is compared as 2 1.
    for (const int i : order)
        if (expected.levels[static_cast<std::size_t>(i)] >= 0) visible.push_back(i);
    if (visible != expected.order) return "order";
    return "";
}

TEST(BidiConformanceTest, EveryLineOfBidiTest) {
    static const std::map<std::string, std::uint8_t> names = {
        {"L", L},   {"LRE", LRE}, {"LRO", LRO}, {"R", R},     {"AL", AL},   {"RLE", RLE}, {"RLO", RLO}, {"PDF", PDF},
        {"EN", EN}, {"ES", ES},   {"ET", ET},   {"AN", AN},   {"CS", CS},   {"NSM", NSM}, {"BN", BN},   {"B", B},
        {"S", S},   {"WS", WS},   {"ON", ON},   {"LRI", LRI}, {"RLI", RLI}, {"FSI", FSI}, {"PDI", PDI}};
    std::ifstream in(kUcd + "BidiTest.txt");
    ASSERT_TRUE(in) << "BidiTest.txt of unicode-data";
    // Declared outside the loop because one "@Levels:" and one "@Reorder:" line hold for all the
    // data lines that follow, until the next such line replaces them.
    Expected expected;
    BidiReference bidi;
    std::vector<std::uint8_t> types, none;
    std::vector<char32_t> zeros;
    int lines = 0, runs = 0, failures = 0;
    std::string line;
    // The number advances on comments and skipped lines as well, so a failure message names the
    // real line of the data file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        // The offsets 8 and 9 in this branch and the next are the lengths of "@Levels:" and
        // "@Reorder:". An empty list after the prefix is valid and clears the previous one.
        if (line.rfind("@Levels:", 0) == 0) {
            expected.levels = ParseLevels(line.substr(8));
            continue;
        }
        if (line.rfind("@Reorder:", 0) == 0) {
            expected.order = ParseInts(line.substr(9));
            continue;
        }
        // Has to follow the two branches above, which would otherwise lose their lines to it.
        if (line[0] == '@') continue;
        const auto fields = SplitFields(line, ';');
        ASSERT_EQ(fields.size(), 2u) << number;
        types.clear();
        // A class name missing from the table makes at() throw, which fails the test instead of
        // passing over the line.
        for (const auto& w : Words(fields[0])) types.push_back(names.at(w));
        // This file gives classes and no characters, so no position can be a bracket and the
        // pairing step has nothing to match.
        none.assign(types.size(), BidiReference::kBracketNone);
        zeros.assign(types.size(), 0);
        // The second field is a hexadecimal set of directions for which the same expectation
        // holds: 7 runs all three, while 5 runs automatic and right to left only.
        const int bits = std::stoi(fields[1], nullptr, 16);
        ++lines;
        // Bit 1: automatic, 2: left to right, 4: right to left.
        for (const auto& [bit, level] : {std::pair{1, 2}, std::pair{2, 0}, std::pair{4, 1}}) {
            if (!(bits & bit)) continue;
            ++runs;
            const auto problem = Check(bidi, types, none, zeros, level, expected);
            // Each failure is counted, but only the first 20 are printed, so that a broken core
            // does not flood the log.
            if (!problem.empty() && ++failures <= 20)
                ADD_FAILURE() << "BidiTest.txt:" << number << " at level " << level << ": " << problem;
        }
    }
    // Without the exact count, an incomplete data file would pass with few or no lines tested.
    EXPECT_EQ(lines, 490846);
    EXPECT_EQ(failures, 0) << "of " << runs << " runs";
}

struct CharacterCase {
    int number;
    std::vector<char32_t> text;
    // The direction as the file writes it: 0 is left to right, 1 right to left, and other values
    // are run as automatic.
    int direction;
    // The level the paragraph must end up with, which in automatic cases is the only check on the
    // detected direction itself.
    int paragraphLevel;
    Expected expected;
};

std::vector<CharacterCase> ReadCharacterTests() {
    std::vector<CharacterCase> cases;
    std::ifstream in(kUcd + "BidiCharacterTest.txt");
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        const auto f = SplitFields(line, ';');
        // Lines of another shape are dropped without a message. The case count in the test with
        // the standard brackets reveals it if real cases are lost this way.
        if (f.size() != 5) continue;
        CharacterCase c{number, {}, std::stoi(f[1]), std::stoi(f[2]), {ParseLevels(f[3]), ParseInts(f[4])}};
        for (const auto& w : Words(f[0])) c.text.push_back(static_cast<char32_t>(std::stoul(w, nullptr, 16)));
        cases.push_back(std::move(c));
    }
    return cases;
}

// Bidi_Paired_Bracket_Type and pair values of BidiBrackets.txt; a pair value
// is the closing bracket, taken through the canonical equivalents U+2329 =
// U+3008 and U+232A = U+3009.
struct StandardBrackets {
    std::map<char32_t, std::pair<std::uint8_t, char32_t>> entries;
    StandardBrackets() {
        std::ifstream in(kUcd + "BidiBrackets.txt");
        std::string line;
        while (std::getline(in, line)) {
            // Comments are cut before splitting, since they may hold semicolons. A line that was
            // only a comment is left with too few fields and is skipped below.
            if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
            const auto f = SplitFields(line, ';');
            if (f.size() != 3) continue;
            const auto cp = static_cast<char32_t>(std::stoul(f[0], nullptr, 16));
            const auto pair = static_cast<char32_t>(std::stoul(f[1], nullptr, 16));
            // A search rather than a comparison, because the field still carries the spaces around
            // its letter.
            const bool open = f[2].find('o') != std::string::npos;
            // Both halves of a pair store the same value, which is how they are matched: "(" is
            // stored as opening with U+0029, and ")" as closing with U+0029.
            entries[cp] = {open ? BidiReference::kBracketOpen : BidiReference::kBracketClose,
                           Canonical(open ? pair : cp)};
        }
    }
    // The entry of U+2329 names U+232A as its partner and stores U+3009, so it can also be closed
    // by U+3009.
    static char32_t Canonical(char32_t c) { return c == 0x2329 ? 0x3008 : c == 0x232A ? 0x3009 : c; }
    // Both outputs are written for unknown characters too. The callers reuse their vectors from
    // case to case, so a skipped write would leave the bracket of an earlier text in place.
    void Lookup(char32_t c, std::uint8_t& type, char32_t& value) const {
        const auto it = entries.find(c);
        type = it == entries.end() ? BidiReference::kBracketNone : it->second.first;
        value = it == entries.end() ? 0 : it->second.second;
    }
};

// The system's table: only the ASCII brackets; angle brackets pair with each
// other and with square brackets.
void SystemBracket(char32_t c, std::uint8_t& type, char32_t& value) {
    // Square and angle brackets share the value "]", so "<" can be closed by ">" or by "]", and
    // "[" likewise.
    static const std::map<char32_t, std::pair<std::uint8_t, char32_t>> table = {
        {'(', {BidiReference::kBracketOpen, ')'}}, {')', {BidiReference::kBracketClose, ')'}},
        {'[', {BidiReference::kBracketOpen, ']'}}, {']', {BidiReference::kBracketClose, ']'}},
        {'{', {BidiReference::kBracketOpen, '}'}}, {'}', {BidiReference::kBracketClose, '}'}},
        {'<', {BidiReference::kBracketOpen, ']'}}, {'>', {BidiReference::kBracketClose, ']'}}};
    const auto it = table.find(c);
    type = it == table.end() ? BidiReference::kBracketNone : it->second.first;
    value = it == table.end() ? 0 : it->second.second;
}

int LevelOfDirection(int direction) { return direction == 0 ? 0 : direction == 1 ? 1 : 2; }

TEST(BidiConformanceTest, EveryLineOfBidiCharacterTestWithTheStandardBrackets) {
    const auto cases = ReadCharacterTests();
    // An assertion that ends the test, as a missing file gives an empty list and the loop would
    // then pass without testing anything.
    ASSERT_EQ(cases.size(), 91707u) << "BidiCharacterTest.txt of unicode-data";
    const StandardBrackets brackets;
    BidiReference bidi;
    std::vector<std::uint8_t> types, pairTypes;
    std::vector<char32_t> pairValues;
    int failures = 0;
    for (const auto& c : cases) {
        types.resize(c.text.size());
        pairTypes.resize(c.text.size());
        pairValues.resize(c.text.size());
        for (std::size_t i = 0; i < c.text.size(); ++i) {
            types[i] = UnicodeCharMap::BidiClassOf(c.text[i]);
            brackets.Lookup(c.text[i], pairTypes[i], pairValues[i]);
        }
        const auto problem =
            Check(bidi, types, pairTypes, pairValues, LevelOfDirection(c.direction), c.expected, c.paragraphLevel);
        if (!problem.empty() && ++failures <= 20)
            ADD_FAILURE() << "BidiCharacterTest.txt:" << c.number << ": " << problem;
    }
    EXPECT_EQ(failures, 0);
}

// The system's bracket table differs from the standard on purpose; each case
// it changes must be explained by one of these deviations: switched back, the
// case passes.
TEST(BidiConformanceTest, TheSystemsBracketsDifferOnlyByTheirListedDeviations) {
    const auto cases = ReadCharacterTests();
    const StandardBrackets standard;
    using BracketOf = std::function<void(char32_t, std::uint8_t&, char32_t&)>;
    struct Deviation {
        const char* what;
        BracketOf revert;  // the system's table with this deviation switched back
    };
    // Each entry takes one part of the characters from the standard table and the rest from the
    // system's, so a case that passes with it is explained by that one difference.
    const std::vector<Deviation> deviations = {
        {"only ASCII characters are brackets",
         [&](char32_t c, std::uint8_t& t, char32_t& v) {
             c < 0x80 ? SystemBracket(c, t, v) : standard.Lookup(c, t, v);
         }},
        {"angle brackets pair with each other and with square brackets",
         [&](char32_t c, std::uint8_t& t, char32_t& v) {
             c == '<' || c == '>' ? standard.Lookup(c, t, v) : SystemBracket(c, t, v);
         }},
    };
    BidiReference bidi;
    std::vector<std::uint8_t> types, pairTypes;
    std::vector<char32_t> pairValues;
    // Runs one case with the given bracket table and returns the problem text, empty when the case
    // passes.
    auto run = [&](const CharacterCase& c, const BracketOf& bracketOf) {
        types.resize(c.text.size());
        pairTypes.resize(c.text.size());
        pairValues.resize(c.text.size());
        for (std::size_t i = 0; i < c.text.size(); ++i) {
            types[i] = UnicodeCharMap::BidiClassOf(c.text[i]);
            bracketOf(c.text[i], pairTypes[i], pairValues[i]);
        }
        return Check(bidi, types, pairTypes, pairValues, LevelOfDirection(c.direction), c.expected, c.paragraphLevel);
    };
    std::vector<int> explained;
    for (const auto& c : cases) {
        if (run(c, SystemBracket).empty()) continue;
        const Deviation* why = nullptr;
        // The first deviation that makes the case pass is kept, and later ones are not run. A case
        // that passes only with both switched back counts as unexplained.
        for (const auto& d : deviations)
            if (!why && run(c, d.revert).empty()) why = &d;
        if (!why) {
            ADD_FAILURE() << "BidiCharacterTest.txt:" << c.number << " differs without a listed deviation";
            continue;
        }
        std::cout << "BidiCharacterTest.txt:" << c.number << " differs: " << why->what << "\n";
        explained.push_back(c.number);
    }
    // The list is compared exactly and in file order, so the test also fails when one of these
    // cases stops differing, not only when a new one appears.
    EXPECT_EQ(explained, (std::vector<int>{310, 311, 312, 313, 314, 315, 316, 317}));
}

}  // namespace
}  // namespace Bidi
