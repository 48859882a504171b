#pragma once

#include <cstddef>
#include <cstdint>

// The tables that kez-unicode-tables generates at build time from the Unicode
// Character Database. Read them through UnicodeCharMap, Mirror and
// ArabicReshaper.
namespace Bidi::tables {

// Two-stage tables over blocks of 128 code points: the value of cp is
// Blocks[Index[cp >> 7] * 128 + (cp & 127)].
inline constexpr unsigned kBlockBits = 7;
extern const std::uint16_t kBidiClassIndex[];
extern const std::uint8_t kBidiClassBlocks[];
extern const std::uint16_t kGeneralCategoryIndex[];
extern const std::uint8_t kGeneralCategoryBlocks[];

// Bidi_Mirroring_Glyph: (code point, glyph) pairs sorted by code point.
extern const std::uint32_t kMirrorPairs[];
extern const std::size_t kMirrorPairCount;

// Per shaped letter, sorted by letter: letter, isolated, initial, medial and
// final form, 0 where Unicode has no such form.
extern const std::uint32_t kArabicForms[];
extern const std::size_t kArabicLetterCount;

}  // namespace Bidi::tables
