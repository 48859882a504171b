/*
 * Converts the engine's basic value types to text and reads colours from markup text. Parse
 * accepts a "#" form with hexadecimal digits or one of a fixed set of names, and answers anything
 * else with the caller's fallback colour. The text forms serve log and console output; the one for
 * colours is not a form that Parse reads.
 */
#include "ui/richtext/QsTypes.h"

#include <array>
#include <utility>

#include <cstdio>

namespace kez::quillset {

const char* QsLogLevelName(QsLogLevel level) {
    switch (level) {
        case QsLogLevel::Debug: return "Debug";
        case QsLogLevel::Info: return "Info";
        case QsLogLevel::Warning: return "Warning";
        case QsLogLevel::Error: return "Error";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return "Unknown";
}

const char* DrawTextEffectName(DrawTextEffect effect) {
    switch (effect) {
        case DrawTextEffect::None: return "None";
        case DrawTextEffect::Shadow: return "Shadow";
        case DrawTextEffect::Outline: return "Outline";
    }
    return "Unknown";
}

std::string QsColor::ToString() const {
    char text[16];
    // Red 255, green 128, blue 0 and alpha 255 give "FF8000(FF)". That is ten characters and the
    // terminator, which fits the buffer.
    std::snprintf(text, sizeof text, "%02X%02X%02X(%02X)", R, G, B, A);
    return text;
}

namespace {

// The cast keeps bytes of 128 and above from turning negative where char is signed, which would
// make parts of UTF-8 characters count as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One hexadecimal byte, white space around it allowed.
bool ReadHexByte(std::string_view text, std::uint8_t& out) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return false;
    int value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) return false;
        value = value * 16 + digit;
    }
    // Callers pass at most two characters, so the value is at most 255 and the cast loses nothing.
    out = static_cast<std::uint8_t>(value);
    return true;
}

}  // namespace

QsColor QsColor::Parse(std::string_view text, QsColor onError) {
    if (text.empty()) return onError;
    if (text.front() == '#') {
        QsColor c{0, 0, 0, 255};
        std::uint8_t* parts[] = {&c.R, &c.G, &c.B, &c.A};
        // Nine characters hold four pairs with alpha last, and seven hold three, leaving alpha at
        // 255. "#FF800080" gives red 255, green 128, blue 0 and alpha 128. One bad pair rejects
        // the whole text.
        if (text.size() == 9 || text.size() == 7) {
            const std::size_t pairs = (text.size() - 1) / 2;
            for (std::size_t i = 0; i < pairs; ++i) {
                if (!ReadHexByte(text.substr(1 + 2 * i, 2), *parts[i])) return onError;
            }
            return c;
        }
        if (text.size() == 4) {
            for (std::size_t i = 0; i < 3; ++i) {
                // Each short digit is doubled: "#F80" is read as FF, 88 and 00, which is 255, 136
                // and 0, with alpha 255.
                const std::string doubled(2, text[1 + i]);
                if (!ReadHexByte(doubled, *parts[i])) return onError;
            }
            return c;
        }
        return onError;
    }
    // The table holds addresses, so a colour's value is read at lookup and not copied when the
    // table is built. The array size must match the number of entries.
    static const std::array<std::pair<std::string_view, const QsColor*>, 18> kNamed = {{
        {"maroon", &Maroon},
        {"red", &Red},
        {"orange", &Orange},
        {"yellow", &Yellow},
        {"olive", &Olive},
        {"purple", &Purple},
        {"fuchsia", &Fuchsia},
        {"white", &White},
        {"gray", &Gray},
        {"lime", &Lime},
        {"green", &Green},
        {"navy", &Navy},
        {"blue", &Blue},
        {"aqua", &Aqua},
        {"teal", &Teal},
        {"black", &Black},
        {"silver", &Silver},
        {"transparent", &Transparent},
    }};
    for (const auto& [name, color] : kNamed) {
        // Names compare exactly, so "Red" or a name with a space around it falls through to
        // onError.
        if (name == text) return *color;
    }
    return onError;
}

std::string QsRect::ToString() const {
    return "(X:" + std::to_string(X) + " Y:" + std::to_string(Y) + " Width:" + std::to_string(Width) +
           " Height:" + std::to_string(Height) + ")";
}

}  // namespace kez::quillset
