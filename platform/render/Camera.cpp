/*
 * Turns a camera's transform and lens settings into view and projection matrices, and uses them to
 * convert points between world, viewport and screen space and to build rays and culling planes.
 * Either matrix can be replaced by an explicit override, which then takes precedence over the
 * derived one. Screen conversions go through viewport space, where x and y run from 0 to 1 across
 * the pixel rectangle and z is the distance in front of the camera. Enabled cameras are tracked in
 * a shared list that the lookups for all cameras and the main camera walk in order.
 */
#include "platform/render/Camera.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/app/Screen.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/render/RenderPipeline.h"
#include "platform/render/RenderSystems.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace engine {
namespace {

// Enabled cameras in the order they were enabled.
std::vector<Ref<Camera>>& enabledCameras() {
    static std::vector<Ref<Camera>> list;
    return list;
}

// Runs during static initialization, so the component type is registered with its field reader
// before main starts.
const bool registered = [] {
    ComponentRegistry::Register<Camera>(&Camera::ReadFields);
    return true;
}();

}  // namespace

void Camera::OnEnable() {
    enabledCameras().emplace_back(this);
    RenderSystems::Ensure();
}

void Camera::OnDisable() {
    auto& l = enabledCameras();
    // Also sweeps out references whose camera no longer exists, so dead entries don't pile up in
    // the list.
    l.erase(std::remove_if(l.begin(), l.end(), [&](const Ref<Camera>& c) { return !c || c.get() == this; }), l.end());
}

const std::vector<Ref<Camera>>& Camera::EnabledCameras() { return enabledCameras(); }

std::vector<Camera*> Camera::allCameras() {
    std::vector<Camera*> out;
    // The list may hold dead references or cameras that aren't active at the moment, so each entry
    // is checked. The result is a snapshot of raw pointers: enabling or disabling cameras while
    // walking it is fine, but destroying one leaves its pointer dangling.
    for (auto& c : enabledCameras())
        if (c && c->isActiveAndEnabled()) out.push_back(c.get());
    return out;
}

Camera* Camera::main() {
    for (Camera* c : allCameras())
        if (c->CompareTag("MainCamera")) return c;
    return nullptr;
}

Rect Camera::pixelRect() const {
    const float w = targetTexture ? float(targetTexture->width()) : float(Screen::width());
    const float h = targetTexture ? float(targetTexture->height()) : float(Screen::height());
    const float x0 = std::clamp(rect.xMin(), 0.f, 1.f), x1 = std::clamp(rect.xMax(), 0.f, 1.f);
    const float y0 = std::clamp(rect.yMin(), 0.f, 1.f), y1 = std::clamp(rect.yMax(), 0.f, 1.f);
    // Edges are rounded rather than sizes, so neighbouring viewports share a border with no gap or
    // overlap. With a width of 101 split at 0.5, the edge 50.5 rounds to 50 under the default
    // half-to-even mode, giving 0 to 50 and 50 to 101.
    return Rect::MinMaxRect(std::nearbyint(x0 * w), std::nearbyint(y0 * h), std::nearbyint(x1 * w),
                            std::nearbyint(y1 * h));
}

int Camera::pixelWidth() const { return int(pixelRect().width); }
int Camera::pixelHeight() const { return int(pixelRect().height); }

float Camera::aspect() const {
    // An explicit aspect wins. Otherwise it follows the pixel rectangle, with 1 for an empty
    // height to avoid dividing by zero.
    if (aspect_) return *aspect_;
    const Rect r = pixelRect();
    return r.height > 0 ? r.width / r.height : 1.f;
}

namespace {

// Compares exactly with 1, so a scale that is merely close takes the general path in PoseMatrix.
// With no parent and unit scale, the local-to-world matrix already is the bare pose.
bool IsLocalPose(const Transform& t) {
    const Vector3 s = t.localScale();
    return !t.parent() && s.x == 1 && s.y == 1 && s.z == 1;
}

// The transform's position and rotation without its scale. A top-level
// transform of unit scale holds exactly that already.
Matrix4x4 PoseMatrix(const Transform* t) {
    if (!t) return Matrix4x4::identity();
    if (IsLocalPose(*t)) return t->localToWorldMatrix();
    return Matrix4x4::TRS(t->position(), t->rotation(), Vector3::one());
}

}  // namespace

bool Camera::usesLocalPose() const {
    const Transform* t = transform();
    return !worldToCamera_ && t && IsLocalPose(*t);
}

Matrix4x4 Camera::worldToCameraMatrix() const {
    if (worldToCamera_) return *worldToCamera_;
    Matrix4x4 m = PoseMatrix(transform()).inverse();
    // Camera space looks down -z.
    for (int c = 0; c < 4; ++c) m(2, c) = -m(2, c);
    return m;
}

