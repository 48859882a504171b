#pragma once

#include <array>
#include <string_view>

namespace Bidi {

// The fixed options of the Arabic letter shaper and the ligatures it applies.
struct ArabicConfig {
    static constexpr std::string_view language = "Arabic";
    // Harakat (combining marks) are removed from the result. The shaper only
    // supports removing them.
    static constexpr bool delete_harakat = true;
    static constexpr bool shift_harakat_position = false;
    static constexpr bool delete_tatweel = false;
    // U+200D joins its neighbours and is then removed; otherwise it is removed
    // before shaping.
    static constexpr bool support_zwj = true;
    static constexpr bool use_unshaped_instead_of_isolated = false;
    static constexpr bool support_ligatures = true;

    struct LigatureFlag {
        std::string_view name;
        bool enabled;
    };
    // The ligatures the shaper knows, by Unicode character name, each with its
    // switch. The shaper carries no other Arabic ligature.
    static constexpr std::array<LigatureFlag, 5> LigaturesConf = {{
        {"ARABIC LIGATURE ALLAH", true},
        {"ARABIC LIGATURE LAM WITH ALEF", true},
        {"ARABIC LIGATURE LAM WITH ALEF WITH HAMZA ABOVE", true},
        {"ARABIC LIGATURE LAM WITH ALEF WITH HAMZA BELOW", true},
        {"ARABIC LIGATURE LAM WITH ALEF WITH MADDA ABOVE", true},
    }};
};

static_assert(ArabicConfig::delete_harakat, "the shaper only supports removing harakat");

}  // namespace Bidi
