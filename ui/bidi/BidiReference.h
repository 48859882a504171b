#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Bidi {

// The Unicode Bidirectional Algorithm (UAX #9, rules P2 to L2 with paired
// brackets) over the class codes of one paragraph, and the string operations
// that turn logical-order text into display order with it.
//
// Algorithm: construct (or Run) with the class code, bracket type and pair
// value of each character and the paragraph level (0 left to right, 1 right
// to left, 2 found by rules P2 and P3); then read GetResultLevels (rules X1 to
// I2), GetLevels (with L1) or GetReordering (L1 and L2). An object can be run
// again; it keeps its buffers.
class BidiReference {
public:
    // Bracket types (Bidi_Paired_Bracket_Type).
    static constexpr std::uint8_t kBracketNone = 0;
    static constexpr std::uint8_t kBracketOpen = 1;
    static constexpr std::uint8_t kBracketClose = 2;
    static constexpr int kMaxDepth = 125;

    BidiReference() = default;
    // Throws std::invalid_argument "illegal paragraph embedding level: N" for
    // a level other than 0, 1 and 2.
    BidiReference(std::span<const std::uint8_t> types, std::span<const std::uint8_t> pairTypes,
                  std::span<const char32_t> pairValues, int paragraphEmbeddingLevel);
    void Run(std::span<const std::uint8_t> types, std::span<const std::uint8_t> pairTypes,
             std::span<const char32_t> pairValues, int paragraphEmbeddingLevel);

    // The resolved paragraph level, 0 or 1.
    int GetParagraphEmbeddingLevel() const { return paragraphLevel_; }
    // Levels after rules X1 to I2; characters removed by rule X9 take the level
    // of the character before them.
    std::span<const std::uint8_t> GetResultLevels() const { return levels_; }
    // Levels after rule L1 for lines ending at the given break offsets (the
    // last one the text length).
    void GetLevels(std::span<const int> linebreaks, std::vector<std::uint8_t>& out) const;
    // For each display position, the logical index shown there (L1 and L2).
    void GetReordering(std::span<const int> linebreaks, std::vector<int>& out) const;

    static void ThrowIfIllegalLevel(int level);

    // ---- String operations over UTF-8 text ----

    // Mark entities ("&LRM;" ...) replaced, carriage returns removed.
    static std::string ReplaceInputChar(std::string_view text);
    // 1 when the first strong character is right to left, else 0.
    static int GetBaseLevel(std::string_view text);
    // As GetBaseLevel, the label's markup tags passed over.
    static int GetBBCodeBaseLevel(std::string_view text);
    // As GetBaseLevel, HTML tags and "&lt;", "&gt;", "&nbsp;" passed over.
    static int GetHtmlBaseLevel(std::string_view text);
    // One line in display order. Levels other than 0, 1, 2 throw as above.
    static std::string GetSingleLineDisplay(std::string_view text, int level, bool replaceEntities);
    // Every line shaped and in display order.
    static std::string GetDisplay(std::string_view text, int level, bool replaceEntities);
    // As GetDisplay, each markup tag kept whole, spelled left to right and
    // beside the text it marks.
    static std::string GetBBCodeDisplay2(std::string_view text, int level);
    // The label's conversion in two steps around its wrap. First the level
    // of the whole text (its markup tags passed over when `markup`), with
    // the text's entities replaced and its letters shaped into `shaped`;
    // then each printed line of that text in display order, appended to
    // `out` (as GetBBCodeDisplay2 or GetDisplay of the line, without shaping
    // or replacing again).
    static int ShapeForLines(std::string_view text, bool markup, std::string& shaped);
    static void AppendShapedLineDisplay(std::string_view line, int level, bool markup, std::string& out);

private:
    void DetermineMatchingIsolates();
    int FirstStrongLevel(std::size_t start, std::size_t end, int fallback) const;
    void DetermineExplicitLevels();
    void ResolveSequences();
    void ResolveSequence();
    void ResolveWeakTypes(int sos, int eos);
    void ResolvePairedBrackets(int sos, int level);
    void ResolveNeutralTypes(int sos, int eos, int level);
    void AssignLevelsToRemoved();

    std::size_t n_ = 0;
    int paragraphLevel_ = 0;
    std::vector<std::uint8_t> initialTypes_;
    std::vector<std::uint8_t> pairTypes_;
    std::vector<char32_t> pairValues_;
    std::vector<std::uint8_t> types_;
    std::vector<std::uint8_t> levels_;
    // Levels after X1 to X8, for the sequences' sos and eos.
    std::vector<std::uint8_t> explicitLevels_;
    std::vector<std::uint32_t> matchingPdi_;
    std::vector<std::uint32_t> matchingInitiator_;
    // Level runs over the characters not removed by X9.
    std::vector<std::uint32_t> kept_;
    std::vector<std::uint32_t> runStart_;
    std::vector<std::uint32_t> runOf_;
    std::vector<bool> runDone_;
    // The isolating run sequence being resolved: text indices and types.
    std::vector<std::uint32_t> seq_;
    std::vector<std::uint8_t> seqTypes_;
    std::vector<std::uint32_t> bracketStack_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs_;
};

}  // namespace Bidi
