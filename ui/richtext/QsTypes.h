/*
 * Plain value types for styled text: log levels, decoration flags, effects, alignments, colours
 * and integer geometry. They hold no resources and can be copied freely. Decorations combine as
 * bits, while the other enums hold one value at a time. Rectangles count y downwards from the top,
 * so code that draws with y pointing up has to negate it.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kez::quillset {

enum class QsLogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };
const char* QsLogLevelName(QsLogLevel level);

// Decoration flags of a text run.
enum class DrawTextDeco { None = 0, Underline = 1, Strike = 2 };
// Underline | Strike is 1 | 2 = 3, a value without a name of its own, so test a set with HasDeco
// and not with ==.
inline DrawTextDeco operator|(DrawTextDeco a, DrawTextDeco b) {
    return static_cast<DrawTextDeco>(static_cast<int>(a) | static_cast<int>(b));
}
// True when the two share at least one bit; asking for None gives false even for an empty set.
inline bool HasDeco(DrawTextDeco set, DrawTextDeco bit) { return (static_cast<int>(set) & static_cast<int>(bit)) != 0; }
// Clears just the given bits: 3 without Underline is 3 & ~1 = 2, which is Strike.
inline DrawTextDeco WithoutDeco(DrawTextDeco set, DrawTextDeco bit) {
    return static_cast<DrawTextDeco>(static_cast<int>(set) & ~static_cast<int>(bit));
}

enum class DrawTextEffect { None = 0, Shadow = 1, Outline = 2 };
const char* DrawTextEffectName(DrawTextEffect effect);

enum class TextAlign { Left = 0, Right = 1, Center = 2, Justify = 3 };
enum class VertAlign { Top = 0, Middle = 1, Bottom = 2 };

struct QsColor {
    std::uint8_t R = 0, G = 0, B = 0, A = 0;

    static constexpr QsColor RGBA(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        return QsColor{r, g, b, a};
    }
    // Looks at alpha alone, so {255, 0, 0, 0} is transparent although it doesn't equal
    // Transparent.
    bool IsTransparent() const { return A == 0; }
    friend bool operator==(const QsColor&, const QsColor&) = default;
    std::string ToString() const;

    // "#RGB", "#RRGGBB", "#RRGGBBAA" or one of the named colours (lower case
    // exactly); anything else gives `onError`.
    static QsColor Parse(std::string_view text, QsColor onError);
    static QsColor Parse(std::string_view text) { return Parse(text, Error); }

    // Declared here and defined below the struct, because QsColor is still incomplete inside its
    // own body.
    static const QsColor Maroon, Red, Orange, Yellow, Olive, Purple, Fuchsia, White, Gray;
    static const QsColor Lime, Green, Navy, Blue, Aqua, Teal, Black, Silver, Transparent;
    static const QsColor Error;
};

inline constexpr QsColor QsColor::Maroon{128, 0, 0, 255};
inline constexpr QsColor QsColor::Red{255, 0, 0, 255};
inline constexpr QsColor QsColor::Orange{255, 165, 0, 255};
inline constexpr QsColor QsColor::Yellow{255, 255, 0, 255};
inline constexpr QsColor QsColor::Olive{128, 128, 0, 255};
inline constexpr QsColor QsColor::Purple{128, 0, 128, 255};
inline constexpr QsColor QsColor::Fuchsia{255, 0, 255, 255};
inline constexpr QsColor QsColor::White{255, 255, 255, 255};
inline constexpr QsColor QsColor::Gray{128, 128, 128, 255};
inline constexpr QsColor QsColor::Lime{0, 255, 0, 255};
inline constexpr QsColor QsColor::Green{0, 128, 0, 255};
inline constexpr QsColor QsColor::Navy{0, 0, 128, 255};
inline constexpr QsColor QsColor::Blue{0, 0, 255, 255};
inline constexpr QsColor QsColor::Aqua{0, 255, 255, 255};
inline constexpr QsColor QsColor::Teal{0, 128, 128, 255};
inline constexpr QsColor QsColor::Black{0, 0, 0, 255};
inline constexpr QsColor QsColor::Silver{192, 192, 192, 255};
inline constexpr QsColor QsColor::Transparent{0, 0, 0, 0};
// The same value as Red, so comparing a parse result with Error can't tell bad text from a valid
// red; a different onError can.
inline constexpr QsColor QsColor::Error{255, 0, 0, 255};

struct QsRect {
    int X = 0, Y = 0, Width = 0, Height = 0;

    int Left() const { return X; }
    int Top() const { return Y; }
    // One past the last column: X = 10 and Width = 20 give 30.
    int Right() const { return X + Width; }
    int Bottom() const { return Y + Height; }
    QsRect Offset(int dx, int dy) const { return QsRect{X + dx, Y + dy, Width, Height}; }
    friend bool operator==(const QsRect&, const QsRect&) = default;
    std::string ToString() const;
};

struct QsSize {
    int Width = 0, Height = 0;
    friend bool operator==(const QsSize&, const QsSize&) = default;
};

struct QsPoint {
    int X = 0, Y = 0;
    friend bool operator==(const QsPoint&, const QsPoint&) = default;
};

}  // namespace kez::quillset
