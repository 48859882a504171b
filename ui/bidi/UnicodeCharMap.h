#pragma once

#include <cstdint>

#include "ui/bidi/UnicodeTables.h"

namespace Bidi {

// Bidi_Class values, with the codes the algorithm core works with.
enum BidiClass : std::uint8_t {
    L = 0,
    LRE = 1,
    LRO = 2,
    R = 3,
    AL = 4,
    RLE = 5,
    RLO = 6,
    PDF = 7,
    EN = 8,
    ES = 9,
    ET = 10,
    AN = 11,
    CS = 12,
    NSM = 13,
    BN = 14,
    B = 15,
    S = 16,
    WS = 17,
    ON = 18,
    LRI = 19,
    RLI = 20,
    FSI = 21,
    PDI = 22,
};
inline constexpr int kBidiClassCount = 23;

// General_Category values.
enum class GeneralCategory : std::uint8_t {
    Cn,
    Lu,
    Ll,
    Lt,
    Lm,
    Lo,
    Mn,
    Me,
    Mc,
    Nd,
    Nl,
    No,
    Zs,
    Zl,
    Zp,
    Cc,
    Cf,
    Co,
    Cs,
    Pd,
    Ps,
    Pe,
    Pc,
    Po,
    Sm,
    Sc,
    Sk,
    So,
    Pi,
    Pf,
};

// Character properties of the Unicode version the tables were generated from
// (15.0), one byte per code point. Values above U+10FFFF have class ON and
// category Cn.
class UnicodeCharMap {
public:
    static BidiClass BidiClassOf(char32_t cp) {
        if (cp > 0x10FFFF) return ON;
        return static_cast<BidiClass>(Staged(tables::kBidiClassIndex, tables::kBidiClassBlocks, cp));
    }
    static GeneralCategory GeneralCategoryOf(char32_t cp) {
        if (cp > 0x10FFFF) return GeneralCategory::Cn;
        return static_cast<GeneralCategory>(Staged(tables::kGeneralCategoryIndex, tables::kGeneralCategoryBlocks, cp));
    }
    // General category L*: Lu, Ll, Lt, Lm or Lo.
    static bool IsLetter(char32_t cp) {
        const auto gc = GeneralCategoryOf(cp);
        return gc >= GeneralCategory::Lu && gc <= GeneralCategory::Lo;
    }

private:
    static std::uint8_t Staged(const std::uint16_t* index, const std::uint8_t* blocks, char32_t cp) {
        constexpr unsigned mask = (1u << tables::kBlockBits) - 1;
        return blocks[(static_cast<std::uint32_t>(index[cp >> tables::kBlockBits]) << tables::kBlockBits) |
                      (cp & mask)];
    }
};

// Bidi_Mirroring_Glyph.
class Mirror {
public:
    // The mirror glyph of cp, or cp itself when it has none.
    static char32_t Of(char32_t cp);
};

}  // namespace Bidi
