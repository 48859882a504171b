/*
 * Turns a line in reading order into display order, with Arabic letters replaced by their joined
 * presentation forms. FixMixLangLine runs four passes over one LineWork: PairBrackets finds the
 * pairs, Cut splits the line into segments and nested groups, Classify notes what the groups hold
 * and which strong text comes next, and Merge lays the segments out from right to left. Their
 * order is fixed, since each later pass reads what an earlier one stored. Arabic segments go
 * through ShapeRun, which FixLine2 also offers by itself. The work buffers are per thread and
 * reused, while the options are static members.
 */
#include "ui/bidi/ArabicFixerTool.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ui/bidi/UnicodeCharMap.h"
#include "ui/bidi/Utf8Text.h"

namespace Bidi {

// ArabicFixer::Fix overwrites all three options on each call, so a value set elsewhere lasts only
// until the next Fix.
bool ArabicFixerTool::showTashkeel = true;
bool ArabicFixerTool::useHinduNumbers = false;
bool ArabicFixerTool::considerBBCode = false;

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Hamza joins on neither side, so the joining tests check for it both as the letter itself and as
// its neighbour.
constexpr char32_t kHamza = 0xFE80;
constexpr char32_t kLamIsolated = 0xFEDD;
constexpr char32_t kShadda = 0x0651;

// Hamza to yeh (U+0621..U+063A, U+0641..U+064A) by their isolated forms.
constexpr char32_t kArabicIsolated[] = {
    0xFE80, 0xFE81, 0xFE83, 0xFE85, 0xFE87, 0xFE89, 0xFE8D, 0xFE8F, 0xFE93, 0xFE95, 0xFE99,
    0xFE9D, 0xFEA1, 0xFEA5, 0xFEA9, 0xFEAB, 0xFEAD, 0xFEAF, 0xFEB1, 0xFEB5, 0xFEB9, 0xFEBD,
    0xFEC1, 0xFEC5, 0xFEC9, 0xFECD, 0,      0,      0,      0,      0,      0,  // U+063B..U+0640 are not in the table
    0xFED1, 0xFED5, 0xFED9, 0xFEDD, 0xFEE1, 0xFEE5, 0xFEE9, 0xFEED, 0xFBFC, 0xFEF1,
};

// Letters that join only the letter before them, in isolated form; teh
// marbuta among them, which has no initial or medial form either.
bool IsNonJoining(char32_t c) {
    switch (c) {
        case 0xFE8D:
        case 0xFE81:
        case 0xFE83:
        case 0xFE87:
        case 0xFEED:
        case 0xFE85:
        case 0xFEA9:
        case 0xFEAB:
        case 0xFEAD:
        case 0xFEAF:
        case 0xFB8A:
        case 0xFE80:
        case 0xFE93: return true;
        default: return false;
    }
}

bool IsPunctuation(char32_t c) {
    using G = GeneralCategory;
    switch (UnicodeCharMap::GeneralCategoryOf(c)) {
        case G::Pc:
        case G::Pd:
        case G::Ps:
        case G::Pe:
        case G::Pi:
        case G::Pf:
        case G::Po: return true;
        default: return false;
    }
}
bool IsNumber(char32_t c) {
    const auto g = UnicodeCharMap::GeneralCategoryOf(c);
    return g == GeneralCategory::Nd || g == GeneralCategory::Nl || g == GeneralCategory::No;
}
bool IsSymbol(char32_t c) {
    const auto g = UnicodeCharMap::GeneralCategoryOf(c);
    return g == GeneralCategory::Sm || g == GeneralCategory::Sc || g == GeneralCategory::Sk || g == GeneralCategory::So;
}
bool IsCased(char32_t c) {
    const auto g = UnicodeCharMap::GeneralCategoryOf(c);
    return g == GeneralCategory::Ll || g == GeneralCategory::Lu;
}
// Covers the decimal digits of every script, so the digits U+0660 to U+0669 that ShapeRun writes
// still count as digits when it reverses the run.
bool IsDigit(char32_t c) { return UnicodeCharMap::GeneralCategoryOf(c) == GeneralCategory::Nd; }
// These stay inside a number only between two digits: "12:30" is one number, but the dot in "12."
// is not part of it.
bool IsNumLinkChar(char32_t c) { return c == '.' || c == ',' || c == '/' || c == ':'; }
// The range includes shadda (U+0651), which ShapeRun may merge with a neighbouring vowel mark.
bool IsVowelMark(char32_t c) { return c >= 0x064B && c <= 0x0653; }
bool IsOtherLetter(char32_t c) { return UnicodeCharMap::IsLetter(c) && !ArabicFixerTool::IsArabicCharacter(c); }

bool IsCurrency(char32_t c) {
    switch (c) {
        case 0x060B:
        case 0x20B3:
        case 0x0E3F:
        case 0x20B5:
        case 0x00A2:
        case 0x20A1:
        case 0x20A2:
        case '$':
        case 0x20AF:
        case 0x20A0:
        case 0x20AC:
        case 0x0192:
        case 0x20A3:
        case 0x20B2:
        case 0x20B4:
        case 0x20AD:
        case 0x2133:
        case 0x20A6:
        case 0x20A7:
        case 0x00A3:
        case 0x20B9:
        case 0x20A8:
        case 0x20AA:
        case 0x09F3:
        case 0x20A9:
        case 0x00A5: return true;
        default: return false;
    }
}

// The brackets of BracketsDict, each to its partner (0: not one).
char32_t BracketPartner(char32_t c) {
    switch (c) {
        case '(': return ')';
        case ')': return '(';
        case '[': return ']';
        case ']': return '[';
        case '{': return '}';
        case '}': return '{';
        default: return 0;
    }
}
bool IsOpening(char32_t c) { return c == '(' || c == '[' || c == '{'; }
// The run shaper swaps angle brackets too.
char32_t RunMirror(char32_t c) {
    if (c == '<') return '>';
    if (c == '>') return '<';
    const char32_t p = BracketPartner(c);
    return p ? p : c;
}

// ---- Shaping one run ----

// Whether a character lets the letter after it join it.
bool JoinsForward(char32_t c) { return c != ' ' && !IsNonJoining(c) && c != kHamza; }

// Initial form: nothing before the letter joins it, and something follows that can take the join.
// The last letter of a run never qualifies.
bool IsLeading(const std::vector<char32_t>& m, std::size_t i) {
    const std::size_t n = m.size();
    if (i > 0) {
        const char32_t b = m[i - 1];
        if (!(b == ' ' || b == '*' || b == 'A' || IsPunctuation(b) || b == '<' || b == '>' || IsNonJoining(b)))
            return false;
    }
    if (!JoinsForward(m[i]) || i + 1 >= n) return false;
    const char32_t a = m[i + 1];
    return !(a == ' ' || IsPunctuation(a) || IsNumber(a) || IsSymbol(a) || IsCased(a) || a == kHamza);
}

// Final form: the letter before joins this one. What follows is not looked at, so a medial letter
// passes this test too, and IsMiddle has to be asked first.
bool IsFinishing(const std::vector<char32_t>& m, std::size_t i) {
    if (i == 0) return false;
    const char32_t b = m[i - 1];
    if (!JoinsForward(b) || IsPunctuation(b) || b == '<' || b == '>') return false;
    return m[i] != ' ' && m[i] != kHamza;
}

// Medial form: joined from before and joining onward, so it needs a neighbour on both sides.
bool IsMiddle(const std::vector<char32_t>& m, std::size_t i) {
    const std::size_t n = m.size();
    if (!JoinsForward(m[i]) || i == 0 || i + 1 >= n) return false;
    const char32_t b = m[i - 1];
    if (!JoinsForward(b) || IsPunctuation(b) || b == '<' || b == '>' || b == '*') return false;
    const char32_t a = m[i + 1];
    return !(a == ' ' || a == '\r' || a == kHamza || IsNumber(a) || IsSymbol(a) || IsPunctuation(a));
}

struct Mark {
    std::size_t after;  // letters before it in the run
    char32_t mark;
};

// A fatha, damma or kasra beside a shadda: their combined forms.
char32_t WithShadda(char32_t vowel) {
    switch (vowel) {
        case 0x064E: return 0xFC60;
        case 0x064F: return 0xFC61;
        case 0x0650: return 0xFC62;
        default: return 0;
    }
}

// `mapped`, `shaped`, `produced` and `dropped` run parallel to `letters`, and `fullDropped` runs
// parallel to `full`; an index is valid only within its own group.
struct RunWork {
    std::vector<char32_t> letters, mapped, shaped;
    std::vector<bool> produced, dropped;
    std::vector<Mark> marks;
    std::vector<char32_t> full;
    std::vector<bool> fullDropped;
};

// Shapes first and reverses last, because the joining tests need the neighbours in reading order.
// `run` must not view `out`, which is cleared before `run` is read.
void ShapeRun(std::u32string_view run, std::u32string& out) {
    thread_local RunWork w;
    out.clear();
    // 1. The vowel marks out, each with its place.
    w.letters.clear();
    w.marks.clear();
    for (const char32_t c : run) {
        if (!IsVowelMark(c)) {
            w.letters.push_back(c);
            continue;
        }
        const std::size_t at = w.letters.size();
        // Only marks on the same letter combine, in either order: shadda then fatha (U+064E), or
        // fatha then shadda, becomes the single mark U+FC60. A pair without a combined form stays
        // as two marks.
        if (!w.marks.empty() && w.marks.back().after == at) {
            Mark& last = w.marks.back();
            if (last.mark == kShadda && WithShadda(c)) {
                last.mark = WithShadda(c);
                continue;
            }
            if (c == kShadda && WithShadda(last.mark)) {
                last.mark = WithShadda(last.mark);
                continue;
            }
        }
        w.marks.push_back({at, c});
    }
    const std::size_t n = w.letters.size();
    // 2. Letters to their isolated forms.
    w.mapped.resize(n);
    // The buffers still hold the previous run, so the flags are reset in full; `mapped` needs no
    // reset because the next loop writes each entry.
    w.produced.assign(n, false);
    w.dropped.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t iso = ArabicFixerTool::IsolatedForm(w.letters[i]);
        w.mapped[i] = iso ? iso : w.letters[i];
        // Remembers which entries came from the table. Only these may be offset in step 4; any
        // other character would turn into an unrelated one.
        w.produced[i] = iso != 0;
    }
    // 3. Lam-alef, two below the ligature's isolated form, so that the lam's
    // own joining step lands on the ligature's isolated or final form. The
    // alef keeps its place, as the non-joining letter it is, until the end.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Both letters must come from the table, so presentation forms already present in the text
        // form no ligature. Marks are already out of the way, so one between lam and alef does not
        // prevent it.
        if (w.mapped[i] != kLamIsolated || !w.produced[i] || !w.produced[i + 1]) continue;
        char32_t lig = 0;
        switch (w.mapped[i + 1]) {
            case 0xFE87: lig = 0xFEF7; break;
            case 0xFE8D: lig = 0xFEF9; break;
            case 0xFE83: lig = 0xFEF5; break;
            case 0xFE81: lig = 0xFEF3; break;
            default: break;
        }
        if (!lig) continue;
        // For lam and plain alef this is U+FEF9. Standing alone, the lam counts as initial and
        // gets +2, the isolated ligature U+FEFB; after a joining letter it counts as medial and
        // gets +3, the final ligature U+FEFC.
        w.mapped[i] = lig;
        w.dropped[i + 1] = true;
    }
    // 4. Joining forms, only for what steps 2 and 3 produced.
    w.shaped.resize(n);
    // The presentation forms of a letter follow each other as isolated, final, initial, medial.
    // Beh, U+FE8F, thus becomes U+FE90 at the end, U+FE91 at the start and U+FE92 in the middle of
    // a word.
    for (std::size_t i = 0; i < n; ++i) {
        if (!w.produced[i]) {
            w.shaped[i] = w.mapped[i];
        } else if (IsMiddle(w.mapped, i)) {
            w.shaped[i] = w.mapped[i] + 3;
        } else if (IsFinishing(w.mapped, i)) {
            w.shaped[i] = w.mapped[i] + 1;
        } else if (IsLeading(w.mapped, i)) {
            w.shaped[i] = w.mapped[i] + 2;
        } else {
            // A letter that joins nothing keeps its original code, not the isolated form from step
            // 2.
            w.shaped[i] = w.letters[i];
        }
    }
    // 5. Hindu digits.
    if (ArabicFixerTool::useHinduNumbers)
        for (char32_t& c : w.shaped)
            if (c >= '0' && c <= '9') c = 0x0660 + (c - '0');
    // 6. The marks back in their places.
    w.full.clear();
    w.fullDropped.clear();
    std::size_t k = 0;
    const bool marks = ArabicFixerTool::showTashkeel;
    // `marks` is sorted by `after`, so one index moving forward is enough. Hidden marks are
    // stepped over as well, without being written.
    const auto putMarks = [&](std::size_t at) {
        for (; k < w.marks.size() && w.marks[k].after == at; ++k) {
            if (!marks) continue;
            w.full.push_back(w.marks[k].mark);
            w.fullDropped.push_back(false);
        }
    };
    // Marks that come before the first letter of the run have `after` 0.
    putMarks(0);
    for (std::size_t i = 0; i < n; ++i) {
        w.full.push_back(w.shaped[i]);
        w.fullDropped.push_back(w.dropped[i]);
        putMarks(i + 1);
    }
    // 7. Reversed; digit runs keep their order, brackets turn, swallowed
    // alefs go.
    const std::size_t m = w.full.size();
    out.reserve(m);
    for (std::size_t end = m; end > 0;) {
        const std::size_t last = end - 1;
        // For "12.5" the start moves from the 5 over the dot to the 2, then to the 1, and the four
        // characters are copied forwards as they stand.
        if (IsDigit(w.full[last])) {
            std::size_t start = last;
            while (start > 0) {
                if (IsDigit(w.full[start - 1])) --start;
                else if (start >= 2 && IsNumLinkChar(w.full[start - 1]) && IsDigit(w.full[start - 2])) start -= 2;
                else break;
            }
            for (std::size_t j = start; j <= last; ++j) out.push_back(w.full[j]);
            end = start;
            continue;
        }
        // Only the alef's own entry is skipped; marks that sat on it have entries of their own and
        // stay.
        if (!w.fullDropped[last]) out.push_back(RunMirror(w.full[last]));
        end = last;
    }
}

