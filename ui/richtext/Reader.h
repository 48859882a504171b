#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kez::quillset {

// The characters a read stops at: white space and the given ones.
class StopSet {
public:
    constexpr explicit StopSet(std::string_view stops) : table_{} {
        for (int c = 0; c <= 32; ++c) table_[c] = true;
        for (char c : stops) table_[static_cast<unsigned char>(c)] = true;
    }
    constexpr bool operator()(char c) const { return table_[static_cast<unsigned char>(c)]; }

private:
    bool table_[256];
};

// The markup cursor over one text. White space is any character of code 32
// or below; with AutoSkipWhitespace on, every read first skips it.
class Reader {
public:
    Reader() { builder_.reserve(100); }

    void SetSource(std::string_view text);

    bool AutoSkipWhitespace = false;

    const std::string& Text() const { return text_; }
    std::size_t Begin() const { return 0; }
    std::size_t End() const { return text_.size(); }
    std::size_t Position() const { return pos_; }
    void SetPosition(std::size_t pos) { pos_ = pos < text_.size() ? pos : text_.size(); }

    bool AtEnd() const { return pos_ >= text_.size(); }
    // The current byte ('\0' at the end), after the automatic skip.
    char Current() {
        AutoSkip();
        return AtEnd() ? '\0' : text_[pos_];
    }
    void Advance() {
        if (pos_ < text_.size()) ++pos_;
    }
    void SkipWhitespace() {
        while (pos_ < text_.size() && IsWhitespace(text_[pos_])) ++pos_;
    }
    // Whether a Unicode letter (general category L*) starts here.
    bool AtLetter() {
        AutoSkip();
        if (AtEnd()) return false;
        const char c = text_[pos_];
        if (static_cast<unsigned char>(c) < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        return AtNonAsciiLetter();
    }

    // The text up to (not including) the next white space or one of `stops`.
    std::string_view ReadUntil(const StopSet& stops) {
        AutoSkip();
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !stops(text_[pos_])) ++pos_;
        return std::string_view(text_).substr(start, pos_ - start);
    }
    // From the opening mark to the same mark; a backslash before the mark
    // stands for the mark. False (position unchanged) when it never closes.
    bool ReadQuoted(std::string& out);

    static bool IsWhitespace(char c) { return static_cast<unsigned char>(c) <= 32; }

private:
    bool AtNonAsciiLetter() const;
    void AutoSkip() {
        if (AutoSkipWhitespace) SkipWhitespace();
    }

    std::string text_;
    std::size_t pos_ = 0;
    std::string builder_;
};

}  // namespace kez::quillset
