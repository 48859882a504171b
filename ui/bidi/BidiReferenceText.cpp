// The string operations of BidiReference: mark entities, base levels and the
// display conversion of plain and marked-up text.
#include <optional>

#include "ui/bidi/ArabicReshaper.h"
#include "ui/bidi/BBCodeTag.h"
#include "ui/bidi/BidiReference.h"
#include "ui/bidi/UnicodeCharMap.h"
#include "ui/bidi/Utf8Text.h"

namespace Bidi {

namespace {

constexpr char32_t kLRM = 0x200E, kRLM = 0x200F, kALM = 0x061C;
constexpr char32_t kLRI = 0x2066, kRLI = 0x2067, kPDI = 0x2069;

struct Entity {
    char32_t name[3];
    char32_t mark;
};
constexpr Entity kEntities[] = {
    {{'L', 'R', 'M'}, kLRM},   {{'R', 'L', 'M'}, kRLM},   {{'A', 'L', 'M'}, kALM},   {{'L', 'R', 'E'}, 0x202A},
    {{'R', 'L', 'E'}, 0x202B}, {{'P', 'D', 'F'}, 0x202C}, {{'L', 'R', 'O'}, 0x202D}, {{'R', 'L', 'O'}, 0x202E},
    {{'L', 'R', 'I'}, kLRI},   {{'R', 'L', 'I'}, kRLI},   {{'F', 'S', 'I'}, 0x2068}, {{'P', 'D', 'I'}, kPDI},
};

void ReplaceEntities(std::u32string_view in, std::u32string& out) {
    out.clear();
    out.reserve(in.size());
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n;) {
        const char32_t c = in[i];
        if (c == '&' && i + 4 < n && in[i + 4] == ';') {
            char32_t mark = 0;
            for (const auto& e : kEntities)
                if (e.name[0] == in[i + 1] && e.name[1] == in[i + 2] && e.name[2] == in[i + 3]) mark = e.mark;
            if (mark) out.push_back(mark);
            else out.append(in.substr(i, 5));
            i += 5;
            continue;
        }
        if (c != '\r') out.push_back(c);
        ++i;
    }
}

// The bracket pairing of the display conversion: only ASCII brackets, and
// angle brackets pair with each other and with square brackets.
void SystemBracket(char32_t c, std::uint8_t& type, char32_t& value) {
    switch (c) {
        case '(': type = BidiReference::kBracketOpen, value = ')'; return;
        case ')': type = BidiReference::kBracketClose, value = ')'; return;
        case '[': type = BidiReference::kBracketOpen, value = ']'; return;
        case ']': type = BidiReference::kBracketClose, value = ']'; return;
        case '{': type = BidiReference::kBracketOpen, value = '}'; return;
        case '}': type = BidiReference::kBracketClose, value = '}'; return;
        case '<': type = BidiReference::kBracketOpen, value = ']'; return;
        case '>': type = BidiReference::kBracketClose, value = ']'; return;
        default: type = BidiReference::kBracketNone, value = 0; return;
    }
}

bool IsDroppedFromDisplay(char32_t c, std::uint8_t type) {
    if (c == kLRM || c == kRLM || c == kALM) return true;
    switch (type) {
        case LRE:
        case LRO:
        case RLE:
        case RLO:
        case PDF:
        case LRI:
        case RLI:
        case FSI:
        case PDI: return true;
        default: return false;
    }
}

// Buffers of the conversion, kept per thread for their capacity so that a
// converted line allocates only its result.
struct Workspace {
    std::u32string text, replaced, marked, shaped;
    std::vector<std::uint8_t> types, pairTypes;
    std::vector<char32_t> pairValues;
    std::vector<int> order;
    BidiReference bidi;
};
Workspace& Work() {
    thread_local Workspace w;
    return w;
}

// Decodes text and, when asked, replaces its mark entities; the result is in
// w.replaced.
std::u32string_view Prepare(std::string_view text, bool replaceEntities, Workspace& w) {
    DecodeUtf8(text, w.text);
    if (!replaceEntities) return w.text;
    ReplaceEntities(w.text, w.replaced);
    return w.replaced;
}

void AppendSingleLine(std::u32string_view line, int level, Workspace& w, std::string& out) {
    const std::size_t n = line.size();
    if (n == 0) return;
    w.types.resize(n);
    w.pairTypes.resize(n);
    w.pairValues.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        w.types[i] = UnicodeCharMap::BidiClassOf(line[i]);
        SystemBracket(line[i], w.pairTypes[i], w.pairValues[i]);
    }
    w.bidi.Run(w.types, w.pairTypes, w.pairValues, level);
    const int lineEnd = static_cast<int>(n);
    w.bidi.GetReordering(std::span<const int>(&lineEnd, 1), w.order);
    const auto levels = w.bidi.GetResultLevels();
    for (const int i : w.order) {
        char32_t c = line[i];
        const auto type = w.types[i];
        if (IsDroppedFromDisplay(c, type)) continue;
        // L4; every character with a mirror glyph has class ON.
        if ((levels[i] & 1) && type == ON) c = Mirror::Of(c);
        AppendUtf8(out, c);
    }
}

