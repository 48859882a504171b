/*
 * Orders an effect's renderers around a widget. Start collects the renderers once into slots, and
 * one of two modes then applies. In render-queue mode the layer registers with UIPanel, and
 * UpdateUISort takes the queue from the target's draw call, lets checkNeedUpdate compare it with
 * the materials and calls WriteQueues only on a difference. In sorting-order mode
 * UpdateSortingOrder shifts the renderers whenever a target or order is set. Material copies made
 * on the way belong to this component and are destroyed in OnDestroy.
 */
#include "characters/effects/ParticleLayer.h"

#include <algorithm>
#include <string>

#include "characters/placeholders/AsyncEffect.h"
#include "characters/placeholders/TemplateFields.h"
#include "platform/assets/Texture.h"
#include "platform/scene/GameObject.h"
#include "resources/ResCache.h"
#include "ui/toolkit/UIDrawCall.h"
#include "ui/toolkit/UITexture.h"

namespace kez {

namespace {

constexpr int kNoneBelow = 0;

bool QueueDiffers(const engine::Material* m, int queue) { return m && m->renderQueue() != queue; }

// Accepts null, which TrailMaterial returns for a slot without an enabled trail.
void WriteQueue(engine::Material* m, int queue) {
    if (m && m->renderQueue() != queue) m->SetRenderQueue(queue);
}

}  // namespace

// A copy is a new effect: it collects its own renderers and makes its own
// material copies when it starts.
ParticleLayer::ParticleLayer(const ParticleLayer& other)
    : UIParticleLayering(other),
      mTarget(other.mTarget),
      mType(other.mType),
      useRenderQueue(other.useRenderQueue),
      mDepth(other.mDepth),
      useSharedMatrl(other.useSharedMatrl),
      checkVisible(other.checkVisible),
      mOrder(other.mOrder),
      root(other.root),
      baseOnWindow(other.baseOnWindow) {}

// AddToPanel does nothing until this flag is set, so a target given earlier is only stored and
// Start does the registering.
void ParticleLayer::Awake() { isAwake = true; }

void ParticleLayer::Start() {
    CollectRenderers();
    if (useRenderQueue) {
        // With type NONE even a target already set is replaced by the object's own texture, whose
        // draw call then supplies the queue.
        if (!mTarget || mType == RenderType::NONE) ChooseDefaultTarget();
        UpdateSortingOrder();
        AddToPanel();
    } else {
        // The range of the original orders has to be known before UpdateSortingOrder, which
        // derives the FRONT and BACK offsets from it.
        for (const auto& r : mRenderers) {
            if (!r) continue;
            mMinOrder = std::min(mMinOrder, r->sortingOrder);
            mMaxOrder = std::max(mMaxOrder, r->sortingOrder);
        }
        UpdateSortingOrder();
    }
}

// Inactive renderers are collected too. One added below the object later is not picked up, since
// only Start calls this.
void ParticleLayer::CollectRenderers() {
    mRenderers.clear();
    mSlots.clear();
    for (engine::Renderer* r : gameObject()->GetComponentsInChildren<engine::Renderer>(true)) {
        mRenderers.emplace_back(r);
        RendererSlot slot;
        slot.renderer = r;
        slot.raw = r;
        if (auto* psr = dynamic_cast<engine::ParticleSystemRenderer*>(r)) {
            slot.particles = psr;
            slot.system = r->gameObject()->GetComponent<engine::ParticleSystem>();
        }
        mSlots.push_back(slot);
    }
}

void ParticleLayer::ChooseDefaultTarget() {
    // A texture the object already has keeps its size and image; only its depth is overwritten.
    auto* texture = gameObject()->GetComponent<UITexture>();
    if (!texture) {
        texture = gameObject()->AddComponent<UITexture>();
        texture->SetDimensions(2, 2);
    }
    if (!texture->mainTexture())
        texture->SetMainTexture(ResCache::LoadDefaultAsset<engine::Texture>(ResCache::kDefaultTexturePath));
    texture->SetDepth(mDepth);
    mTarget = texture;
}

void ParticleLayer::OnDestroy() {
    // Called without the mode test of RemoveFromPanel, so changing useRenderQueue after
    // registration cannot skip the removal.
    UIPanel::RemoveUIParticle(this);
    if (trailMatNeedDestroy)
        for (auto& m : mTrailCopies) engine::Object::Destroy(m.get());
    mTrailCopies.clear();
    // The renderers may be gone before this component: the copies are kept here.
    if (matNeedDestroy)
        for (auto& m : mMaterialCopies) engine::Object::Destroy(m.get());
    mMaterialCopies.clear();
}

void ParticleLayer::SetTarget(UIWidget* widget) {
    if (!useRenderQueue) {
        mTarget = widget;
        UpdateSortingOrder();
        return;
    }
    if (!widget) {
        RemoveFromPanel();
        mTarget = nullptr;
        return;
    }
    // Moving from one widget to another keeps the existing registration. Only the step from no
    // target to an active one adds the layer.
    const bool hadNone = !mTarget;
    mTarget = widget;
    if (hadNone && widget->gameObject()->activeInHierarchy()) AddToPanel();
}

void ParticleLayer::SetDepth(int depth) {
    mDepth = depth;
    // With FRONT or BACK the target is a widget the effect merely follows, so its depth is left
    // alone.
    if (useRenderQueue && mType == RenderType::NONE && mTarget) mTarget->SetDepth(depth);
}

void ParticleLayer::SetSortingOrderValue(int order) {
    mOrder = order;
    if (!useRenderQueue) UpdateSortingOrder();
}

void ParticleLayer::AddToPanel() {
    if (useRenderQueue && isAwake) UIPanel::AddUIParticle(this);
}

void ParticleLayer::RemoveFromPanel() {
    if (useRenderQueue) UIPanel::RemoveUIParticle(this);
}

void ParticleLayer::UpdateSortingOrder() {
    if (useRenderQueue) {
        if (UIPanel* panel = UIPanel::Find(transform(), false)) SetSortingOrder(panel->sortingOrder());
        return;
    }
    // The panel is searched from the followed widget first, then from `root`, and from the effect
    // itself when neither applies.
    engine::GameObject* reference = gameObject();
    if (mType != RenderType::NONE && mTarget) reference = mTarget->gameObject();
    else if (root) reference = root.get();
    UIPanel* panel = UIPanel::Find(reference->transform(), false);
    if (!panel) return;
    int offset = mOrder;
    // FRONT and BACK replace mOrder. With original orders 3 to 5 and a panel at 10, FRONT gives
    // offset 3 and orders 16 to 18. BACK gives min(-1, -6) = -6 and orders 7 to 9, so the highest
    // ends one below the panel.
    if (mType == RenderType::FRONT) offset = std::max(1, mMinOrder);
    if (mType == RenderType::BACK) offset = std::min(-1, -mMaxOrder - 1);
    SetSortingOrder(panel->sortingOrder() + offset);
}

// Adds only the change since the last base, so repeated calls do not pile up and the renderers
// keep their order among themselves. An order of 2 becomes 15 at base 13 and 22 when the base
// moves to 20.
void ParticleLayer::SetSortingOrder(int baseOrder) {
    for (const auto& r : mRenderers)
        if (r) r->sortingOrder += baseOrder - mBaseOrder;
    mBaseOrder = baseOrder;
}

engine::Material* ParticleLayer::TrailMaterial(RendererSlot& slot) {
    engine::ParticleSystemRenderer* psr = TrailRenderer(slot);
    if (!psr) return nullptr;
    // The name decides: a material marked as a clone is used as it stands, and any other is copied
    // first so that the queue is not written into a material shared with other effects. This holds
    // even with useSharedMatrl.
    if (psr->trailMaterial->name().find("(Clone)") == std::string::npos) {
        psr->trailMaterial = engine::Material::Instantiate(*psr->trailMaterial);
        mTrailCopies.push_back(psr->trailMaterial);
        trailMatNeedDestroy = true;
    }
    return psr->trailMaterial.get();
}

// The pass works on the renderers collected at the start (mRenderers shows
// them); each slot holds what it needs of its renderer.
bool ParticleLayer::checkNeedUpdate() {
    mAnyVisible = false;
    bool differs = false;
    bool stale = false;
    for (const RendererSlot& slot : mSlots) {
        // The raw pointer may be read only after this check, since it does not notice that the
        // renderer is gone.
        if (!slot.renderer.alive()) continue;
        const engine::Renderer* r = slot.raw;
        // Visibility decides only with checkVisible: otherwise it is not read.
        if (checkVisible) mAnyVisible = mAnyVisible || r->isVisible();
        // Once a difference is found no more queues are compared; the loop goes on only while a
        // visible renderer is still being looked for.
        if (differs) {
            if (!checkVisible || mAnyVisible) break;
            continue;
        }
        if (const engine::ParticleSystemRenderer* psr = TrailRenderer(slot))
            differs = QueueDiffers(psr->trailMaterial.get(), mLastQueue);
        // An equal version means the kept pointers still match the renderer's materials. A new
        // slot starts at UINT64_MAX, so its first pass reads the renderer directly.
        if (slot.materialsVersion == r->materialsVersion()) {
            const engine::Material* const* m = mMaterialPointers.data() + slot.firstMaterial;
            for (std::uint32_t i = 0; i < slot.materialCount && !differs; ++i) differs = QueueDiffers(m[i], mLastQueue);
            continue;
        }
        stale = true;
        for (const auto& m : r->sharedMaterials()) differs = differs || QueueDiffers(m.get(), mLastQueue);
    }
    // Done once after the loop, however many slots were out of date.
    if (stale) KeepMaterialPointers();
    return differs;
}

void ParticleLayer::KeepMaterialPointers() {
    mMaterialPointers.clear();
    for (RendererSlot& slot : mSlots) {
        // Reset before the renderer is tested, so a slot whose renderer is gone ends with no
        // materials. Slots with 2, 0 and 3 materials start at 0, 2 and 2 in the shared list.
        slot.materialsVersion = UINT64_MAX;
        slot.firstMaterial = static_cast<std::uint32_t>(mMaterialPointers.size());
        slot.materialCount = 0;
        const engine::Renderer* r = slot.renderer.get();
        if (!r) continue;
        for (const auto& m : r->sharedMaterials()) mMaterialPointers.push_back(m.get());
        slot.materialCount = static_cast<std::uint32_t>(r->sharedMaterials().size());
        slot.materialsVersion = r->materialsVersion();
    }
}

void ParticleLayer::WriteQueues() {
    for (RendererSlot& slot : mSlots) {
        engine::Renderer* r = slot.renderer.get();
        if (!r) continue;
        WriteQueue(TrailMaterial(slot), mLastQueue);
        // Copies are taken once per slot and before the queues are written, so that the writes
        // below reach the copies and not the shared materials.
        if (!useSharedMatrl && !slot.copied) {
            // The renderer keeps its copies in its slots from now on.
            for (auto& copy : r->materials()) mMaterialCopies.push_back(std::move(copy));
            slot.copied = true;
            matNeedDestroy = true;
        }
        for (const auto& m : r->sharedMaterials()) WriteQueue(m.get(), mLastQueue);
    }
}

void ParticleLayer::UpdateUISort(bool /*force*/) {
    if (!useRenderQueue) return;
    const UIWidget* target = mTarget.get();
    UIDrawCall* drawCall = target ? target->drawCall() : nullptr;
    if (!enabled() || !drawCall) {
        mLastQueue = kNoneBelow;
        return;
    }
    // For a draw call at queue 3000, FRONT gives 3001, BACK 2999 and NONE 3000.
    mLastQueue = drawCall->renderQueue();
    if (mType == RenderType::FRONT) ++mLastQueue;
    if (mType == RenderType::BACK) --mLastQueue;
    // checkNeedUpdate must come first because it sets mAnyVisible. With checkVisible and nothing
    // visible, the write waits for a later pass that finds a visible renderer.
    if (checkNeedUpdate() && (!checkVisible || mAnyVisible)) WriteQueues();
}

void ParticleLayer::CopyValueToAsync(AsyncEffect& to) const {
    to.mTarget = mTarget;
    to.mType = mType;
    to.useRenderQueue = useRenderQueue;
    to.mDepth = mDepth;
    to.useSharedMatrl = useSharedMatrl;
    to.mOrder = mOrder;
    to.root = root;
    to.baseOnWindow = baseOnWindow;
}

// Sets fields only: nothing is registered or sorted again as in SetTarget. checkVisible keeps its
// present value.
void ParticleLayer::CopyFromAsync(const AsyncEffect& from) {
    mTarget = from.mTarget;
    mType = from.mType;
    useRenderQueue = from.useRenderQueue;
    mDepth = from.mDepth;
    useSharedMatrl = from.useSharedMatrl;
    mOrder = from.mOrder;
    root = from.root;
    baseOnWindow = from.baseOnWindow;
}

void ParticleLayer::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<ParticleLayer&>(component);
    if (!f.is_object()) return;
    using namespace template_fields;
    ReadRef(f, "mTarget", c.mTarget);
    ReadEnum(f, "mType", c.mType, 0, 2);
    Read(f, "useRenderQueue", c.useRenderQueue);
    Read(f, "mDepth", c.mDepth);
    Read(f, "useSharedMatrl", c.useSharedMatrl);
    Read(f, "checkVisible", c.checkVisible);
    Read(f, "mOrder", c.mOrder);
    ReadRef(f, "root", c.root);
    Read(f, "baseOnWindow", c.baseOnWindow);
}

}  // namespace kez
