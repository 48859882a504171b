#pragma once

#include <cstddef>
#include <string_view>

namespace kez::quillset {

// One code point of UTF-8 text. A malformed or cut sequence reads as U+FFFD
// and one byte, so every walk over the text advances.
struct Utf8Char {
    char32_t code;
    std::size_t length;
};

Utf8Char DecodeUtf8Multibyte(std::string_view text, std::size_t pos);
inline Utf8Char DecodeUtf8(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    return lead < 0x80 ? Utf8Char{lead, 1} : DecodeUtf8Multibyte(text, pos);
}

// The number of code points (of well-formed text; each stray continuation
// byte of malformed text counts as part of the character before it).
std::size_t CountUtf8(std::string_view text);

}  // namespace kez::quillset