// Room for the result: a shaped Arabic letter takes three bytes for two.
std::size_t ResultCapacity(std::string_view text) { return text.size() + text.size() / 2 + 8; }

// Shapes and converts every "\n"-separated line of text.
void AppendLines(std::u32string_view text, int level, Workspace& w, std::string& out) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find(U'\n', start), text.size());
        ArabicReshaper::Reshape(text.substr(start, end - start), w.shaped);
        AppendSingleLine(w.shaped, level, w, out);
        if (end == text.size()) break;
        out.push_back('\n');
        start = end + 1;
    }
}

// One line of marked-up text (see GetBBCodeDisplay2), shaped first when asked.
void AppendMarkedLine(std::u32string_view line, int level, bool shape, Workspace& w, std::string& out) {
    const char32_t inner = level == 1 ? kRLI : kLRI;
    int count = 0, lowest = 0;
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t len = BBCodeTag::LengthAt(line, i);
        if (len == 0) {
            ++i;
            continue;
        }
        count += BBCodeTag::IsClosing(line.substr(i, len)) ? -1 : 1;
        lowest = std::min(lowest, count);
        i += len;
    }
    auto& marked = w.marked;
    marked.clear();
    for (int k = 0; k < -lowest; ++k) marked.append({kLRI, inner});
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t len = BBCodeTag::LengthAt(line, i);
        if (len == 0) {
            marked.push_back(line[i++]);
            continue;
        }
        const auto tag = line.substr(i, len);
        if (BBCodeTag::IsClosing(tag)) {
            marked.push_back(kPDI);
            marked.append(tag);
            marked.push_back(kPDI);
        } else {
            marked.push_back(kLRI);
            marked.append(tag);
            marked.push_back(inner);
        }
        i += len;
    }
    if (!shape) {
        AppendSingleLine(marked, level, w, out);
        return;
    }
    ArabicReshaper::Reshape(marked, w.shaped);
    AppendSingleLine(w.shaped, level, w, out);
}

// The level of the first strong character, characters covered by skip
// (returning the length to pass over at a position, or 0) left out.
template <typename Skip>
std::optional<int> FirstStrong(std::u32string_view s, Skip skip) {
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t len = skip(s, i)) {
            i += len;
            continue;
        }
        const auto t = UnicodeCharMap::BidiClassOf(s[i]);
        if (t == L) return 0;
        if (t == R || t == AL) return 1;
        ++i;
    }
    return std::nullopt;
}

std::size_t NoSkip(std::u32string_view, std::size_t) { return 0; }
std::size_t SkipTag(std::u32string_view s, std::size_t i) { return BBCodeTag::LengthAt(s, i); }

