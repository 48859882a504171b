/*
 * Computes embedding levels by the Unicode bidirectional algorithm and derives the visual order of
 * lines from them. Run takes one class, bracket type and pair value per character, finds the
 * paragraph level and the explicit levels, then resolves one isolating run sequence after another.
 * Its result stays in the object; GetLevels and GetReordering read it and apply the rules that
 * depend on line breaks, so one Run can serve several ways of breaking the text. Most arrays are
 * indexed by text position, but seqTypes_ and the bracket pairs are indexed by position within the
 * current sequence.
 */
#include "ui/bidi/BidiReference.h"

#include <algorithm>
#include <stdexcept>

#include "ui/bidi/UnicodeCharMap.h"

namespace Bidi {

namespace {

// Marks "no match" and "no run" in the 32-bit index arrays, so it must not occur as a real
// position.
constexpr std::uint32_t kNone = 0xFFFFFFFF;
// BD16: the bracket stack holds at most 63 openers.
constexpr std::size_t kMaxPairingDepth = 63;

// These characters are not deleted: they keep their place in the arrays, stay out of the sequences
// and get a level at the very end.
bool IsRemovedByX9(std::uint8_t t) { return t == LRE || t == RLE || t == LRO || t == RLO || t == PDF || t == BN; }
bool IsIsolateInitiator(std::uint8_t t) { return t == LRI || t == RLI || t == FSI; }
// Neutral and isolate formatting characters (NI) of rules N1 and N2.
bool IsNeutral(std::uint8_t t) {
    return t == B || t == S || t == WS || t == ON || t == LRI || t == RLI || t == FSI || t == PDI;
}
// What L1 resets before a separator and at the end of a line.
bool IsTrailingWhitespace(std::uint8_t t) {
    return t == WS || t == LRI || t == RLI || t == FSI || t == PDI || IsRemovedByX9(t);
}
// Strong direction for N0, N1, N2: numbers count as R.
std::uint8_t StrongDirection(std::uint8_t t) {
    // ON as a result means that the type has no direction of its own.
    if (t == L) return L;
    if (t == R || t == EN || t == AN) return R;
    return ON;
}
std::uint8_t DirectionOfLevel(int level) { return (level & 1) ? R : L; }

}  // namespace

void BidiReference::ThrowIfIllegalLevel(int level) {
    if (level < 0 || level > 2)
        throw std::invalid_argument("illegal paragraph embedding level: " + std::to_string(level));
}

BidiReference::BidiReference(std::span<const std::uint8_t> types, std::span<const std::uint8_t> pairTypes,
                             std::span<const char32_t> pairValues, int paragraphEmbeddingLevel) {
    Run(types, pairTypes, pairValues, paragraphEmbeddingLevel);
}

void BidiReference::Run(std::span<const std::uint8_t> types, std::span<const std::uint8_t> pairTypes,
                        std::span<const char32_t> pairValues, int paragraphEmbeddingLevel) {
    ThrowIfIllegalLevel(paragraphEmbeddingLevel);
    if (pairTypes.size() != types.size() || pairValues.size() != types.size())
        throw std::invalid_argument("bidi: class, bracket type and pair value arrays differ in length");
    n_ = types.size();
    initialTypes_.assign(types.begin(), types.end());
    // An unknown class value is treated as a neutral instead of being rejected.
    for (auto& t : initialTypes_)
        if (t >= kBidiClassCount) t = ON;
    // types_ is the working copy that overrides change. initialTypes_ keeps the input classes, by
    // which later steps still recognise initiators, removed characters and marks.
    types_ = initialTypes_;
    pairTypes_.assign(pairTypes.begin(), pairTypes.end());
    pairValues_.assign(pairValues.begin(), pairValues.end());
    levels_.assign(n_, 0);

    DetermineMatchingIsolates();
    paragraphLevel_ = paragraphEmbeddingLevel == 2 ? FirstStrongLevel(0, n_, 0) : paragraphEmbeddingLevel;
    DetermineExplicitLevels();
    // Sequences write their final levels into levels_ one after another, yet the borders of a
    // later sequence need its neighbours' levels from before that, hence the snapshot.
    explicitLevels_ = levels_;
    ResolveSequences();
    // Must run last, as it copies resolved levels from neighbours.
    AssignLevelsToRemoved();
}

// BD9: each isolate initiator with the PDI that closes it.
void BidiReference::DetermineMatchingIsolates() {
    matchingPdi_.assign(n_, kNone);
    matchingInitiator_.assign(n_, kNone);
    bracketStack_.clear();
    for (std::size_t i = 0; i < n_; ++i) {
        const auto t = initialTypes_[i];
        if (IsIsolateInitiator(t)) {
            // The stack pairs a PDI with the nearest open initiator, so nested isolates match
            // inside out. What finds no partner keeps kNone.
            bracketStack_.push_back(static_cast<std::uint32_t>(i));
        } else if (t == PDI && !bracketStack_.empty()) {
            matchingPdi_[bracketStack_.back()] = static_cast<std::uint32_t>(i);
            matchingInitiator_[i] = bracketStack_.back();
            bracketStack_.pop_back();
        }
    }
}

// P2, P3 over [start, end): isolates are skipped whole, so every character is
// looked at by one search only.
int BidiReference::FirstStrongLevel(std::size_t start, std::size_t end, int fallback) const {
    for (std::size_t i = start; i < end; ++i) {
        const auto t = initialTypes_[i];
        if (t == L) return 0;
        if (t == R || t == AL) return 1;
        if (IsIsolateInitiator(t)) {
            // An unclosed isolate reaches to the end, so nothing after it can count. Otherwise the
            // search resumes just after the matching PDI.
            if (matchingPdi_[i] == kNone) break;
            i = matchingPdi_[i];
        }
    }
    return fallback;
}

// X1 to X8.
void BidiReference::DetermineExplicitLevels() {
    struct Status {
        std::uint8_t level;
        std::uint8_t override;  // ON, L or R
        bool isolate;
    };
    // A pushed level is higher than the one below it and at most kMaxDepth, so from 0 upward no
    // more than kMaxDepth + 1 entries can be in use.
    Status stack[kMaxDepth + 2];
    int depth = 0;
    stack[depth++] = {static_cast<std::uint8_t>(paragraphLevel_), ON, false};
    int overflowIsolates = 0, overflowEmbeddings = 0, validIsolates = 0;

    for (std::size_t i = 0; i < n_; ++i) {
        const auto t = types_[i];
        const Status& top = stack[depth - 1];
        switch (t) {
            case RLE:
            case LRE:
            case RLO:
            case LRO: {
                const bool rtl = t == RLE || t == RLO;
                // The next odd level for right to left, the next even one for left to right: from
                // level 1, RLE gives 3 and LRE gives 2.
                const int next = rtl ? ((top.level + 1) | 1) : ((top.level + 2) & ~1);
                levels_[i] = top.level;
                // After one overflow, later initiators overflow too, even if their level would
                // fit; otherwise the closing characters would pop the wrong entries.
                if (next <= kMaxDepth && overflowIsolates == 0 && overflowEmbeddings == 0) {
                    const std::uint8_t ov = t == RLO ? R : t == LRO ? L : ON;
                    stack[depth++] = {static_cast<std::uint8_t>(next), ov, false};
                } else if (overflowIsolates == 0) {
                    // Inside an overflowing isolate embeddings are not counted, because the PDI
                    // that ends the isolate ends them as well.
                    ++overflowEmbeddings;
                }
                break;
            }
            case RLI:
            case LRI:
            case FSI: {
                bool rtl = t == RLI;
                if (t == FSI) {
                    // FSI takes its direction from the first strong character of its own content,
                    // and left to right if there is none.
                    const std::size_t end = matchingPdi_[i] == kNone ? n_ : matchingPdi_[i];
                    rtl = FirstStrongLevel(i + 1, end, 0) == 1;
                }
                // The initiator belongs to the text outside the isolate, so it takes the outer
                // level and override; the new entry starts without an override.
                levels_[i] = top.level;
                if (top.override != ON) types_[i] = top.override;
                const int next = rtl ? ((top.level + 1) | 1) : ((top.level + 2) & ~1);
                if (next <= kMaxDepth && overflowIsolates == 0 && overflowEmbeddings == 0) {
                    ++validIsolates;
                    stack[depth++] = {static_cast<std::uint8_t>(next), ON, true};
                } else {
                    ++overflowIsolates;
                }
                break;
            }
            case PDI: {
                if (overflowIsolates > 0) {
                    --overflowIsolates;
                } else if (validIsolates > 0) {
                    // The PDI also closes embeddings left open inside the isolate. The loop stops
                    // in bounds because validIsolates > 0 means that an isolate entry is on the
                    // stack.
                    overflowEmbeddings = 0;
                    while (!stack[depth - 1].isolate) --depth;
                    --depth;
                    --validIsolates;
                }
                // Read again after the pops, so the PDI gets the level and override outside the
                // isolate, as its initiator did.
                const Status& now = stack[depth - 1];
                levels_[i] = now.level;
                if (now.override != ON) types_[i] = now.override;
                break;
            }
            case PDF:
                levels_[i] = top.level;
                // Within an overflowing isolate a PDF has nothing to close, so the empty branch
                // keeps the other two from running.
                if (overflowIsolates > 0) {
                } else if (overflowEmbeddings > 0) {
                    --overflowEmbeddings;
                } else if (!top.isolate && depth >= 2) {
                    // Neither an isolate entry nor the paragraph's own entry may be popped by a
                    // PDF.
                    --depth;
                }
                break;
            case B:
                // X8: a paragraph separator ends every embedding and isolate.
                levels_[i] = static_cast<std::uint8_t>(paragraphLevel_);
                depth = 1;
                overflowIsolates = overflowEmbeddings = validIsolates = 0;
                break;
            // An override leaves BN as it is; the level set here is replaced in
            // AssignLevelsToRemoved.
            case BN: levels_[i] = top.level; break;
            default:
                levels_[i] = top.level;
                if (top.override != ON) types_[i] = top.override;
                break;
        }
    }
}

// X10: level runs chained into isolating run sequences, each resolved alone.
void BidiReference::ResolveSequences() {
    kept_.clear();
    for (std::size_t i = 0; i < n_; ++i)
        if (!IsRemovedByX9(initialTypes_[i])) kept_.push_back(static_cast<std::uint32_t>(i));
    runStart_.clear();
    runOf_.assign(n_, kNone);
    for (std::size_t k = 0; k < kept_.size(); ++k) {
        // A run starts where the level changes between kept characters; runStart_ indexes kept_,
        // not the text. Levels 0 0 1 1 0 give the starts 0, 2 and 4.
        if (k == 0 || levels_[kept_[k]] != levels_[kept_[k - 1]]) runStart_.push_back(static_cast<std::uint32_t>(k));
        runOf_[kept_[k]] = static_cast<std::uint32_t>(runStart_.size() - 1);
    }
    const std::size_t runs = runStart_.size();
    // The closing sentinel gives the last run an end, so runStart_[cur + 1] is valid for it too.
    runStart_.push_back(static_cast<std::uint32_t>(kept_.size()));
    runDone_.assign(runs, false);

    for (std::size_t r = 0; r < runs; ++r) {
        if (runDone_[r]) continue;
        seq_.clear();
        std::size_t cur = r;
        // A run that ends in a matched initiator continues with the run its PDI opens. In a
        // left-to-right paragraph "a RLI b PDI c" has the runs "a RLI", "b" and "PDI c"; the first
        // and third form one sequence, "b" another.
        for (;;) {
            runDone_[cur] = true;
            seq_.insert(seq_.end(), kept_.begin() + runStart_[cur], kept_.begin() + runStart_[cur + 1]);
            const std::uint32_t last = seq_.back();
            if (!IsIsolateInitiator(initialTypes_[last]) || matchingPdi_[last] == kNone) break;
            const std::uint32_t pdi = matchingPdi_[last];
            const std::uint32_t next = runOf_[pdi];
            // The runDone_ test keeps a run from entering two sequences.
            if (runDone_[next] || kept_[runStart_[next]] != pdi) break;
            cur = next;
        }
        ResolveSequence();
    }
}

void BidiReference::ResolveSequence() {
    const std::size_t m = seq_.size();
    seqTypes_.resize(m);
    for (std::size_t k = 0; k < m; ++k) seqTypes_[k] = types_[seq_[k]];
    const int level = explicitLevels_[seq_[0]];

    // The border direction comes from the text neighbour, skipping removed characters, and not
    // from the previous sequence. The higher of the two levels decides: level 1 after level 0 text
    // gives R.
    std::size_t prev = seq_[0];
    while (prev > 0 && IsRemovedByX9(initialTypes_[prev - 1])) --prev;
    const int prevLevel = prev > 0 ? explicitLevels_[prev - 1] : paragraphLevel_;
    const int sos = DirectionOfLevel(std::max(prevLevel, level));

    const std::uint32_t last = seq_.back();
    int succLevel = paragraphLevel_;
    // A sequence that ends in an isolate initiator is compared with the paragraph level, not with
    // the isolate's content that follows it in the text.
    if (!IsIsolateInitiator(initialTypes_[last])) {
        std::size_t next = last + 1;
        while (next < n_ && IsRemovedByX9(initialTypes_[next])) ++next;
        if (next < n_) succLevel = explicitLevels_[next];
    }
    const int eos = DirectionOfLevel(std::max(succLevel, level));

    // The order matters: the bracket step needs numbers already settled, and brackets it leaves as
    // ON are picked up by the neutral step.
    ResolveWeakTypes(sos, eos);
    ResolvePairedBrackets(sos, level);
    ResolveNeutralTypes(sos, eos, level);

    // I1, I2.
    for (std::size_t k = 0; k < m; ++k) {
        const auto t = seqTypes_[k];
        int lv = level;
        // At level 0, R goes to 1 and numbers to 2; at level 1, L and numbers go to 2 and R stays.
        if ((lv & 1) == 0) {
            if (t == R) lv += 1;
            else if (t == AN || t == EN) lv += 2;
        } else if (t == L || t == EN || t == AN) {
            lv += 1;
        }
        levels_[seq_[k]] = static_cast<std::uint8_t>(lv);
    }
}

// W1 to W7.
void BidiReference::ResolveWeakTypes(int sos, int eos) {
    auto& t = seqTypes_;
    const std::size_t m = t.size();
    // W1.
    for (std::size_t k = 0; k < m; ++k) {
        if (t[k] != NSM) continue;
        // Working left to right lets a chain of marks inherit: AL NSM NSM becomes AL AL AL. A mark
        // at the start takes the border direction.
        if (k == 0) t[k] = static_cast<std::uint8_t>(sos);
        else t[k] = (IsIsolateInitiator(t[k - 1]) || t[k - 1] == PDI) ? static_cast<std::uint8_t>(ON) : t[k - 1];
    }
    // W2, W3.
    std::uint8_t strong = static_cast<std::uint8_t>(sos);
    for (std::size_t k = 0; k < m; ++k) {
        // Has to run while AL is still distinct from R, since only after AL does a European number
        // become AN.
        if (t[k] == L || t[k] == R || t[k] == AL) strong = t[k];
        else if (t[k] == EN && strong == AL) t[k] = AN;
    }
    for (auto& x : t)
        if (x == AL) x = R;
    // W4.
    for (std::size_t k = 1; k + 1 < m; ++k) {
        // Just a single separator between two numbers of the same kind joins them: "1,2" becomes
        // EN throughout, while the commas of "1,,2" do not. ES works between European numbers
        // only.
        if (t[k] == ES && t[k - 1] == EN && t[k + 1] == EN) t[k] = EN;
        else if (t[k] == CS && t[k - 1] == t[k + 1] && (t[k - 1] == EN || t[k - 1] == AN)) t[k] = t[k - 1];
    }
    // W5.
    for (std::size_t k = 0; k < m;) {
        if (t[k] != ET) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < m && t[end] == ET) ++end;
        const int before = k == 0 ? sos : t[k - 1];
        const int after = end == m ? eos : t[end];
        // A whole run of terminators joins a European number on either side, so the sign in "$100"
        // becomes EN.
        if (before == EN || after == EN) std::fill(t.begin() + k, t.begin() + end, EN);
        k = end;
    }
    // W6.
    for (auto& x : t)
        if (x == ES || x == ET || x == CS) x = ON;
    // W7.
    strong = static_cast<std::uint8_t>(sos);
    for (std::size_t k = 0; k < m; ++k) {
        // Numbers in left-to-right context turn into L and so gain no level at an even embedding
        // level, while those after R stay EN and rise by two.
        if (t[k] == L || t[k] == R) strong = t[k];
        else if (t[k] == EN && strong == L) t[k] = L;
    }
}

