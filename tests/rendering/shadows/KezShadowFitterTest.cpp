/*
 * Checks KezShadowFitter, which fits an orthographic shadow camera to a horizontal slab of the
 * world as seen by the main camera and a directional light. A second implementation in doubles,
 * Fit, works out the expected size, centre and points from the same view and light axes. The
 * fixture's Make builds a camera, light and fitter; a test then calls CalcMatrix and compares
 * fitter->shadowCam with that reference, with a fresh fitter or with known numbers. Later tests
 * cover fits that must fail, when a refit happens, and which matrices the main light shadow pass
 * picks up. The light's axes must be read after CalcMatrix, because the fit itself changes the
 * light's rotation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "platform/loop/PlayerLoop.h"
#include "platform/math/Quaternion.h"
#include "platform/render/ForwardRenderer.h"
#include "platform/scene/GameObject.h"
#include "rendering/shadows/KezShadowFitter.h"
#include "tests/platform/render/PipelineTestSupport.h"

namespace {

using namespace engine;
using kez::FittingMethod;
using kez::KezShadowFitter;

// ------------------------------------------------ double-precision reference

struct D3 {
    // Plain value type whose default is the zero vector; unit() returns zero for zero length
    // instead of dividing by it, which Fit relies on for coinciding points.
    double x = 0, y = 0, z = 0;
    D3 operator+(D3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    D3 operator-(D3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    D3 operator*(double s) const { return {x * s, y * s, z * s}; }
    double dot(D3 o) const { return x * o.x + y * o.y + z * o.z; }
    double len() const { return std::sqrt(dot(*this)); }
    D3 unit() const { return len() > 0 ? *this * (1 / len()) : D3{}; }
};
D3 ToD(Vector3 v) { return {v.x, v.y, v.z}; }

constexpr double kDeg = 3.14159265358979323846 / 180;

// Pitch about x, then yaw about y (no roll).
D3 Rotate(double pitch, double yaw, D3 v) {
    // A positive pitch looks down: forward (0, 0, 1) at pitch 45 becomes (0, -0.707, 0.707). A yaw
    // of 90 then turns +z into +x.
    const double cp = std::cos(pitch * kDeg), sp = std::sin(pitch * kDeg);
    const double cy = std::cos(yaw * kDeg), sy = std::sin(yaw * kDeg);
    const D3 a{v.x, v.y * cp - v.z * sp, v.y * sp + v.z * cp};
    return {a.x * cy + a.z * sy, a.y, -a.x * sy + a.z * cy};
}

// Angles are in degrees, fov is the vertical angle and aspect is width over height.
struct View {
    D3 position;
    double pitch = 45, yaw = 0, fov = 60, aspect = 16.0 / 9, nearPlane = 0.3;
};

// The sizes are half extents: w runs along the light's up axis and is compared with
// orthographicSize, while h runs along its right axis and is compared with aspect times
// orthographicSize. The unfloored values are kept so that Slack can tell how near a floor step
// they were.
struct Reference {
    std::vector<D3> points;
    double w = 0, h = 0, wUnfloored = 0, hUnfloored = 0;
    D3 center, snapBeforeFloor;  // snapBeforeFloor: (c.r / step, c.u / step, 0)
};

// Casts the line through viewport point (vx, vy), where 0 to 1 spans the view, from the near plane
// to the horizontal plane at height. The distance may be negative, so a plane behind the ray is
// hit backwards rather than missed.
D3 HitOnPlane(const View& v, double vx, double vy, double height) {
    const double t = std::tan(v.fov * kDeg / 2);
    const D3 local{(2 * vx - 1) * t * v.aspect, (2 * vy - 1) * t, 1};
    const D3 origin = v.position + Rotate(v.pitch, v.yaw, local * v.nearPlane);
    const D3 dir = Rotate(v.pitch, v.yaw, local).unit();
    // A ray level with the ground never meets the plane, and dividing by dir.y would blow up, so
    // the near plane point stands in for the hit.
    if (std::fabs(dir.y) < 1e-6) return origin;
    return origin + dir * ((height - origin.y) / dir.y);
}

// Slides p along f until its y equals height. Needs f.y to be nonzero, so a light along the ground
// has no answer here.
D3 OntoHeight(D3 p, D3 f, double height) { return p + f * ((height - p.y) / f.y); }

// Tests that pass Slab{} leave the fitter's own settings alone, so these numbers have to equal the
// fitter's defaults.
struct Slab {
    double maxHeight = 28, maxDepth = -2, horizon = 0, distInPlane = 100, boundScale = 1.15;
};

// Projects eight points on the slab's two planes along the light onto the horizon, boxes them in
// the light's horizontal direction and across it, then floors the size and snaps the centre. The
// order of the points matters, since one test compares them with fitter->points index by index. f,
// r and u must be the light's unit axes without roll, otherwise across would not line up with r.
Reference Fit(const View& v, const Slab& s, FittingMethod method, D3 f, D3 r, D3 u) {
    Reference out;
    for (const double height : {s.maxHeight, s.maxDepth}) {
        if (method == FittingMethod::CornerPointCenter) {
            for (const auto& [vx, vy] : std::array<std::array<double, 2>, 4>{{{0, 0}, {0, 1}, {1, 0}, {1, 1}}})
                out.points.push_back(OntoHeight(HitOnPlane(v, vx, vy, height), f, s.horizon));
        } else {
            // The second ray only has to give a direction within the plane. For a plane below the
            // camera it is taken slightly above the view's bottom edge, otherwise slightly below
            // it. The comparison is strict, so a plane at exactly the camera's height gets -0.1.
            const double up = height < v.position.y ? 0.1 : -0.1;
            for (const double vx : {0.0, 1.0}) {
                const D3 a = OntoHeight(HitOnPlane(v, vx, 0, height), f, s.horizon);
                const D3 b = OntoHeight(HitOnPlane(v, vx, up, height), f, s.horizon);
                out.points.push_back(a);
                // The distance between a and b is dropped: the far point lies distInPlane from a.
                // If the two coincide, unit() yields zero and the far point repeats a.
                out.points.push_back(a + (b - a).unit() * s.distInPlane);
            }
        }
    }
    // A light straight down has no horizontal direction, so the light's up axis supplies one, and
    // the x axis is the last resort.
    D3 d{f.x, 0, f.z};
    // Horizontal parts too small to normalise count as none, as in float.
    if (!(d.len() > 1e-5)) d = D3{u.x, 0, u.z};
    d = d.len() > 1e-5 ? d.unit() : D3{1, 0, 0};
    const D3 across{-d.z, 0, d.x};
    double amin = 1e300, amax = -1e300, bmin = 1e300, bmax = -1e300;
    for (const D3& p : out.points) {
        amin = std::min(amin, p.dot(across)), amax = std::max(amax, p.dot(across));
        bmin = std::min(bmin, p.dot(d)), bmax = std::max(bmax, p.dot(d));
    }
    D3 c = d * ((bmin + bmax) / 2) + across * ((amin + amax) / 2);
    c.y = s.horizon;
    // A length lying on the ground along d is seen foreshortened by |f.y| on the light's up axis,
    // while the across extent keeps its full length. An extent of 100 with f.y = -0.5 gives 100 *
    // 0.5 * 1.15 / 2 = 28.75.
    out.wUnfloored = (bmax - bmin) * std::fabs(f.y) * s.boundScale / 2;
    out.hUnfloored = (amax - amin) * s.boundScale / 2;
    out.w = std::floor(out.wUnfloored * 32) / 32;
    out.h = std::floor(out.hUnfloored * 32) / 32;
    // The centre is snapped to a grid of 1/1024 of each half size, so small shifts of the centre
    // within one cell leave the result unchanged. With h = 32 the step is 0.03125, and an offset
    // of 10.02 along r is 320.64 steps, floored to 320, or 10.0. A half size of zero would make
    // these divisions meaningless.
    const double stepH = out.h / 1024, stepW = out.w / 1024;
    out.snapBeforeFloor = {c.dot(r) / stepH, c.dot(u) / stepW, 0};
    const D3 snapped = r * (stepH * std::floor(c.dot(r) / stepH)) + u * (stepW * std::floor(c.dot(u) / stepW));
    // The snapped point is built from r and u alone and so has lost its place along f. Sliding it
    // along f back to the horizon restores that without disturbing the snapped coordinates.
    out.center = OntoHeight(snapped, f, s.horizon);
    return out;
}

// How far a float result may lie from its reference: tight unless the
// reference sits so near a floor step that rounding may pick the other side.
double Slack(double beforeFloor, double step, double tight) {
    const double frac = beforeFloor - std::floor(beforeFloor);
    const double margin = tight / step + 1e-4 * std::fabs(beforeFloor);
    return (frac < margin || frac > 1 - margin) ? step + tight : tight;
}

// ------------------------------------------------------------------ fixture

class KezShadowFitterTest : public render_test::PipelineTest {
protected:
    struct Scene {
        Camera* camera = nullptr;
        Light* light = nullptr;
        KezShadowFitter* fitter = nullptr;
    };
    // The fitter sits on the camera's own object, and a positive elevation points the light
    // downwards. The returned pointers are plain observers, so they dangle once a test destroys
    // the objects behind them.
    Scene Make(const View& v, double lightElevation, double lightAzimuth,
               FittingMethod method = FittingMethod::CornerPointCenter) {
        Scene s;
        auto* lg = GameObject::Create("Sun");
        lg->transform()->SetRotation(Quaternion::Euler(float(lightElevation), float(lightAzimuth), 0));
        s.light = lg->AddComponent<Light>();
        s.light->type = LightType::Directional;
        s.light->shadows = LightShadows::Hard;
        s.camera = MakeCamera("Main Camera", 0, {float(v.position.x), float(v.position.y), float(v.position.z)});
        s.camera->transform()->SetRotation(Quaternion::Euler(float(v.pitch), float(v.yaw), 0));
        s.camera->fieldOfView = float(v.fov);
        s.camera->SetAspect(float(v.aspect));
        s.camera->nearClipPlane = float(v.nearPlane);
        s.fitter = s.camera->gameObject()->AddComponent<KezShadowFitter>();
        s.fitter->fitMethod = method;
        s.fitter->dirLight = s.light;
        return s;
    }
    // The light's axes after the fitter removed its roll.
    static void Axes(const Light& l, D3& f, D3& r, D3& u) {
        f = ToD(l.transform()->forward());
        r = ToD(l.transform()->right());
        u = ToD(l.transform()->up());
    }
};

// ------------------------------------------------------------------- oracle

TEST_F(KezShadowFitterTest, FitsMatchTheDoublePrecisionReference) {
    int compared = 0;
    // The heights put the camera below the slab (-3), inside it (10) and above it (40 and 100).
    // Elevation 90 is the vertical light that needs the fallback direction in Fit.
    for (const FittingMethod method : {FittingMethod::CornerPointCenter, FittingMethod::HitPointWithDistSphere})
        for (const double pitch : {30.0, 45.0, 60.0, 80.0})
            for (const double height : {-3.0, 10.0, 40.0, 100.0})
                for (const double elevation : {10.0, 30.0, 50.0, 90.0})
                    for (const double azimuth : {0.0, 45.0, 135.0, -100.0}) {
                        PlayerLoop::Reset();
                        View v;
                        v.position = {12, height, -7};
                        v.pitch = pitch;
                        v.yaw = azimuth == 45.0 ? 30.0 : -20.0;
                        v.fov = pitch == 80.0 ? 30.0 : 60.0;
                        Scene s = Make(v, elevation, azimuth, method);
                        s.fitter->CalcMatrix();
                        SCOPED_TRACE(::testing::Message()
                                     << "method " << int(method) << " pitch " << pitch << " height " << height
                                     << " light " << elevation << "/" << azimuth);
                        ASSERT_TRUE(s.fitter->hasGoodFit());
                        EXPECT_NEAR(s.light->transform()->eulerAngles().z, 0, 1e-3);
                        D3 f, r, u;
                        Axes(*s.light, f, r, u);
                        const Reference ref = Fit(v, Slab{}, method, f, r, u);
                        const Camera& sc = *s.fitter->shadowCam;
                        // Float error grows with the size of the fit, so the tolerance scales with
                        // it instead of being fixed.
                        const double tight = 2e-4 * (1 + ref.wUnfloored + ref.hUnfloored);
                        const double wSlack = Slack(ref.wUnfloored * 32, 1.0 / 32, tight);
                        const double hSlack = Slack(ref.hUnfloored * 32, 1.0 / 32, tight);
                        EXPECT_NEAR(sc.orthographicSize, ref.w, wSlack);
                        // This product carries the error of both sizes, hence the sum of both
                        // slacks; the far plane below counts the w slack twice because it holds 2
                        // * w.
                        EXPECT_NEAR(sc.aspect() * sc.orthographicSize, ref.h, hSlack + wSlack);
                        EXPECT_NEAR(sc.nearClipPlane, -ref.w, wSlack);
                        EXPECT_NEAR(sc.farClipPlane, 2 * ref.w + ref.h, 2 * wSlack + hSlack);
                        EXPECT_TRUE(sc.orthographic);
                        // Sizes are whole 32nds.
                        EXPECT_EQ(sc.orthographicSize * 32, std::floor(sc.orthographicSize * 32));
                        // The shadow camera stands 100 units from the fitted centre, against the
                        // light's direction.
                        const D3 expected = ref.center - f * 100;
                        const D3 got = ToD(sc.transform()->position());
                        // If rounding puts the centre in a neighbouring snap cell it moves by one
                        // step, so one step along each axis is allowed.
                        const double tol = 10 * tight + ref.h / 1024 + ref.w / 1024;
                        EXPECT_NEAR(got.x, expected.x, tol);
                        EXPECT_NEAR(got.y, expected.y, tol);
                        EXPECT_NEAR(got.z, expected.z, tol);
                        EXPECT_NEAR(ToD(sc.transform()->forward()).dot(f), 1, 1e-5);
                        EXPECT_NEAR(ToD(sc.transform()->right()).dot(r), 1, 1e-5);

                        // Whatever the formulas: the slab lies inside the shadow camera's x and y range.
                        const Matrix4x4 view = sc.worldToCameraMatrix();
                        // No tolerance is needed because boundScale leaves room for flooring and
                        // snapping. A half extent of 10 grows to 11.5; the floor takes less than
                        // 1/32 and the snap moves the centre by about 0.011 at most along that
                        // axis.
                        const float halfX = sc.orthographicSize * sc.aspect(), halfY = sc.orthographicSize;
                        for (const D3& p : ref.points) {
                            const Vector3 q = view.MultiplyPoint3x4(Vector3(float(p.x), float(p.y), float(p.z)));
                            EXPECT_LE(std::fabs(q.x), halfX);
                            EXPECT_LE(std::fabs(q.y), halfY);
                        }
                        ++compared;
                    }
    EXPECT_EQ(compared, 2 * 4 * 4 * 4 * 4);
}

TEST_F(KezShadowFitterTest, CameraAtOrBelowMaxDepthUsesTheUpwardViewportPointsForBothPlanes) {
    View v;
    v.position = {0, -2, 0};  // exactly at MaxDepth
    // Looking up 30 degrees with a 60 degree view makes the bottom edge level: -tan(30) * cos(30)
    // + sin(30) = 0. The reference's rays at vy 0 therefore take the parallel branch of HitOnPlane
    // and stay at the near plane.
    v.pitch = -30;
    Scene s = Make(v, 50, 20, FittingMethod::HitPointWithDistSphere);
    s.fitter->CalcMatrix();
    ASSERT_TRUE(s.fitter->hasGoodFit());
    D3 f, r, u;
    Axes(*s.light, f, r, u);
    const Reference ref = Fit(v, Slab{}, FittingMethod::HitPointWithDistSphere, f, r, u);
    EXPECT_NEAR(s.fitter->shadowCam->orthographicSize, ref.w, 1.0 / 32);
    // The size check must stop the test on a mismatch, since the loop indexes both lists. Only x
    // and z are compared, because the reference puts its points at the horizon height.
    ASSERT_EQ(s.fitter->points.size(), ref.points.size());
    for (std::size_t i = 0; i < ref.points.size(); ++i) {
        EXPECT_NEAR(s.fitter->points[i].x, ref.points[i].x, 1e-2) << i;
        EXPECT_NEAR(s.fitter->points[i].z, ref.points[i].z, 1e-2) << i;
    }
}

TEST_F(KezShadowFitterTest, AFittedSizeOf1007BecomesTheNext32ndBelow) {
    View v;
    v.position = {0, 10, 0};
    v.pitch = 90;
    Scene s = Make(v, 60, 0);
    // Both planes on the ground: the across size is the view's x range,
    // scaled to 10.07.
    s.fitter->MaxHeight = s.fitter->MaxDepth = 0;
    // The first fit is only there to learn the points' x range. With the light at azimuth 0 that
    // range is the across extent, and it does not depend on boundScale.
    s.fitter->CalcMatrix();
    float amin = 1e9f, amax = -1e9f;
    for (const Vector3& p : s.fitter->points) amin = std::min(amin, p.x), amax = std::max(amax, p.x);
    // Solves h = range * boundScale / 2 for h = 10.07. Then 10.07 * 32 = 322.24 floors to 322, and
    // 322 / 32 = 10.0625.
    s.fitter->boundScale = 2 * 10.07f / (amax - amin);
    // The camera has not moved since the first fit, so the flag has to ask for the second one.
    s.fitter->m_active_once = true;
    s.fitter->CalcMatrix();
    const Camera& sc = *s.fitter->shadowCam;
    EXPECT_FLOAT_EQ(sc.orthographicSize * sc.aspect(), 10.0625f);
}

// ------------------------------------------------------------------ failures

TEST_F(KezShadowFitterTest, FitsThatCannotBeMadeKeepTheLastShadowCameraAndWarnOncePerRun) {
    View v;
    v.position = {0, 40, 0};
    Scene s = Make(v, 50, 0);
    // Before any good fit the pass keeps its own fit.
    s.light->transform()->SetRotation(Quaternion::Euler(0, 0, 0));  // along the ground
    s.fitter->CalcMatrix();
    EXPECT_FALSE(s.fitter->hasGoodFit());
    EXPECT_TRUE(Logged("the light is parallel to the ground"));

    s.light->transform()->SetRotation(Quaternion::Euler(50, 0, 0));
    s.fitter->m_active_once = true;
    s.fitter->CalcMatrix();
    ASSERT_TRUE(s.fitter->hasGoodFit());
    // Each case below refits with these same settings before it fails, so the position and size
    // kept through a failure can be compared exactly with these.
    const Vector3 pos = s.fitter->shadowCam->transform()->position();
    const float size = s.fitter->shadowCam->orthographicSize;

    // spoil changes one thing that makes the fit impossible, and reason is a part of the message
    // expected for it. Whatever a new case changes must also be put back at the top of the loop,
    // or it leaks into the cases after it.
    struct Case {
        const char* name;
        std::function<void(KezShadowFitter&, Light&)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"light at the horizon",
         [](KezShadowFitter&, Light& l) { l.transform()->SetRotation(Quaternion::Euler(0, 30, 0)); },
         "the light is parallel to the ground"},
        {"infinite distance in plane",
         [](KezShadowFitter& k, Light&) {
             // In the reference only this method uses the distance in plane, so the case has to
             // switch methods for the infinity to reach the points.
             k.fitMethod = FittingMethod::HitPointWithDistSphere;
             k.ShadowDistInPlane = std::numeric_limits<float>::infinity();
         },
         "not finite"},
        {"NaN height", [](KezShadowFitter& k, Light&) { k.MaxHeight = std::nanf(""); }, "not finite"},
        {"zero bound scale", [](KezShadowFitter& k, Light&) { k.boundScale = 0; }, "the fitted size is 0"},
        {"infinite bound scale",
         [](KezShadowFitter& k, Light&) { k.boundScale = std::numeric_limits<float>::infinity(); }, "not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good fit in between ends the run of failures.
        s.fitter->fitMethod = FittingMethod::CornerPointCenter;
        s.fitter->ShadowDistInPlane = 100;
        s.fitter->MaxHeight = 28;
        s.fitter->boundScale = 1.15f;
        s.light->transform()->SetRotation(Quaternion::Euler(50, 0, 0));
        s.fitter->m_active_once = true;
        s.fitter->CalcMatrix();
        // Clearing comes after the good fit and before the spoiling, so the count of one below
        // covers just the three failed attempts.
        errors.clear();
        c.spoil(*s.fitter, *s.light);
        for (int i = 0; i < 3; ++i) {
            s.fitter->m_active_once = true;
            s.fitter->CalcMatrix();
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        const Camera& sc = *s.fitter->shadowCam;
        EXPECT_EQ(sc.transform()->position(), pos);
        EXPECT_EQ(sc.orthographicSize, size);
        // Guards against a failed fit leaving NaN or infinity in the camera's matrices even where
        // position and size look untouched.
        const Matrix4x4 m = sc.projectionMatrix() * sc.worldToCameraMatrix();
        for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(m(i / 4, i % 4)));
    }
}

TEST_F(KezShadowFitterTest, WithoutCameraOrLightNothingIsFitted) {
    View v;
    Scene s = Make(v, 50, 0);
    s.fitter->dirLight = nullptr;
    s.fitter->CalcMatrix();
    EXPECT_EQ(s.fitter->fitCount(), 0u);
    // The fitter now refers to a light that is destroyed before the next call; that must count as
    // having no light, so the fit count stays at 0.
    s.fitter->dirLight = s.light;
    Object::DestroyImmediate(s.light->gameObject());
    s.fitter->CalcMatrix();
    EXPECT_EQ(s.fitter->fitCount(), 0u);
    EXPECT_FALSE(s.fitter->hasGoodFit());
}

// What a fitter keeps between refits (the camera's rays, its inverted
// projection, the shadow camera parent's inverse rotation) follows the camera:
// after each change a refit gives what a fitter made for the camera as it is
// now gives.
TEST_F(KezShadowFitterTest, RefitsAfterMovesTurnsAndZoomsMatchAFreshFitter) {
    View v;
    v.position = {10, 40, -5};
    v.pitch = 50;
    v.yaw = 20;
    Scene s = Make(v, 50, -30);
    s.fitter->CalcMatrix();
    // The changes add up, since each works on the view left by the step before. The last step
    // restores position and angles but keeps the 35 degree view and the 4:3 aspect.
    const std::pair<const char*, std::function<void(View&)>> steps[] = {
        {"move",
         [](View& w) {
             w.position = {30, 42, 7};
         }},
        {"turn", [](View& w) { w.yaw = 65; }},
        {"pitch and move",
         [](View& w) {
             w.pitch = 70, w.position = {-8, 25, 3};
         }},
        {"zoom", [](View& w) { w.fov = 35; }},
        {"aspect", [](View& w) { w.aspect = 4.0 / 3; }},
        {"back",
         [](View& w) {
             w.pitch = 50, w.yaw = 20, w.position = {10, 40, -5};
         }},
    };
    for (const auto& [name, change] : steps) {
        SCOPED_TRACE(name);
        change(v);
        Transform& t = *s.camera->transform();
        t.SetPositionAndRotation({float(v.position.x), float(v.position.y), float(v.position.z)},
                                 Quaternion::Euler(float(v.pitch), float(v.yaw), 0));
        s.camera->fieldOfView = float(v.fov);
        s.camera->SetAspect(float(v.aspect));
        // m_active_once is deliberately not needed here: the fitter has to notice each change by
        // itself, including one of aspect alone.
        s.fitter->CalcMatrix();
        Scene fresh = Make(v, 50, -30);
        fresh.fitter->CalcMatrix();
        ASSERT_TRUE(s.fitter->hasGoodFit() && fresh.fitter->hasGoodFit());
        const Camera& got = *s.fitter->shadowCam;
        const Camera& want = *fresh.fitter->shadowCam;
        const Vector3 a = got.transform()->position(), b = want.transform()->position();
        // Both fitters start from the same inputs, so their results should agree to within float
        // rounding, with no allowance for a floor or snap step.
        EXPECT_FLOAT_EQ(a.x, b.x);
        EXPECT_FLOAT_EQ(a.y, b.y);
        EXPECT_FLOAT_EQ(a.z, b.z);
        EXPECT_FLOAT_EQ(got.orthographicSize, want.orthographicSize);
        EXPECT_FLOAT_EQ(got.aspect(), want.aspect());
        EXPECT_NEAR(Vector3::Dot(got.transform()->forward(), want.transform()->forward()), 1, 1e-6);
        // Removes the comparison pair so that the next step again starts with one camera and one
        // light.
        Object::DestroyImmediate(fresh.camera->gameObject());
        Object::DestroyImmediate(fresh.light->gameObject());
    }
}

// Pinned as the map has it: in a narrow view the clip planes end before the
// slab, whose centre lies 100 units back from the shadow camera.
TEST_F(KezShadowFitterTest, NarrowViewsPutTheSlabBeyondTheFarPlane) {
    View v;
    v.position = {0, 30, 0};
    v.pitch = 70;
    v.fov = 20;
    Scene s = Make(v, 50, 0);
    s.fitter->CalcMatrix();
    ASSERT_TRUE(s.fitter->hasGoodFit());
    const Camera& sc = *s.fitter->shadowCam;
    EXPECT_LT(sc.farClipPlane, 100);
    // View space looks down negative z, so the negated z is the depth in front of the shadow
    // camera. The far plane is 2 * w + h: half sizes of 10 and 20 would give 40, well short of the
    // 100 units to the centre.
    for (const Vector3& p : s.fitter->points)
        EXPECT_GT(-sc.worldToCameraMatrix().MultiplyPoint3x4(p).z, sc.farClipPlane);
}

// --------------------------------------------------------- refits and frames

TEST_F(KezShadowFitterTest, RefitsOnlyAfterAMoveAZoomOrAReEnable) {
    View v;
    v.position = {0, 40, 0};
    Scene s = Make(v, 50, 0);
    PlayerLoop::Step(0.02);
    // Returns the running total of fits, so an unchanged number means that the frame did not
    // refit. Calling it twice after a change shows that one change causes one refit and is then
    // used up.
    auto frame = [&] {
        s.fitter->CalcMatrix();
        PlayerLoop::Step(0.02);
        return s.fitter->fitCount();
    };
    EXPECT_EQ(frame(), 1u);
    // The fit must consume both of its triggers; if either stayed set, the following frames would
    // refit although nothing had moved.
    EXPECT_FALSE(s.camera->transform()->hasChanged());
    EXPECT_FALSE(s.fitter->m_active_once);
    EXPECT_EQ(frame(), 1u);
    EXPECT_EQ(frame(), 1u);
    s.camera->transform()->SetPosition({5, 40, 0});
    EXPECT_EQ(frame(), 2u);
    EXPECT_EQ(frame(), 2u);
    s.camera->fieldOfView = 50;
    EXPECT_EQ(frame(), 3u);
    EXPECT_EQ(frame(), 3u);
    // Switching off and on counts as a trigger of its own, with the camera standing still.
    s.fitter->SetEnabled(false);
    s.fitter->SetEnabled(true);
    EXPECT_EQ(frame(), 4u);
    EXPECT_EQ(frame(), 4u);
}

// --------------------------------------------------------- the shadow pass

TEST_F(KezShadowFitterTest, TheSingleCascadeShadowPassUsesTheFittedCamera) {
    auto asset = UseForward();
    asset->SetSupportsHDR(false);
    View v;
    v.position = {0, 40, -30};
    Scene s = Make(v, 50, -30);
    MakeRenderer("Rock", {0, 0, 10}, opaque);
    auto& pass = static_cast<ForwardRenderer&>(*asset->GetRenderer(0)).mainLightShadowCasterPass();
    // Compares all 16 elements exactly, i / 4 being the row and i % 4 the column, so i = 6 is (1,
    // 2). The pass is expected to take over the fitted matrices unaltered, and a NaN makes the
    // comparison fail.
    auto same = [](const Matrix4x4& a, const Matrix4x4& b) {
        for (int i = 0; i < 16; ++i)
            if (a(i / 4, i % 4) != b(i / 4, i % 4)) return false;
        return true;
    };

    Frame("Main Camera");
    ASSERT_EQ(pass.cascadeCount(), 1);
    ASSERT_TRUE(s.fitter->hasGoodFit());
    EXPECT_TRUE(same(pass.slice(0).viewMatrix, s.fitter->shadowCam->worldToCameraMatrix()));
    EXPECT_TRUE(same(pass.slice(0).projectionMatrix, s.fitter->shadowCam->projectionMatrix()));
    EXPECT_EQ(pass.slice(0).offsetX, 0);
    EXPECT_EQ(s.fitter->dirLight.get(), s.light);

    // Default, a disabled fitter and two cascades: the standard fit.
    s.fitter->fitMethod = FittingMethod::Default;
    Frame("Main Camera");
    const Matrix4x4 standard = pass.slice(0).viewMatrix;
    // Without this difference the later comparison with standard would prove nothing, as the
    // fitted and the standard matrices could be the same.
    EXPECT_FALSE(same(standard, s.fitter->shadowCam->worldToCameraMatrix()));
    s.fitter->fitMethod = FittingMethod::CornerPointCenter;
    s.fitter->SetEnabled(false);
    Frame("Main Camera");
    EXPECT_TRUE(same(pass.slice(0).viewMatrix, standard));
    s.fitter->SetEnabled(true);
    asset->SetShadowCascadeCount(2);
    // Re-enabling has just asked for a refit, so an unchanged count after this frame shows that
    // with two cascades the pass does not run the fitter at all.
    const auto fits = s.fitter->fitCount();
    Frame("Main Camera");
    EXPECT_EQ(pass.cascadeCount(), 2);
    EXPECT_EQ(s.fitter->fitCount(), fits);
}

}  // namespace
