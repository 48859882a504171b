#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/Material.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/render/ParticleSystemRenderer.h"
#include "platform/render/Renderer.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {

class AsyncEffect;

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
    // without renderers); with checkVisible, notes whether any renderer is visible.
    bool checkNeedUpdate();
    void UpdateSortingOrder();
    void SetSortingOrder(int baseOrder);

    // The eight settings shared with the placeholder that loads the effect
    // (target, type, mode, depth, shared materials, order, root, window).
    void CopyValueToAsync(AsyncEffect& to) const;
    void CopyFromAsync(const AsyncEffect& from);

    // Fields: mTarget (a widget of the template), mType (0 to 2),
    // useRenderQueue, mDepth, useSharedMatrl, checkVisible, mOrder, root (an
    // object of the template), baseOnWindow.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    // What the per-frame pass needs of one collected renderer, found once.
    struct RendererSlot {
        engine::Ref<engine::Renderer> renderer;
        // The same renderer, and as a particle renderer (else null): alive
        // while `renderer` is. Held apart from the handle so that reading the
        // renderer need not wait for the handle's check.
        engine::Renderer* raw = nullptr;
        engine::ParticleSystemRenderer* particles = nullptr;
        engine::Ref<engine::ParticleSystem> system;
        bool copied = false;
        // The renderer's materials as of `materialsVersion`, kept in
        // mMaterialPointers from `firstMaterial` on, so that the per-frame
        // check reads the materials without going through the renderer.
        std::uint64_t materialsVersion = UINT64_MAX;
        std::uint32_t firstMaterial = 0, materialCount = 0;
    };
    // The slot's particle renderer, when it has a trail that takes the queue.
    static engine::ParticleSystemRenderer* TrailRenderer(const RendererSlot& slot) {
        engine::ParticleSystemRenderer* psr = slot.particles;
        if (!psr || !psr->trailMaterial) return nullptr;
        const engine::ParticleSystem* system = slot.system.get();
        return system && system->trails.enabled ? psr : nullptr;
    }
    void CollectRenderers();
    void ChooseDefaultTarget();
    // The trail material that takes the queue, copied first unless it is a copy already.
    engine::Material* TrailMaterial(RendererSlot& slot);
    void WriteQueues();
    // Takes every slot's materials again.
    void KeepMaterialPointers();

    std::vector<RendererSlot> mSlots;
    std::vector<const engine::Material*> mMaterialPointers;
    std::vector<std::shared_ptr<engine::Material>> mTrailCopies;
    std::vector<std::shared_ptr<engine::Material>> mMaterialCopies;
    bool mAnyVisible = false;
};

}  // namespace kez