// BD16 and N0.
void BidiReference::ResolvePairedBrackets(int sos, int level) {
    auto& t = seqTypes_;
    const std::size_t m = t.size();
    pairs_.clear();
    bracketStack_.clear();
    for (std::size_t k = 0; k < m; ++k) {
        const std::uint32_t i = seq_[k];
        // A bracket that an override has made L or R is no longer ON and takes no part in pairing.
        if (pairTypes_[i] == kBracketNone || t[k] != ON) continue;
        if (pairTypes_[i] == kBracketOpen) {
            // When the stack is full the search ends, but pairs found so far are still resolved.
            if (bracketStack_.size() == kMaxPairingDepth) break;
            bracketStack_.push_back(static_cast<std::uint32_t>(k));
        } else if (pairTypes_[i] == kBracketClose) {
            for (std::size_t s = bracketStack_.size(); s-- > 0;) {
                if (pairValues_[seq_[bracketStack_[s]]] == pairValues_[i]) {
                    pairs_.emplace_back(bracketStack_[s], static_cast<std::uint32_t>(k));
                    // Drops the matched opener and the unmatched ones above it: in "( [ )" the
                    // square bracket is discarded. A closer without a partner leaves the stack
                    // alone.
                    bracketStack_.resize(s);
                    break;
                }
            }
        }
    }
    if (pairs_.empty()) return;
    // Pairs were recorded in order of their closers. Outer pairs must be settled first, because a
    // resolved bracket counts as strong text for the pairs after it.
    std::sort(pairs_.begin(), pairs_.end());

    const std::uint8_t embedding = DirectionOfLevel(level);
    for (const auto& [open, close] : pairs_) {
        bool foundEmbedding = false, foundOpposite = false;
        for (std::size_t k = open + 1; k < close; ++k) {
            const auto d = StrongDirection(t[k]);
            if (d == embedding) {
                foundEmbedding = true;
                break;
            }
            if (d != ON) foundOpposite = true;
        }
        std::uint8_t dir = ON;
        if (foundEmbedding) {
            dir = embedding;
        } else if (foundOpposite) {
            // With only opposite text inside, the context before the opener decides. At level 1, L
            // ( L ) gives the brackets L, whereas R ( L ) gives them R, the embedding direction.
            std::uint8_t context = static_cast<std::uint8_t>(sos);
            for (std::size_t k = open; k-- > 0;) {
                const auto d = StrongDirection(t[k]);
                if (d != ON) {
                    context = d;
                    break;
                }
            }
            dir = context != embedding ? context : embedding;
        }
        // No strong text inside: the pair is left to the neutral rules.
        if (dir == ON) continue;
        for (const std::size_t at : {static_cast<std::size_t>(open), static_cast<std::size_t>(close)}) {
            t[at] = dir;
            // Marks after a bracket took its ON earlier, so they must now follow its new
            // direction; initialTypes_ still shows which ones they are.
            for (std::size_t k = at + 1; k < m && initialTypes_[seq_[k]] == NSM; ++k) t[k] = dir;
        }
    }
}

