/*
 * Gives a map object a scaled rectangle on the ground plane and ties it to a TileCollideManager.
 * Awake saves the local position and, if mAutoReg is set, registers with a manager; OnDestroy
 * takes the item out again. In between, ShiftPos moves the object between the saved position and
 * its parent's origin, and GetGlobalRect computes the rectangle afresh from the transform.
 */
#include "worldmap/TileCollideItem.h"

#include <algorithm>

#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "worldmap/LodBase.h"
#include "worldmap/TemplateFields.h"
#include "worldmap/TileCollideManager.h"

namespace kez {

namespace {

// The bool exists only so that the lambda runs during static initialisation and registers the type
// together with its field reader.
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<TileCollideItem>(&TileCollideItem::ReadFields);
    return true;
}();

}  // namespace

// The manager reference and the rectangle are left out, so a copy belongs to no manager until it
// registers or is given one.
TileCollideItem::TileCollideItem(const TileCollideItem& other)
    : engine::Behaviour(other),
      size(other.size),
      mInitLocalPos(other.mInitLocalPos),
      mShiftPosStartScale(other.mShiftPosStartScale),
      mShiftPosEndScale(other.mShiftPosEndScale),
      mAutoReg(other.mAutoReg),
      mIsActive(other.mIsActive),
      priority_(other.priority_) {}

void TileCollideItem::SetPriority(int priority) {
    // Stored even without a manager; with one, the list is sorted again at once.
    priority_ = priority;
    if (TileCollideManager* manager = mTileColliderManager.get()) manager->SortCol();
}

void TileCollideItem::SetTileCollideManager(TileCollideManager* manager) { mTileColliderManager = manager; }

// Takes the current position as the new starting point for ShiftPos. Called while the object is
// shifted, it makes the shifted position the start.
void TileCollideItem::ResetInitLocalPos() { mInitLocalPos = transform()->localPosition(); }

void TileCollideItem::tryRegister() {
    // A manager among the parents wins and replaces the one set earlier, which serves only as the
    // fallback. With neither, the item stays unregistered.
    if (auto* manager = gameObject()->GetComponentInParent<TileCollideManager>()) {
        mTileColliderManager = manager;
        manager->Add(this);
    } else if (TileCollideManager* set = mTileColliderManager.get()) {
        set->Add(this);
    }
}

void TileCollideItem::tryRegister(TileCollideManager* manager) {
    if (manager == nullptr) return;
    if (!mTileColliderManager) mTileColliderManager = manager;
    manager->Add(this);
}

void TileCollideItem::Activate() {
    // The flag remembers the last state set here or in Deactivate, so repeated calls do not reach
    // the game object.
    if (mIsActive) return;
    mIsActive = true;
    gameObject()->SetActive(true);
}

void TileCollideItem::Deactivate() {
    if (!mIsActive) return;
    mIsActive = false;
    gameObject()->SetActive(false);
}

void TileCollideItem::OnDespawn() {
    if (TileCollideManager* manager = mTileColliderManager.get()) manager->Remove(this);
}

void TileCollideItem::ShiftPos(float scale) {
    // At or below a the object sits at its saved position, from b on at the parent's origin, and
    // in between it is interpolated: with a = 1 and b = 3, a scale of 2 puts it halfway. If b is
    // not above a, the middle branch is never reached, so the division cannot be by zero.
    const float a = mShiftPosStartScale, b = mShiftPosEndScale;
    if (scale <= a) {
        transform()->SetLocalPosition(mInitLocalPos);
    } else if (scale < b) {
        const float t = std::clamp((scale - a) / (b - a), 0.0f, 1.0f);
        transform()->SetLocalPosition(engine::Vector3::Lerp(mInitLocalPos, engine::Vector3::zero(), t));
    } else {
        transform()->SetLocalPosition(engine::Vector3::zero());
    }
}

// The rectangle lies in the xz plane, so size.y goes with the z scale. Only the direct parent's
// scale is included. Size (2, 3) with own scale 2 and parent scale 1.5 gives (6, 9).
engine::Vector2 TileCollideItem::CalSizeScaled() const {
    const engine::Vector3 own = transform()->localScale();
    if (const engine::Transform* parent = transform()->parent()) {
        const engine::Vector3 p = parent->localScale();
        return {p.x * size.x * own.x, p.z * size.y * own.z};
    }
    return {size.x * own.x, size.y * own.z};
}

// Returns a reference to the member, which the next call updates in place; copy it to keep an
// earlier result.
const RotateRect& TileCollideItem::GetGlobalRect() {
    const engine::Vector3 p = transform()->position();
    mRect.UpdateRect({p.x, p.z}, CalSizeScaled());
    return mRect;
}

void TileCollideItem::SetScale(float scale) { transform()->SetLocalScale({scale, scale, scale}); }

void TileCollideItem::Awake() {
    (void)kRegistered;
    // Saved before registering, so the starting point is already valid if the manager shifts the
    // item while adding it.
    mInitLocalPos = transform()->localPosition();
    if (mAutoReg) tryRegister();
}

void TileCollideItem::Start() {
    // A new decoration is judged at once.
    if (LodBase* lod = gameObject()->GetComponentInParent<LodBase>()) lod->UpdateLod();
}

void TileCollideItem::OnDestroy() { OnDespawn(); }

// The saved position and the active flag are not read from the template; Awake sets the former.
void TileCollideItem::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& self = static_cast<TileCollideItem&>(component);
    fields::ReadVector2(f, "size", self.size, "TileCollideItem");
    fields::Read(f, "priority", self.priority_);
    fields::Read(f, "mShiftPosStartScale", self.mShiftPosStartScale);
    fields::Read(f, "mShiftPosEndScale", self.mShiftPosEndScale);
    fields::Read(f, "mAutoReg", self.mAutoReg);
}

}  // namespace kez