template <typename Skip>
int BaseLevel(std::string_view text, Skip skip) {
    if (text.empty()) return 0;
    Workspace& w = Work();
    return FirstStrong(Prepare(text, true, w), skip).value_or(0);
}

}  // namespace

std::string BidiReference::ReplaceInputChar(std::string_view text) {
    if (text.empty()) return std::string(text);
    Workspace& w = Work();
    const auto replaced = Prepare(text, true, w);
    std::string out;
    out.reserve(text.size());
    AppendUtf8(out, replaced);
    return out;
}

int BidiReference::GetBaseLevel(std::string_view text) { return BaseLevel(text, NoSkip); }

int BidiReference::GetBBCodeBaseLevel(std::string_view text) { return BaseLevel(text, SkipTag); }

int BidiReference::GetHtmlBaseLevel(std::string_view text) {
    // A "<" is a tag only with a ">" after it.
    std::optional<std::size_t> lastClose;
    return BaseLevel(text, [&lastClose](std::u32string_view s, std::size_t i) -> std::size_t {
        if (!lastClose) lastClose = s.rfind(U'>');
        if (s[i] == '<' && *lastClose != std::u32string_view::npos && *lastClose > i) return s.find(U'>', i) - i + 1;
        if (s[i] != '&') return 0;
        for (const std::u32string_view entity : {U"&lt;", U"&gt;", U"&nbsp;"})
            if (s.substr(i, entity.size()) == entity) return entity.size();
        return 0;
    });
}

std::string BidiReference::GetSingleLineDisplay(std::string_view text, int level, bool replaceEntities) {
    ThrowIfIllegalLevel(level);
    if (text.empty()) return std::string(text);
    Workspace& w = Work();
    const auto line = Prepare(text, replaceEntities, w);
    std::string out;
    out.reserve(ResultCapacity(text));
    AppendSingleLine(line, level, w, out);
    return out;
}

std::string BidiReference::GetDisplay(std::string_view text, int level, bool replaceEntities) {
    ThrowIfIllegalLevel(level);
    if (text.empty()) return std::string(text);
    Workspace& w = Work();
    const auto prepared = Prepare(text, replaceEntities, w);
    std::string out;
    out.reserve(ResultCapacity(text));
    AppendLines(prepared, level, w, out);
    return out;
}