// ---- Cutting a line into segments ----

enum SegmentType : std::uint8_t { kNeutral = 0, kArabic = 1, kOther = 2, kNumber = 3, kBracket = 9 };

// Covers line[begin, end). `partner` is an index into the segment list, not into the line, and is
// larger than the segment's own index for an opening bracket and smaller for a closing one.
struct Segment {
    std::size_t begin, end;
    SegmentType type;
    std::size_t partner = kNone;  // a bracket segment: its pair
    // An opening bracket: the type of the group and its last letter run.
    SegmentType groupType = kNeutral;
    SegmentType lastLetter = kNeutral;
    // The next strong segment at the same level, in the same group.
    SegmentType nextStrong = kNeutral;
};

// Buffers kept between lines for their capacity, so each pass clears what it fills. `pairOf` is
// indexed by character; `opens` is a stack of segment indices, used by Cut and then again by
// Classify.
struct LineWork {
    std::vector<std::size_t> pairOf;
    std::vector<std::size_t> closers[3];
    std::vector<Segment> segments;
    std::vector<std::size_t> ends, opens;
    std::vector<SegmentType> savedNext;
    std::u32string shaped;
};

int BracketKind(char32_t c) {
    switch (c) {
        case '(':
        case ')': return 0;
        case '[':
        case ']': return 1;
        case '{':
        case '}': return 2;
        default: return -1;
    }
}

