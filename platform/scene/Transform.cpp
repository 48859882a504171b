/*
 * Keeps the parent and child links of scene objects and derives world poses from local ones. The
 * world setters convert their value into the parent's space and go through the local setters,
 * which stamp the write and mark the world pose stale; the next read recomputes it in UpdateWorld.
 * SetParent also works with the scene store: an object is listed either among its parent's
 * children or among its scene's roots, so a move has to update both sides.
 */
#include "platform/scene/Transform.h"

#include <algorithm>

#include "platform/log/Debug.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Lifecycle.h"
#include "platform/scene/SceneStore.h"

namespace engine {

Transform* Transform::root() const {
    const Transform* t = this;
    while (t->parent_) t = t->parent_;
    return const_cast<Transform*>(t);
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) {
        Debug::LogError("Transform child out of bounds");
        return nullptr;
    }
    return children_[static_cast<size_t>(index)];
}

// Counts among the scene's root objects when there is no parent. An object found in neither list
// gives 0 as well.
int Transform::GetSiblingIndex() const {
    const std::vector<Transform*>* list = nullptr;
    std::vector<Transform*> roots;
    if (parent_) {
        list = &parent_->children_;
    } else if (auto* r = detail::RootsOf(gameObject()->sceneHandle_)) {
        int i = 0;
        for (GameObject* g : *r) {
            if (g == gameObject()) return i;
            ++i;
        }
        return 0;
    }
    if (!list) return 0;
    auto it = std::find(list->begin(), list->end(), this);
    return it == list->end() ? 0 : static_cast<int>(it - list->begin());
}

void Transform::SetSiblingIndex(int index) {
    if (parent_) {
        auto& list = parent_->children_;
        list.erase(std::find(list.begin(), list.end(), this));
        // Clamped after the erase, so the index refers to the list without this entry: of 4
        // siblings 3 remain, and 3 or more means last.
        index = std::clamp(index, 0, static_cast<int>(list.size()));
        list.insert(list.begin() + index, this);
    } else if (auto* r = detail::RootsOf(gameObject()->sceneHandle_)) {
        auto it = std::find(r->begin(), r->end(), gameObject());
        if (it == r->end()) return;
        r->erase(it);
        index = std::clamp(index, 0, static_cast<int>(r->size()));
        r->insert(r->begin() + index, gameObject());
    }
}

// SetSiblingIndex clamps to the end, so a huge index does without the sibling count.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

bool Transform::IsChildOf(const Transform* ancestor) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == ancestor) return true;
    return false;
}

// Goes down one name per level and takes the first child that matches, without going back: with
// two children "a", the path "a/b" looks only below the first. A name that is not found ends the
// walk with null.
Transform* Transform::Find(std::string_view path) const {
    const Transform* cur = this;
    size_t pos = 0;
    while (cur) {
        size_t slash = path.find('/', pos);
        std::string_view part =
            path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        const Transform* next = nullptr;
        for (Transform* c : cur->children_) {
            if (c->gameObject()->name() == part) {
                next = c;
                break;
            }
        }
        cur = next;
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    return const_cast<Transform*>(cur);
}

void Transform::DetachChildren() {
    while (!children_.empty()) children_.back()->SetParent(nullptr, true);
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    GameObject* go = gameObject();
    if (newParent == parent_) return;
    if (go->destroying_) return;
    // IsChildOf is true for the transform itself, so this refuses both self-parenting and a loop,
    // in which walks up to the root would not end.
    if (newParent && newParent->IsChildOf(this)) {
        Debug::LogError("Cannot make a transform a child of itself or of one of its children.");
        return;
    }
    if (newParent && newParent->gameObject()->destroying_) {
        Debug::LogError("Cannot set the parent of a GameObject to one that is being destroyed.");
        return;
    }
    // Read while the old parent is still linked; afterwards the same local values give a different
    // world pose.
    Vector3 wp = position();
    Quaternion wr = rotation();
    Vector3 ws = lossyScale();

    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    } else {
        detail::RemoveRoot(go->sceneHandle_, go);
    }
    parent_ = newParent;
    // The cached world poses of this subtree were computed through the old parent.
    PoseWritten();
    if (newParent) {
        newParent->children_.push_back(this);
        int target = newParent->gameObject()->sceneHandle_;
        if (target != go->sceneHandle_) detail::MoveTree(go, target);
    } else {
        // A detached object becomes a root of the scene it is already in.
        detail::AddRoot(go->sceneHandle_, go);
    }

    if (worldPositionStays) {
        SetPosition(wp);
        SetRotation(wr);
        // Scales multiply per axis, so the local one is a quotient: world 6 below a parent of 2
        // gives 3. Where the parent's scale is 0 the result is 0, which avoids dividing by zero.
        Vector3 ps = parent_ ? parent_->lossyScale() : Vector3::one();
        auto div = [](float a, float b) { return b != 0 ? a / b : 0.0f; };
        SetLocalScale({div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)});
    }
    bool parentActive = parent_ ? parent_->gameObject()->activeInHierarchy() : true;
    Lifecycle::SetTreeActive(go, parentActive);
}

