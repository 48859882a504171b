// kez-unicode-tables: writes the Unicode tables of the text layer (bidi class,
// general category, mirroring glyphs, Arabic letter forms) as a C++ source,
// from the files of the Unicode Character Database.
//
//   kez-unicode-tables <ucd dir> <output.cpp>
//
// <ucd dir> holds UnicodeData.txt, BidiMirroring.txt and
// extracted/DerivedBidiClass.txt, extracted/DerivedGeneralCategory.txt.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kCodePoints = 0x110000;
constexpr std::uint32_t kBlockBits = 7;
constexpr std::uint32_t kBlockSize = 1u << kBlockBits;

struct Failure {
    std::string message;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw Failure{where + ": " + what}; }

std::string Trim(std::string s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) out.push_back(Trim(part));
    if (!s.empty() && s.back() == sep) out.emplace_back();
    return out;
}

std::uint32_t ParseCodePoint(const std::string& text, const std::string& where) {
    if (text.empty() || text.size() > 6) Fail(where, "bad code point \"" + text + "\"");
    std::uint32_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else Fail(where, "bad code point \"" + text + "\"");
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    if (v >= kCodePoints) Fail(where, "code point out of range \"" + text + "\"");
    return v;
}

// "0041..005A" or "00AA".
std::pair<std::uint32_t, std::uint32_t> ParseRange(const std::string& text, const std::string& where) {
    const auto dots = text.find("..");
    if (dots == std::string::npos) {
        const auto cp = ParseCodePoint(text, where);
        return {cp, cp};
    }
    const auto first = ParseCodePoint(text.substr(0, dots), where);
    const auto last = ParseCodePoint(text.substr(dots + 2), where);
    if (last < first) Fail(where, "reversed range \"" + text + "\"");
    return {first, last};
}

std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream in(path);
    if (!in) Fail(path.string(), "cannot read");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The bidi class codes of the text layer, by both UCD spellings.
const std::map<std::string, int>& BidiClassCodes() {
    static const std::map<std::string, int> codes = {
        {"L", 0},    {"Left_To_Right", 0},
        {"LRE", 1},  {"Left_To_Right_Embedding", 1},
        {"LRO", 2},  {"Left_To_Right_Override", 2},
        {"R", 3},    {"Right_To_Left", 3},
        {"AL", 4},   {"Arabic_Letter", 4},
        {"RLE", 5},  {"Right_To_Left_Embedding", 5},
        {"RLO", 6},  {"Right_To_Left_Override", 6},
        {"PDF", 7},  {"Pop_Directional_Format", 7},
        {"EN", 8},   {"European_Number", 8},
        {"ES", 9},   {"European_Separator", 9},
        {"ET", 10},  {"European_Terminator", 10},
        {"AN", 11},  {"Arabic_Number", 11},
        {"CS", 12},  {"Common_Separator", 12},
        {"NSM", 13}, {"Nonspacing_Mark", 13},
        {"BN", 14},  {"Boundary_Neutral", 14},
        {"B", 15},   {"Paragraph_Separator", 15},
        {"S", 16},   {"Segment_Separator", 16},
        {"WS", 17},  {"White_Space", 17},
        {"ON", 18},  {"Other_Neutral", 18},
        {"LRI", 19}, {"Left_To_Right_Isolate", 19},
        {"RLI", 20}, {"Right_To_Left_Isolate", 20},
        {"FSI", 21}, {"First_Strong_Isolate", 21},
        {"PDI", 22}, {"Pop_Directional_Isolate", 22},
    };
    return codes;
}
constexpr int kClassON = 18;

// General category codes, in the order of Bidi::GeneralCategory.
const std::map<std::string, int>& CategoryCodes() {
    static const std::map<std::string, int> codes = {
        {"Cn", 0},  {"Lu", 1},  {"Ll", 2},  {"Lt", 3},  {"Lm", 4},  {"Lo", 5},  {"Mn", 6},  {"Me", 7},
        {"Mc", 8},  {"Nd", 9},  {"Nl", 10}, {"No", 11}, {"Zs", 12}, {"Zl", 13}, {"Zp", 14}, {"Cc", 15},
        {"Cf", 16}, {"Co", 17}, {"Cs", 18}, {"Pd", 19}, {"Ps", 20}, {"Pe", 21}, {"Pc", 22}, {"Po", 23},
        {"Sm", 24}, {"Sc", 25}, {"Sk", 26}, {"So", 27}, {"Pi", 28}, {"Pf", 29},
    };
    return codes;
}

int Lookup(const std::map<std::string, int>& codes, const std::string& name, const std::string& where) {
    const auto it = codes.find(name);
    if (it == codes.end()) Fail(where, "unknown value \"" + name + "\"");
    return it->second;
}

