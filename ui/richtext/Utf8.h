#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kez::quillset {

// One code point of UTF-8 text. A malformed or cut sequence reads as U+FFFD
// and one byte, so every walk over the text advances.
struct Utf8Char {
    char32_t code;
    std::size_t length;
};

Utf8Char DecodeUtf8(std::string_view text, std::size_t pos);

// The start of the code point that ends at `pos` (pos > 0).
std::size_t PreviousUtf8Start(std::string_view text, std::size_t pos);

// The number of code points.
std::size_t CountUtf8(std::string_view text);

void AppendUtf8(std::string& out, char32_t code);

}  // namespace kez::quillset