// N1, N2.
void BidiReference::ResolveNeutralTypes(int sos, int eos, int level) {
    auto& t = seqTypes_;
    const std::size_t m = t.size();
    const std::uint8_t embedding = DirectionOfLevel(level);
    for (std::size_t k = 0; k < m;) {
        if (!IsNeutral(t[k])) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < m && IsNeutral(t[end])) ++end;
        const auto leading = k == 0 ? static_cast<std::uint8_t>(sos) : StrongDirection(t[k - 1]);
        const auto trailing = end == m ? static_cast<std::uint8_t>(eos) : StrongDirection(t[end]);
        // Equal sides pass their direction on, with numbers counting as R: R WS EN makes the space
        // R. Differing sides, as in L WS R, give the embedding direction.
        const std::uint8_t dir = leading == trailing ? leading : embedding;
        std::fill(t.begin() + k, t.begin() + end, dir);
        k = end;
    }
}

void BidiReference::AssignLevelsToRemoved() {
    // Going left to right, a chain of removed characters takes the level of the kept one before
    // it, so it does not split a run when reordering.
    for (std::size_t i = 0; i < n_; ++i)
        if (IsRemovedByX9(initialTypes_[i]))
            levels_[i] = i == 0 ? static_cast<std::uint8_t>(paragraphLevel_) : levels_[i - 1];
}