// Every closing bracket pairs with the nearest earlier opening one of its
// kind at the same depth; walked from the end with one stack per kind.
void PairBrackets(std::u32string_view line, LineWork& w) {
    w.pairOf.assign(line.size(), kNone);
    for (auto& c : w.closers) c.clear();
    // In "(a(b)" the closing bracket at 4 pairs with the opening one at 2; the one at 0 finds an
    // empty stack, keeps kNone and is later cut as neutral.
    for (std::size_t i = line.size(); i-- > 0;) {
        const int kind = BracketKind(line[i]);
        if (kind < 0) continue;
        auto& stack = w.closers[kind];
        if (!IsOpening(line[i])) {
            stack.push_back(i);
        } else if (!stack.empty()) {
            w.pairOf[i] = stack.back();
            w.pairOf[stack.back()] = i;
            stack.pop_back();
        }
    }
}

void Cut(std::u32string_view line, LineWork& w) {
    auto& segs = w.segments;
    segs.clear();
    // The top of `ends` is where the current level stops: the line's end at the bottom of the
    // stack, above it the closing bracket of each open group. No segment crosses it.
    w.ends.assign(1, line.size());
    w.opens.clear();
    const auto add = [&](std::size_t b, std::size_t e, SegmentType t) { segs.push_back(Segment{b, e, t}); };
    for (std::size_t p = 0;;) {
        const std::size_t end = w.ends.back();
        if (p >= end) {
            if (w.ends.size() == 1) break;
            // The closing bracket of the group.
            const std::size_t open = w.opens.back();
            w.opens.pop_back();
            w.ends.pop_back();
            // Taken before the closing segment is added, so the size is that segment's index.
            segs[open].partner = segs.size();
            add(p, p + 1, kBracket);
            segs.back().partner = open;
            ++p;
            continue;
        }
        const char32_t c = line[p];
        // Pairs of different kinds can cross. In "([)]" the square pair ends at 3, beyond the
        // round group's end at 2, so the square brackets become neutral and the groups stay
        // properly nested.
        if (IsOpening(c) && w.pairOf[p] != kNone && w.pairOf[p] < end) {
            w.opens.push_back(segs.size());
            add(p, p + 1, kBracket);
            w.ends.push_back(w.pairOf[p]);
            ++p;
            continue;
        }
        std::size_t q = p;
        if (IsCurrency(c)) {
            while (q < end && IsCurrency(line[q])) ++q;
            // Currency signs belong to a number only when a digit follows directly: "$12.50" is
            // cut as one number, while "$ 5" gives a neutral, another neutral for the space, and a
            // number.
            if (q >= end || !IsDigit(line[q])) {
                add(p, q, kNeutral);
                p = q;
                continue;
            }
        }
        if (IsDigit(line[q])) {
            for (;;) {
                while (q < end && IsDigit(line[q])) ++q;
                if (q + 1 < end && IsNumLinkChar(line[q]) && IsDigit(line[q + 1])) ++q;
                else break;
            }
            while (q < end && IsCurrency(line[q])) ++q;
            add(p, q, kNumber);
        } else if (ArabicFixerTool::IsArabicCharacter(c)) {
            while (q < end && ArabicFixerTool::IsArabicCharacter(line[q])) ++q;
            add(p, q, kArabic);
        } else if (IsOtherLetter(c)) {
            while (q < end && IsOtherLetter(line[q])) ++q;
            add(p, q, kOther);
        } else {
            // One character at a time, so an unpaired bracket or a space is placed by itself in
            // Merge.
            add(p, p + 1, kNeutral);
            q = p + 1;
        }
        p = q;
    }
}