// A property file of "range ; value # comment" lines; "# @missing:" lines give
// the defaults, in file order, before the listed values.
std::vector<std::uint8_t> ReadProperty(const fs::path& path, const std::map<std::string, int>& codes, bool useMissing) {
    std::vector<std::uint8_t> values(kCodePoints, 0);
    std::vector<bool> listed(kCodePoints, false);
    bool sawDefault = false;
    const auto lines = ReadLines(path);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string where = path.filename().string() + ":" + std::to_string(n + 1);
        std::string line = lines[n];
        constexpr std::string_view kMissing = "# @missing:";
        if (line.rfind(kMissing, 0) == 0) {
            if (!useMissing) continue;
            const auto fields = Split(line.substr(kMissing.size()), ';');
            if (fields.size() != 2) Fail(where, "bad @missing line");
            const auto [first, last] = ParseRange(fields[0], where);
            const auto value = static_cast<std::uint8_t>(Lookup(codes, fields[1], where));
            std::fill(values.begin() + first, values.begin() + last + 1, value);
            if (first == 0 && last == kCodePoints - 1) sawDefault = true;
            continue;
        }
        if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        line = Trim(line);
        if (line.empty()) continue;
        const auto fields = Split(line, ';');
        if (fields.size() != 2) Fail(where, "expected \"range ; value\"");
        const auto [first, last] = ParseRange(fields[0], where);
        const auto value = static_cast<std::uint8_t>(Lookup(codes, fields[1], where));
        for (std::uint32_t cp = first; cp <= last; ++cp) {
            if (listed[cp]) Fail(where, "code point listed twice");
            listed[cp] = true;
            values[cp] = value;
        }
    }
    if (useMissing && !sawDefault) Fail(path.string(), "no @missing line for the whole code space");
    if (!useMissing && std::find(listed.begin(), listed.end(), false) != listed.end())
        Fail(path.string(), "does not list every code point");
    return values;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> ReadMirroring(const fs::path& path) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    const auto lines = ReadLines(path);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string where = path.filename().string() + ":" + std::to_string(n + 1);
        std::string line = lines[n];
        if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        line = Trim(line);
        if (line.empty()) continue;
        const auto fields = Split(line, ';');
        if (fields.size() != 2) Fail(where, "expected \"code ; mirror\"");
        pairs.emplace_back(ParseCodePoint(fields[0], where), ParseCodePoint(fields[1], where));
    }
    std::sort(pairs.begin(), pairs.end());
    for (std::size_t i = 1; i < pairs.size(); ++i)
        if (pairs[i].first == pairs[i - 1].first) Fail(path.string(), "a code point mirrored twice");
    if (pairs.empty()) Fail(path.string(), "no mirroring pairs");
    return pairs;
}

// The Arabic letters the shaper gives contextual forms to (tatweel and the
// zero-width joiner, which map to themselves, are added by the shaper).
std::vector<std::uint32_t> ShapedLetters() {
    std::vector<std::uint32_t> letters;
    for (std::uint32_t c = 0x0621; c <= 0x063A; ++c) letters.push_back(c);
    for (std::uint32_t c = 0x0641; c <= 0x064A; ++c) letters.push_back(c);
    for (std::uint32_t c : {0x0671, 0x0677, 0x0679, 0x067A, 0x067B, 0x067E, 0x067F, 0x0680, 0x0683, 0x0684,
                            0x0686, 0x0687, 0x0688, 0x068C, 0x068D, 0x068E, 0x0691, 0x0698, 0x06A4, 0x06A6,
                            0x06A9, 0x06AD, 0x06AF, 0x06B1, 0x06B3, 0x06BA, 0x06BB, 0x06BE, 0x06C0, 0x06C1,
                            0x06C5, 0x06C6, 0x06C7, 0x06C8, 0x06C9, 0x06CB, 0x06CC, 0x06D0, 0x06D2, 0x06D3})
        letters.push_back(c);
    return letters;
}

// Forms of every shaped letter: the presentation forms (FB50..FDFF,
// FE70..FEFF) whose compatibility decomposition is that one letter with the
// tag <isolated>, <initial>, <medial> or <final>; 0 where there is none.
std::vector<std::array<std::uint32_t, 5>> ReadArabicForms(const fs::path& path) {
    static const std::map<std::string, int> tags = {
        {"<isolated>", 1}, {"<initial>", 2}, {"<medial>", 3}, {"<final>", 4}};
    std::map<std::uint32_t, std::array<std::uint32_t, 5>> forms;
    for (auto letter : ShapedLetters()) forms[letter] = {letter, 0, 0, 0, 0};
    const auto lines = ReadLines(path);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string where = path.filename().string() + ":" + std::to_string(n + 1);
        const auto fields = Split(lines[n], ';');
        if (lines[n].empty()) continue;
        if (fields.size() < 6) Fail(where, "too few fields");
        const auto cp = ParseCodePoint(fields[0], where);
        if (!((cp >= 0xFB50 && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF))) continue;
        const auto parts = Split(fields[5], ' ');
        if (parts.size() != 2) continue;
        const auto tag = tags.find(parts[0]);
        if (tag == tags.end()) continue;
        const auto letter = forms.find(ParseCodePoint(parts[1], where));
        if (letter == forms.end()) continue;
        auto& slot = letter->second[static_cast<std::size_t>(tag->second)];
        if (slot != 0) Fail(where, "a second " + parts[0] + " form of a letter");
        slot = cp;
    }
    std::vector<std::array<std::uint32_t, 5>> out;
    for (const auto& [letter, f] : forms) {
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", letter);
        if (f[1] == 0) Fail(path.string(), std::string("no isolated form of ") + name);
        if (f[3] != 0 && (f[2] == 0 || f[4] == 0))
            Fail(path.string(), std::string("a medial form without initial and final forms: ") + name);
        out.push_back(f);
    }
    return out;
}

