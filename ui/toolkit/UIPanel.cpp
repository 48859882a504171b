/*
 * Gathers widgets into draw calls and gives those draw calls their place in the frame's drawing
 * order. The first LateUpdate of a frame works for every enabled panel: each one refreshes its
 * widgets' geometry and its draw call buffers, then a second pass in depth order hands out render
 * queues, and particle layerings are sorted last. Two flags decide how much is redone: mRebuild
 * sorts and batches all widgets of a panel again, while isDirty refills a single draw call. The
 * clip region and its offset feed the visibility tests, the corners and the constraint offsets.
 * The panel list is shared static state and must stay sorted by depth.
 */
#include "ui/toolkit/UIPanel.h"

#include <algorithm>
#include <cmath>

#include "platform/app/Application.h"
#include "platform/loop/ResetList.h"
#include "platform/loop/Time.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/CachedGeometries.h"
#include "ui/toolkit/UIRoot.h"
#include "ui/toolkit/UIWidget.h"
#include "ui/toolkit/UiTools.h"

namespace kez {

namespace {

// Shared by all panels. The two panel lists hold plain pointers, so a panel has to leave `list`
// when it is disabled; the layerings are held by Ref, and gone ones are swept out before each
// sorting pass.
struct PanelStatics {
    std::vector<UIPanel*> list;
    std::vector<UIPanel*> updating;  // the list as the frame's work began
    std::vector<engine::Ref<UIParticleLayering>> particles;
    // The list as the layerings' pass began, copied only when a layering
    // registers or unregisters during the pass (kept, so copies reuse it).
    std::vector<engine::Ref<UIParticleLayering>> sortingParticles;
    bool sortingPass = false;
    bool sortingCopied = false;
    // No frame done yet, so the first LateUpdate is not mistaken for a repeat.
    int updateFrame = -1;
};

// Built on the first call, so it does not depend on the order in which static objects are
// initialised.
PanelStatics& S() {
    static PanelStatics s;
    return s;
}

// Exists for the side effect of its initialiser, which registers Reset during static
// initialisation.
const bool kResetRegistered = engine::ResetList::Add("UIPanel", &UIPanel::Reset);

}  // namespace

// Copies settings only. Widgets, draw calls and the anchored rectangle start at their defaults,
// because widgets and draw calls point back at one particular panel.
UIPanel::UIPanel(const UIPanel& o)
    : UIRect(o),
      renderQueue(o.renderQueue),
      startingRenderQueue(o.startingRenderQueue),
      clipSoftness(o.clipSoftness),
      mDepth(o.mDepth),
      mSortingOrder(o.mSortingOrder),
      mAlpha(o.mAlpha),
      mClipping(o.mClipping),
      mClipRange(o.mClipRange),
      mClipOffset(o.mClipOffset) {}

UIPanel::~UIPanel() {
    // Draw calls point at their panel: they go first.
    mDrawCalls.clear();
}

const std::vector<UIPanel*>& UIPanel::list() { return S().list; }

void UIPanel::Reset() { S() = PanelStatics(); }

// Lower depth comes first, and equal depths fall back to the instance ID, so two panels at depth 2
// with IDs 7 and 9 keep a definite order.
int UIPanel::CompareFunc(const UIPanel* a, const UIPanel* b) {
    if (a->mDepth != b->mDepth) return a->mDepth < b->mDepth ? -1 : 1;
    return a->GetInstanceID() < b->GetInstanceID() ? -1 : (a->GetInstanceID() > b->GetInstanceID() ? 1 : 0);
}

// Has to run after a panel is added or a depth changes, because UpdateAll hands out render queues
// in list order.
void UIPanel::SortList() {
    std::stable_sort(S().list.begin(), S().list.end(),
                     [](const UIPanel* a, const UIPanel* b) { return CompareFunc(a, b) < 0; });
}

int UIPanel::nextUnusedDepth() {
    // The lowest int marks an empty list, which gives 0. Depths 0, 3 and 5 give 6; depths -4 and
    // -2 give -1. Only enabled panels count, as only they are listed.
    int highest = std::numeric_limits<int>::min();
    for (const UIPanel* p : S().list) highest = std::max(highest, p->mDepth);
    return highest == std::numeric_limits<int>::min() ? 0 : highest + 1;
}

void UIPanel::SetDepth(int d) {
    if (d == mDepth) return;
    mDepth = d;
    SortList();
}

void UIPanel::SetSortingOrder(int order) {
    if (order == mSortingOrder) return;
    mSortingOrder = order;
    // Existing draw calls take the order at once; UpdateDrawCalls writes it again on each update,
    // which covers draw calls made later.
    for (auto& dc : mDrawCalls) dc->sortingOrder = order;
}

void UIPanel::SetAlpha(float value) {
    // Clamped before the comparison, so setting 1.5 on a panel already at 1 counts as no change.
    value = std::clamp(value, 0.0f, 1.0f);
    if (value == mAlpha) return;
    mAlpha = value;
    Invalidate(true);
}

// The product of the alphas up the parent chain, worked out once per frame ID and then kept: a
// panel at 0.5 under a parent at 0.5 gives 0.25. Further calls with the same ID do not walk the
// chain again.
float UIPanel::CalculateFinalAlpha(int frameID) {
    if (mAlphaFrameID != frameID) {
        mAlphaFrameID = frameID;
        UIRect* p = parent();
        mFinalAlpha = (p ? p->CalculateFinalAlpha(frameID) : 1.0f) * mAlpha;
    }
    return mFinalAlpha;
}

void UIPanel::SetClipping(Clipping c) {
    if (c == mClipping) return;
    mClipping = c;
    // Clipped draw calls take other shaders; every widget's visibility changes.
    mRebuild = true;
    for (UIWidget* w : mWidgets) w->MarkAsChanged();
}

// Counts this panel and its ancestors: a clipped panel inside an unclipped one inside a clipped
// one gives 2. UpdateSelf stores the result in mClipCount for the widget visibility test.
int UIPanel::clipCount() const {
    int n = 0;
    for (const UIPanel* p = this; p; p = p->parentPanel())
        if (p->hasClipping()) ++n;
    return n;
}

UIPanel* UIPanel::parentPanel() const {
    // The search starts at the parent because Find looks at the given transform first and would
    // return this panel.
    engine::Transform* t = transform()->parent();
    return t ? Find(t, false) : nullptr;
}

void UIPanel::SetClipOffset(engine::Vector2 offset) {
    // Compared with the stored offset, not the last one asked for, so tiny steps that are ignored
    // singly still take effect once they add up to more than 0.001 on an axis.
    if (std::fabs(offset.x - mClipOffset.x) <= 0.001f && std::fabs(offset.y - mClipOffset.y) <= 0.001f) return;
    mClipOffset = offset;
    if (onClipMove) onClipMove(*this);
}

void UIPanel::SetBaseClipRegion(engine::Vector4 region) {
    if (region == mClipRange) return;
    mClipRange = region;
}

// Given as centre (x, y) and size (z, w). A base region of (10, 0, 200, 100) with offset (5, -20)
// gives (15, -20, 200, 100).
engine::Vector4 UIPanel::finalClipRegion() const {
    if (mClipping == Clipping::None) {
        const engine::Vector2 size = GetViewSize();
        return {mClipOffset.x, mClipOffset.y, size.x, size.y};
    }
    return {mClipRange.x + mClipOffset.x, mClipRange.y + mClipOffset.y, mClipRange.z, mClipRange.w};
}

// The clip size wins over the anchored rectangle, and the screen is the last resort: 1920 x 1080
// with a root adjustment of 0.5 gives 960 x 540.
engine::Vector2 UIPanel::GetViewSize() const {
    if (mClipping != Clipping::None) return {mClipRange.z, mClipRange.w};
    if (mAnchorRect) return {mAnchorRect->width, mAnchorRect->height};
    const UIRoot* r = UIRoot::Find(gameObject());
    const engine::Vector2 screen = UiTools::screenSize();
    const float adjustment = r ? r->pixelSizeAdjustment() : 1.0f;
    return screen * adjustment;
}

std::array<engine::Vector3, 4> UIPanel::ViewCorners() const {
    if (engine::Camera* cam = const_cast<UIPanel*>(this)->anchorCamera())
        return UiTools::GetWorldCorners(*cam, nullptr, transform()->position());
    // No camera: the root's screen around the root (or the panel).
    const UIRoot* r = UIRoot::Find(gameObject());
    const engine::Transform* around = r ? r->transform() : transform();
    const engine::Vector2 size = GetViewSize();
    const float hw = size.x * 0.5f;
    const float hh = size.y * 0.5f;
    const engine::Matrix4x4 m = around->localToWorldMatrix();
    // Bottom left, top left, top right, bottom right. OnAnchor relies on this order when it reads
    // corners 0 and 2 as opposite corners.
    return {m.MultiplyPoint3x4({-hw, -hh, 0}), m.MultiplyPoint3x4({-hw, hh, 0}), m.MultiplyPoint3x4({hw, hh, 0}),
            m.MultiplyPoint3x4({hw, -hh, 0})};
}

// A clip region or anchored rectangle is already in the panel's space and is only turned into
// corners. The view corners come in world space and have to be brought back through the inverse
// matrix.
std::array<engine::Vector3, 4> UIPanel::localCorners() const {
    if (mClipping != Clipping::None || mAnchorRect) {
        float x0, y0, x1, y1;
        if (mClipping != Clipping::None) {
            const engine::Vector4 r = finalClipRegion();
            x0 = r.x - r.z * 0.5f;
            y0 = r.y - r.w * 0.5f;
            x1 = x0 + r.z;
            y1 = y0 + r.w;
        } else {
            x0 = mAnchorRect->xMin();
            y0 = mAnchorRect->yMin();
            x1 = mAnchorRect->xMax();
            y1 = mAnchorRect->yMax();
        }
        return {engine::Vector3(x0, y0, 0), engine::Vector3(x0, y1, 0), engine::Vector3(x1, y1, 0),
                engine::Vector3(x1, y0, 0)};
    }
    std::array<engine::Vector3, 4> c = ViewCorners();
    const engine::Matrix4x4 m = transform()->worldToLocalMatrix();
    for (auto& v : c) v = m.MultiplyPoint3x4(v);
    return c;
}

std::array<engine::Vector3, 4> UIPanel::worldCorners() const {
    // View corners are in world space already, so this case skips the trip to local space and
    // back.
    if (mClipping == Clipping::None && !mAnchorRect) return ViewCorners();
    std::array<engine::Vector3, 4> c = localCorners();
    const engine::Matrix4x4 m = transform()->localToWorldMatrix();
    for (auto& v : c) v = m.MultiplyPoint3x4(v);
    return c;
}

// x and y are the centre, not a corner. The clip offset is taken off because finalClipRegion adds
// it again: centre 50 with offset 20 stores 30. An anchored 100 x 40 rectangle centred on (50, 20)
// is stored starting at (0, 0).
void UIPanel::SetRect(float x, float y, float width, float height) {
    // In the panel's own space: the clip region, or the anchored rectangle.
    if (mClipping != Clipping::None) {
        mClipRange = {x - mClipOffset.x, y - mClipOffset.y, width, height};
    } else {
        mAnchorRect = engine::Rect(x - width * 0.5f, y - height * 0.5f, width, height);
    }
}

// Tests the bounding box of the corners in the space of each clipping panel up the chain, and one
// miss is enough to hide. The box of a rotated widget is larger than the widget, so it may count
// as visible while lying just outside.
bool UIPanel::IsVisible(const std::array<engine::Vector3, 4>& corners) const {
    for (const UIPanel* p = this; p; p = p->parentPanel()) {
        if (!p->hasClipping()) continue;
        const engine::Vector4 r = p->finalClipRegion();
        const engine::Matrix4x4 m = p->transform()->worldToLocalMatrix();
        engine::Vector3 lo = m.MultiplyPoint3x4(corners[0]);
        engine::Vector3 hi = lo;
        for (int i = 1; i < 4; ++i) {
            const engine::Vector3 v = m.MultiplyPoint3x4(corners[std::size_t(i)]);
            lo = engine::Vector3::Min(lo, v);
            hi = engine::Vector3::Max(hi, v);
        }
        const float hw = r.z * 0.5f;
        const float hh = r.w * 0.5f;
        // Strict comparisons keep a box that only touches the edge visible: with a region 200 wide
        // around 0, a left side at 100 passes and one at 101 does not.
        if (hi.x < r.x - hw || lo.x > r.x + hw || hi.y < r.y - hh || lo.y > r.y + hh) return false;
    }
    return true;
}

bool UIPanel::IsVisible(const UIWidget& w) const {
    // Uses the count from the last UpdateSelf; with no clipping panel in the chain the corners
    // need not be computed.
    if (mClipCount == 0) return true;
    return IsVisible(w.worldCorners());
}

engine::Vector3 UIPanel::CalculateConstrainOffset(engine::Vector2 min, engine::Vector2 max) const {
    const engine::Vector4 r = finalClipRegion();
    engine::Vector2 minArea(r.x - r.z * 0.5f, r.y - r.w * 0.5f);
    engine::Vector2 maxArea(r.x + r.z * 0.5f, r.y + r.w * 0.5f);
    // Soft edges are kept free of content: a region 200 wide around 0 with a softness of 10 leaves
    // -90 to 90.
    if (mClipping == Clipping::SoftClip) {
        minArea += clipSoftness;
        maxArea -= clipSoftness;
    }
    const engine::Vector2 off = UiMath::ConstrainRect(min, max, minArea, maxArea);
    return {off.x, off.y, 0};
}

engine::Vector3 UIPanel::CalculateConstrainOffset2(engine::Vector2 min, engine::Vector2 max, float margine) {
    // A clipped panel is constrained to its clip region, and the margin plays no part.
    if (mClipping != Clipping::None) return CalculateConstrainOffset(min, max);
    // The screen in pixels, centred on the panel's screen position relative
    // to the screen's centre, in interface units, less the margin.
    const engine::Vector2 screen = UiTools::screenSize();
    engine::Vector2 centre;
    if (engine::Camera* cam = anchorCamera()) {
        const engine::Vector3 p = cam->WorldToScreenPoint(transform()->position());
        centre = engine::Vector2(p.x, p.y) - screen * 0.5f;
    }
    engine::Vector2 minArea = centre - screen * 0.5f;
    engine::Vector2 maxArea = centre + screen * 0.5f;
    if (UIRoot* r = root()) {
        const float adjustment = r->pixelSizeAdjustment();
        minArea = minArea * adjustment;
        maxArea = maxArea * adjustment;
    }
    // Added after the scaling, so the margin is in interface units: a 1920 wide screen centred on
    // the panel, at an adjustment of 0.5 and a margin of 10, leaves -470 to 470.
    minArea += engine::Vector2(margine, margine);
    maxArea -= engine::Vector2(margine, margine);
    const engine::Vector2 off = UiMath::ConstrainRect(min, max, minArea, maxArea);
    return {off.x, off.y, 0};
}

int UIPanel::vertexCount() const {
    int n = 0;
    for (const auto& dc : mDrawCalls) n += int(dc->verts.size());
    return n;
}

// Does not look for duplicates: a widget added twice would be counted and written twice. The place
// in the list does not matter, as the rebuild sorts it.
void UIPanel::AddWidget(UIWidget* w) {
    mWidgets.push_back(w);
    mRebuild = true;
}

void UIPanel::RemoveWidget(UIWidget* w) {
    const auto it = std::find(mWidgets.begin(), mWidgets.end(), w);
    if (it == mWidgets.end()) return;
    // Taking a widget out leaves the order of the others intact, so refilling its one draw call is
    // enough and no rebuild is asked for.
    if (w->mDrawCall) w->mDrawCall->isDirty = true;
    w->mDrawCall = nullptr;
    mWidgets.erase(it);
}

// The nearest panel wins, counting one on the starting transform itself. With a null transform the
// search finds nothing and goes straight to the last step.
UIPanel* UIPanel::Find(engine::Transform* trans, bool createIfMissing, int layer) {
    for (engine::Transform* t = trans; t; t = t->parent())
        if (UIPanel* p = t->GetComponent<UIPanel>()) return p;
    return createIfMissing ? UiTools::CreateUI(trans, false, layer) : nullptr;
}

const std::vector<engine::Ref<UIParticleLayering>>& UIPanel::uiParticles() { return S().particles; }

void UIPanel::AddUIParticle(UIParticleLayering* layering) {
    if (!layering) return;
    auto& list = S().particles;
    if (std::find(list.begin(), list.end(), layering) != list.end()) return;
    // Has to come before the list changes, or a running pass would copy the altered list.
    KeepSortingList();
    list.emplace_back(layering);
}

void UIPanel::RemoveUIParticle(UIParticleLayering* layering) {
    auto& list = S().particles;
    const auto it = std::find(list.begin(), list.end(), layering);
    if (it == list.end()) return;
    KeepSortingList();
    list.erase(it);
}

namespace {
constexpr std::size_t kSortAhead = 4;
constexpr int kSortAheadLines = 6;
}  // namespace

void UIPanel::UpdateUIParticles() {
    PanelStatics& st = S();
    // Done before the pass begins, since removing entries later would shift the ones still to be
    // visited.
    std::erase_if(st.particles, [](const engine::Ref<UIParticleLayering>& r) { return !r; });
    // The pass sorts the layerings registered as it began. It walks the list
    // itself; a layering that registers or unregisters one meanwhile first
    // has the list copied (KeepSortingList), and the pass goes on over the copy.
    st.sortingPass = true;
    st.sortingCopied = false;
    for (std::size_t i = 0;; ++i) {
        // Chosen again at each step because the previous layering's sort may have caused the copy.
        // The index stays valid, as the copy has the same order as the list had when the pass
        // began.
        const auto& list = st.sortingCopied ? st.sortingParticles : st.particles;
        if (i >= list.size()) break;
        // The layerings lie apart in memory: asking for the first lines of
        // one a few places ahead lets its reads overlap the sorting of this one.
        if (i + kSortAhead < list.size()) {
            // Asks for six lines of 64 bytes. A prefetch is only a hint and does not fault, even
            // when the lines run past the object's end.
            if (const auto* ahead = reinterpret_cast<const char*>(list[i + kSortAhead].get()))
                for (int line = 0; line < kSortAheadLines; ++line) __builtin_prefetch(ahead + 64 * line);
        }
        if (UIParticleLayering* l = list[i].get()) l->UpdateUISort(false);
    }
    st.sortingPass = false;
    st.sortingCopied = false;
    st.sortingParticles.clear();
}

// Copies at most once per pass. A second change must not copy again, or the pass would go on over
// a list that already differs from the one it began with.
void UIPanel::KeepSortingList() {
    PanelStatics& st = S();
    if (!st.sortingPass || st.sortingCopied) return;
    st.sortingParticles = st.particles;
    st.sortingCopied = true;
}

void UIPanel::Awake() {
    UIRect::Awake();
    mWorldToLocal = transform()->worldToLocalMatrix();
}

void UIPanel::OnEnable() {
    UIRect::OnEnable();
    S().list.push_back(this);
    SortList();
    // OnDisable dropped the draw calls, so they have to be built anew from the widgets, which
    // stayed in the panel.
    mRebuild = true;
}

void UIPanel::OnInit() {
    UIRect::OnInit();
    mRebuild = true;
}

void UIPanel::OnDisable() {
    std::erase(S().list, this);
    ReleaseDrawCalls();
}

// Widgets may outlive the panel, so their pointers to it and to its draw calls are cleared.
void UIPanel::OnDestroy() {
    ReleaseDrawCalls();
    for (UIWidget* w : mWidgets) {
        w->mPanel = nullptr;
        w->mDrawCall = nullptr;
    }
    mWidgets.clear();
}

void UIPanel::ReleaseDrawCalls() {
    // Widgets hold plain pointers into mDrawCalls, so these are cleared before the draw calls are
    // destroyed.
    for (UIWidget* w : mWidgets) w->mDrawCall = nullptr;
    mDrawCalls.clear();
    mRebuild = true;
}

// The first panel called in a frame updates all of them, and the calls of the others return at
// once.
void UIPanel::LateUpdate() {
    const int frame = engine::Time::frameCount();
    if (S().updateFrame == frame) return;
    S().updateFrame = frame;
    UpdateAll(frame);
}

void UIPanel::UpdateAll(int frame) {
    // A panel's work may enable or disable panels: the frame works on a copy
    // (kept, so that a frame allocates nothing).
    std::vector<UIPanel*>& panels = S().updating;
    panels = S().list;
    // Geometry comes first for all panels, because the queues below depend on how many draw calls
    // each panel ends up with.
    for (UIPanel* p : panels) p->UpdateSelf(frame);

    // The next free queue. Automatic panels with 3 and 2 draw calls start at 3000 and 3003 and
    // leave 3005. A StartAt panel at 3100 with 4 draw calls then moves it to 3104, an explicit one
    // at 3100 to 3101. The maximum keeps it from going back when a panel starts lower.
    int rq = 3000;
    for (UIPanel* p : panels) {
        if (p->renderQueue == RenderQueue::Automatic) {
            p->startingRenderQueue = rq;
            p->UpdateDrawCalls();
            rq += int(p->mDrawCalls.size());
        } else if (p->renderQueue == RenderQueue::StartAt) {
            p->UpdateDrawCalls();
            if (!p->mDrawCalls.empty()) rq = std::max(rq, p->startingRenderQueue + int(p->mDrawCalls.size()));
        } else {
            p->UpdateDrawCalls();
            if (!p->mDrawCalls.empty()) rq = std::max(rq, p->startingRenderQueue + 1);
        }
    }
    panels.clear();
    if (engine::Application::isPlaying()) UpdateUIParticles();
}

void UIPanel::UpdateSelf(int frame) {
    // The matrix and the clip count are refreshed before the widgets, so visibility tests made
    // during their update use this frame's clipping.
    mWorldToLocal = transform()->worldToLocalMatrix();
    mClipCount = clipCount();
    UpdateWidgets(frame);
    if (mRebuild) {
        FillAllDrawCalls();
    } else {
        // Empty draw calls are only noted here, as erasing inside the loop would upset the
        // iteration.
        bool emptied = false;
        for (auto& dc : mDrawCalls) {
            if (!dc->isDirty) continue;
            FillDrawCall(*dc);
            emptied = emptied || dc->widgetCount == 0;
        }
        // A batch whose widgets all went is dropped (its buffers back to the pool).
        if (emptied)
            std::erase_if(mDrawCalls, [](const std::unique_ptr<UIDrawCall>& dc) { return dc->widgetCount == 0; });
    }
}

void UIPanel::UpdateWidgets(int frame) {
    for (UIWidget* w : mWidgets) {
        // The stencil flags are part of a draw call's key, so a widget whose flags changed no
        // longer belongs in its draw call.
        if (UIDrawCall* dc = w->mDrawCall;
            dc && (dc->mStencilClip != w->mStencilClip || dc->mStencilClear != w->mStencilClear))
            mRebuild = true;
        // The geometry is updated even when a rebuild is already due, because the rebuild copies
        // it; only the marking below can then be skipped.
        if (!w->UpdateGeometry(frame) || mRebuild) continue;
        if (w->mDrawCall) w->mDrawCall->isDirty = true;
        else if (w->hasVertices()) mRebuild = true;  // a widget that newly draws needs its place
    }
}

void UIPanel::FillAllDrawCalls() {
    // Cleared first, so a rebuild asked for while this one runs is kept for the next update.
    mRebuild = false;
    // Stable insertion sort: the list is nearly in order from the last
    // rebuild, and it needs no buffer.
    for (std::size_t i = 1; i < mWidgets.size(); ++i) {
        UIWidget* w = mWidgets[i];
        std::size_t j = i;
        for (; j > 0 && UIWidget::PanelCompareFunc(w, mWidgets[j - 1]) < 0; --j) mWidgets[j] = mWidgets[j - 1];
        mWidgets[j] = w;
    }
    // Batches in depth order, a new one wherever the key changes.
    std::size_t used = 0;
    UIDrawCall* dc = nullptr;
    for (UIWidget* w : mWidgets) {
        w->mDrawCall = nullptr;
        if (!w->isVisible() || !w->hasVertices()) continue;
        // Only the current batch is compared. Keys A, A, B, A give three batches, since joining
        // the last A to the first would draw it before B.
        if (!dc || !dc->Matches(w->mKeyMaterial.get(), w->mKeyTexture.get(), w->mKeyShader.get(), w->mStencilClip,
                                w->mStencilClear)) {
            // Draw calls from the last rebuild are reused by position and given a new key, so
            // objects are created only when there are more batches than before.
            if (used == mDrawCalls.size()) mDrawCalls.push_back(std::make_unique<UIDrawCall>(*this));
            dc = mDrawCalls[used++].get();
            dc->SetKey(w->mKeyMaterial, w->mKeyTexture, w->mKeyShader, w->mStencilClip, w->mStencilClear);
            dc->depthStart = w->depth();
            dc->widgetCount = 0;
            dc->pendingVertices = 0;
        }
        dc->depthEnd = w->depth();
        ++dc->widgetCount;
        // Summed here to size the buffers in one go.
        dc->pendingVertices += w->geometry.verts.size();
        w->mDrawCall = dc;
    }
    mDrawCalls.resize(used);
    // A draw call keeps its buffers until it releases them to the pool.
    for (auto& d : mDrawCalls) {
        d->verts.resize(d->pendingVertices);
        d->uvs.resize(d->pendingVertices);
        d->cols.resize(d->pendingVertices);
        d->pendingVertices = 0;  // from here the write position
    }
    // Same order as the counting walk, each widget writing where the one before it ended: 4 and 8
    // vertices go to 0 and 4 and leave the position at 12.
    for (UIWidget* w : mWidgets) {
        if (UIDrawCall* d = w->mDrawCall)
            d->pendingVertices =
                w->geometry.WriteToBuffers(d->verts.data(), d->uvs.data(), d->cols.data(), d->pendingVertices);
    }
    for (auto& d : mDrawCalls) {
        d->UpdateGeometry();
        d->isDirty = false;
    }
}

// Refills one batch without sorting or matching keys, so it relies on the order and the batches of
// the last rebuild. The first walk counts and the second writes, both over the same widgets.
void UIPanel::FillDrawCall(UIDrawCall& dc) {
    std::size_t count = 0;
    int widgets = 0;
    for (UIWidget* w : mWidgets) {
        if (w->mDrawCall != &dc) continue;
        if (!w->isVisible() || !w->hasVertices()) {
            // A hidden widget gives up its draw call. When it has vertices again, UpdateWidgets
            // finds it without one and asks for a rebuild.
            w->mDrawCall = nullptr;
            continue;
        }
        count += w->geometry.verts.size();
        ++widgets;
    }
    dc.verts.resize(count);
    dc.uvs.resize(count);
    dc.cols.resize(count);
    std::size_t at = 0;
    for (UIWidget* w : mWidgets)
        if (w->mDrawCall == &dc) at = w->geometry.WriteToBuffers(dc.verts.data(), dc.uvs.data(), dc.cols.data(), at);
    // Zero tells UpdateSelf to drop this draw call.
    dc.widgetCount = widgets;
    dc.UpdateGeometry();
    dc.isDirty = false;
}

void UIPanel::UpdateDrawCalls() {
    for (std::size_t i = 0; i < mDrawCalls.size(); ++i) {
        UIDrawCall& dc = *mDrawCalls[i];
        // Explicit panels put all their draw calls in one queue; otherwise each gets its own, so
        // three starting at 3000 take 3000, 3001 and 3002.
        dc.SetRenderQueue(renderQueue == RenderQueue::Explicit ? startingRenderQueue : startingRenderQueue + int(i));
        dc.sortingOrder = mSortingOrder;
        // A panel without clipping of its own can still hold draw calls with a clip count above
        // zero, and these are updated too.
        if (hasClipping() || dc.clipCount() > 0) dc.UpdateClipping();
    }
}

// Works out the four edges in the parent's space, then turns them into the panel's own space for
// SetRect. An edge without a target keeps its current place.
void UIPanel::OnAnchor() {
    engine::Transform* t = transform();
    engine::Transform* parentT = t->parent();
    // The current rectangle in the parent's space.
    std::array<engine::Vector3, 4> corners = worldCorners();
    if (parentT)
        for (auto& c : corners) c = parentT->InverseTransformPoint(c);
    float lt = corners[0].x, bt = corners[0].y, rt = corners[2].x, tt = corners[2].y;
    const auto edge = [&](const AnchorPoint& a, bool horizontal, float current) {
        if (!a.target) return current;
        std::array<engine::Vector3, 4> sides;
        if (a.GetSides(parentT, sides)) {
            const float from = horizontal ? sides[0].x : sides[3].y;
            const float to = horizontal ? sides[2].x : sides[1].y;
            // A target from 100 to 300 with a relative value of 0.5 and an absolute one of 10 puts
            // the edge at 210.
            return from + (to - from) * a.relative + float(a.absolute);
        }
        // A target without sides is a single point, so the relative value is not used.
        const engine::Vector3 p = GetLocalPos(a, parentT);
        return (horizontal ? p.x : p.y) + float(a.absolute);
    };
    lt = edge(leftAnchor, true, lt);
    rt = edge(rightAnchor, true, rt);
    bt = edge(bottomAnchor, false, bt);
    tt = edge(topAnchor, false, tt);
    // Into the panel's own space (its position and scale).
    const engine::Vector3 pos = t->localPosition();
    const engine::Vector3 scale = t->localScale();
    // Undoes the panel's position and scale: 150 with origin 50 and scale 2 gives 50. At a scale
    // of zero only the position is taken off, which avoids dividing by zero.
    const auto local = [](float v, float origin, float s) { return s != 0 ? (v - origin) / s : v - origin; };
    const float x0 = local(lt, pos.x, scale.x), x1 = local(rt, pos.x, scale.x);
    const float y0 = local(bt, pos.y, scale.y), y1 = local(tt, pos.y, scale.y);
    // SetRect wants the centre and the size: edges at -100 and 300 become centre 100 and width
    // 400.
    SetRect((x0 + x1) * 0.5f, (y0 + y1) * 0.5f, x1 - x0, y1 - y0);
}

}  // namespace kez