// Each tag goes into a left-to-right isolate together with the content it
// marks, which is isolated once more in the line's direction: the opening tag
// becomes LRI, tag, X and the closing tag PDI, tag, PDI, X being RLI in a
// right-to-left line and LRI otherwise. So every tagged span reads opening
// tag, content, closing tag from left to right beside its content, which is
// how the label's markup reader takes it, and the tags stay spelled left to
// right. A closing tag without its opening tag on the line gets an LRI, X
// pair in front of the line.
std::string BidiReference::GetBBCodeDisplay2(std::string_view text, int level) {
    ThrowIfIllegalLevel(level);
    if (text.empty()) return std::string(text);
    Workspace& w = Work();
    std::u32string_view s = Prepare(text, true, w);
    std::string out;
    if (s.empty()) return out;
    out.reserve(ResultCapacity(text));

    bool anyTag = false;
    for (std::size_t i = 0; i < s.size() && !anyTag; ++i) anyTag = BBCodeTag::LengthAt(s, i) != 0;
    if (!anyTag) {
        AppendLines(s, level, w, out);
        return out;
    }
    if (level == 2) level = FirstStrong(s, SkipTag).value_or(2);

    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(s.find(U'\n', start), s.size());
        AppendMarkedLine(s.substr(start, end - start), level, true, w, out);
        if (end == s.size()) break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

int BidiReference::ShapeForLines(std::string_view text, bool markup, std::string& shaped) {
    shaped.clear();
    if (text.empty()) return 0;
    Workspace& w = Work();
    const auto s = Prepare(text, true, w);
    const int level = (markup ? FirstStrong(s, SkipTag) : FirstStrong(s, NoSkip)).value_or(0);
    ArabicReshaper::Reshape(s, w.shaped);
    shaped.reserve(ResultCapacity(text));
    AppendUtf8(shaped, w.shaped);
    return level;
}

namespace {

// A right-to-left line whose every character outside its tags resolves to
// level 1 (no L, EN, AN, BN, explicit, segment or paragraph separator; a BN
// beside an isolate would take the isolate's level), with tags
// that never close more than they opened: its display order is the reverse
// of its characters, each tagged span reading opening tag, content (so
// displayed), closing tag from left to right, as the isolates of
// GetBBCodeDisplay2 place them. False (nothing written) for any other line.
bool AppendAllRightToLeft(std::u32string_view s, bool markup, std::string& out) {
    // Characters and tags; a tag's partner is its pair's token, a
    // character's -1.
    struct Token {
        std::size_t begin, len;
        std::ptrdiff_t partner;
    };
    thread_local std::vector<Token> tokens;
    thread_local std::vector<std::size_t> open;
    tokens.clear();
    open.clear();
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t len = markup ? BBCodeTag::LengthAt(s, i) : 0) {
            if (!BBCodeTag::IsClosing(s.substr(i, len))) {
                open.push_back(tokens.size());
                tokens.push_back({i, len, -2});
            } else {
                if (open.empty()) return false;
                tokens[open.back()].partner = static_cast<std::ptrdiff_t>(tokens.size());
                tokens.push_back({i, len, static_cast<std::ptrdiff_t>(open.back())});
                open.pop_back();
            }
            i += len;
            continue;
        }
        switch (UnicodeCharMap::BidiClassOf(s[i])) {
            case R:
            case AL:
            case WS:
            case ON:
            case ES:
            case ET:
            case CS:
            case NSM: break;
            default: return false;
        }
        tokens.push_back({i, 1, -1});
        ++i;
    }
    if (!open.empty()) return false;
    // Walked from the logical end; a span met at its closing tag is written
    // whole: opening tag, its content so displayed, closing tag.
    struct Frame {
        std::size_t lo, cursor, close;
    };
    thread_local std::vector<Frame> frames;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    frames.assign(1, Frame{0, tokens.size(), kNone});
    while (!frames.empty()) {
        const std::size_t f = frames.size() - 1;
        if (frames[f].cursor == frames[f].lo) {
            if (frames[f].close != kNone)
                AppendUtf8(out, s.substr(tokens[frames[f].close].begin, tokens[frames[f].close].len));
            frames.pop_back();
            continue;
        }
        const std::size_t k = --frames[f].cursor;
        const Token& t = tokens[k];
        if (t.partner == -1) {
            const char32_t c = s[t.begin];
            if (c != 0x200F && c != 0x061C) AppendUtf8(out, UnicodeCharMap::BidiClassOf(c) == ON ? Mirror::Of(c) : c);
            continue;
        }
        const auto o = static_cast<std::size_t>(t.partner);
        AppendUtf8(out, s.substr(tokens[o].begin, tokens[o].len));
        frames[f].cursor = o;
        frames.push_back(Frame{o + 1, k, k});
    }
    return true;
}

}  // namespace

void BidiReference::AppendShapedLineDisplay(std::string_view line, int level, bool markup, std::string& out) {
    ThrowIfIllegalLevel(level);
    if (line.empty()) return;
    Workspace& w = Work();
    const auto s = Prepare(line, false, w);
    if (level == 1) {
        const std::size_t size = out.size();
        if (AppendAllRightToLeft(s, markup, out)) return;
        out.resize(size);
    }
    bool anyTag = false;
    for (std::size_t i = 0; markup && i < s.size() && !anyTag; ++i) anyTag = BBCodeTag::LengthAt(s, i) != 0;
    if (anyTag) AppendMarkedLine(s, level, false, w, out);
    else AppendSingleLine(s, level, w, out);
}

}  // namespace Bidi
