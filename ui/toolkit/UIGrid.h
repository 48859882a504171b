#pragma once

#include <functional>
#include <vector>

#include "platform/scene/Behaviour.h"
#include "platform/scene/Transform.h"
#include "ui/toolkit/UiMath.h"

namespace kez {

// How grids and tables order their children before laying them out.
enum class UILayoutSorting { None = 0, Alphabetic = 1, Horizontal = 2, Vertical = 3, Custom = 4 };

// Lays its children out in cells of a fixed size, row by row (or column by
// column), `maxPerLine` to a line (0: one line), placed around the pivot.
class UIGrid : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIGrid)
    enum class Arrangement { Horizontal = 0, Vertical = 1 };
    using Sorting = UILayoutSorting;

    Arrangement arrangement = Arrangement::Horizontal;
    Sorting sorting = Sorting::None;
    UIPivot pivot = UIPivot::TopLeft;
    int maxPerLine = 0;
    float cellWidth = 200;
    float cellHeight = 200;
    // Inactive children take no cell.
    bool hideInactive = false;
    // Lay out again at the next update.
    bool repositionNow = false;
    std::function<void()> onReposition;
    // For Sorting::Custom: whether a goes before b.
    std::function<bool(engine::Transform* a, engine::Transform* b)> onCustomSort;

    // The children that take cells, in layout order.
    std::vector<engine::Transform*> GetChildList() const;
    void Reposition();

protected:
    void Start() override;
    void Update() override;
};

// Lays its children out by their widgets' sizes, `columns` to a row (0: one
// row), each column as wide and each row as high as its largest child plus
// the padding on both sides, rows going down (or up).
class UITable : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UITable)
    enum class Direction { Down = 0, Up = 1 };
    using Sorting = UILayoutSorting;

    int columns = 0;
    Direction direction = Direction::Down;
    Sorting sorting = Sorting::None;
    bool hideInactive = true;
    engine::Vector2 padding;
    // Lay out again at the next update.
    bool repositionNow = false;
    std::function<void()> onReposition;

    std::vector<engine::Transform*> GetChildList() const;
    void Reposition();

protected:
    void Start() override;
    void Update() override;
};

}  // namespace kez
