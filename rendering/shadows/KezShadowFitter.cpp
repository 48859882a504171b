#include "rendering/shadows/KezShadowFitter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/log/Debug.h"
#include "platform/loop/Coroutine.h"
#include "platform/math/Quaternion.h"
#include "platform/math/Ray.h"
#include "platform/render/ShadowPasses.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace kez {

using engine::Vector3;

namespace {

bool Finite(Vector3 v) { return std::isfinite(v.x) & std::isfinite(v.y) & std::isfinite(v.z); }

float FloorTo32nd(float x) { return std::floor(x * 32) / 32; }

// The single main-light shadow slice of a camera that carries a fitter.
bool FitSingleSlice(engine::RenderingData& rd, int mainLightIndex, engine::ShadowSliceData& slice) {
    engine::Camera* camera = rd.cameraData.camera;
    if (!camera || !rd.lightData.visibleLights || mainLightIndex < 0) return false;
    auto* fitter = camera->gameObject()->GetComponent<KezShadowFitter>();
    if (!fitter || !fitter->isActiveAndEnabled() || fitter->fitMethod == FittingMethod::Default) return false;
    fitter->dirLight = (*rd.lightData.visibleLights)[std::size_t(mainLightIndex)].light;
    fitter->CalcMatrix();
    if (!fitter->hasGoodFit() || !fitter->shadowCam) return false;
    slice.viewMatrix = fitter->shadowCam->worldToCameraMatrix();
    slice.projectionMatrix = fitter->shadowCam->projectionMatrix();
    return true;
}

const char kOwner = 0;

}  // namespace

struct KezShadowFitter::Ranges {
    float amin = FLT_MAX, amax = -FLT_MAX, bmin = FLT_MAX, bmax = -FLT_MAX;
    // Stays 0 while every point is finite: each coordinate times 0 is a zero,
    // or NaN for an infinite or NaN one.
    float zeros = 0;
    // The directions lie in the ground plane (y is 0), so the points' y adds
    // nothing to the distances along and across.
    static float Along(Vector3 p, Vector3 d) { return p.x * d.x + p.z * d.z; }
    static float Zero(Vector3 p) { return p.x * 0 + p.y * 0 + p.z * 0; }
    void Add(Vector3 p, Vector3 along, Vector3 across) { Add(Along(p, along), Along(p, across), Zero(p)); }
    void Add(float b, float a, float zero) {
        zeros = zeros + zero;
        bmin = std::min(bmin, b), bmax = std::max(bmax, b);
        amin = std::min(amin, a), amax = std::max(amax, a);
    }
};

// Installed by the first fitter rather than at static start-up, which may
// come before the pass's seam exists.
void KezShadowFitter::Awake() {
    auto& seam = engine::MainLightShadowCasterPass::SingleSliceOverride;
    if (!seam.installed()) seam.Install(&kOwner, &FitSingleSlice);
}

void KezShadowFitter::OnEnable() {
    m_active_once = true;
    if (cam) return;
    // Taken here rather than at the first frame so that a fit asked for in
    // the frame the fitter was added can be made.
    cam = gameObject()->GetComponent<engine::Camera>();
    if (cam) m_last_fov = cam->fieldOfView;
    if (!shadowCam) {
        engine::GameObject* go = engine::GameObject::Create("ShadowCam");
        go->transform()->SetParent(transform(), false);
        auto* c = go->AddComponent<engine::Camera>();
        c->SetEnabled(false);
        c->orthographic = true;
        shadowCam = c;
    }
}

void KezShadowFitter::OnDisable() { clearPending_ = false; }

void KezShadowFitter::OnDestroy() {
    if (shadowCam) engine::Object::Destroy(shadowCam->gameObject());
}

void KezShadowFitter::Fail(const char* reason) {
    if (!failing_)
        engine::Debug::LogWarning(std::string("KezShadowFitter: cannot fit the shadow camera (") + reason +
                                  "); the last shadow camera stays");
    failing_ = true;
}

