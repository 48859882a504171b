/*
 * Ties a rectangle to its anchor targets and caches what it looks up in the hierarchy: parent,
 * root, camera and the targets' rects or cameras. Start and OnEnable prepare the state, then
 * Update resolves the targets when needed and calls OnAnchor, where the derived class moves
 * itself. A frame stamp keeps Update from applying anchors already handled in that frame. OnInit
 * and ParentHasChanged drop the caches, and the next use fills them again.
 */
#include "ui/toolkit/UIRect.h"

#include <cmath>

#include "platform/loop/Time.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UIRoot.h"
#include "ui/toolkit/UiMath.h"
#include "ui/toolkit/UiTools.h"

namespace kez {

void UIRect::AnchorPoint::Set(float r, float a) {
    relative = r;
    // Rounds to the nearest integer with halves going up: 2.5 becomes 3 and -2.5 becomes -2.
    absolute = int(std::floor(a + 0.5f));
}

void UIRect::AnchorPoint::Set(engine::Transform* t, float r, float a) {
    target = t;
    Set(r, a);
}

bool UIRect::AnchorPoint::GetSides(engine::Transform* relativeTo, std::array<engine::Vector3, 4>& sides) const {
    if (!target) return false;
    // Uses the rect resolved by ResetAnchors, or looks it up when none is cached. A rect is
    // preferred to a camera on the same target.
    if (UIRect* r = rect ? rect.get() : target->GetComponent<UIRect>()) {
        sides = r->GetSides(relativeTo);
        return true;
    }
    engine::Camera* cam = targetCam ? targetCam.get() : target->GetComponent<engine::Camera>();
    if (!cam) return false;
    sides = UiTools::GetSides(*cam, relativeTo);
    return true;
}

// The cached references, frame stamps and started flag are left at their defaults, so the copy
// looks up its own surroundings and runs its own start.
UIRect::UIRect(const UIRect& o)
    : engine::Behaviour(o),
      leftAnchor(o.leftAnchor),
      rightAnchor(o.rightAnchor),
      bottomAnchor(o.bottomAnchor),
      topAnchor(o.topAnchor),
      updateAnchors(o.updateAnchors),
      // A copy of a mirrored rect carries its mirror: it is not mirrored again.
      isArabicFlip(o.isArabicFlip),
      isArabicInitDone(o.isArabicInitDone) {}

UIRect* UIRect::parent() {
    // Finding no parent is remembered too. The search repeats only after a reset or when a parent
    // that was found no longer exists.
    if (!mParentFound || (mParent.assigned() && !mParent)) {
        mParentFound = true;
        mParent = nullptr;
        for (engine::Transform* t = transform()->parent(); t; t = t->parent()) {
            if (UIRect* r = t->GetComponent<UIRect>()) {
                mParent = r;
                break;
            }
        }
    }
    return mParent.get();
}

UIRoot* UIRect::root() {
    if (!mRootSet || (mRoot.assigned() && !mRoot)) {
        mRootSet = true;
        mRoot = gameObject()->GetComponentInParent<UIRoot>();
    }
    return mRoot.get();
}

engine::Camera* UIRect::anchorCamera() {
    if (!mCamSet || !mCam) {
        mCam = UiTools::FindCameraForLayer(gameObject()->layer());
        // Unlike the parent and root, a failed search is not remembered, so the camera is looked
        // for again on the next call.
        mCamSet = mCam.alive();
    }
    return mCam.get();
}

float UIRect::finalAlpha() { return CalculateFinalAlpha(engine::Time::frameCount()); }

std::array<engine::Vector3, 4> UIRect::GetSides(engine::Transform* relativeTo) const {
    std::array<engine::Vector3, 4> sides = UiMath::SidesOf(worldCorners());
    if (relativeTo)
        for (auto& s : sides) s = relativeTo->InverseTransformPoint(s);
    return sides;
}

void UIRect::SetAnchor(engine::Transform* t) {
    leftAnchor.Set(t, 0, 0);
    rightAnchor.Set(t, 1, 0);
    bottomAnchor.Set(t, 0, 0);
    topAnchor.Set(t, 1, 0);
    // With a null target this clears the cached rects and cameras, and UpdateAnchors then returns
    // without moving anything.
    ResetAndUpdateAnchors();
}

void UIRect::SetAnchor(engine::GameObject* go) { SetAnchor(go ? go->transform() : nullptr); }

void UIRect::SetAnchor(engine::GameObject* go, int left, int bottom, int right, int top) {
    // Relative 0 and 1 are the target's own edges, so left 10 and right -10 leave a gap of 10
    // inside both sides.
    SetAnchor(go, 0, left, 0, bottom, 1, right, 1, top);
}

void UIRect::SetAnchor(engine::GameObject* go, float left, int leftOffset, float bottom, int bottomOffset, float right,
                       int rightOffset, float top, int topOffset) {
    engine::Transform* t = go ? go->transform() : nullptr;
    leftAnchor.Set(t, left, float(leftOffset));
    rightAnchor.Set(t, right, float(rightOffset));
    bottomAnchor.Set(t, bottom, float(bottomOffset));
    topAnchor.Set(t, top, float(topOffset));
    ResetAndUpdateAnchors();
}

void UIRect::ResetAnchors() {
    mAnchorsCached = true;
    for (AnchorPoint* a : {&leftAnchor, &rightAnchor, &bottomAnchor, &topAnchor}) {
        a->rect = a->target ? a->target->GetComponent<UIRect>() : nullptr;
        a->targetCam = a->target && !a->rect ? a->target->GetComponent<engine::Camera>() : nullptr;
    }
    mParentFound = false;
}

void UIRect::ResetAndUpdateAnchors() {
    ResetAnchors();
    UpdateAnchors();
}

void UIRect::UpdateAnchors() {
    if (!isAnchored()) return;
    if (!mAnchorsCached) ResetAnchors();
    // Stamping the frame makes a later Update in the same frame skip its own anchor pass.
    mUpdateFrame = engine::Time::frameCount();
    OnAnchor();
}

void UIRect::UpdateAnchorsInternal(int frame) {
    // The stamp must come before the loop: when two rects are anchored to each other, the second
    // finds the first already stamped and the recursion ends.
    mUpdateFrame = frame;
    mUpdateAnchors = false;
    if (!isAnchored()) return;
    // A target anchored itself moves first, so that this rect sees where it ends.
    for (AnchorPoint* a : {&leftAnchor, &rightAnchor, &bottomAnchor, &topAnchor}) {
        // The target's own updateAnchors mode is not asked here, so one set to OnStart is applied
        // again too.
        if (UIRect* r = a->rect.get(); r && r->mUpdateFrame != frame) r->UpdateAnchorsInternal(frame);
    }
    OnAnchor();
}

void UIRect::ParentHasChanged() {
    mParentFound = false;
    mRootSet = false;
    mCamSet = false;
    mAnchorsCached = false;
    Invalidate(false);
}

void UIRect::Invalidate(bool includeChildren) {
    // No frame has the number -1, so the final alpha counts as not yet computed.
    mAlphaFrameID = -1;
    if (!includeChildren) return;
    for (UIRect* r : gameObject()->GetComponentsInChildren<UIRect>())
        if (r != this) r->mAlphaFrameID = -1;
}

void UIRect::Awake() {
    mStarted = false;
    mAlphaFrameID = -1;
}

void UIRect::OnEnable() {
    mUpdateFrame = -1;
    if (updateAnchors == AnchorUpdate::OnEnable) {
        mAnchorsCached = false;
        mUpdateAnchors = true;
    }
    // The first enable comes before Start, which calls OnInit itself. Later enables call it here.
    if (mStarted) OnInit();
    // Reset again because an OnInit override may apply the anchors and stamp the frame, which
    // would make Update skip them.
    mUpdateFrame = -1;
}

void UIRect::OnInit() {
    mParentFound = false;
    mRootSet = false;
    mCamSet = false;
    mAnchorsCached = false;
}

void UIRect::StartArabicInit() {
    if (isArabicInitDone) return;
    // Set before the test, so the decision is made once. A second negation would undo the
    // mirroring.
    isArabicInitDone = true;
    if (!isArabicFlip || !ToolkitHooks::Get().IsArabic()) return;
    engine::Vector3 scale = transform()->localScale();
    scale.x = -scale.x;
    transform()->SetLocalScale(scale);
}

void UIRect::Start() {
    StartArabicInit();
    mStarted = true;
    OnInit();
    // Arms one anchor pass for the next Update. OnUpdate mode needs no flag, since it applies them
    // every frame.
    if (updateAnchors != AnchorUpdate::OnUpdate) mUpdateAnchors = true;
    OnStart();
}

void UIRect::Update() {
    if (!mAnchorsCached) ResetAnchors();
    const int frame = engine::Time::frameCount();
    if (mUpdateFrame != frame && (updateAnchors == AnchorUpdate::OnUpdate || mUpdateAnchors))
        UpdateAnchorsInternal(frame);
    OnUpdate();
}

engine::Vector3 UIRect::GetLocalPos(const AnchorPoint& ac, engine::Transform* relativeTo) {
    // Without a target the result is the origin, and without relativeTo it is the world position.
    if (!ac.target) return engine::Vector3::zero();
    const engine::Vector3 world = ac.target->position();
    return relativeTo ? relativeTo->InverseTransformPoint(world) : world;
}

}  // namespace kez
