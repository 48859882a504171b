#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Transform.h"
#include "ui/toolkit/ListCallGuard.h"

namespace kez {

class UIPanel;
class UIScrollView;

// A long list shown with the few children of its object: as the scroll
// view's panel clips elsewhere, children that fall more than half the list's
// length from the view jump to the other end, by as many whole cycles as
// needed, and are handed to `onInitializeItem` with their real index, the
// slot along the axis (position / itemSize; negative going down a vertical
// list). With `minIndex` != `maxIndex` no child moves past those indices.
// Children well outside the view are deactivated when `cullContent` is set.
class UIWrapContent : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIWrapContent)
    using OnInitializeItem = std::function<void(engine::GameObject* go, int wrapIndex, int realIndex)>;

    int itemSize = 100;
    bool cullContent = true;
    int minIndex = 0;
    int maxIndex = 0;
    bool hideInactive = false;
    OnInitializeItem onInitializeItem;
    // Sort and wrap once when the component starts.
    bool startDo = false;

    // Collects the children, orders them along the axis and lays them out
    // from the origin, initialising each.
    virtual void SortBasedOnScrollMovement();
    // The same, ordered by name.
    void SortAlphabetically();
    // Initialises every child where it stands.
    void UpdateCurrentItems();
    // One wrap pass over the children (the panel runs it whenever its clip
    // moves).
    virtual void WrapContent();

    // The recycled children, as the last sort collected them.
    const std::vector<engine::Ref<engine::Transform>>& children() const { return pass_.children; }
    bool horizontal() const { return pass_.horizontal; }

protected:
    void Start() override;
    void OnDestroy() override;

    // The view along the axis for one pass: pitch, half the lines' length,
    // a cycle, the culling range and centre, and the pitches in that range.
    struct PassFrame {
        float size = 0, extents = 0, cycle = 0, min = 0, max = 0, centre = 0;
        int visible = 0;
    };
    // Starts a pass over `lines` lines of children (none: no pass); false
    // when it may not run.
    bool BeginPass(int lines, PassFrame& frame);
    void MoveAlong(engine::Transform* item, float to) const;
    // Finds the panel at or above the object and the scroll view on it; true
    // when a scroll view moves the list along one axis.
    bool CacheScrollView();
    // Rebuilds the child list from the object's children in child order.
    void CollectChildren();
    virtual void ResetChildPositions();
    // Initialises a child with its real index; false when the list was
    // destroyed by the initialiser.
    virtual bool UpdateItem(engine::Transform* item, int index);
    // Calls the initialiser; false when the list was destroyed by it.
    bool Initialise(engine::Transform* item, int wrapIndex, int realIndex);
    // Whether a pass or sort named `what` may run: not from inside the
    // initialiser, and not with a pitch that would divide by zero (one error
    // line per fault until the pitches are valid again).
    bool MayRun(std::string_view what);
    // What is wrong with the pitches (a static text), empty when nothing.
    virtual std::string_view PitchError() const;
    // The panel's clip corners in this node's space (bottom left, top left,
    // top right, bottom right).
    std::array<engine::Vector3, 4> ClipCornersInContent() const;
    float Axis(engine::Vector3 v) const { return pass_.horizontal ? v.x : v.y; }
    // Culls a child whose position along the axis is `at`: active inside
    // min..max or when every child fits the view; a pressed child is left as
    // it is. True when it was hidden.
    bool Cull(engine::Transform* item, float at, float min, float max, bool everyChildFits) {
        engine::GameObject* go = item->gameObject();
        const bool show = everyChildFits || (min < at && at < max);
        // Nothing to change for an item shown already, pressed or not.
        if (show && go->activeSelf()) return false;
        return CullSlow(go, show);
    }
    bool CullSlow(engine::GameObject* go, bool show);
    // The scroll view keeps the content within the panel unless every child
    // moved.
    void RestrictAfterPass(bool allMoved);
    // Makes active the culled children whose key is >= high or <= low.
    void ShowEnds(int low, int high);
    // Rounds to the nearest integer, halves to even, within the int range
    // (NaN gives 0). Inline and without the C library: it runs for every
    // child on every pass.
    static int NearestInt(float v) {
        const double d = v;
        if (!(d > -2147483648.0)) return d != d ? 0 : INT_MIN;
        if (!(d < 2147483647.0)) return INT_MAX;
        long long i = static_cast<long long>(d);  // toward zero, exact
        const double f = d - double(i);
        if (f > 0.5 || (f == 0.5 && (i & 1))) ++i;
        else if (f < -0.5 || (f == -0.5 && (i & 1))) --i;
        return int(std::clamp<long long>(i, INT_MIN, INT_MAX));
    }
    // Whole pitches in a length (0 for none).
    static int CountAlong(float length, int pitch);
    bool bounded() const { return minIndex != maxIndex; }

    // The state of the passes; a copy of the component starts without it.
    struct PassState {
        engine::Ref<UIPanel> panel;
        engine::Ref<UIScrollView> scrollView;
        std::vector<engine::Ref<engine::Transform>> children;
        // (real index or row, child list position) of the culled children,
        // reused by each pass.
        std::vector<std::pair<int, int>> indexDict;
        bool horizontal = false;
        bool firstTime = true;
        ListCallGuard guard;
        // The pitch fault last logged (static texts).
        std::string_view pitchError;
    };
    FreshOnCopy<PassState> pass_;
};

// The clip corners of a panel (bottom left, top left, top right, bottom
// right) in the space of a node at or below it.
std::array<engine::Vector3, 4> ClipCornersIn(const UIPanel& panel, const engine::Transform& node);

}  // namespace kez