void KezShadowFitter::CalcMatrix() {
    if (!transform()->hasChanged() && !m_active_once && cam && std::fabs(cam->fieldOfView - m_last_fov) < 0.00001f)
        return;
    if (!cam) return;
    m_last_fov = cam->fieldOfView;
    if (!dirLight) return;
    ++fitCount_;
    engine::Transform* lt = dirLight->transform();
    RemoveLightRoll(*lt);
    const Vector3 f = light_.forward;
    if (!Finite(f)) return Fail("the light's direction is not finite");
    if (f.y == 0) return Fail("the light is parallel to the ground");

    Ranges ranges;
    const char* reason = fitMethod == FittingMethod::HitPointWithDistSphere ? CollectDistSpherePoints(f, ranges)
                                                                            : CollectCornerPoints(f, ranges);
    Fit fit;
    if (!reason) reason = FitRanges(f, ranges, fit);
    if (reason) return Fail(reason);

    engine::Camera* sc = shadowCam;
    if (!sc) return Fail("no shadow camera");
    sc->SetAspect(fit.height / fit.width);
    PlaceShadowCamera(*sc->transform(), fit.center - f * 100.f);
    sc->orthographicSize = fit.width;
    sc->nearClipPlane = -fit.width;
    sc->farClipPlane = 2 * fit.width + fit.height;
    hasGoodFit_ = true;
    failing_ = false;
    // One pending clear per frame: refits within a frame start no more.
    if (isActiveAndEnabled() && !clearPending_) {
        clearPending_ = true;
        StartCoroutine(ClearAtEndOfFrame());
    }
}

void KezShadowFitter::RemoveLightRoll(engine::Transform& light) {
    if (rollSettled_ && rollLight_ == &light && light.poseStamp() == rollStamp_) {
        // The write would change nothing but the change mark.
        light.SetHasChanged(true);
    } else {
        const engine::Quaternion before = light.localRotation();
        const Vector3 e = light.eulerAngles();
        light.SetRotation(engine::Quaternion::Euler(e.x, e.y, 0));
        const engine::Quaternion after = light.localRotation();
        rollSettled_ = std::memcmp(&before, &after, sizeof before) == 0;
        rollLight_ = &light;
        LightAxes& a = light_;
        a.rotation = light.rotation();
        a.forward = light.forward();
        a.right = light.right();
        a.up = light.up();
        a.inverseY = a.forward.y != 0 ? 1 / a.forward.y : 0;
        // A horizontal part too small to normalise counts as none. A light
        // straight down then measures along its own up axis, so that the sizes
        // match the shadow camera's axes (the world right axis would not).
        a.along = Vector3(a.forward.x, 0, a.forward.z).normalized();
        if (a.along.sqrMagnitude() == 0) a.along = Vector3(a.up.x, 0, a.up.z).normalized();
        if (a.along.sqrMagnitude() == 0) a.along = Vector3::right();
        a.across = Vector3(-a.along.z, 0, a.along.x);
    }
    rollStamp_ = light.poseStamp();
}

