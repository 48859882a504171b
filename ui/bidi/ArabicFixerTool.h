#pragma once

#include <string>
#include <string_view>

namespace Bidi {

// The text input's converter: logical-order text that mixes Arabic with other
// scripts, digits and brackets becomes display-order text with the Arabic
// letters in their joined presentation forms. It works on runs (Arabic words,
// other words, numbers, bracket groups) rather than bidi levels, and has a
// letter table of its own.
class ArabicFixerTool {
public:
    // Options, set by each ArabicFixer::Fix call.
    static bool showTashkeel;     // the vowel marks go back after shaping
    static bool useHinduNumbers;  // 0..9 in Arabic runs become U+0660..U+0669
    static bool considerBBCode;   // stored only: the markup variant is not offered

    // One line in display order; with `checkArabic`, a line without Arabic
    // comes back unchanged.
    static std::string FixMixLangLine(std::string_view line, bool checkArabic);
    static void FixMixLangLine(std::u32string_view line, bool checkArabic, std::u32string& out);
    // One Arabic run shaped and in display order.
    static std::string FixLine2(std::string_view run);
    static void FixLine2(std::u32string_view run, std::u32string& out);

    // U+0600..U+06FF, U+0750..U+077F, U+FB50..U+FDFD, U+FE70..U+FEFC.
    static bool IsArabicCharacter(char32_t c) {
        return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0xFB50 && c <= 0xFDFD) ||
               (c >= 0xFE70 && c <= 0xFEFC);
    }
    // The isolated form of a letter of the table, or 0.
    static char32_t IsolatedForm(char32_t letter);
};

}  // namespace Bidi
