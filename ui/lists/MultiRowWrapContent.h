#pragma once

#include "ui/toolkit/UIWrapContent.h"

namespace kez {

// A grid on the wrap list: `rowNum` items to a row, rows `itemSize` apart
// along the scroll and items `rowWidth` apart across it. Whole rows wrap, one
// cycle a pass; the bounds and the culling count rows. A child's real index
// is its row times `rowNum` plus its place in the row.
class MultiRowWrapContent : public UIWrapContent {
public:
    ENGINE_COMPONENT(MultiRowWrapContent)

    int rowNum = 3;
    int rowWidth = 100;

    // Takes the children of whole rows in child order (the rest are
    // deactivated) and lays them out row by row from the origin.
    void SortBasedOnScrollMovement() override;
    void WrapContent() override;

protected:
    void ResetChildPositions() override;
    bool UpdateItem(engine::Transform* item, int index) override;
    std::string_view PitchError() const override;
};

}  // namespace kez
