/*
 * Holds the scene helpers that are not inline: the child lookup that throws, rotation as four
 * numbers, re-parenting and the camera conversions. Each camera method builds a vector from its
 * inputs, lets the camera convert it and unpacks the result through the local Out and OutRay.
 */
#include "core/ext/SceneExtensions.h"

namespace kez {

namespace {

void Out(engine::Vector3 v, float& x, float& y, float& z) {
    x = v.x;
    y = v.y;
    z = v.z;
}

void OutRay(const engine::Ray& r, float& ox, float& oy, float& oz, float& dx, float& dy, float& dz) {
    Out(r.origin, ox, oy, oz);
    Out(r.direction, dx, dy, dz);
}

}  // namespace

// Throws where Find gives null, so both ComponentByName forms can use the child unchecked. The
// message carries the path that failed.
const engine::Transform& TransformExt::Child(const engine::Transform& t, std::string_view name) {
    const engine::Transform* child = t.Find(name);
    if (!child) throw std::runtime_error("ComponentByName: no child \"" + std::string(name) + "\"");
    return *child;
}

void TransformExt::GetLocalRotation(const engine::Transform& t, float& x, float& y, float& z, float& w) {
    const engine::Quaternion q = t.localRotation();
    x = q.x;
    y = q.y;
    z = q.z;
    w = q.w;
}

// The object and transform overloads treat null differently: a null GameObject* throws before
// anything moves, a null Transform* detaches. A bare nullptr fits both and does not compile.
void GameObjectExt::SetParent(engine::GameObject& g, engine::GameObject* parent) {
    if (!parent) throw std::invalid_argument("SetParent: no parent object");
    g.transform()->SetParent(parent->transform(), true);
}

void CameraExt::ScreenPointToRayNonAlloc(const engine::Camera& c, float x, float y, float z, float& ox, float& oy,
                                         float& oz, float& dx, float& dy, float& dz) {
    OutRay(c.ScreenPointToRay({x, y, z}), ox, oy, oz, dx, dy, dz);
}

void CameraExt::ViewportPointToRayNonAlloc(const engine::Camera& c, float x, float y, float z, float& ox, float& oy,
                                           float& oz, float& dx, float& dy, float& dz) {
    OutRay(c.ViewportPointToRay({x, y, z}), ox, oy, oz, dx, dy, dz);
}

void CameraExt::ScreenToWorldPointNonAlloc(const engine::Camera& c, float x, float y, float z, float& ox, float& oy,
                                           float& oz) {
    Out(c.ScreenToWorldPoint({x, y, z}), ox, oy, oz);
}

void CameraExt::ViewportToScreenPointNonAlloc(const engine::Camera& c, float x, float y, float z, float& ox, float& oy,
                                              float& oz) {
    Out(c.ViewportToScreenPoint({x, y, z}), ox, oy, oz);
}

}  // namespace kez
