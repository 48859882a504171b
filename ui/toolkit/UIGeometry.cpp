/*
 * Holds a widget's quads from filling to drawing. The fill lists take storage from the shared
 * pool, `ApplyTransform` derives the panel-space positions from them, and `WriteToBuffers` copies
 * the result into a batch. After the positions change, the transform has to run again before the
 * next write.
 */
#include "ui/toolkit/UIGeometry.h"

#include <algorithm>

#include "ui/toolkit/CachedGeometries.h"

namespace kez {

bool UIGeometry::hasAllocated() const {
    return verts.capacity() > 0 || uvs.capacity() > 0 || cols.capacity() > 0 || mRtpVerts.capacity() > 0;
}

void UIGeometry::Clear() {
    verts.clear();
    uvs.clear();
    cols.clear();
    mRtpVerts.clear();
}

void UIGeometry::PullBuffers(std::size_t n, std::string_view objectName) {
    CachedGeometries::Pull(n, verts, objectName);
    CachedGeometries::Pull(n, uvs, objectName);
    CachedGeometries::Pull(n, cols, objectName);
}

void UIGeometry::PushBuffers() {
    CachedGeometries::Push(verts);
    CachedGeometries::Push(uvs);
    CachedGeometries::Push(cols);
    CachedGeometries::Push(mRtpVerts);
}

void UIGeometry::ApplyTransform(const engine::Matrix4x4& m, std::string_view objectName) {
    // The pool is asked only when the storage is too small, so repeated transforms of an unchanged
    // size reuse the list.
    if (mRtpVerts.capacity() < verts.size()) CachedGeometries::Pull(verts.size(), mRtpVerts, objectName);
    mRtpVerts.resize(verts.size());
    for (std::size_t i = 0; i < verts.size(); ++i) mRtpVerts[i] = m.MultiplyPoint3x4(verts[i]);
}

std::size_t UIGeometry::WriteToBuffers(engine::Vector3* v, engine::Vector2* u, engine::Color* c,
                                       std::size_t offset) const {
    // The count comes from the transformed positions; `uvs` and `cols` must hold at least as many
    // entries, or the copies read past their ends.
    const std::size_t n = mRtpVerts.size();
    std::copy(mRtpVerts.begin(), mRtpVerts.end(), v + offset);
    std::copy(uvs.begin(), uvs.begin() + std::ptrdiff_t(n), u + offset);
    std::copy(cols.begin(), cols.begin() + std::ptrdiff_t(n), c + offset);
    return offset + n;
}

}  // namespace kez
