/*
 * Copies the bone's local x and z onto the projector when either has changed; Start looks the bone
 * up once, and without it Update leaves the projector where it is.
 */
#include "rendering/projector/FastShadowProjector.h"

#include "platform/math/Mathf.h"

namespace kez {

void FastShadowProjector::Start() {
    engine::Transform* parent = transform()->parent();
    engine::Transform* grandparent = parent ? parent->parent() : nullptr;
    mSkinRoot = grandparent ? grandparent->Find("Bip001") : nullptr;
    // The y taken here is kept, since Update overwrites x and z alone.
    mPosition = transform()->localPosition();
    Update();
}

void FastShadowProjector::Update() {
    engine::Transform* bone = mSkinRoot.get();
    if (!bone) return;
    const engine::Vector3 p = bone->localPosition();
    if (engine::Mathf::Approximately(p.x, mPosition.x) && engine::Mathf::Approximately(p.z, mPosition.z)) return;
    mPosition.x = p.x;
    mPosition.z = p.z;
    transform()->SetLocalPosition(mPosition);
}

}  // namespace kez