// Arabic over other letters over numbers over neutral.
int Rank(SegmentType t) { return t == kArabic ? 3 : (t == kOther ? 2 : (t == kNumber ? 1 : 0)); }
SegmentType Stronger(SegmentType a, SegmentType b) { return Rank(a) >= Rank(b) ? a : b; }

// Group types and last letter runs (one pass with a stack of open groups),
// then the next strong segment of each (one pass from the end).
void Classify(LineWork& w) {
    auto& segs = w.segments;
    w.opens.clear();
    for (std::size_t i = 0; i < segs.size(); ++i) {
        Segment& s = segs[i];
        if (s.type == kBracket && s.partner > i) {
            w.opens.push_back(i);
            continue;
        }
        if (s.type == kBracket) {
            // The group is complete here, so its result is folded into the group around it. At the
            // top level there is none, and Merge reads the values from the opening segment itself.
            w.opens.pop_back();
            if (w.opens.empty()) continue;
            const Segment& group = segs[s.partner];
            Segment& outer = segs[w.opens.back()];
            outer.groupType = Stronger(outer.groupType, group.groupType);
            // A group without letters leaves the outer group's last letter run as it was.
            if (group.lastLetter != kNeutral) outer.lastLetter = group.lastLetter;
            continue;
        }
        if (w.opens.empty() || s.type == kNeutral) continue;
        Segment& g = segs[w.opens.back()];
        g.groupType = Stronger(g.groupType, s.type);
        if (s.type == kArabic || s.type == kOther) g.lastLetter = s.type;
    }
    // From the end: the next strong type at each level.
    auto& saved = w.savedNext;
    saved.clear();
    SegmentType next = kNeutral;
    for (std::size_t i = segs.size(); i-- > 0;) {
        Segment& s = segs[i];
        if (s.type == kBracket && s.partner < i) {
            // Into a group from its end.
            saved.push_back(next);
            // Starts empty, so that text inside a group is not influenced by what follows the
            // closing bracket.
            next = kNeutral;
            continue;
        }
        if (s.type == kBracket) {
            next = saved.back();
            saved.pop_back();
            // The opening bracket stands for the whole group, so it gets what follows the closing
            // one. Text before the group then sees the group's strongest type, or looks past a
            // group of neutrals only.
            s.nextStrong = next;
            if (s.groupType != kNeutral) next = s.groupType;
            continue;
        }
        s.nextStrong = next;
        if (s.type != kNeutral) next = s.type;
    }
}

