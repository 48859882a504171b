#pragma once

#include <array>
#include <string>
#include <string_view>

namespace Bidi {

// Replaces the Arabic letters of one line of logical-order text by the
// presentation forms their positions call for, and joins the enabled
// ligatures (ArabicConfig).
class ArabicReshaper {
public:
    // Form indices of the shaped letter list.
    static constexpr int NOT_SHAPED = -1;
    static constexpr int ISOLATED = 0;
    static constexpr int INITIAL = 1;
    static constexpr int MEDIAL = 2;
    static constexpr int FINAL = 3;
    static constexpr int UNSHAPED = 255;

    static constexpr char32_t EMPTY_CHAR = 0x0001;
    static constexpr char32_t TATWEEL = 0x0640;
    static constexpr char32_t ZWJ = 0x200D;

    using Forms = std::array<char32_t, 4>;

    // An empty text gives the empty text.
    static std::string Reshape(std::string_view text);
    // The same on code points; `out` is replaced.
    static void Reshape(std::u32string_view text, std::u32string& out);

    static bool Connects_with_letter_before(char32_t letter);
    static bool Connects_with_letter_after(char32_t letter);
    static bool Connects_with_letters_before_and_after(char32_t letter);

    static bool IsHaraka(char32_t c) {
        return (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 ||
               (c >= 0x06D6 && c <= 0x06DC) || (c >= 0x06DF && c <= 0x06E8) || (c >= 0x06EA && c <= 0x06ED) ||
               (c >= 0x08D4 && c <= 0x08FF);
    }
    // The isolated, initial, medial and final forms of a letter of the table
    // (EMPTY_CHAR where it has none), or nullptr for any other character.
    static const Forms* LETTERS(char32_t c);
};

}  // namespace Bidi
