#pragma once

#include <memory>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/render/ParticleSystemRenderer.h"
#include "platform/render/Renderer.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {

// Keeps an effect's renderers just in front of or behind one interface
// widget: in render-queue mode every material takes the queue of the
// widget's draw call plus or minus one (checked every frame); in
// sorting-order mode the renderers' sorting orders shift relative to the
// panel above.
class ParticleLayer : public UIParticleLayering {
public:
    ENGINE_COMPONENT(ParticleLayer)

    enum class RenderType { NONE = 0, FRONT = 1, BACK = 2 };

    ParticleLayer() = default;
    ParticleLayer(const ParticleLayer& other);

    engine::Ref<UIWidget> mTarget;
    RenderType mType = RenderType::NONE;
    bool useRenderQueue = true;
    std::vector<engine::Ref<engine::Renderer>> mRenderers;
    int mDepth = 0;
    bool useSharedMatrl = false;
    bool checkVisible = false;
    int mLastQueue = 0;
    std::vector<std::shared_ptr<engine::Material>> materialsCache;
    int mOrder = 0;
    engine::Ref<engine::GameObject> root;
    bool baseOnWindow = false;
    int mMaxOrder = -99999;
    int mMinOrder = 99999;
    int mBaseOrder = 0;
    bool isAwake = false;
    bool matNeedDestroy = false;
    bool trailMatNeedDestroy = false;

    UIWidget* target() const { return mTarget.get(); }
    void SetTarget(UIWidget* widget);
    int depth() const { return mDepth; }
    void SetDepth(int depth);
    int sortingOrder() const { return mOrder; }
    void SetSortingOrderValue(int order);
    RenderType type() const { return mType; }
    void SetType(RenderType type) { mType = type; }

    void AddToPanel();
    void RemoveFromPanel();
    void UpdateUISort(bool force) override;
    // Whether some material's queue differs from the computed one (false
    // without renderers); notes whether any renderer is visible.
    bool checkNeedUpdate();
    void UpdateSortingOrder();
    void SetSortingOrder(int baseOrder);

    // The eight settings shared with the placeholder that loads the effect
    // (target, type, mode, depth, shared materials, order, root, window).
    template <class Async>
    void CopyValueToAsync(Async& to) const {
        to.mTarget = mTarget;
        to.mType = static_cast<decltype(to.mType)>(mType);
        to.useRenderQueue = useRenderQueue;
        to.mDepth = mDepth;
        to.useSharedMatrl = useSharedMatrl;
        to.mOrder = mOrder;
        to.root = root;
        to.baseOnWindow = baseOnWindow;
    }
    template <class Async>
    void CopyFromAsync(const Async& from) {
        mTarget = from.mTarget;
        mType = static_cast<RenderType>(from.mType);
        useRenderQueue = from.useRenderQueue;
        mDepth = from.mDepth;
        useSharedMatrl = from.useSharedMatrl;
        mOrder = from.mOrder;
        root = from.root;
        baseOnWindow = from.baseOnWindow;
    }

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    // What the per-frame pass needs of one collected renderer, found once.
    struct RendererSlot {
        engine::Ref<engine::ParticleSystemRenderer> particles;
        engine::Ref<engine::ParticleSystem> system;
        bool copied = false;
    };
    void CollectRenderers();
    void ChooseDefaultTarget();
    // The trail material that takes the queue, copied first unless it is a copy already.
    engine::Material* TrailMaterial(RendererSlot& slot);
    void WriteQueues();

    std::vector<RendererSlot> mSlots;
    std::vector<std::shared_ptr<engine::Material>> mTrailCopies;
    std::vector<std::shared_ptr<engine::Material>> mMaterialCopies;
    bool mAnyVisible = false;
};

}  // namespace kez
