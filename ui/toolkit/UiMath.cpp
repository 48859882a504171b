/*
 * Works out pivot fractions, the offset that brings a rectangle into an area, and the boxes around
 * a subtree's widgets. The box functions grow a minimum and maximum over widget corners, with a
 * flag telling whether any corner was seen, so that an empty subtree does not pass for a box.
 */
#include "ui/toolkit/UiMath.h"

#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {

engine::Vector2 UiMath::GetPivotOffset(UIPivot pivot) {
    const int p = int(pivot);
    // The enum runs row by row in threes: Right = 5 gives column 2 and row 1, hence (1, 0.5).
    const int column = p % 3;
    const int row = p / 3;
    return {column * 0.5f, 1.0f - row * 0.5f};
}

namespace {

float ConstrainAxis(float minRect, float maxRect, float minArea, float maxArea) {
    // A rectangle that fits is pushed inside: -20..80 in 0..200 moves by 20. A larger one is moved
    // to close a gap at an edge: 50..450 over 0..200 moves by -50.
    if (maxRect - minRect <= maxArea - minArea) {
        if (minRect < minArea) return minArea - minRect;
        if (maxRect > maxArea) return maxArea - maxRect;
    } else {
        if (minRect > minArea) return minArea - minRect;
        if (maxRect < maxArea) return maxArea - maxRect;
    }
    return 0;
}

void Collect(const engine::Transform& relativeTo, const engine::GameObject& object, bool considerInactive, bool& any,
             engine::Vector3& vMin, engine::Vector3& vMax) {
    if (!considerInactive && !object.activeInHierarchy()) return;
    const engine::Matrix4x4 toRelative = relativeTo.worldToLocalMatrix();
    for (UIWidget* w : object.GetComponentsInChildren<UIWidget>(considerInactive)) {
        if (!considerInactive && !w->enabled()) continue;
        for (const engine::Vector3& c : w->worldCorners()) {
            const engine::Vector3 v = toRelative.MultiplyPoint3x4(c);
            // The first corner sets both ends; growing from the zero vectors would pull the origin
            // into the box.
            if (!any) {
                vMin = vMax = v;
                any = true;
            } else {
                vMin = engine::Vector3::Min(vMin, v);
                vMax = engine::Vector3::Max(vMax, v);
            }
        }
    }
}

}  // namespace

engine::Vector2 UiMath::ConstrainRect(engine::Vector2 minRect, engine::Vector2 maxRect, engine::Vector2 minArea,
                                      engine::Vector2 maxArea) {
    return {ConstrainAxis(minRect.x, maxRect.x, minArea.x, maxArea.x),
            ConstrainAxis(minRect.y, maxRect.y, minArea.y, maxArea.y)};
}

engine::Bounds UiMath::CalculateRelativeWidgetBounds(const engine::Transform& relativeTo,
                                                     const engine::Transform& content, bool considerInactive) {
    bool any = false;
    engine::Vector3 vMin, vMax;
    Collect(relativeTo, *content.gameObject(), considerInactive, any, vMin, vMax);
    if (!any) return engine::Bounds(engine::Vector3::zero(), engine::Vector3::zero());
    engine::Bounds b((vMin + vMax) * 0.5f, vMax - vMin);
    return b;
}

engine::Bounds UiMath::CalculateAbsoluteWidgetBounds(const engine::Transform& content) {
    bool any = false;
    engine::Vector3 vMin, vMax;
    for (UIWidget* w : content.gameObject()->GetComponentsInChildren<UIWidget>()) {
        if (!w->enabled()) continue;
        for (const engine::Vector3& v : w->worldCorners()) {
            if (!any) {
                vMin = vMax = v;
                any = true;
            } else {
                vMin = engine::Vector3::Min(vMin, v);
                vMax = engine::Vector3::Max(vMax, v);
            }
        }
    }
    // Without enabled widgets the empty box sits at the content's own position, unlike the
    // relative version, which uses the origin.
    if (!any) return engine::Bounds(content.position(), engine::Vector3::zero());
    return engine::Bounds((vMin + vMax) * 0.5f, vMax - vMin);
}

std::array<engine::Vector3, 4> UiMath::SidesOf(const std::array<engine::Vector3, 4>& c) {
    // Corners run clockwise from bottom left, so neighbouring pairs give left, top, right and
    // bottom.
    return {(c[0] + c[1]) * 0.5f, (c[1] + c[2]) * 0.5f, (c[2] + c[3]) * 0.5f, (c[3] + c[0]) * 0.5f};
}

}  // namespace kez