// ---- Assembling ----

enum class Context { Start, AfterArabic, AfterOther };

// R, PR and PL of one level, R and PR kept reversed so that putting text in
// front of them is an append.
struct Frame {
    // revR holds what is settled, revPR pending right-to-left text and PL pending left-to-right
    // text. Each Add call first flushes the other pending part, so consecutive left-to-right
    // pieces keep their reading order as one block.
    std::u32string revR, revPR, PL;
    Context ctx = Context::Start;
    std::size_t open = kNone;  // the group's opening segment

    void FlushPR() {
        revR += revPR;
        revPR.clear();
    }
    void FlushPL() {
        // PL is in reading order, unlike revPR, and has to be turned before it joins the reversed
        // result.
        revR.append(PL.rbegin(), PL.rend());
        PL.clear();
    }
    // Text in display order in front of the pending right-to-left text.
    void AddRight(std::u32string_view s) {
        FlushPL();
        revPR.append(s.rbegin(), s.rend());
    }
    void AddLeft(std::u32string_view s) {
        FlushPR();
        PL += s;
    }
    // Whatever is pending goes into R (only one of the two ever is).
    void Finish() {
        FlushPR();
        FlushPL();
    }
};

// Keeps a stack with one Frame per open group. For an Arabic word followed by " abc def", the word
// and the first space go right, while "abc", the space and "def" collect in PL, so the display
// reads "abc def", a space, then the word.
void Merge(std::u32string_view line, LineWork& w, std::u32string& out) {
    const auto& segs = w.segments;
    std::vector<Frame> frames(1);
    std::u32string text, group;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const Segment& s = segs[i];
        const std::u32string_view str = line.substr(s.begin, s.end - s.begin);
        Frame* f = &frames.back();
        switch (s.type) {
            case kArabic:
                ShapeRun(str, w.shaped);
                f->AddRight(w.shaped);
                f->ctx = Context::AfterArabic;
                break;
            case kOther:
                f->AddLeft(str);
                f->ctx = Context::AfterOther;
                break;
            // The context stays as it is, because a number sets no direction: after Arabic, "12
            // 34" is shown as "34 12", while after other letters it stays "12 34".
            case kNumber: f->AddLeft(str); break;
            case kNeutral:
                // A neutral stays in left-to-right text only when such text or a number follows at
                // the same level. At the end of the line or group it goes right, so the dot of a
                // final "abc." is shown to the left of "abc".
                if (f->ctx == Context::AfterOther && (s.nextStrong == kOther || s.nextStrong == kNumber)) {
                    f->AddLeft(str);
                } else {
                    text.clear();
                    // A run of currency signs can hold several characters and is reversed; an
                    // unpaired bracket is turned to face the other way.
                    for (auto it = str.rbegin(); it != str.rend(); ++it) {
                        const char32_t p = BracketPartner(*it);
                        text.push_back(p ? p : *it);
                    }
                    f->AddRight(text);
                }
                break;
            case kBracket: {
                if (s.partner > i) {
                    // Copied before the frame is added, since emplace_back may move the frames and
                    // leave `f` dangling. The group starts in the context around it.
                    const Context ctx = f->ctx;
                    frames.emplace_back();
                    frames.back().ctx = ctx;
                    frames.back().open = i;
                    break;
                }
                frames.back().Finish();
                Frame inner = std::move(frames.back());
                frames.pop_back();
                f = &frames.back();
                const Segment& o = segs[inner.open];
                // The group's content is already in display order, so its brackets go around it
                // unturned, the opening one on the left.
                group.clear();
                group.push_back(line[o.begin]);
                group.append(inner.revR.rbegin(), inner.revR.rend());
                group.push_back(line[s.begin]);
                switch (f->ctx) {
                    case Context::Start:
                    case Context::AfterArabic:
                        f->AddRight(group);
                        // The context follows the last letters in the group; a group of digits or
                        // neutrals leaves it unchanged.
                        if (o.lastLetter == kArabic) f->ctx = Context::AfterArabic;
                        else if (o.lastLetter == kOther) f->ctx = Context::AfterOther;
                        break;
                    case Context::AfterOther:
                        // In "abc (1) def" the group counts as a number and stays in the
                        // left-to-right text. A group with Arabic in it goes right, and one of
                        // neutrals only is placed by what follows it, as a single neutral would
                        // be.
                        if (o.groupType == kOther || o.groupType == kNumber) {
                            f->AddLeft(group);
                        } else if (o.groupType == kArabic) {
                            f->AddRight(group);
                            if (o.lastLetter == kArabic) f->ctx = Context::AfterArabic;
                        } else if (o.nextStrong == kOther || o.nextStrong == kNumber) {
                            f->AddLeft(group);
                        } else {
                            f->AddRight(group);
                        }
                        break;
                }
                break;
            }
        }
    }
    // Cut closes each group it opens, so only the line's own frame is left here.
    frames.back().Finish();
    const std::u32string& r = frames.back().revR;
    out.assign(r.rbegin(), r.rend());
}

}  // namespace

