#pragma once

#include <array>

#include "platform/math/Vector2.h"

namespace kez {

// An axis-aligned rectangle of the ground plane (x, z as x, y), despite the
// name. Its tests use the rectangle inset by 0.001 on every side, so
// rectangles that only touch do not overlap and one exactly as large as
// another counts as contained.
class RotateRect {
public:
    static constexpr float kInset = 0.001f;

    RotateRect() : RotateRect({0, 0}, {1, 1}) {}
    RotateRect(engine::Vector2 pos, engine::Vector2 size) { UpdateRect(pos, size); }

    // Top-right, bottom-right, bottom-left, top-left.
    std::array<engine::Vector2, 4> m_world_corners;
    // The same corners moved inward by kInset on both axes.
    std::array<engine::Vector2, 4> m_local_corners;

    void UpdateRect(engine::Vector2 pos, engine::Vector2 size);
    // Whether an inset corner of either rectangle lies in the other's inset
    // rectangle, edges included. Two rectangles crossing like a plus sign,
    // no corner inside the other, do not overlap by this test.
    bool Overlaps(const RotateRect& other) const { return IsOverlaps(*this, other) || IsOverlaps(other, *this); }
    // Whether every inset corner of other lies in this inset rectangle.
    bool Contains(const RotateRect& other) const;
    // Whether an inset corner of b lies in a's inset rectangle.
    static bool IsOverlaps(const RotateRect& a, const RotateRect& b);

private:
    bool Inside(engine::Vector2 p) const {
        return p.x >= m_local_corners[2].x && p.x <= m_local_corners[0].x && p.y >= m_local_corners[2].y &&
               p.y <= m_local_corners[0].y;
    }
};

}  // namespace kez
