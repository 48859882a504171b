#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/EventDelegate.h"

namespace engine {
class GameObject;
}

namespace kez {

class UILabel;
class UIPanel;
class UIRect;
class UISlider;
class UISprite;
class UITexture;

// The interface operations of the scripts' utility API (KEZUtils): event
// lists, panel depths under an object, head icons from local images, anchors
// re-applied in dependency order and the ellipsis cut. Main thread only; no
// state between calls. A missing object, list or label does nothing.
class KEZUIUtils {
public:
    static void AddEventDelegate(EventDelegate::List* list, EventDelegate callback, bool oneShot = false);
    static void RemoveEventDelegate(EventDelegate::List* list, const EventDelegate& callback);
    // Appends a drag-finished handler; the existing ones stay.
    static void AddUISliderDragFinish(UISlider* slider, std::function<void()> callback);

    // The panels on the object and its descendants (or its ancestors), by
    // ascending depth; empty when there are none.
    static std::vector<UIPanel*> GetPanelSorted(const engine::GameObject* go, bool includeInactive);
    static std::vector<UIPanel*> GetParentPanelSorted(const engine::GameObject* go, bool includeInactive);
    // The panels under the object, inactive ones too, in depth order get
    // depth, depth + 1, ... (saturating at the integer limit).
    static void SetTargetMinPanel(const engine::GameObject* go, int depth);
    // The highest panel depth under the object; -1 without panels.
    static int GetMaxTargetDepth(const engine::GameObject* go, bool includeInactive);
    // The object of the deepest (maxDepth) or shallowest panel, or null.
    static engine::GameObject* GetPanelDepthMaxMin(const engine::GameObject* go, bool maxDepth, bool includeInactive);
    static engine::GameObject* GetParentPanelDepthMaxMin(const engine::GameObject* go, bool maxDepth,
                                                         bool includeInactive);

    // A local image file of the data directory on a widget, through the web
    // image manager.
    static void SetHeadIcon(UISprite* sprite, const std::string& filePath, const std::string& spriteName, bool useZoff);
    static void SetHeadTexture(UITexture* texture, const std::string& filePath, const std::string& textureName);

    // One anchored rect as it is re-applied: its group's place and order.
    struct RectOrder {
        UIRect* rect = nullptr;
        int order = 0;
    };
    // The anchored rects under the root in the order ResetAndUpdateAllAnchors
    // applies them: the on-enable group, then on start, then on update; in a
    // group by ascending order, a rect after every rect it is anchored to
    // (a target outside the group joins it).
    static std::vector<RectOrder> AnchorApplyOrder(const engine::GameObject* root, bool includeInactive);
    static void ResetAndUpdateAllAnchors(const engine::GameObject* root, bool includeInactive);

    // Sets the label to the text when it fits the label's height, else to the
    // longest prefix (whole characters and whole tags) that fits with the
    // suffix; the bare suffix when nothing does.
    static void CutTextWithEllipsis(UILabel* label, std::optional<std::string_view> text,
                                    std::optional<std::string_view> suffix);
    // The places where the ellipsis cut may end a prefix: the start of every
    // character and of every tag, ascending; with a limit, those up to it and
    // the first one past it.
    static std::vector<std::size_t> CutPoints(std::string_view text, std::size_t limit = std::string_view::npos);
};

}  // namespace kez