void KezShadowFitter::PlaceShadowCamera(engine::Transform& t, Vector3 position) {
    const engine::Transform* parent = t.parent();
    // Below a top-level parent of unit scale (the map camera) the parent's
    // pose is rigid: its inverse is the inverse rotation after the negated
    // translation, no general inversion needed. Such a parent's rotation is
    // its local one.
    const bool rigidParent = parent && !parent->parent() && parent->localScale().x == 1 &&
                             parent->localScale().y == 1 && parent->localScale().z == 1;
    const engine::Quaternion parentRotation = !parent             ? engine::Quaternion::identity()
                                              : !parent->parent() ? parent->localRotation()
                                                                  : parent->rotation();
    const auto same = [](const engine::Quaternion& a, const engine::Quaternion& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    Placement& p = placed_;
    if (p.transform != &t || p.parent != parent || !same(p.parentRotation, parentRotation)) {
        p.transform = &t;
        p.parent = parent;
        p.parentRotation = parentRotation;
        // The inverse rotation as a matrix: the same products as rotating by
        // the inverse quaternion.
        p.parentInverse = engine::Matrix4x4::Rotate(engine::Quaternion::Inverse(parentRotation));
        p.rotationWritten = false;
    }
    if (rigidParent) t.SetLocalPosition(p.parentInverse.MultiplyVector(position - parent->localPosition()));
    else t.SetPosition(position);
    if (p.rotationWritten && same(p.rotation, light_.rotation) && same(p.localRotation, t.localRotation())) return;
    t.SetRotation(light_.rotation);
    p.rotation = light_.rotation;
    p.localRotation = t.localRotation();
    p.rotationWritten = true;
}

engine::Routine KezShadowFitter::ClearAtEndOfFrame() {
    co_await engine::WaitForEndOfFrame();
    transform()->SetHasChanged(false);
    m_active_once = false;
    clearPending_ = false;
}

namespace {

// Camera-space points of a viewport point on the near and far planes.
void ViewLine(const engine::Matrix4x4& toView, Vector3 viewport, Vector3& near, Vector3& far) {
    const float nx = 2 * viewport.x - 1, ny = 2 * viewport.y - 1;
    near = toView.MultiplyPoint(Vector3(nx, ny, -1));
    far = toView.MultiplyPoint(Vector3(nx, ny, 1));
}

// The camera's rays through viewport points, with its matrices inverted once
// per fit rather than once per ray.
class ViewRays {
public:
    ViewRays(const engine::Matrix4x4& toView, const engine::Camera& camera)
        : toView_(toView), toWorld_(camera.cameraToWorldMatrix()) {}
    engine::Ray Through(Vector3 viewport) const {
        Vector3 near, far;
        ViewLine(toView_, viewport, near, far);
        const Vector3 origin = toWorld_.MultiplyPoint3x4(near);
        return engine::Ray(origin, toWorld_.MultiplyPoint3x4(far) - origin);
    }

private:
    engine::Matrix4x4 toView_, toWorld_;
};

// Where the ray meets the level plane at that height (a plane raycast with
// the normal written out): behind the camera when the ray points away, the
// ray's origin when it runs parallel.
// The ray is given with the inverse of its direction's y (0 for a ray that
// runs parallel), so that rays kept between fits divide only once.
Vector3 HitAtHeight(Vector3 origin, Vector3 direction, float inverseY, float height) {
    const float enter = inverseY == 0 ? 0.f : (height - origin.y) * inverseY;
    return origin + direction * enter;
}

float InverseY(Vector3 direction) { return std::fabs(direction.y) < 1e-6f ? 0.f : 1 / direction.y; }

// Four floats run side by side where the machine can, each lane with the
// same arithmetic as one float.
using Lanes = float __attribute__((vector_size(16)));
template <std::size_t N>
Lanes Load(const std::array<float, N>& a, std::size_t from = 0) {
    Lanes v;
    std::memcpy(&v, a.data() + from, sizeof v);
    return v;
}
Lanes Min(Lanes a, Lanes b) { return b < a ? b : a; }
Lanes Max(Lanes a, Lanes b) { return a < b ? b : a; }
// The four lanes folded into one value.
template <class Fold>
float Across(Lanes v, Fold fold) {
    v = fold(v, __builtin_shufflevector(v, v, 2, 3, 0, 1));
    return fold(v, __builtin_shufflevector(v, v, 1, 0, 3, 2))[0];
}
void Store(Lanes v, float* out) { std::memcpy(out, &v, sizeof v); }

// Along the light onto the height, with the inverse of the light's y.
Vector3 OntoHeight(Vector3 p, Vector3 f, float inverseFy, float height) { return p + f * ((height - p.y) * inverseFy); }

}  // namespace

const engine::Matrix4x4& KezShadowFitter::ProjectionInverse() {
    const std::uint64_t stamp = cam->projectionStamp();
    if (stamp != projectionStamp_) {
        projectionStamp_ = stamp;
        projectionInverse_ = cam->projectionMatrix().inverse();
        hasCornerRays_ = false;
    }
    return projectionInverse_;
}

const char* KezShadowFitter::CollectCornerPoints(Vector3 f, Ranges& ranges) {
    const engine::Matrix4x4& toView = ProjectionInverse();
    const std::size_t n = std::min(cpc_cornerPoints.size(), cornerViewports_.size());
    // Compared at a fixed size when all four are used, which needs no call.
    const bool sameRays =
        hasCornerRays_ && cornerCount_ == n &&
        (n == cornerViewports_.size()
             ? std::memcmp(cornerViewports_.data(), cpc_cornerPoints.data(), sizeof cornerViewports_) == 0
             : std::memcmp(cornerViewports_.data(), cpc_cornerPoints.data(), n * sizeof(Vector3)) == 0);
    // A camera that only moves keeps its rays' directions. While the camera's
    // pose is its transform's local one, its rotation tells whether it turned
    // and its position is the rays' origin, without building the matrix.
    const engine::Transform* ct = cam->transform();
    const bool localPose = cam->usesLocalPose();
    const engine::Quaternion rotation = localPose ? ct->localRotation() : engine::Quaternion::identity();
    Vector3 position;
    if (sameRays && localPose && cornerByRotation_ && std::memcmp(&rotation, &cornerRotation_, sizeof rotation) == 0) {
        position = ct->localPosition();
    } else {
        const engine::Matrix4x4 toWorld = cam->cameraToWorldMatrix();
        const std::array<float, 9> basis{toWorld(0, 0), toWorld(0, 1), toWorld(0, 2), toWorld(1, 0), toWorld(1, 1),
                                         toWorld(1, 2), toWorld(2, 0), toWorld(2, 1), toWorld(2, 2)};
        if (!sameRays || std::memcmp(basis.data(), cornerBasis_.data(), sizeof basis) != 0) {
            for (std::size_t i = 0; i < n; ++i) {
                const Vector3 v = cpc_cornerPoints[i];
                Vector3 near, far;
                ViewLine(toView, v, near, far);
                cornerViewports_[i] = v;
                const Vector3 offset = toWorld.MultiplyVector(near);
                const Vector3 direction = (toWorld.MultiplyVector(far) - offset).normalized();
                CornerRays& c = corners_;
                c.ox[i] = offset.x, c.oy[i] = offset.y, c.oz[i] = offset.z;
                c.dx[i] = direction.x, c.dy[i] = direction.y, c.dz[i] = direction.z;
                c.inverseY[i] = InverseY(direction);
            }
            cornerBasis_ = basis;
            cornerCount_ = n;
            hasCornerRays_ = true;
        }
        cornerByRotation_ = localPose;
        cornerRotation_ = rotation;
        position = Vector3(toWorld(0, 3), toWorld(1, 3), toWorld(2, 3));
    }
    // All four lanes side by side, which the compiler can run as one (lanes
    // past the used corners are computed and left unused): per point the
    // same arithmetic as the ray's hit, the slide onto the horizon and the
    // measures.
    const CornerRays& c = corners_;
    const float inverseFy = light_.inverseY, horizon = HorizonHeight;
    const Vector3 along = light_.along, across = light_.across;
    const float heights[2] = {MaxHeight, MaxDepth};
    std::array<float, 8> px, py, pz, pb, pa, pzero;
    const Lanes ox = Load(c.ox) + position.x, oy = Load(c.oy) + position.y, oz = Load(c.oz) + position.z;
    const Lanes dx = Load(c.dx), dy = Load(c.dy), dz = Load(c.dz), inverseY = Load(c.inverseY);
    for (int h = 0; h < 2; ++h) {
        const Lanes enter = inverseY == 0 ? Lanes{} : (heights[h] - oy) * inverseY;
        const Lanes qx = ox + dx * enter, qy = oy + dy * enter, qz = oz + dz * enter;
        const Lanes slide = (horizon - qy) * inverseFy;
        const Lanes x = qx + f.x * slide, y = qy + f.y * slide, z = qz + f.z * slide;
        Store(x, &px[h * 4]), Store(y, &py[h * 4]), Store(z, &pz[h * 4]);
        Store(x * along.x + z * along.z, &pb[h * 4]), Store(x * across.x + z * across.z, &pa[h * 4]);
        Store(x * 0 + y * 0 + z * 0, &pzero[h * 4]);
    }
    points.resize(2 * n);
    Vector3* out = points.data();
    Ranges measured;
    if (n == 4) {
        [&]<std::size_t... K>(std::index_sequence<K...>) { ((out[K] = Vector3(px[K], py[K], pz[K])), ...); }
        (std::make_index_sequence<8>{});
        // Both heights lane by lane, then across the lanes; the order of
        // taking minima and maxima changes nothing.
        const auto lanes = [](const std::array<float, 8>& v, int h) { return Load(v, h * 4); };
        measured.bmin = Across(Min(lanes(pb, 0), lanes(pb, 1)), Min);
        measured.bmax = Across(Max(lanes(pb, 0), lanes(pb, 1)), Max);
        measured.amin = Across(Min(lanes(pa, 0), lanes(pa, 1)), Min);
        measured.amax = Across(Max(lanes(pa, 0), lanes(pa, 1)), Max);
        measured.zeros = Across(lanes(pzero, 0) + lanes(pzero, 1), [](Lanes a, Lanes b) { return a + b; });
    } else {
        for (std::size_t h = 0; h < 2; ++h)
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t k = h * 4 + i;
                *out++ = Vector3(px[k], py[k], pz[k]);
                measured.Add(pb[k], pa[k], pzero[k]);
            }
    }
    ranges = measured;
    return nullptr;
}

