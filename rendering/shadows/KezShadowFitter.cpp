#include "rendering/shadows/KezShadowFitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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

bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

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

void KezShadowFitter::Fail(const std::string& reason) {
    if (!failing_)
        engine::Debug::LogWarning("KezShadowFitter: cannot fit the shadow camera (" + reason +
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

    std::string reason;
    switch (fitMethod) {
        case FittingMethod::HitPointWithDistSphere: reason = CollectDistSpherePoints(f); break;
        default: reason = CollectCornerPoints(f); break;
    }
    Fit fit;
    if (reason.empty()) reason = FitPoints(f, fit);
    if (!reason.empty()) return Fail(reason);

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
    if (rigidParent)
        t.SetLocalPosition(engine::Quaternion::Inverse(parent->localRotation()) * (position - parent->localPosition()));
    else t.SetPosition(position);
    const engine::Quaternion parentRotation = !parent             ? engine::Quaternion::identity()
                                              : !parent->parent() ? parent->localRotation()
                                                                  : parent->rotation();
    const engine::Quaternion local = t.localRotation();
    const auto same = [](const engine::Quaternion& a, const engine::Quaternion& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    const Placement& p = placed_;
    if (p.transform == &t && p.parent == parent && same(p.parentRotation, parentRotation) &&
        same(p.rotation, light_.rotation) && same(p.localRotation, local))
        return;
    t.SetRotation(light_.rotation);
    placed_ = {&t, parent, parentRotation, light_.rotation, t.localRotation()};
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
Vector3 HitAtHeight(Vector3 origin, Vector3 direction, float height) {
    const float enter = std::fabs(direction.y) < 1e-6f ? 0.f : (height - origin.y) / direction.y;
    return origin + direction * enter;
}

Vector3 OntoHeight(Vector3 p, Vector3 f, float height) { return p + f * ((height - p.y) / f.y); }

}  // namespace

const engine::Matrix4x4& KezShadowFitter::ProjectionInverse() {
    const engine::Matrix4x4 projection = cam->projectionMatrix();
    // Bitwise, so that the reused inverse is exactly the one a fresh inversion gives.
    if (!hasProjection_ || std::memcmp(&projection, &projection_, sizeof projection) != 0) {
        projection_ = projection;
        projectionInverse_ = projection.inverse();
        hasProjection_ = true;
        hasCornerRays_ = false;
    }
    return projectionInverse_;
}

std::string KezShadowFitter::CollectCornerPoints(Vector3 f) {
    const engine::Matrix4x4& toView = ProjectionInverse();
    const std::size_t n = std::min(cpc_cornerPoints.size(), cornerViewports_.size());
    const bool sameRays = hasCornerRays_ && cornerCount_ == n &&
                          std::memcmp(cornerViewports_.data(), cpc_cornerPoints.data(), n * sizeof(Vector3)) == 0;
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
                cornerOffsets_[i] = toWorld.MultiplyVector(near);
                cornerDirections_[i] = (toWorld.MultiplyVector(far) - cornerOffsets_[i]).normalized();
            }
            cornerBasis_ = basis;
            cornerCount_ = n;
            hasCornerRays_ = true;
        }
        cornerByRotation_ = localPose;
        cornerRotation_ = rotation;
        position = Vector3(toWorld(0, 3), toWorld(1, 3), toWorld(2, 3));
    }
    points.resize(2 * n);
    std::size_t k = 0;
    for (const float height : {MaxHeight, MaxDepth})
        for (std::size_t i = 0; i < n; ++i)
            points[k++] =
                OntoHeight(HitAtHeight(cornerOffsets_[i] + position, cornerDirections_[i], height), f, HorizonHeight);
    return {};
}

std::string KezShadowFitter::CollectDistSpherePoints(Vector3 f) {
    points.clear();
    const ViewRays rays(ProjectionInverse(), *cam);
    const float camY = cam->transform()->position().y;
    for (const float height : {MaxHeight, MaxDepth}) {
        const auto& viewport = height < camY ? pds_cornerPoints : pds_inversedConnerPoints;
        const auto hit = [&](Vector3 v) {
            const engine::Ray ray = rays.Through(v);
            return OntoHeight(HitAtHeight(ray.origin, ray.direction, height), f, HorizonHeight);
        };
        for (std::size_t i = 0; i + 1 < viewport.size(); i += 2) {
            const Vector3 near = hit(viewport[i]);
            const Vector3 far = hit(viewport[i + 1]);
            points.push_back(near);
            points.push_back(near + (far - near).normalized() * ShadowDistInPlane);
        }
    }
    return {};
}

std::string KezShadowFitter::FitPoints(Vector3 f, Fit& out) const {
    for (const Vector3& p : points)
        if (!Finite(p)) return "a slab point is not finite";
    const Vector3 r = light_.right, u = light_.up, d = light_.along, across = light_.across;
    float amin = std::numeric_limits<float>::max(), amax = -amin, bmin = amin, bmax = -amin;
    for (const Vector3& p : points) {
        const float b = Vector3::Dot(p, d), a = Vector3::Dot(p, across);
        bmin = std::min(bmin, b), bmax = std::max(bmax, b);
        amin = std::min(amin, a), amax = std::max(amax, a);
    }
    Vector3 c = d * ((bmin + bmax) / 2) + across * ((amin + amax) / 2);
    c.y = HorizonHeight;
    const float w = FloorTo32nd((bmax - bmin) * std::fabs(f.y) * boundScale / 2);
    const float h = FloorTo32nd((amax - amin) * boundScale / 2);
    if (!std::isfinite(w) || !std::isfinite(h)) return "the fitted size is not finite";
    if (w <= 0 || h <= 0) return "the fitted size is 0";
    const float stepH = h / 1024, stepW = w / 1024;
    const Vector3 snapped =
        r * (stepH * std::floor(Vector3::Dot(c, r) / stepH)) + u * (stepW * std::floor(Vector3::Dot(c, u) / stepW));
    out.center = OntoHeight(snapped, f, HorizonHeight);
    out.width = w;
    out.height = h;
    if (!Finite(out.center)) return "the fitted centre is not finite";
    return {};
}

}  // namespace kez
