/*
 * Holds the parts of the markup cursor that aren't inline: taking in a new text, the letter test
 * beyond ASCII and reading a quoted value with its escapes.
 */
#include "ui/richtext/Reader.h"

#include "ui/bidi/UnicodeCharMap.h"
#include "ui/richtext/Utf8.h"

namespace kez::quillset {

void Reader::SetSource(std::string_view text) {
    text_.assign(text);
    pos_ = 0;
}

bool Reader::AtNonAsciiLetter() const { return Bidi::UnicodeCharMap::IsLetter(DecodeUtf8(text_, pos_).code); }

bool Reader::ReadQuoted(std::string& out) {
    AutoSkip();
    if (AtEnd()) return false;
    const char mark = text_[pos_];
    builder_.clear();
    for (std::size_t i = pos_ + 1; i < text_.size(); ++i) {
        const char c = text_[i];
        // Only an escaped mark loses its backslash: "a\"b" reads as a"b, while a\nb keeps both the
        // backslash and the n.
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