const char* KezShadowFitter::CollectDistSpherePoints(Vector3 f, Ranges& ranges) {
    points.clear();
    const ViewRays rays(ProjectionInverse(), *cam);
    const float camY = cam->transform()->position().y;
    for (const float height : {MaxHeight, MaxDepth}) {
        const auto& viewport = height < camY ? pds_cornerPoints : pds_inversedConnerPoints;
        const auto hit = [&](Vector3 v) {
            const engine::Ray ray = rays.Through(v);
            return OntoHeight(HitAtHeight(ray.origin, ray.direction, InverseY(ray.direction), height), f,
                              light_.inverseY, HorizonHeight);
        };
        for (std::size_t i = 0; i + 1 < viewport.size(); i += 2) {
            const Vector3 near = hit(viewport[i]);
            const Vector3 far = hit(viewport[i + 1]);
            points.push_back(near);
            points.push_back(near + (far - near).normalized() * ShadowDistInPlane);
        }
    }
    for (const Vector3& p : points) ranges.Add(p, light_.along, light_.across);
    return nullptr;
}

const char* KezShadowFitter::FitRanges(Vector3 f, const Ranges& ranges, Fit& out) const {
    const Vector3 r = light_.right, u = light_.up, d = light_.along, across = light_.across;
    if (!(ranges.zeros == 0)) return "a slab point is not finite";
    const float amin = ranges.amin, amax = ranges.amax, bmin = ranges.bmin, bmax = ranges.bmax;
    Vector3 c = d * ((bmin + bmax) / 2) + across * ((amin + amax) / 2);
    c.y = HorizonHeight;
    const float w = FloorTo32nd((bmax - bmin) * std::fabs(f.y) * boundScale / 2);
    const float h = FloorTo32nd((amax - amin) * boundScale / 2);
    if (!std::isfinite(w) || !std::isfinite(h)) return "the fitted size is not finite";
    if (w <= 0 || h <= 0) return "the fitted size is 0";
    const float stepH = h / 1024, stepW = w / 1024;
    const Vector3 snapped =
        r * (stepH * std::floor(Vector3::Dot(c, r) / stepH)) + u * (stepW * std::floor(Vector3::Dot(c, u) / stepW));
    out.center = OntoHeight(snapped, f, light_.inverseY, HorizonHeight);
    out.width = w;
    out.height = h;
    if (!Finite(out.center)) return "the fitted centre is not finite";
    return nullptr;
}

}  // namespace kez
