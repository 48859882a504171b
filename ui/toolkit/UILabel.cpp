#include "ui/toolkit/UILabel.h"

#include <cstdint>

namespace kez {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses "RRGGBB" or "RRGGBBAA".
bool ParseHexColor(std::string_view s, engine::Color& out) {
    if (s.size() != 6 && s.size() != 8) return false;
    std::uint8_t bytes[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < s.size(); i += 2) {
        int hi = HexDigit(s[i]);
        int lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    out = engine::Color(engine::Color32(bytes[0], bytes[1], bytes[2], bytes[3]));
    return true;
}

bool IsStyleTag(std::string_view tag) {
    static constexpr std::string_view kTags[] = {"i",    "/i",  "u",    "/u", "s",  "/s",  "sub",
                                                 "/sub", "sup", "/sup", "c",  "/c", "/url"};
    for (auto t : kTags) {
        if (tag == t) return true;
    }
    return tag.starts_with("url=");
}

}  // namespace

void UILabel::SetText(std::optional<std::string_view> value) {
    std::string given;
    if (value) {
        given.reserve(value->size());
        for (std::size_t i = 0; i < value->size(); ++i) {
            if ((*value)[i] == '\\' && i + 1 < value->size() && (*value)[i + 1] == 'n') {
                given.push_back('\n');
                ++i;
            } else {
                given.push_back((*value)[i]);
            }
        }
    }
    std::string shown = (mBold && mEncoding) ? "[b]" + given + "[/b]" : given;
    if (shown == mText && given == mPlainText) return;
    mText = std::move(shown);
    mPlainText = std::move(given);
    ProcessText();
}

void UILabel::SetSupportEncoding(bool on) {
    if (mEncoding == on) return;
    mEncoding = on;
    ProcessText();
}

void UILabel::SetColor(engine::Color color) {
    if (mColor == color) return;
    mColor = color;
    ProcessText();
}

void UILabel::ProcessText() {
    ++mProcessCount;
    mProcessedText.clear();
    mRuns.clear();

    std::vector<engine::Color> colors{mColor};
    int boldDepth = 0;
    auto append = [&](std::string_view piece) {
        if (piece.empty()) return;
        mProcessedText.append(piece);
        engine::Color c = colors.back();
        bool b = boldDepth > 0;
        if (!mRuns.empty() && mRuns.back().color == c && mRuns.back().bold == b) {
            mRuns.back().text.append(piece);
        } else {
            mRuns.push_back(Run{std::string(piece), c, b});
        }
    };

    std::string_view text = mText;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!mEncoding || text[i] != '[') {
            ++i;
            continue;
        }
        std::size_t close = text.find(']', i + 1);
        if (close == std::string_view::npos) break;
        std::string_view tag = text.substr(i + 1, close - i - 1);
        engine::Color parsed;
        const bool isColor = ParseHexColor(tag, parsed);
        if (!isColor && tag != "-" && tag != "b" && tag != "/b" && !IsStyleTag(tag)) {
            ++i;  // not markup: printed as it stands
            continue;
        }
        append(text.substr(start, i - start));
        if (tag == "-") {
            if (colors.size() > 1) colors.pop_back();
        } else if (tag == "b") {
            ++boldDepth;
        } else if (tag == "/b") {
            if (boldDepth > 0) --boldDepth;
        } else if (isColor) {
            parsed.a *= mColor.a;  // the tag sets the colour, the tint keeps its alpha
            colors.push_back(parsed);
        }
        i = close + 1;
        start = i;
    }
    append(text.substr(start));
}

}  // namespace kez
