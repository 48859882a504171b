#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/math/Matrix4x4.h"
#include "platform/scene/Component.h"
#include "platform/scene/ComponentPool.h"

namespace engine {

enum class Space { World = 0, Self = 1 };

// Position, rotation and scale of a scene object, and its place in the
// hierarchy. Children are ordered (sibling index). Every scene object has
// exactly one; it cannot be removed.
class Transform final : public Component {
public:
    ENGINE_COMPONENT_NOCOPY(Transform)
    ENGINE_POOLED(Transform)

    Transform* parent() const { return parent_; }
    Transform* root() const;
    // Moves this object below newParent (null: to the top of its scene).
    // worldPositionStays keeps the world position, rotation and, as far as a
    // scale can, the world scale.
    void SetParent(Transform* newParent, bool worldPositionStays = true);
    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int index) const;
    const std::vector<Transform*>& children() const { return children_; }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    bool IsChildOf(const Transform* ancestor) const;  // true for itself too
    // A descendant by path of child names ("a/b/c"), inactive ones included.
    Transform* Find(std::string_view path) const;
    void DetachChildren();

    Vector3 localPosition() const { return localPosition_; }
    void SetLocalPosition(Vector3 p) {
        localPosition_ = p;
        PoseWritten();
    }
    Quaternion localRotation() const { return localRotation_; }
    void SetLocalRotation(Quaternion q) {
        localRotation_ = q.normalized();
        PoseWritten();
    }
    Vector3 localScale() const { return localScale_; }
    void SetLocalScale(Vector3 s) {
        localScale_ = s;
        PoseWritten();
    }
    // The same as SetLocalPosition(p), then SetLocalRotation(q).
    void SetLocalPositionAndRotation(Vector3 p, Quaternion q) {
        localPosition_ = p;
        localRotation_ = q.normalized();
        changeCount_ += 2;
        changedAt_ = changeCount_;
        MarkWorldChanged();
    }
    // Asks for the cache line a write of the local pose touches.
    void PrefetchPoseWrite() const { __builtin_prefetch(&parent_, 1); }
    Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
    void SetLocalEulerAngles(Vector3 e) {
        localRotation_ = Quaternion::Euler(e);
        PoseWritten();
    }

    Vector3 position() const { return parent_ ? ParentedPosition() : localPosition_; }
    void SetPosition(Vector3 p);
    Quaternion rotation() const;
    void SetRotation(Quaternion q);
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
    Vector3 lossyScale() const;
    void SetPositionAndRotation(Vector3 p, Quaternion q) {
        SetPosition(p);
        SetRotation(q);
    }

    Vector3 right() const { return rotation() * Vector3::right(); }
    Vector3 up() const { return rotation() * Vector3::up(); }
    Vector3 forward() const { return rotation() * Vector3::forward(); }

    Matrix4x4 localToWorldMatrix() const {
        UpdateWorld();
        return world_;
    }
    Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }
    Vector3 TransformPoint(Vector3 p) const { return localToWorldMatrix().MultiplyPoint3x4(p); }
    Vector3 InverseTransformPoint(Vector3 p) const { return worldToLocalMatrix().MultiplyPoint3x4(p); }
    Vector3 TransformDirection(Vector3 d) const { return rotation() * d; }
    Vector3 InverseTransformDirection(Vector3 d) const { return Quaternion::Inverse(rotation()) * d; }
    Vector3 TransformVector(Vector3 v) const { return localToWorldMatrix().MultiplyVector(v); }

    void Translate(Vector3 delta, Space relativeTo = Space::Self);
    void Rotate(Vector3 eulers, Space relativeTo = Space::Self);
    void LookAt(Vector3 worldPosition, Vector3 worldUp = Vector3::up());

    // Set by every write of the pose of this transform or of one above it and
    // by a change of parent; only code clears it. A new transform has it set.
    bool hasChanged() const;
    void SetHasChanged(bool changed);
    // Grows with every pose write of any transform: caches of world poses
    // (the physics shapes) are current while it stays the same.
    static std::uint64_t poseWriteCount() { return changeCount_; }
    // The stamp of the latest pose write of this transform or of one above
    // it (one process-wide count): a cache of a pose derived from them is
    // stale once the stamp is greater than the one it was built at.
    std::uint64_t poseStamp() const {
        std::uint64_t stamp = 0;
        for (const Transform* t = this; t; t = t->parent_) stamp = t->changedAt_ > stamp ? t->changedAt_ : stamp;
        return stamp;
    }

protected:
    void DestroyNow() override;

private:
    friend class GameObject;
    friend class SceneManager;
    friend class Lifecycle;
    // The world pose is kept until a local pose on the way to the root
    // changes: every write marks this transform and everything below it (a
    // transform whose world pose is stale has stale ones below it, so the
    // marking stops there), and the next read recomputes from the parent.
    void MarkWorldChanged() {
        if (worldChanged_) return;
        worldChanged_ = true;
        for (Transform* c : children_) c->MarkWorldChanged();
    }
    void UpdateWorld() const;
    Vector3 ParentedPosition() const;
    // A write of the local pose: stamps the change (which the transforms below
    // see through their parents) and marks the world poses stale.
    void PoseWritten() {
        changedAt_ = ++changeCount_;
        MarkWorldChanged();
    }

    std::vector<Transform*> children_;
    // What reading the position and writing the local pose touch: one cache
    // line, as the pool starts every transform on a line.
    Transform* parent_ = nullptr;
    Vector3 localPosition_;
    Quaternion localRotation_;
    mutable bool worldChanged_ = true;
    // The change flag as stamps of one process-wide count, so that a write
    // costs nothing below it: the flag is set when this transform or one above
    // it was written after the flag was last cleared here.
    // A new transform is stamped 1, so the count starts there: the first
    // write of the process must stamp above it.
    static inline std::uint64_t changeCount_ = 1;
    std::uint64_t changedAt_ = 1;
    Vector3 localScale_ = Vector3::one();
    std::uint64_t clearedAt_ = 0;
    mutable Matrix4x4 world_;
    mutable Quaternion worldRotation_;
    mutable Vector3 worldScale_ = Vector3::one();
};

}  // namespace engine