char32_t ArabicFixerTool::IsolatedForm(char32_t c) {
    // The range matches the 42 entries of the table, whose zeros mean, like the final default,
    // that the character has no form here and is left as it is.
    if (c >= 0x0621 && c <= 0x064A) return kArabicIsolated[c - 0x0621];
    switch (c) {
        case 0x067E: return 0xFB56;
        case 0x0686: return 0xFB7A;
        case 0x0698: return 0xFB8A;
        case 0x06AF: return 0xFB92;
        case 0x06A9: return 0xFB8E;
        default: return 0;
    }
}

// Treats the whole input as one run, without cutting it into segments, so letters of other scripts
// come out reversed as well.
void ArabicFixerTool::FixLine2(std::u32string_view run, std::u32string& out) { ShapeRun(run, out); }

std::string ArabicFixerTool::FixLine2(std::string_view run) {
    std::u32string in, out;
    DecodeUtf8(run, in);
    ShapeRun(in, out);
    std::string result;
    AppendUtf8(result, out);
    return result;
}

void ArabicFixerTool::FixMixLangLine(std::u32string_view line, bool checkArabic, std::u32string& out) {
    // With checkArabic a line without Arabic is returned unchanged; without it, any line that is
    // not empty is laid out from right to left.
    if (line.empty() || (checkArabic && std::none_of(line.begin(), line.end(), IsArabicCharacter))) {
        out.assign(line);
        return;
    }
    thread_local LineWork w;
    PairBrackets(line, w);
    Cut(line, w);
    Classify(w);
    Merge(line, w, out);
}

std::string ArabicFixerTool::FixMixLangLine(std::string_view line, bool checkArabic) {
    std::u32string in, out;
    DecodeUtf8(line, in);
    FixMixLangLine(in, checkArabic, out);
    std::string result;
    AppendUtf8(result, out);
    return result;
}

}  // namespace Bidi