void BidiReference::GetLevels(std::span<const int> linebreaks, std::vector<std::uint8_t>& out) const {
    // Works on a copy, so the stored levels stay usable for other line breaks.
    out.assign(levels_.begin(), levels_.end());
    const auto para = static_cast<std::uint8_t>(paragraphLevel_);
    // L1, clauses one to three.
    for (std::size_t i = 0; i < n_; ++i) {
        const auto t = initialTypes_[i];
        if (t != B && t != S) continue;
        // The separator and the whitespace directly before it return to the paragraph level,
        // judged by input classes because the working types are resolved by now.
        out[i] = para;
        for (std::size_t j = i; j-- > 0 && IsTrailingWhitespace(initialTypes_[j]);) out[j] = para;
    }
    // L1, clause four.
    std::size_t start = 0;
    for (const int brk : linebreaks) {
        // Breaks are exclusive line ends in ascending order, clamped to 0..n_. The last line needs
        // a break at n_ for its trailing whitespace to be reset.
        const std::size_t limit = std::min<std::size_t>(static_cast<std::size_t>(std::max(brk, 0)), n_);
        for (std::size_t j = limit; j-- > start && IsTrailingWhitespace(initialTypes_[j]);) out[j] = para;
        start = std::max(start, limit);
    }
}