Matrix4x4 Camera::cameraToWorldMatrix() const {
    if (worldToCamera_) return worldToCamera_->inverse();
    Matrix4x4 m = PoseMatrix(transform());
    // The inverse of the flip above: here z is negated before the pose is applied, which means
    // column 2 instead of row 2. Both functions must change together to stay inverses.
    for (int r = 0; r < 4; ++r) m(r, 2) = -m(r, 2);
    return m;
}

Matrix4x4 Camera::projectionMatrix() const { return projection_ ? *projection_ : BuiltProjection().matrix; }

std::uint64_t Camera::projectionStamp() const { return projection_ ? setProjectionStamp_ : BuiltProjection().stamp; }

// Rebuilds the matrix only when an input differs from the memo, and gives each rebuild a new stamp
// so callers can detect a change without comparing matrices. The returned reference points at the
// memo itself, so its content changes on the next rebuild.
const Camera::ProjectionMemo& Camera::BuiltProjection() const {
    const float a = aspect();
    ProjectionMemo& m = projectionMemo_;
    const auto same = [](float x, float y) {
        // Comparing bits lets a NaN match itself, where == would force a rebuild on each call. The
        // cost is that 0 and -0 count as different, which merely rebuilds once more.
        return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
    };
    // Only the size or the field of view that the current mode uses is compared, so editing the
    // other one keeps the matrix and its stamp.
    if (m.valid && m.orthographic == orthographic && same(m.aspect, a) && same(m.nearPlane, nearClipPlane) &&
        same(m.farPlane, farClipPlane) && (orthographic ? same(m.size, orthographicSize) : same(m.fov, fieldOfView)))
        return m;
    m.matrix = orthographic ? Matrix4x4::Ortho(-orthographicSize * a, orthographicSize * a, -orthographicSize,
                                               orthographicSize, nearClipPlane, farClipPlane)
                            : Matrix4x4::Perspective(fieldOfView, a, nearClipPlane, farClipPlane);
    m.valid = true;
    m.orthographic = orthographic;
    m.size = orthographicSize;
    m.fov = fieldOfView;
    m.aspect = a;
    m.nearPlane = nearClipPlane;
    m.farPlane = farClipPlane;
    m.stamp = ++projectionStampCount_;
    return m;
}

void Camera::ViewportLine(float x, float y, Vector3& nearPoint, Vector3& farPoint) const {
    const Matrix4x4 inv = projectionMatrix().inverse();
    // Maps viewport 0..1 to clip -1..1, so 0.5 becomes 0. The depths -1 and 1 below are the near
    // and far planes, and both resulting points are in camera space.
    const float nx = 2 * x - 1, ny = 2 * y - 1;
    nearPoint = inv.MultiplyPoint(Vector3(nx, ny, -1));
    farPoint = inv.MultiplyPoint(Vector3(nx, ny, 1));
}

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
    const Vector3 view = worldToCameraMatrix().MultiplyPoint3x4(world);
    const Vector4 clip = projectionMatrix() * Vector4(view, 1);
    // In perspective, w is 0 for a point in the camera's own plane, which has no projection; the
    // viewport centre is returned instead of dividing by zero.
    if (clip.w == 0) return Vector3(0.5f, 0.5f, -view.z);
    return Vector3((clip.x / clip.w + 1) * 0.5f, (clip.y / clip.w + 1) * 0.5f, -view.z);
}

Vector3 Camera::ViewportToWorldPoint(Vector3 v) const {
    Vector3 n, f;
    ViewportLine(v.x, v.y, n, f);
    // The point of the near-far line at camera depth v.z.
    const float dz = f.z - n.z;
    // Camera depth v.z means z = -v.z in camera space. With near 1, far 11 and v.z = 6, n.z = -1
    // and dz = -10, so t = (-6 + 1) / -10 = 0.5, halfway along the line. A line without depth uses
    // its near point.
    const float t = std::fabs(dz) < 1e-12f ? 0.f : (-v.z - n.z) / dz;
    return cameraToWorldMatrix().MultiplyPoint3x4(n + (f - n) * t);
}

Vector3 Camera::ScreenToViewportPoint(Vector3 s) const {
    const Rect r = pixelRect();
    // An empty rectangle yields 0 on that axis rather than a division by zero. Depth passes
    // through unchanged.
    return Vector3(r.width > 0 ? (s.x - r.x) / r.width : 0, r.height > 0 ? (s.y - r.y) / r.height : 0, s.z);
}

