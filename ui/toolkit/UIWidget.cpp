/*
 * Maintains a sized, pivoted rectangle and turns it into vertices for its panel. Setters mostly
 * just raise mChanged; the panel's per-frame call to UpdateGeometry later works out alpha and
 * visibility, refills the geometry if needed and moves it into panel space. Joining a panel waits
 * until the widget has started and is active, and OnUpdate tries again while it has none. Anchors
 * work both ways: OnAnchor derives the rectangle from them, while SetDimensions and SetRect write
 * their offsets back so that a requested size is not undone.
 */
#include "ui/toolkit/UIWidget.h"

#include <cmath>
#include <cstring>

#include "core/ext/HierarchyText.h"
#include "platform/log/Debug.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collider2D.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UIDrawCall.h"
#include "ui/toolkit/UIPanel.h"

namespace kez {

// Copies the settings only. Geometry, callbacks, panel and draw call keep their defaults, so two
// widgets do not share them, and the copy has to join a panel and fill for itself.
UIWidget::UIWidget(const UIWidget& o)
    : UIRect(o),
      mStencilClip(o.mStencilClip),
      mStencilClear(o.mStencilClear),
      autoResizeBoxCollider(o.autoResizeBoxCollider),
      isflipVert(o.isflipVert),
      isFlipVertDone(o.isFlipVertDone),
      mMat(o.mMat),
      mColor(o.mColor),
      mPivot(o.mPivot),
      mWidth(o.mWidth),
      mHeight(o.mHeight),
      mDepth(o.mDepth),
      mDrawRegion(o.mDrawRegion) {}

UIPanel* UIWidget::panel() const { return mPanel.get(); }

void UIWidget::SetColor(engine::Color c) {
    if (mColor == c) return;
    const bool alphaChanged = mColor.a != c.a;
    mColor = c;
    // Alpha is multiplied down the hierarchy, so a change to it reaches beyond this widget; a
    // change of red, green or blue needs only the refill.
    if (alphaChanged) Invalidate(true);
    mChanged = true;
}

void UIWidget::SetAlpha(float value) {
    if (mColor.a == value) return;
    mColor.a = value;
    Invalidate(true);
    mChanged = true;
}

float UIWidget::CalculateFinalAlpha(int frameID) {
    // The product is computed once per frame number and then reused. An own alpha of 0.8 under a
    // parent's 0.5 gives 0.4, and without a parent the own alpha stands.
    if (mAlphaFrameID != frameID) {
        mAlphaFrameID = frameID;
        UIRect* p = parent();
        mFinalAlpha = (p ? p->CalculateFinalAlpha(frameID) : 1.0f) * mColor.a;
    }
    return mFinalAlpha;
}

void UIWidget::SetDimensions(int w, int h) {
    w = std::max(w, minWidth());
    h = std::max(h, minHeight());
    if (w == mWidth && h == mHeight) return;
    // An edge held by an anchor stays where it is: the widget moves (and a
    // widget anchored on both sides moves the far anchor's offset), so that
    // the next application of the anchors gives the same rectangle.
    const engine::Vector2 po = pivotOffset();
    // Returns how far the pivot must move along one axis. With only the low edge anchored and the
    // pivot at 0.5, growing from 100 to 120 returns 10, which leaves the low edge in place; with
    // only the high edge anchored it returns -10. Without anchors it returns 0 and the widget
    // grows around its pivot.
    const auto keep = [](AnchorPoint& low, AnchorPoint& high, float pivot, int delta) {
        if (delta == 0) return 0.0f;
        if (low.target && high.target) {
            // With the pivot on the high edge that edge stays and the low offset takes the change.
            // Any other pivot keeps the low edge.
            if (pivot == 1.0f) {
                low.absolute -= delta;
                return -(1.0f - pivot) * float(delta);
            }
            high.absolute += delta;
            return pivot * float(delta);
        }
        if (high.target) return -(1.0f - pivot) * float(delta);
        if (low.target) return pivot * float(delta);
        return 0.0f;
    };
    // Both calls need the old size for their deltas, so they come before the new size is stored.
    const float dx = keep(leftAnchor, rightAnchor, po.x, w - mWidth);
    const float dy = keep(bottomAnchor, topAnchor, po.y, h - mHeight);
    mWidth = w;
    mHeight = h;
    if (dx != 0 || dy != 0) {
        engine::Transform* t = transform();
        const engine::Vector3 p = t->localPosition();
        t->SetLocalPosition({p.x + dx, p.y + dy, p.z});
    }
    mChanged = true;
    DimensionsChanged();
}

void UIWidget::DimensionsChanged() {
    ResizeCollider();
    if (onChange) onChange();
}

void UIWidget::SetPivot(Pivot p) {
    if (p == mPivot) return;
    // The corners depend on the pivot, so the same corner is measured before and after the change
    // and the position takes the difference. At width 100 with no scale or rotation, going from a
    // horizontal offset of 0.5 to 0 moves the corner by 50, and the position by -50 to make up for
    // it.
    const engine::Vector3 before = worldCorners()[0];
    mPivot = p;
    mChanged = true;
    const engine::Vector3 after = worldCorners()[0];
    engine::Transform* t = transform();
    t->SetPosition(t->position() + (before - after));
    ResizeCollider();
}

void UIWidget::SetRawPivot(Pivot p) {
    if (p == mPivot) return;
    mPivot = p;
    mChanged = true;
    ResizeCollider();
}

void UIWidget::SetDepth(int d) {
    if (d == mDepth) return;
    mDepth = d;
    // Depth is the first key of PanelCompareFunc, so a new depth can change which widgets are
    // drawn together; refilling this one would not be enough.
    if (UIPanel* p = panel()) p->RebuildAllDrawCalls();
}

void UIWidget::SetDrawRegion(engine::Vector4 region) {
    if (mDrawRegion == region) return;  // a region with a NaN never equals one
    mDrawRegion = region;
    mChanged = true;
    // Because such a region never compares equal, repeating the call marks the widget changed and
    // logs again.
    if (std::isnan(region.x) || std::isnan(region.y) || std::isnan(region.z) || std::isnan(region.w))
        engine::Debug::LogError("[UIWidget] drawRegion, val is NaN, GameObject: " + HierarchyPath());
}

engine::Vector4 UIWidget::drawingDimensions() const {
    const engine::Vector2 offset = pivotOffset();
    const float x0 = -offset.x * float(mWidth);
    const float y0 = -offset.y * float(mHeight);
    const float x1 = x0 + float(mWidth);
    const float y1 = y0 + float(mHeight);
    const auto at = [](float a, float b, float t) { return a + (b - a) * t; };
    // The default fractions 0 and 1 take the edge itself, which avoids rounding in the
    // interpolation. At width 100 and a pivot offset of 0.5, a left fraction of 0.25 gives -25.
    return {mDrawRegion.x == 0 ? x0 : at(x0, x1, mDrawRegion.x), mDrawRegion.y == 0 ? y0 : at(y0, y1, mDrawRegion.y),
            mDrawRegion.z == 1 ? x1 : at(x0, x1, mDrawRegion.z), mDrawRegion.w == 1 ? y1 : at(y0, y1, mDrawRegion.w)};
}

void UIWidget::SetMaterial(std::shared_ptr<engine::Material> m) {
    if (mMat == m) return;
    // Draw calls are grouped by material, so the widget leaves its panel here and joins again from
    // OnUpdate, to be sorted by the new one.
    RemoveFromPanel();
    mMat = std::move(m);
    MarkAsChanged();
}

std::shared_ptr<engine::Texture> UIWidget::mainTexture() const {
    const auto m = material();
    return m ? m->mainTexture() : nullptr;
}

std::shared_ptr<engine::Shader> UIWidget::shader() const {
    const auto m = material();
    return m ? m->shader : nullptr;
}

// The order is bottom left, top left, top right, bottom right. Code here relies on it, taking 0
// and 2 as opposite corners.
std::array<engine::Vector3, 4> UIWidget::localCorners() const {
    const engine::Vector2 offset = pivotOffset();
    const float x0 = -offset.x * float(mWidth);
    const float y0 = -offset.y * float(mHeight);
    const float x1 = x0 + float(mWidth);
    const float y1 = y0 + float(mHeight);
    return {engine::Vector3(x0, y0, 0), engine::Vector3(x0, y1, 0), engine::Vector3(x1, y1, 0),
            engine::Vector3(x1, y0, 0)};
}

std::array<engine::Vector3, 4> UIWidget::worldCorners() const {
    std::array<engine::Vector3, 4> c = localCorners();
    const engine::Matrix4x4 m = transform()->localToWorldMatrix();
    for (auto& v : c) v = m.MultiplyPoint3x4(v);
    return c;
}

void UIWidget::SetRect(float x, float y, float width, float height) {
    const engine::Vector2 po = pivotOffset();
    // Here x and y are the centre of the rectangle, and the pivot's position is derived from them,
    // rounded to a whole unit. With x = 10, a width of 40 and a pivot offset of 0, floor(-9.5)
    // puts the pivot, and so the left edge, at -10.
    const float fx = std::floor(x + 0.5f + (po.x - 0.5f) * width);
    const float fy = std::floor(y + 0.5f + (po.y - 0.5f) * height);
    const int w = int(std::floor(width + 0.5f));
    const int h = int(std::floor(height + 0.5f));
    engine::Transform* t = transform();
    t->SetLocalPosition({fx, fy, t->localPosition().z});
    SetDimensions(w, h);
    if (isAnchored()) {
        // The anchors take the new rectangle as their offsets.
        engine::Transform* parentT = t->parent();
        // The size is read back from the members because SetDimensions may have raised it to the
        // minimum.
        const float x0 = fx - po.x * float(mWidth);
        const float y0 = fy - po.y * float(mHeight);
        const float edges[4] = {x0, x0 + float(mWidth), y0, y0 + float(mHeight)};
        AnchorPoint* anchors[4] = {&leftAnchor, &rightAnchor, &bottomAnchor, &topAnchor};
        for (int i = 0; i < 4; ++i) {
            AnchorPoint& a = *anchors[i];
            if (!a.target) continue;
            std::array<engine::Vector3, 4> sides;
            const bool horizontal = i < 2;
            float at;
            // A target with sides is measured at a fraction between two of them. One without sides
            // counts as a point, and `relative` then has no effect.
            if (a.GetSides(parentT, sides)) {
                at = horizontal ? sides[0].x + (sides[2].x - sides[0].x) * a.relative
                                : sides[3].y + (sides[1].y - sides[3].y) * a.relative;
            } else {
                const engine::Vector3 p = GetLocalPos(a, parentT);
                at = horizontal ? p.x : p.y;
            }
            // This is the reverse of the sum in OnAnchor: an edge at 30 with its anchor at 20
            // stores 10. Rounding is needed because offsets are whole numbers.
            a.absolute = int(std::floor(edges[i] - at + 0.5f));
        }
    }
}

engine::Bounds UIWidget::CalculateBounds(const engine::Transform* relativeParent) const {
    std::array<engine::Vector3, 4> c = localCorners();
    if (relativeParent) {
        // Goes through world space, so the two transforms need not be related. For a rotated
        // widget the result is the upright box around its corners.
        const engine::Matrix4x4 m = relativeParent->worldToLocalMatrix() * transform()->localToWorldMatrix();
        for (auto& v : c) v = m.MultiplyPoint3x4(v);
    }
    // Starts from a corner and not from an empty box at the origin, which would stretch the bounds
    // to include the origin.
    engine::Bounds b(c[0], engine::Vector3::zero());
    for (int i = 1; i < 4; ++i) b.Encapsulate(c[i]);
    return b;
}

void UIWidget::MarkAsChanged() {
    mChanged = true;
    // A widget not yet in a panel (or in none) joins at its next update.
}

void UIWidget::ResizeCollider() {
    if (!autoResizeBoxCollider || !gameObject()) return;
    const std::array<engine::Vector3, 4> c = localCorners();
    const engine::Vector2 centre((c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f);
    // A 3D box wins when the object has both kinds. Its z centre and depth are kept, since the
    // widget is flat and has no value for them.
    if (auto* box = gameObject()->GetComponent<engine::BoxCollider>()) {
        box->SetCenter({centre.x, centre.y, box->center().z});
        box->SetSize({float(mWidth), float(mHeight), box->size().z});
    } else if (auto* box2 = gameObject()->GetComponent<engine::BoxCollider2D>()) {
        box2->offset = centre;
        box2->size = {float(mWidth), float(mHeight)};
    }
}

void UIWidget::MakePixelPerfect() {
    engine::Transform* t = transform();
    const engine::Vector3 p = t->localPosition();
    t->SetLocalPosition({std::nearbyint(p.x), std::nearbyint(p.y), std::nearbyint(p.z)});
    const engine::Vector3 s = t->localScale();
    // Scale goes back to 1 but keeps its sign in x and y, so a mirrored widget stays mirrored.
    t->SetLocalScale({s.x < 0 ? -1.0f : 1.0f, s.y < 0 ? -1.0f : 1.0f, 1.0f});
}

void UIWidget::CreatePanel() {
    // Repeated calls do nothing once a panel is held, so OnStart, OnUpdate and ParentHasChanged
    // can all call this freely.
    if (!started() || mPanel || !enabled() || !gameObject()->activeInHierarchy()) return;
    UIPanel* p = UIPanel::Find(transform(), true, gameObject()->layer());
    if (!p) return;
    mPanel = p;
    // Remembered so that OnUpdate can notice when the object is moved under another parent.
    mParentTransform = transform()->parent();
    p->AddWidget(this);
    Invalidate(true);
    mChanged = true;
}

void UIWidget::RemoveFromPanel() {
    if (UIPanel* p = mPanel.get()) p->RemoveWidget(this);
    // The draw call is a plain pointer, so it is dropped together with the panel even when the
    // panel itself is already gone.
    mPanel = nullptr;
    mDrawCall = nullptr;
}

void UIWidget::ParentHasChanged() {
    UIRect::ParentHasChanged();
    if (!mPanel) return;
    // This lookup does not create a panel; it only tests whether the nearest one is still ours. A
    // move within the same panel therefore keeps the membership.
    if (UIPanel::Find(transform(), false, -1) != mPanel.get()) {
        RemoveFromPanel();
        CreatePanel();
    }
}

int UIWidget::CompareMaterials(const UIWidget* a, const UIWidget* b) {
    const auto ma = a->material();
    const auto mb = b->material();
    const int ia = ma ? ma->GetInstanceID() : 0;
    const int ib = mb ? mb->GetInstanceID() : 0;
    // Compares instead of subtracting, since the difference of two ids could overflow. A missing
    // material counts as id 0.
    return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

engine::Color UIWidget::drawingColor() const {
    engine::Color c = mColor;
    // UpdateGeometry stores this alpha before it calls OnFill, so a fill sees the current frame's
    // value.
    c.a = mLastAlpha;
    return c;
}

void UIWidget::OnAnchor() {
    engine::Transform* t = transform();
    engine::Transform* parentT = t->parent();
    const engine::Vector3 pos = t->localPosition();
    const engine::Vector2 pvt = pivotOffset();
    // Starts from the present edges, so that an edge without an anchor keeps its place while the
    // others move.
    float lt = pos.x - pvt.x * float(mWidth);
    float rt = lt + float(mWidth);
    float bt = pos.y - pvt.y * float(mHeight);
    float tt = bt + float(mHeight);

    // Each anchored edge: the target's side at `relative` plus `absolute`.
    const auto edge = [&](const AnchorPoint& a, bool horizontal, float current) {
        if (!a.target) return current;
        std::array<engine::Vector3, 4> sides;
        if (a.GetSides(parentT, sides)) {
            const float from = horizontal ? sides[0].x : sides[3].y;
            const float to = horizontal ? sides[2].x : sides[1].y;
            // For sides at 0 and 200, a `relative` of 1 and an `absolute` of -10, the edge lands
            // at 190.
            return from + (to - from) * a.relative + float(a.absolute);
        }
        const engine::Vector3 p = GetLocalPos(a, parentT);
        return (horizontal ? p.x : p.y) + float(a.absolute);
    };
    lt = edge(leftAnchor, true, lt);
    rt = edge(rightAnchor, true, rt);
    bt = edge(bottomAnchor, false, bt);
    tt = edge(topAnchor, false, tt);

    engine::Vector3 newPos(lt + (rt - lt) * pvt.x, bt + (tt - bt) * pvt.y, pos.z);
    newPos.x = std::nearbyint(newPos.x);
    newPos.y = std::nearbyint(newPos.y);
    const int w = std::max(int(std::floor(rt - lt + 0.5f)), minWidth());
    const int h = std::max(int(std::floor(tt - bt + 0.5f)), minHeight());
    // The tolerance is on the squared distance, so a difference too small to matter does not touch
    // the transform and count as a move.
    if ((pos - newPos).sqrMagnitude() > 0.001f) t->SetLocalPosition(newPos);
    if (w != mWidth || h != mHeight) {
        // The size is stored directly because SetDimensions would shift the position and rewrite
        // the very offsets this result came from.
        mWidth = w;
        mHeight = h;
        mChanged = true;
        DimensionsChanged();
    }
}

void UIWidget::OnInit() {
    UIRect::OnInit();
    RemoveFromPanel();
    mChanged = true;
}

void UIWidget::OnStart() { CreatePanel(); }

void UIWidget::OnUpdate() {
    // The parent is compared by polling, and the new one is stored first so that the change is
    // handled once.
    if (mPanel && mParentTransform.get() != transform()->parent()) {
        mParentTransform = transform()->parent();
        ParentHasChanged();
    }
    if (!mPanel) CreatePanel();
}

void UIWidget::OnDisable() {
    RemoveFromPanel();
    UIRect::OnDisable();
}

void UIWidget::OnDestroy() {
    // The order others rely on: buffers back to the pool, off the panel,
    // callbacks dropped, and the system's release hook last.
    if (geometry.hasAllocated()) geometry.PushBuffers();
    RemoveFromPanel();
    onChange = nullptr;
    onPostFill = nullptr;
    ToolkitHooks::Get().WidgetDestroyed(*this);
}

std::string UIWidget::HierarchyPath() const { return HierarchyText::GetHierarchyPath(transform()); }

// Needs a panel, so it may be called only while mPanel is set.
engine::Matrix4x4 UIWidget::LocalToPanel() const { return mPanel->worldToLocal() * transform()->localToWorldMatrix(); }

bool UIWidget::UpdateGeometry(int frame) {
    const float alpha = CalculateFinalAlpha(frame);
    const bool byAlpha = alpha > 0.001f;
    const bool byPanel = mPanel->IsVisible(*this);
    // Visibility is tested on both counts before the refill check, so a widget that appears or
    // vanishes passes through the branch below once.
    if (byAlpha != mIsVisibleByAlpha || byPanel != mIsVisibleByPanel) {
        mIsVisibleByAlpha = byAlpha;
        mIsVisibleByPanel = byPanel;
        mChanged = true;
    }
    // Alpha is written into the vertex colours, so a change inherited from a parent needs a refill
    // too. A hidden widget skips this.
    if (mIsVisibleByAlpha && mLastAlpha != alpha) mChanged = true;
    mLastAlpha = alpha;

    if (mChanged) {
        mChanged = false;
        // A widget that loses its vertices must still report a change, or its old quads would stay
        // in the draw call; one that had none reports nothing.
        const bool had = geometry.hasVertices();
        if (!isVisible()) {
            geometry.Clear();
            return had;
        }
        // The batching keys are taken in the same step as the fill, so they match the vertices
        // about to be made.
        mKeyMaterial = material();
        mKeyTexture = mainTexture();
        mKeyShader = shader();
        const std::string& objectName = name();
        // A negative count would turn into a huge unsigned size, hence the lower limit of 0.
        geometry.PullBuffers(std::size_t(std::max(0, FillVertexCount())), objectName);
        OnFill(geometry.verts, geometry.uvs, geometry.cols);
        if (onPostFill) onPostFill(*this, 0, geometry.verts, geometry.uvs, geometry.cols);
        if (!geometry.hasVertices()) {
            geometry.mRtpVerts.clear();
            return had;
        }
        // Matrix and stamp are recorded together at the fill, as the baseline for the movement
        // test in later frames.
        mLocalToPanel = LocalToPanel();
        mMoveStamp = transform()->poseStamp();
        geometry.ApplyTransform(mLocalToPanel, objectName);
        return true;
    }
    if (!geometry.hasVertices()) return false;
    const std::uint64_t stamp = transform()->poseStamp();
    // The stamp is the cheap test that lets a still widget leave before any matrix is multiplied.
    if (stamp == mMoveStamp) return false;
    mMoveStamp = stamp;
    const engine::Matrix4x4 m = LocalToPanel();
    // A new stamp can still give the same matrix, for instance when the widget and its panel move
    // together. The comparison is bit by bit, so at worst 0 against -0 costs one needless
    // transform.
    if (std::memcmp(&m, &mLocalToPanel, sizeof m) == 0) return false;
    mLocalToPanel = m;
    geometry.ApplyTransform(m, name());
    return true;
}

}  // namespace kez
