#pragma once

#include <string>
#include <string_view>

namespace Bidi {

// UTF-8 to code points and back, so that any byte string comes back byte for
// byte: a byte that starts no well-formed sequence becomes kRawByteBase plus
// its value (class ON, no letter), and an encoded surrogate (ED A0..BF xx)
// stays a surrogate code point.
inline constexpr char32_t kRawByteBase = 0x110000;

void DecodeUtf8(std::string_view text, std::u32string& out);
void AppendUtf8(std::string& out, char32_t cp);
void AppendUtf8(std::string& out, std::u32string_view text);

}  // namespace Bidi
