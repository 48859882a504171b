/*
 * Converts between UTF-8 bytes and code points without losing malformed input. The decoder lifts
 * each byte it can't place in a well-formed sequence above the Unicode range, and Encode, behind
 * both AppendUtf8 overloads, turns such a value back into that one byte. Bulk conversions size the
 * output for the worst case, write through a raw pointer and then cut the string to what was
 * written.
 */
#include "ui/bidi/Utf8Text.h"

#include <cstdint>

namespace Bidi {

void DecodeUtf8(std::string_view text, std::u32string& out) {
    // Never more code points than bytes: write in place, then cut to size.
    out.resize(text.size());
    char32_t* o = out.data();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            *o++ = b;
            ++i;
            continue;
        }
        // Length and range of the second byte of a well-formed sequence;
        // encoded surrogates are let through (ED A0..BF).
        std::size_t len = 0;
        // E0 and F0 raise the lower limit to shut out overlong forms, and F4 lowers the upper one
        // to stop at U+10FFFF. Continuation bytes, C0, C1 and F5..FF leave len at 0 and so count
        // as raw bytes.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) len = 2;
        else if (b >= 0xE0 && b <= 0xEF) len = 3, lo = (b == 0xE0 ? 0xA0 : 0x80);
        else if (b >= 0xF0 && b <= 0xF4) len = 4, lo = (b == 0xF0 ? 0x90 : 0x80), hi = (b == 0xF4 ? 0x8F : 0xBF);
        // The length test must come before s[i + 1] is read, or a sequence cut off at the end
        // would read past the text.
        bool ok = len != 0 && i + len <= n && s[i + 1] >= lo && s[i + 1] <= hi;
        for (std::size_t k = 2; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
        if (!ok) {
            *o++ = kRawByteBase + b;
            // Only one byte is consumed, so the following ones get their own chance: E2 82 41
            // gives 0x1100E2, 0x110082 and 0x41.
            ++i;
            continue;
        }
        // The shifted mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
        // E2 82 AC goes 0x2, 0x82, 0x20AC.
        char32_t cp = b & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        *o++ = cp;
        i += len;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
}

namespace {

// Writes one to four bytes and returns the position after them; the caller provides the room.
// Surrogates take the three-byte branch like their neighbours, which keeps the round trip exact.
char* Encode(char* o, char32_t cp) {
    if (cp < 0x80) {
        *o++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *o++ = static_cast<char>(0xC0 | (cp >> 6));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *o++ = static_cast<char>(0xE0 | (cp >> 12));
        *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < kRawByteBase) {
        *o++ = static_cast<char>(0xF0 | (cp >> 18));
        *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *o++ = static_cast<char>(static_cast<std::uint8_t>(cp - kRawByteBase));
    }
    return o;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    char buf[4];
    out.append(buf, static_cast<std::size_t>(Encode(buf, cp) - buf));
}

void AppendUtf8(std::string& out, std::u32string_view text) {
    const std::size_t start = out.size();
    out.resize(start + 4 * text.size());
    char* o = out.data() + start;
    for (const char32_t cp : text) o = Encode(o, cp);
    out.resize(static_cast<std::size_t>(o - out.data()));
}

}  // namespace Bidi