// Two-stage table: the index of each block of kBlockSize code points into a
// list of distinct blocks.
struct StagedTable {
    std::vector<std::uint16_t> index;
    std::vector<std::uint8_t> blocks;
};

StagedTable Stage(const std::vector<std::uint8_t>& values) {
    StagedTable t;
    std::map<std::vector<std::uint8_t>, std::uint16_t> seen;
    for (std::uint32_t start = 0; start < kCodePoints; start += kBlockSize) {
        std::vector<std::uint8_t> block(values.begin() + start, values.begin() + start + kBlockSize);
        auto [it, added] = seen.emplace(block, static_cast<std::uint16_t>(seen.size()));
        if (added) t.blocks.insert(t.blocks.end(), block.begin(), block.end());
        t.index.push_back(it->second);
    }
    return t;
}

template <typename T>
void WriteArray(std::ostream& out, const char* type, const char* name, const std::vector<T>& values) {
    out << "const " << type << " " << name << "[" << values.size() << "] = {";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % 24 == 0) out << "\n   ";
        out << ' ' << static_cast<unsigned long>(values[i]) << ',';
    }
    out << "\n};\n\n";
}

void WriteStaged(std::ostream& out, const char* prefix, const StagedTable& t) {
    WriteArray(out, "std::uint16_t", (std::string(prefix) + "Index").c_str(), t.index);
    WriteArray(out, "std::uint8_t", (std::string(prefix) + "Blocks").c_str(), t.blocks);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: kez-unicode-tables <ucd dir> <output.cpp>\n";
        return 2;
    }
    const fs::path ucd = argv[1];
    const fs::path output = argv[2];
    try {
        const auto bidi = ReadProperty(ucd / "extracted" / "DerivedBidiClass.txt", BidiClassCodes(), true);
        const auto category = ReadProperty(ucd / "extracted" / "DerivedGeneralCategory.txt", CategoryCodes(), false);
        const auto mirrors = ReadMirroring(ucd / "BidiMirroring.txt");
        // The display conversion looks mirrors up only for class ON.
        for (const auto& [cp, glyph] : mirrors)
            if (bidi[cp] != kClassON) Fail("BidiMirroring.txt", "a mirrored character outside class ON");
        const auto arabic = ReadArabicForms(ucd / "UnicodeData.txt");

        std::ostringstream out;
        out << "// Generated by kez-unicode-tables from the Unicode Character Database; do not edit.\n"
            << "#include \"ui/bidi/UnicodeTables.h\"\n\nnamespace Bidi::tables {\n\n";
        WriteStaged(out, "kBidiClass", Stage(bidi));
        WriteStaged(out, "kGeneralCategory", Stage(category));
        std::vector<std::uint32_t> mirrorFlat;
        for (const auto& [cp, glyph] : mirrors) {
            mirrorFlat.push_back(cp);
            mirrorFlat.push_back(glyph);
        }
        WriteArray(out, "std::uint32_t", "kMirrorPairs", mirrorFlat);
        out << "const std::size_t kMirrorPairCount = " << mirrors.size() << ";\n\n";
        std::vector<std::uint32_t> formsFlat;
        for (const auto& f : arabic) formsFlat.insert(formsFlat.end(), f.begin(), f.end());
        WriteArray(out, "std::uint32_t", "kArabicForms", formsFlat);
        out << "const std::size_t kArabicLetterCount = " << arabic.size() << ";\n\n}  // namespace Bidi::tables\n";

        // Write through a temporary so that a failed run leaves no half file.
        const fs::path temp = output.string() + ".tmp";
        {
            std::ofstream file(temp, std::ios::binary | std::ios::trunc);
            if (!file) Fail(temp.string(), "cannot write");
            file << out.str();
            if (!file.flush()) Fail(temp.string(), "write failed");
        }
        fs::rename(temp, output);
    } catch (const Failure& f) {
        std::cerr << "kez-unicode-tables: " << f.message << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "kez-unicode-tables: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