// The parent is refreshed first; the recursion stops at the nearest ancestor whose pose is
// current.
void Transform::UpdateWorld() const {
    if (!worldChanged_) return;
    const Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
    if (parent_) {
        parent_->UpdateWorld();
        world_ = parent_->world_ * local;
        worldRotation_ = parent_->worldRotation_ * localRotation_;
        worldScale_ = Vector3::Scale(localScale_, parent_->worldScale_);
    } else {
        world_ = local;
        worldRotation_ = localRotation_;
        worldScale_ = localScale_;
    }
    worldChanged_ = false;
}

// Needs a parent. It uses the parent's matrix alone, so reading a position neither builds this
// transform's matrix nor clears its stale mark.
Vector3 Transform::ParentedPosition() const {
    parent_->UpdateWorld();
    return parent_->world_.MultiplyPoint3x4(localPosition_);
}

void Transform::SetPosition(Vector3 p) {
    SetLocalPosition(parent_ ? parent_->worldToLocalMatrix().MultiplyPoint3x4(p) : p);
}

Quaternion Transform::rotation() const {
    UpdateWorld();
    return worldRotation_;
}

// World rotation is parent * local, so the parent's inverse goes on the left.
void Transform::SetRotation(Quaternion q) {
    SetLocalRotation(parent_ ? Quaternion::Inverse(parent_->rotation()) * q : q);
}

Vector3 Transform::lossyScale() const {
    UpdateWorld();
    return worldScale_;
}

void Transform::Translate(Vector3 delta, Space relativeTo) {
    // In Self space the delta is rotated but not scaled, so its length stays in world units.
    if (relativeTo == Space::World) SetPosition(position() + delta);
    else SetPosition(position() + TransformDirection(delta));
}

void Transform::Rotate(Vector3 eulers, Space relativeTo) {
    Quaternion e = Quaternion::Euler(eulers);
    // A factor on the right turns about the object's own axes, one on the left about the world
    // axes.
    if (relativeTo == Space::Self) SetLocalRotation(localRotation_ * e);
    else SetRotation(e * rotation());
}

void Transform::LookAt(Vector3 target, Vector3 worldUp) {
    Vector3 d = target - position();
    // A target at this very position gives no direction, so the rotation stays.
    if (d.sqrMagnitude() > 0) SetRotation(Quaternion::LookRotation(d, worldUp));
}

// Compares stamps up the chain with this transform's own clear stamp: cleared at 7, a parent
// written at 8 makes it true.
bool Transform::hasChanged() const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t->changedAt_ > clearedAt_) return true;
    return false;
}

// Setting the flag takes a new stamp, so poseWriteCount() grows too and the transforms below see
// the change. Clearing affects this transform alone.
void Transform::SetHasChanged(bool changed) {
    if (changed) changedAt_ = ++changeCount_;
    else clearedAt_ = changeCount_;
}

void Transform::DestroyNow() {
    // A transform goes only with its object.
    Debug::LogError("Destroying the transform component is not permitted. Destroy the GameObject instead.");
}

}  // namespace engine
