#pragma once

namespace engine {

// A pair of 32-bit integers (sizes and paddings stored with templates).
struct Vector2Int {
    int x = 0, y = 0;

    constexpr Vector2Int() = default;
    constexpr Vector2Int(int x_, int y_) : x(x_), y(y_) {}

    constexpr bool operator==(const Vector2Int&) const = default;
};

}  // namespace engine
