#include "ui/richtext/Reader.h"

#include "ui/richtext/UnicodeLetters.h"
#include "ui/richtext/Utf8.h"

namespace kez::quillset {

void Reader::SetSource(std::string_view text) {
    text_.assign(text);
    pos_ = 0;
}

char Reader::Current() {
    AutoSkip();
    return AtEnd() ? '\0' : text_[pos_];
}

void Reader::SkipWhitespace() {
    while (pos_ < text_.size() && IsWhitespace(text_[pos_])) ++pos_;
}

bool Reader::AtLetter() {
    AutoSkip();
    if (AtEnd()) return false;
    const char c = text_[pos_];
    if (static_cast<unsigned char>(c) < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return IsUnicodeLetter(DecodeUtf8(text_, pos_).code);
}

std::string_view Reader::ReadUntil(const StopSet& stops) {
    AutoSkip();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !stops(text_[pos_])) ++pos_;
    return std::string_view(text_).substr(start, pos_ - start);
}

bool Reader::ReadQuoted(std::string& out) {
    AutoSkip();
    if (AtEnd()) return false;
    const char mark = text_[pos_];
    builder_.clear();
    for (std::size_t i = pos_ + 1; i < text_.size(); ++i) {
        const char c = text_[i];
        if (c == '\\' && i + 1 < text_.size() && text_[i + 1] == mark) {
            builder_ += mark;
            ++i;
        } else if (c == mark) {
            pos_ = i + 1;
            out = builder_;
            return true;
        } else {
            builder_ += c;
        }
    }
    return false;
}

}  // namespace kez::quillset
