/*
 * Computes the outer and inset corners of a rectangle from its centre and full size, then answers
 * containment and overlap by testing inset corners.
 */
#include "worldmap/RotateRect.h"

namespace kez {

void RotateRect::UpdateRect(engine::Vector2 pos, engine::Vector2 size) {
    const float right = pos.x + size.x / 2, left = pos.x - size.x / 2;
    const float top = pos.y + size.y / 2, bottom = pos.y - size.y / 2;
    m_world_corners = {engine::Vector2(right, top), engine::Vector2(right, bottom), engine::Vector2(left, bottom),
                       engine::Vector2(left, top)};
    // A 2 by 2 rectangle at the origin gets inset corners at 0.999 and -0.999.
    m_local_corners = {engine::Vector2(right - kInset, top - kInset), engine::Vector2(right - kInset, bottom + kInset),
                       engine::Vector2(left + kInset, bottom + kInset), engine::Vector2(left + kInset, top - kInset)};
}

bool RotateRect::Contains(const RotateRect& other) const {
    // Four corners suffice because both rectangles are axis-aligned.
    for (const engine::Vector2& p : other.m_local_corners)
        if (!Inside(p)) return false;
    return true;
}

// One-sided: false when a lies well inside b, so Overlaps asks both ways.
bool RotateRect::IsOverlaps(const RotateRect& a, const RotateRect& b) {
    for (const engine::Vector2& p : b.m_local_corners)
        if (a.Inside(p)) return true;
    return false;
}

}  // namespace kez
