#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kez {

// Tolerant number parsing and surrogate-safe substrings. Safe on any thread.
class StringExt {
public:
    // The decimal integer of the text (white space around it and a leading
    // sign allowed); the default for no text and for any failure, an
    // overflow included.
    static std::int32_t ToInt32(std::optional<std::string_view> text, std::int32_t defaultValue);
    // The same parse; none where ToInt32 gives its default.
    static std::optional<std::int32_t> TryToInt32(std::string_view text);
    static std::int64_t ToInt64(std::optional<std::string_view> text, std::int64_t defaultValue);

    // `length` UTF-16 code units of the text from `start`, never cutting a
    // surrogate pair: a start on a pair's second half takes the first half
    // too, an orphan second half at the start is dropped, and a cut inside a
    // pair ends before the pair. Past the end gives what is there; a start at
    // or past the end, or a length below 1, gives empty text. A negative
    // start is the caller's error (std::out_of_range).
    static std::u16string SafeSubstring(std::u16string_view text, int start, int length);
    static std::u16string SafeSubstring(std::u16string_view text, int start);
};

}  // namespace kez