void BidiReference::GetReordering(std::span<const int> linebreaks, std::vector<int>& out) const {
    thread_local std::vector<std::uint8_t> levels;
    GetLevels(linebreaks, levels);
    out.resize(n_);
    // out[visual position] is a text index. Text after the last break keeps this identity order.
    for (std::size_t i = 0; i < n_; ++i) out[i] = static_cast<int>(i);
    std::size_t start = 0;
    for (const int brk : linebreaks) {
        const std::size_t limit = std::min<std::size_t>(static_cast<std::size_t>(std::max(brk, 0)), n_);
        if (limit <= start) continue;
        // lowestOdd starts above the highest possible level, so a line without odd levels skips
        // the reversal loop.
        int highest = 0, lowestOdd = kMaxDepth + 3;
        for (std::size_t i = start; i < limit; ++i) {
            highest = std::max<int>(highest, levels[i]);
            if (levels[i] & 1) lowestOdd = std::min<int>(lowestOdd, levels[i]);
        }
        // L2: from the highest level down to the lowest odd one, reverse every
        // run at that level or higher.
        for (int lv = highest; lv >= lowestOdd; --lv) {
            // The levels are not permuted along with `out`; this works because a run at one pass
            // lies whole within a run of the next lower pass. Levels 0 1 1 2 2 0 give 0 1 2 4 3 5
            // after level 2 and 0 3 4 2 1 5 after level 1.
            for (std::size_t i = start; i < limit;) {
                if (levels[i] < lv) {
                    ++i;
                    continue;
                }
                std::size_t end = i + 1;
                while (end < limit && levels[end] >= lv) ++end;
                std::reverse(out.begin() + static_cast<std::ptrdiff_t>(i),
                             out.begin() + static_cast<std::ptrdiff_t>(end));
                i = end;
            }
        }
        start = limit;
    }
}

}  // namespace Bidi
