#pragma once

#include <array>

#include "platform/math/Bounds.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"

namespace engine {
class Transform;
}

namespace kez {

// Where a widget's pivot sits in its rectangle: 0 to 8 from the top left,
// row by row (top left, top, top right, left, centre, right, bottom left,
// bottom, bottom right).
enum class UIPivot {
    TopLeft = 0,
    Top = 1,
    TopRight = 2,
    Left = 3,
    Center = 4,
    Right = 5,
    BottomLeft = 6,
    Bottom = 7,
    BottomRight = 8
};

// The toolkit's layout math.
class UiMath {
public:
    // The pivot as a fraction of the rectangle: x 0 left to 1 right, y 0
    // bottom to 1 top.
    static engine::Vector2 GetPivotOffset(UIPivot pivot);
    // The offset that moves the rectangle min..max into the area: a rectangle
    // that fits stays inside it; one larger than the area covers it.
    static engine::Vector2 ConstrainRect(engine::Vector2 minRect, engine::Vector2 maxRect, engine::Vector2 minArea,
                                         engine::Vector2 maxArea);
    // The box of the widgets' corners at and below `content`, in the space of
    // `relativeTo` (inactive ones too when asked); an empty box at the origin
    // without widgets.
    static engine::Bounds CalculateRelativeWidgetBounds(const engine::Transform& relativeTo,
                                                        const engine::Transform& content,
                                                        bool considerInactive = false);
    static engine::Bounds CalculateRelativeWidgetBounds(const engine::Transform& trans, bool considerInactive = false) {
        return CalculateRelativeWidgetBounds(trans, trans, considerInactive);
    }
    // The same in world space.
    static engine::Bounds CalculateAbsoluteWidgetBounds(const engine::Transform& content);
    // The four side midpoints (left, top, right, bottom) of a rectangle's
    // corners (bottom left, top left, top right, bottom right).
    static std::array<engine::Vector3, 4> SidesOf(const std::array<engine::Vector3, 4>& corners);
};

}  // namespace kez