Vector3 Camera::ViewportToScreenPoint(Vector3 v) const {
    const Rect r = pixelRect();
    return Vector3(r.x + v.x * r.width, r.y + v.y * r.height, v.z);
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const { return ViewportToScreenPoint(WorldToViewportPoint(world)); }

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const { return ViewportToWorldPoint(ScreenToViewportPoint(screen)); }

Ray Camera::ViewportPointToRay(Vector3 v) const {
    Vector3 n, f;
    ViewportLine(v.x, v.y, n, f);
    const Matrix4x4 toWorld = cameraToWorldMatrix();
    // The ray starts on the near plane, not at the camera's position, so distances along it are
    // measured from there.
    const Vector3 origin = toWorld.MultiplyPoint3x4(n);
    return Ray(origin, toWorld.MultiplyPoint3x4(f) - origin);
}

Ray Camera::ScreenPointToRay(Vector3 screen) const { return ViewportPointToRay(ScreenToViewportPoint(screen)); }

void Camera::SetReplacementShader(std::shared_ptr<Shader> shader, std::string replacementTag) {
    replacementShader_ = std::move(shader);
    replacementTag_ = std::move(replacementTag);
}

void Camera::ResetReplacementShader() {
    replacementShader_.reset();
    replacementTag_.clear();
}

void Camera::Render() {
    ++renderCount_;
    RenderPipeline::RenderSingleCamera(*this);
}

// Each missing key keeps the component's current value, so partial data overrides just what it
// names. A present key of the wrong type makes the JSON library throw, whereas the colour and
// rectangle below are skipped unless they are arrays of four.
void Camera::ReadFields(Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<Camera&>(component);
    if (!f.is_object()) return;
    c.depth = f.value("depth", c.depth);
    c.cullingMask = f.value("cullingMask", c.cullingMask);
    c.clearFlags = static_cast<CameraClearFlags>(f.value("clearFlags", static_cast<int>(c.clearFlags)));
    c.orthographic = f.value("orthographic", c.orthographic);
    c.orthographicSize = f.value("orthographicSize", c.orthographicSize);
    c.fieldOfView = f.value("fieldOfView", c.fieldOfView);
    c.nearClipPlane = f.value("nearClipPlane", c.nearClipPlane);
    c.farClipPlane = f.value("farClipPlane", c.farClipPlane);
    c.depthTextureMode = static_cast<DepthTextureMode>(f.value("depthTextureMode", int(c.depthTextureMode)));
    c.allowMSAA = f.value("allowMSAA", c.allowMSAA);
    c.allowHDR = f.value("allowHDR", c.allowHDR);
    c.useOcclusionCulling = f.value("useOcclusionCulling", c.useOcclusionCulling);
    c.rendererIndex = f.value("rendererIndex", c.rendererIndex);
    c.renderPostProcessing = f.value("renderPostProcessing", c.renderPostProcessing);
    if (auto it = f.find("backgroundColor"); it != f.end() && it->is_array() && it->size() == 4)
        c.backgroundColor = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(),
                             (*it)[3].get<float>()};
    if (auto it = f.find("rect"); it != f.end() && it->is_array() && it->size() == 4)
        c.rect = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(), (*it)[3].get<float>()};
    if (auto it = f.find("targetTexture"); it != f.end())
        c.targetTexture = ObjectTemplate::ResolveReference<RenderTexture>(*it);
}

// ---------------------------------------------------------------- GeometryUtility

std::array<Plane, 6> GeometryUtility::CalculateFrustumPlanes(const Camera& camera) {
    return CalculateFrustumPlanes(camera.projectionMatrix() * camera.worldToCameraMatrix());
}

// Takes the planes from the combined projection and view matrix, in the order left, right, bottom,
// top, near, far. A point is inside when -w <= x <= w and likewise for y and z; x >= -w rewrites
// as (r3 + r0) · p >= 0, which is the first plane. Normals therefore point inward.
std::array<Plane, 6> GeometryUtility::CalculateFrustumPlanes(const Matrix4x4& m) {
    const Vector4 r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2), r3 = m.GetRow(3);
    auto plane = [](Vector4 v) {
        const Vector3 n(v.x, v.y, v.z);
        const float len = n.magnitude();
        Plane p;
        // Dividing normal and offset by the same length keeps the plane in place and makes its
        // distances true world units, which TestPlanesAABB needs. A zero normal is left as it is.
        p.normal = len > 0 ? n * (1 / len) : n;
        p.distance = len > 0 ? v.w / len : v.w;
        return p;
    };
    return {plane(r3 + r0), plane(r3 - r0), plane(r3 + r1), plane(r3 - r1), plane(r3 + r2), plane(r3 - r2)};
}

bool GeometryUtility::TestPlanesAABB(const std::array<Plane, 6>& planes, const Bounds& b) {
    for (const Plane& p : planes) {
        const Vector3 e = b.extents;
        // The box's reach along the plane normal. With extents (1, 2, 3) and normal (0, 1, 0) it
        // is 2, so the box is rejected once its centre lies more than 2 behind the plane.
        const float r = e.x * std::fabs(p.normal.x) + e.y * std::fabs(p.normal.y) + e.z * std::fabs(p.normal.z);
        if (p.GetDistanceToPoint(b.center) + r < 0) return false;
    }
    // No single plane excludes the box. Near a frustum corner a box can pass although it lies
    // fully outside, so true means "possibly visible".
    return true;
}

}  // namespace engine
