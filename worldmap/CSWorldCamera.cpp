/*
 * Finds where the map camera looks and how much ground it covers. Awake puts the component and its
 * camera into one shared record, which the static methods read and the reset list empties. Update
 * works out the clamped view centre for the hook, if one is set, and then stores the view
 * direction. UpdateLastRect and ShowCameraViewRect run on request: both cast rays through the
 * viewport's border to the ground plane, the first to keep the corner points, the second to keep
 * widths.
 */
#include "worldmap/CSWorldCamera.h"

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/loop/ResetList.h"
#include "platform/math/Plane.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/LayerMask.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

namespace {

constexpr float kDiagonalFactor = 0.7071f;
constexpr int kCorners = 4;
constexpr int kPointFloats = 3 * kCorners;

struct Recorded {
    engine::Ref<CSWorldCamera> instance;
    engine::Ref<engine::Camera> camera;
};

Recorded& Record() {
    static Recorded recorded;
    return recorded;
}

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<CSWorldCamera>(&CSWorldCamera::ReadFields);
    return engine::ResetList::Add("CSWorldCamera", [] { Record() = {}; });
}();

// Bottom left, bottom right, top right, top left.
constexpr engine::Vector3 kCornerViewport[kCorners] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

const engine::Plane& Ground() {
    static const engine::Plane ground(engine::Vector3::up(), 0.0f);
    return ground;
}

// The minimum is tested first: with min > max, a value below the minimum
// becomes the minimum, any other value above the maximum the maximum.
float Clamp(float value, float min, float max) {
    if (value < min) return min;
    if (value > max) return max;
    return value;
}

// Where the ray's line meets the ground, whether ahead of its origin or not.
engine::Vector3 GroundPoint(const engine::Ray& ray) {
    float enter = 0;
    Ground().Raycast(ray, enter);
    return ray.GetPoint(enter);
}

}  // namespace

CSWorldCamera::CSWorldCamera() : CornerPointRays(kCorners), rect_points(kPointFloats, 0.0f) {}

CSWorldCamera* CSWorldCamera::Instance() { return Record().instance.get(); }

// Replaces the instance only: camera() still returns the camera recorded by Awake.
void CSWorldCamera::SetInstance(CSWorldCamera* instance) { Record().instance = instance; }

engine::Camera* CSWorldCamera::camera() { return Record().camera.get(); }

void CSWorldCamera::Awake() {
    Record().instance = this;
    Record().camera = GetComponent<engine::Camera>();
    // Both arrays are public, so their sizes are not assured after construction; UpdateLastRect
    // tests them again before it writes by index.
    if (CornerPointRays.size() != kCorners) CornerPointRays.assign(kCorners, engine::Ray());
    if (rect_points.size() != kPointFloats) rect_points.assign(kPointFloats, 0.0f);
}

// A camera at (10, 20, 30) with coefficient 1 gives _v = (10, 50) and _vC = (10, 30), so d = (0,
// 14.14) and the centre is (24.14, 44.14) before clamping. The sums turn the offset by 45 degrees
// onto the map diagonal and keep its length of 20, the height times the coefficient. While the
// bounds are still 0, the result is (0, 0).
engine::Vector2 CSWorldCamera::GetViewCenter() {
    const engine::Vector3 p = transform()->position();
    _v = engine::Vector2(p.x, p.z + p.y * _rotationCoefficient);
    _vC = engine::Vector2(p.x, p.z);
    const engine::Vector2 d = (_v - _vC) * kDiagonalFactor;
    _viewCenter = engine::Vector2(Clamp(_vC.x + (d.x + d.y), _worldMinX, _worldMaxX),
                                  Clamp(_vC.y + (d.y - d.x), _worldMinY, _worldMaxY));
    return _viewCenter;
}

// The coefficient is the ground distance ahead per unit of height: 1 fits a camera pitched 45
// degrees down, a flatter view needs more. A null component is ignored.
void CSWorldCamera::setRotationCoefficient(CSWorldCamera* csCamera, float coefficient) {
    if (csCamera != nullptr) csCamera->_rotationCoefficient = coefficient;
}

void CSWorldCamera::setWorldBounds(float minX, float minY, float maxX, float maxY) {
    _worldMinX = minX;
    _worldMinY = minY;
    _worldMaxX = maxX;
    _worldMaxY = maxY;
}

