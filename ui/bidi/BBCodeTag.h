#pragma once

#include <cstddef>
#include <string_view>

namespace Bidi {

// The label markup tags that stay whole through the display conversion:
// "[-]", "[b]", "[i]", "[u]", "[s]", "[c]", their closing forms "[/b]" ...
// "[/c]", "[sub]", "[sup]", "[/sub]", "[/sup]", "[/url]", and colours
// "[RRGGBB]" and "[RRGGBBAA]" (hexadecimal digits in either case). An opening
// link tag ("[url=...]") is not one of them.
class BBCodeTag {
public:
    // The length of the tag that begins at pos, or 0.
    template <typename Char>
    static std::size_t LengthAt(std::basic_string_view<Char> s, std::size_t pos) {
        if (pos >= s.size() || s[pos] != '[') return 0;
        const std::size_t left = s.size() - pos;
        auto at = [&](std::size_t k) -> char32_t { return k < left ? static_cast<char32_t>(s[pos + k]) : 0; };
        const char32_t c1 = at(1);
        if (at(2) == ']' && (c1 == '-' || c1 == 'b' || c1 == 'i' || c1 == 'u' || c1 == 's' || c1 == 'c')) return 3;
        if (c1 == '/') {
            const char32_t c2 = at(2);
            if (at(3) == ']' && (c2 == 'b' || c2 == 'i' || c2 == 'u' || c2 == 's' || c2 == 'c')) return 4;
            if (at(5) == ']' && ((c2 == 's' && at(3) == 'u' && (at(4) == 'b' || at(4) == 'p')) ||
                                 (c2 == 'u' && at(3) == 'r' && at(4) == 'l')))
                return 6;
            return 0;
        }
        if (c1 == 's' && at(2) == 'u' && (at(3) == 'b' || at(3) == 'p') && at(4) == ']') return 5;
        std::size_t hex = 1;
        while (hex <= 8 && IsHex(at(hex))) ++hex;
        if (at(hex) == ']' && (hex == 7 || hex == 9)) return hex + 1;
        return 0;
    }
    static std::size_t LengthAt(std::string_view s, std::size_t pos) { return LengthAt<char>(s, pos); }

    // A tag is closing when its second character is "-" or "/".
    template <typename Char>
    static bool IsClosing(std::basic_string_view<Char> tag) {
        return tag.size() >= 2 && (tag[1] == '-' || tag[1] == '/');
    }

private:
    static bool IsHex(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
};

}  // namespace Bidi
