#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "platform/math/Vector2.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Transform.h"
#include "ui/toolkit/ListCallGuard.h"
#include "ui/toolkit/UIWrapContent.h"

namespace kez {

class UIPanel;
class UIScrollView;

// A vertical list of children of different heights. Each child keeps a real
// index: after a sort they are -1, -2, ... from the top down; a child that
// falls far below the view while the content scrolls up moves up by the
// children's total height and takes the highest index plus one, and one
// that falls far above while it scrolls down moves down and takes the
// lowest minus one. With `minIndex` != `maxIndex` no index leaves that range.
class FlexibleWrapContent : public engine::Behaviour {
public:
    ENGINE_COMPONENT(FlexibleWrapContent)
    using OnInitializeItem = UIWrapContent::OnInitializeItem;
    using OnScroll = std::function<void()>;
    // Passed as the real index, stands for the child's own.
    static constexpr int kStoredRealIndex = 99999999;

    int itemSize = 100;
    bool cullContent = true;
    int minIndex = 0;
    int maxIndex = 0;
    bool hideInactive = false;
    OnInitializeItem onInitializeItem;
    // After each pass that the panel's clip movement ran.
    OnScroll onScroll;

    // Collects the children, orders them by height on screen (or by name),
    // gives them the indices -1, -2, ... and stacks them `itemSize` apart
    // from the origin; with `update`, each is initialised.
    void SortBasedOnScrollMovement(bool update);
    void SortAlphabetically(bool update);
    // Collects the children again, keeping indices and positions.
    void ResetChild();
    void WrapContent();
    // Calls the initialiser for a child; kStoredRealIndex means its own
    // index. False when the list was destroyed by it.
    bool UpdateItem(engine::Transform* item, int wrapIndex, int realIndex);

    const std::vector<engine::Ref<engine::Transform>>& children() const { return pass_.children; }
    // The real index of each child, by child list position.
    const std::vector<int>& realIndexList() const { return pass_.realIndexList; }
    // Child list positions by real index, highest first.
    const std::vector<int>& sortedIndex() const { return pass_.sortedIndex; }
    engine::Vector2 mclipOffset;

protected:
    void Start() override;
    void OnDestroy() override;

private:
    bool CacheScrollView();
    void CollectChildren();
    void Sort(bool byName, bool update);
    void ResetIndices();
    void SortIndices();
    // The highest (or lowest) real index of a live child.
    int EndIndex(bool highest) const;

    // The state of the passes; a copy of the component starts without it.
    struct PassState {
        engine::Ref<UIPanel> panel;
        engine::Ref<UIScrollView> scrollView;
        std::vector<engine::Ref<engine::Transform>> children;
        std::vector<int> realIndexList;
        std::vector<int> sortedIndex;
        ListCallGuard guard;
    };
    FreshOnCopy<PassState> pass_;
};

}  // namespace kez
