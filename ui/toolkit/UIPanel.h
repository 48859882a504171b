#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/math/Matrix4x4.h"
#include "platform/math/Rect.h"
#include "platform/math/Vector4.h"
#include "ui/toolkit/UIDrawCall.h"
#include "ui/toolkit/UIRect.h"

namespace kez {

class UIWidget;

// An effect that sorts itself against the interface (the characters'
// effect layering): registered with the panels, it is asked once per frame,
// after the panels' work, to re-sort.
class UIParticleLayering : public engine::Behaviour {
public:
    std::string_view GetTypeName() const override { return "UIParticleLayering"; }
    virtual void UpdateUISort(bool force) = 0;
};

// Collects the widgets below it and draws them in batches. Once per frame
// the first panel to run its late update does the work of every panel, in
// depth order: widgets refill or move, changed batches are rewritten, and the
// batches get render queues from 3000 up, panel after panel. A panel may
// clip its widgets to a region that its clip offset slides.
class UIPanel : public UIRect {
public:
    ENGINE_COMPONENT(UIPanel)

    enum class RenderQueue { Automatic = 0, StartAt = 1, Explicit = 2 };
    using Clipping = UIDrawCall::Clipping;

    UIPanel() = default;
    UIPanel(const UIPanel& other);
    ~UIPanel() override;

    // Enabled panels in depth order.
    static const std::vector<UIPanel*>& list();

    // Runs when the clip offset moved.
    std::function<void(UIPanel& panel)> onClipMove;

    RenderQueue renderQueue = RenderQueue::Automatic;
    int startingRenderQueue = 3000;

    int depth() const { return mDepth; }
    void SetDepth(int d);
    int sortingOrder() const { return mSortingOrder; }
    void SetSortingOrder(int order);

    float alpha() const override { return mAlpha; }
    void SetAlpha(float value) override;
    float CalculateFinalAlpha(int frameID) override;

    Clipping clipping() const { return mClipping; }
    void SetClipping(Clipping c);
    bool hasClipping() const { return mClipping == Clipping::SoftClip || mClipping == Clipping::TextureMask; }
    // Panels that clip, this one and those above it.
    int clipCount() const;
    UIPanel* parentPanel() const;

    engine::Vector2 clipOffset() const { return mClipOffset; }
    void SetClipOffset(engine::Vector2 offset);
    // Centre x, y and size w, h of the clip region before the offset.
    engine::Vector4 baseClipRegion() const { return mClipRange; }
    void SetBaseClipRegion(engine::Vector4 region);
    engine::Vector2 clipSoftness;
    // The region with the offset; for a panel that does not clip, the view
    // around the offset.
    engine::Vector4 finalClipRegion() const;
    // The clip region's size, else the anchored rectangle's, else the
    // screen in interface units.
    engine::Vector2 GetViewSize() const;

    std::array<engine::Vector3, 4> localCorners() const override;
    std::array<engine::Vector3, 4> worldCorners() const override;
    void SetRect(float x, float y, float width, float height) override;

    // Whether the widget shows inside every clipping panel of its chain.
    bool IsVisible(const UIWidget& w) const;
    bool IsVisible(const std::array<engine::Vector3, 4>& worldCorners) const;

    // The offset that keeps the rectangle min..max inside the clip region.
    engine::Vector3 CalculateConstrainOffset(engine::Vector2 min, engine::Vector2 max) const;
    // The same with a margin; a panel that does not clip uses the screen
    // view around its own screen position, in interface units.
    engine::Vector3 CalculateConstrainOffset2(engine::Vector2 min, engine::Vector2 max, float margine);

    const std::vector<UIWidget*>& widgets() const { return mWidgets; }
    const std::vector<std::unique_ptr<UIDrawCall>>& drawCalls() const { return mDrawCalls; }
    // Vertices over the panel's draw calls.
    int vertexCount() const;
    // The world-to-panel matrix as of the panel's last update.
    const engine::Matrix4x4& worldToLocal() const { return mWorldToLocal; }

    void AddWidget(UIWidget* w);
    void RemoveWidget(UIWidget* w);
    // Sorts the widgets and rebuilds every draw call at the next update.
    void RebuildAllDrawCalls() { mRebuild = true; }

    // The panel at or above the transform; with createIfMissing, the
    // interface is created when there is none (UiTools::CreateUI).
    static UIPanel* Find(engine::Transform* trans, bool createIfMissing = true, int layer = -1);
    // Depth, then creation order.
    static int CompareFunc(const UIPanel* a, const UIPanel* b);
    // The sign of left depth minus right depth (compared, so that far-apart
    // depths do not overflow).
    static int CompareSubPanels(const UIPanel* a, const UIPanel* b) {
        return a->mDepth < b->mDepth ? -1 : (b->mDepth < a->mDepth ? 1 : 0);
    }
    // One above the highest depth of the live panels.
    static int nextUnusedDepth();

    // The registry of effect layerings: added once, in registration order.
    static const std::vector<engine::Ref<UIParticleLayering>>& uiParticles();
    static void AddUIParticle(UIParticleLayering* layering);
    static void RemoveUIParticle(UIParticleLayering* layering);
    // Every registered layering re-sorts, in order, with force false.
    static void UpdateUIParticles();

    static void Reset();

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void LateUpdate() override;
    void OnAnchor() override;
    void OnInit() override;

private:
    // Copies the registry before its first change during the re-sort pass.
    static void KeepSortingList();
    static void UpdateAll(int frame);
    static void SortList();
    void UpdateSelf(int frame);
    void UpdateWidgets(int frame);
    void FillAllDrawCalls();
    void FillDrawCall(UIDrawCall& dc);
    void UpdateDrawCalls();
    void ReleaseDrawCalls();
    // The corners when neither clipping nor anchors give them: the camera's
    // view, else the root's screen, in world space.
    std::array<engine::Vector3, 4> ViewCorners() const;

    int mDepth = 0;
    int mSortingOrder = 0;
    float mAlpha = 1;
    Clipping mClipping = Clipping::None;
    engine::Vector4 mClipRange{0, 0, 300, 200};
    engine::Vector2 mClipOffset;
    std::optional<engine::Rect> mAnchorRect;
    std::vector<UIWidget*> mWidgets;
    std::vector<std::unique_ptr<UIDrawCall>> mDrawCalls;
    engine::Matrix4x4 mWorldToLocal = engine::Matrix4x4::identity();
    int mClipCount = 0;  // as of the last update
    bool mRebuild = true;
};

}  // namespace kez