void CSWorldCamera::UpdateLastRect() {
    CSWorldCamera* self = Instance();
    engine::Camera* cam = camera();
    if (self == nullptr || cam == nullptr) return;
    if (self->CornerPointRays.size() != kCorners) self->CornerPointRays.assign(kCorners, engine::Ray());
    if (self->rect_points.size() != kPointFloats) self->rect_points.assign(kPointFloats, 0.0f);
    for (int i = 0; i < kCorners; ++i) {
        const engine::Ray ray = cam->ViewportPointToRay(kCornerViewport[i]);
        self->CornerPointRays[i] = ray;
        engine::Vector3 point;
        float enter = 0;
        if (Ground().Raycast(ray, enter)) {
            point = ray.GetPoint(enter);
        } else if (Ground().Raycast(engine::Ray(ray.origin, -ray.direction), enter)) {
            // On the reversed ray, enter is the distance back from the origin, hence the minus.
            point = ray.origin - ray.direction * enter;
        }
        self->rect_points[3 * i] = point.x;
        self->rect_points[3 * i + 1] = point.y;
        self->rect_points[3 * i + 2] = point.z;
    }
}

void CSWorldCamera::ShowCameraViewRect() {
    engine::Camera* cam = camera();
    if (cam == nullptr) return;
    engine::Vector3 corner[kCorners];
    for (int i = 0; i < kCorners; ++i) corner[i] = GroundPoint(cam->ViewportPointToRay(kCornerViewport[i]));
    const engine::Vector3 left = GroundPoint(cam->ViewportPointToRay({0, 0.5f, 0}));
    const engine::Vector3 right = GroundPoint(cam->ViewportPointToRay({1, 0.5f, 0}));
    // Corners 3 and 2 span the top edge, 0 and 1 the bottom one. A top edge 84.85 units long
    // counts as 10 tile diagonals.
    topGridNum = engine::Vector3::Distance(corner[3], corner[2]) / kTileDiagonal;
    bottomGridNum = engine::Vector3::Distance(corner[0], corner[1]) / kTileDiagonal;
    centerGridNum = engine::Vector3::Distance(left, right) / kTileDiagonal;
    // Called for the fields it refreshes; the returned centre is not used.
    GetViewCenter();
}

engine::Vector3 CSWorldCamera::CalcRayEnterPos(const engine::Ray& ray, float enter) {
    return ray.origin + ray.direction * enter;
}

void CSWorldCamera::SetSrpBatcher(bool open) {
    if (auto asset = engine::GraphicsSettings::renderPipelineAsset()) asset->useSRPBatcher = open;
}

int CSWorldCamera::ShowLayer() {
    // Just the sentinel triggers a lookup, so a negative number, written or looked up, is kept.
    if (m_show_layer == kLayerNotLookedUp) m_show_layer = engine::LayerMask::NameToLayer("Scene");
    return m_show_layer;
}

int CSWorldCamera::HideLayer() {
    if (m_hide_layer == kLayerNotLookedUp) m_hide_layer = engine::LayerMask::NameToLayer("Hide");
    return m_hide_layer;
}

void CSWorldCamera::Update() {
    if (updateDelegate) {
        const engine::Vector2 centre = GetViewCenter();
        engine::Ref<CSWorldCamera> self(this);
        // The hook may replace itself or destroy this object: it runs from a copy.
        const UpdateDelegate hook = updateDelegate;
        hook(centre.x, centre.y);
        // The hook may have destroyed this object; the reference is then empty and no member may
        // be touched.
        if (!self) return;
    }
    lookDir = transform()->forward();
}

// Stored after the frame's updates, so that the next frame's Update still finds this frame's
// distance.
void CSWorldCamera::LateUpdate() { WorldCameraImpl::previous_lod_Distance = WorldCameraImpl::GetLodDistance(); }

void CSWorldCamera::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    auto& self = static_cast<CSWorldCamera&>(component);
    auto it = fields.find("ZoomCurve");
    // A missing or null curve keeps the present one; a malformed one throws before ZoomCurve is
    // changed.
    if (it == fields.end() || it->is_null()) return;
    std::string error;
    std::optional<engine::AnimationCurve> curve = engine::AnimationCurve::FromJson(*it, &error);
    if (!curve) throw std::runtime_error("CSWorldCamera: ZoomCurve: " + error);
    self.ZoomCurve = std::move(*curve);
}

}  // namespace kez
