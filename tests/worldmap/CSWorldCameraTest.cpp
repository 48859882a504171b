// The world camera component: the view centre handed to the scripts, the
// look direction, the footprint on the ground against a double-precision
// reference, the map layers and the batcher switch.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/render/RenderPipelineAsset.h"
#include "platform/scene/LayerMask.h"
#include "tests/worldmap/WorldMapTestSupport.h"

namespace kez::test {
namespace {

using engine::Vector2;
using engine::Vector3;

// Drives the world camera component through the shared map fixture and compares its public results
// with numbers worked by hand or with a second camera model written here. A case builds a camera
// at a known height and pitch, calls the component, then reads back its fields: the centre, the
// corner points, the grid counts and the layers. The corner points come from UpdateLastRect and
// the grid counts from ShowCameraViewRect, so the footprint case runs both before it compares.
// Several cases destroy the camera midway to pin down what the static calls and the surviving
// component then leave alone.
class CSWorldCameraTest : public WorldMapFixture {};

TEST_F(CSWorldCameraTest, TheViewCentreLiesAheadOnTheDiagonalClampedToTheBounds) {
    struct Case {
        const char* what;
        float k;
        std::array<float, 4> bounds;  // min x, min y, max x, max y
        bool setBounds;
        Vector2 centre;
    };
    // Height 50 times the diagonal factor gives about 35.36 on both axes, so the unclamped centre
    // of a camera at (100, 50, 200) is (135.36, 235.36). The camera's z is the second coordinate
    // of the map point.
    const float ahead = 50 * 0.7071f;
    const float wide = 1e6f;
    // The two rows with crossed bounds fix the order of the clamp. With minimum 200 and maximum
    // 100, 135.36 lies below the minimum and becomes 200, and the maximum is not applied
    // afterwards. With minimum 50 and maximum 10 it passes the minimum and is cut to 10.
    const Case cases[] = {
        {"wide bounds", 1, {-wide, -wide, wide, wide}, true, {100 + ahead, 200 + ahead}},
        {"clamped x", 1, {0, 0, 120, 500}, true, {120, 200 + ahead}},
        {"doubled coefficient", 2, {-wide, -wide, wide, wide}, true, {100 + 2 * ahead, 200 + 2 * ahead}},
        {"below a minimum above its maximum", 1, {200, -wide, 100, wide}, true, {200, 200 + ahead}},
        {"above a maximum below its minimum", 1, {50, -wide, 10, wide}, true, {10, 200 + ahead}},
        {"bounds never set", 1, {}, false, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::PlayerLoop::Reset();
        CSWorldCamera* cs = MakeWorldCamera(40, {100, 50, 200});
        CSWorldCamera::setRotationCoefficient(cs, c.k);
        if (c.setBounds) cs->setWorldBounds(c.bounds[0], c.bounds[1], c.bounds[2], c.bounds[3]);
        const Vector2 centre = cs->GetViewCenter();
        EXPECT_FLOAT_EQ(centre.x, c.centre.x);
        EXPECT_FLOAT_EQ(centre.y, c.centre.y);
        EXPECT_EQ(cs->_viewCenter, centre);
        // _vC is the camera's own ground position, before any offset. _v.y adds the height times
        // the coefficient without the diagonal factor, 250 for 1 and 300 for 2, and stays the same
        // in the rows whose centre is clamped.
        EXPECT_EQ(cs->_vC, Vector2(100, 200));
        EXPECT_FLOAT_EQ(cs->_v.y, 200 + 50 * c.k);
    }
    CSWorldCamera::setRotationCoefficient(nullptr, 3);  // nothing to set
}

TEST_F(CSWorldCameraTest, EveryFrameTheScriptsGetTheCentreAndLateTheDistanceBecomesThePreviousOne) {
    StartMap(10);
    CSWorldCamera* cs = CSWorldCamera::Instance();
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(CSWorldCamera::camera(), camera_);
    // The expected x is about 70.71, so these bounds leave the centre uncut.
    cs->setWorldBounds(-1000, -1000, 1000, 1000);
    std::vector<Vector2> seen;
    cs->updateDelegate = [&seen](float x, float y) { seen.emplace_back(x, y); };
    Step();
    // One step has to call the delegate exactly once, with the same centre the component keeps in
    // its field.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], cs->_viewCenter);
    EXPECT_FLOAT_EQ(seen[0].x, 100 * 0.7071f);
    const Vector3 forward = camera_->transform()->forward();
    EXPECT_EQ(cs->lookDir, forward);
    EXPECT_EQ(WorldCameraImpl::previous_lod_Distance, 400.0f);

    // A hook that destroys the camera at once ends the frame's work on it.
    cs->updateDelegate = [this](float, float) { engine::Object::DestroyImmediate(camera_->gameObject()); };
    Step();
    // The delegate destroys its own owner while it runs, so the step has to finish without the
    // component. Afterwards there is no instance, and the static distance lookup answers 0 instead
    // of reaching for a camera.
    EXPECT_EQ(CSWorldCamera::Instance(), nullptr);
    EXPECT_EQ(WorldCameraImpl::GetLodDistance(), 0.0f);
    CSWorldCamera::UpdateLastRect();  // no instance, no camera: nothing
}

// ---- footprint reference, in double precision ---------------------------------

struct D3 {
    // Doubles keep the rounding of the reference far below the tolerances granted to the
    // component's floats.
    double x, y, z;
};
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Length(D3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

using M4 = std::array<std::array<double, 4>, 4>;

// Gauss-Jordan elimination: the row steps that turn m into the identity turn inv from the identity
// into the inverse. m is taken by value because it is consumed. The matrix must be invertible,
// since a column without a usable pivot would divide by zero.
M4 Inverse(M4 m) {
    M4 inv{};
    for (int i = 0; i < 4; ++i) inv[i][i] = 1;
    for (int col = 0; col < 4; ++col) {
        // Taking the largest remaining entry of the column keeps the division away from zero or
        // tiny pivots. Both matrices swap the same rows, or inv would no longer match m.
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        std::swap(m[col], m[pivot]);
        std::swap(inv[col], inv[pivot]);
        // Copied before the loop, because the loop overwrites m[col][col] with 1 and the later
        // columns would then be divided by 1. The factor f below is copied for the same reason:
        // its own entry becomes 0 on the way.
        const double p = m[col][col];
        for (int c = 0; c < 4; ++c) {
            m[col][c] /= p;
            inv[col][c] /= p;
        }
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double f = m[r][col];
            for (int c = 0; c < 4; ++c) {
                m[r][c] -= f * m[col][c];
                inv[r][c] -= f * inv[col][c];
            }
        }
    }
    return inv;
}

// A perspective camera at `position`, pitched down by `pitch` and turned by
// `yaw` degrees (left-handed, y up), looking along its +z.
struct ReferenceCamera {
    D3 position;
    double pitch, yaw, fov, aspect, nearPlane, farPlane;

    // Camera space (looking down -z) to world.
    D3 ToWorld(D3 c) const {
        const double p = pitch * M_PI / 180, y = yaw * M_PI / 180;
        // Camera space looks down -z and the local frame along +z, hence the changed sign. Pitch
        // has to come before yaw: forward (0, 0, 1) becomes (0, -sin p, cos p), which points down
        // for a positive pitch, and is then turned about the vertical axis. In the other order the
        // horizon would tilt.
        const D3 local{c.x, c.y, -c.z};
        const D3 pitched{local.x, local.y * std::cos(p) - local.z * std::sin(p),
                         local.y * std::sin(p) + local.z * std::cos(p)};
        const D3 turned{pitched.x * std::cos(y) + pitched.z * std::sin(y), pitched.y,
                        -pitched.x * std::sin(y) + pitched.z * std::cos(y)};
        return position + turned;
    }
    // The world point of a viewport point on the near (depth -1) or far (1) plane.
    D3 Unproject(double u, double v, double depth) const {
        // Dividing by 360 rather than 180 gives half the vertical field of view in radians.
        const double f = 1 / std::tan(fov * M_PI / 360);
        M4 proj{};
        proj[0][0] = f / aspect;
        proj[1][1] = f;
        // These two entries map the near plane to depth -1 and the far plane to 1 after the
        // division by w, which is what the depth argument counts in.
        proj[2][2] = (farPlane + nearPlane) / (nearPlane - farPlane);
        proj[2][3] = 2 * farPlane * nearPlane / (nearPlane - farPlane);
        proj[3][2] = -1;
        const M4 inv = Inverse(proj);
        const double ndc[4] = {2 * u - 1, 2 * v - 1, depth, 1};
        double c[4] = {};
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) c[r] += inv[r][k] * ndc[k];
        // The inverse yields homogeneous coordinates, so they are divided by w before they are a
        // point in space.
        return ToWorld({c[0] / c[3], c[1] / c[3], c[2] / c[3]});
    }
    // Where the line of the viewport ray meets y = 0, ahead of the camera or
    // behind it (then `behind` is set).
    D3 Ground(double u, double v, bool* behind = nullptr) const {
        const D3 o = Unproject(u, v, -1);
        const D3 d = Unproject(u, v, 1) - o;
        // Solves o.y + t * d.y = 0, with t counted in near-to-far lengths. From 300 high, a d.y of
        // -600 gives t = 0.5, while a d.y of +100 gives -3, a point behind the camera. A level ray
        // has no solution, so callers must pass rays that rise or fall.
        const double t = -o.y / d.y;
        if (behind != nullptr) *behind = t < 0;
        return o + d * t;
    }
};

void ExpectNear(Vector3 actual, D3 expected, D3 from, const std::string& what) {
    // The allowance grows with the distance from the camera, since a small error in direction
    // moves a far point further: 0.02 at 1000 units, and not less than 2e-5 close by.
    const double tolerance = 2e-5 * std::max(1.0, Length(expected - from));
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

TEST_F(CSWorldCameraTest, TheFootprintMeetsTheGroundWhereTheReferenceDoes) {
    struct Case {
        double pitch, fov;
        bool topBehind;
    };
    std::vector<Case> cases;
    // A field of view of 40 puts the top edge 20 degrees above the view direction, so even pitch
    // 30 leaves it 10 degrees below the horizon. Pitch 20 with a field of 60 lifts it 10 degrees
    // above.
    for (double pitch = 30; pitch <= 80; pitch += 10) cases.push_back({pitch, 40, false});
    cases.push_back({20, 60, true});  // the top rays pass the horizon
    // The corners run bottom left, bottom right, top right, top left. Indices 2 and 3 are
    // therefore the top pair that may fall behind the camera.
    const double u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE("pitch " + std::to_string(c.pitch));
        engine::PlayerLoop::Reset();
        const ReferenceCamera ref{{500, 300, 200}, c.pitch, 45, c.fov, 16.0 / 9.0, 0.3, 1000};
        CSWorldCamera* cs = MakeWorldCamera(static_cast<float>(c.fov), {500, 300, 200}, static_cast<float>(c.pitch));
        CSWorldCamera::UpdateLastRect();
        ASSERT_EQ(cs->rect_points.size(), 12u);
        D3 ground[4];
        for (int i = 0; i < 4; ++i) {
            bool behind = false;
            ground[i] = ref.Ground(u[i], v[i], &behind);
            // Corner i fills three consecutive floats from 3 * i, which makes 12 for the
            // footprint.
            const Vector3 got(cs->rect_points[3 * i], cs->rect_points[3 * i + 1], cs->rect_points[3 * i + 2]);
            ExpectNear(got, ground[i], ref.position, "corner " + std::to_string(i));
            EXPECT_EQ(behind, c.topBehind && i >= 2) << "corner " << i;
            EXPECT_EQ(cs->CornerPointRays[i].origin,
                      camera_->ViewportPointToRay({static_cast<float>(u[i]), static_cast<float>(v[i]), 0}).origin);
        }

        cs->ShowCameraViewRect();
        // The grid counts are ground lengths divided by this tile size. The centre count is
        // measured across the middle of the view, at v = 0.5, and not averaged from the two edges.
        const double tile = 8.485;
        const double top = Length(ground[3] - ground[2]) / tile, bottom = Length(ground[0] - ground[1]) / tile;
        const double centre = Length(ref.Ground(0, 0.5) - ref.Ground(1, 0.5)) / tile;
        for (auto [got, want, name] :
             {std::tuple{cs->topGridNum, top, "top"}, std::tuple{cs->bottomGridNum, bottom, "bottom"},
              std::tuple{cs->centerGridNum, centre, "centre"}}) {
            EXPECT_NEAR(got, want, 1e-4 * std::max(1.0, want)) << name;
        }
        // With the whole view below the horizon the top edge meets the ground farther away and is
        // wider. That order is not asked for once the top points lie behind the camera.
        if (!c.topBehind) {
            EXPECT_GT(cs->topGridNum, cs->bottomGridNum);
        }
    }
}

TEST_F(CSWorldCameraTest, RaysAlongTheGroundGiveTheOriginAndLookupsWithoutACameraDoNothing) {
    CSWorldCamera* cs = MakeWorldCamera(40, {0, 10, 0}, 0);
    // An orthographic camera at pitch 0 sends its corner rays level, so none meets the ground. In
    // perspective the corner rays would still tilt and find a point.
    camera_->orthographic = true;
    cs->rect_points.assign(12, 7.0f);
    cs->rect_points.resize(3);  // the scripts' table: made whole again
    CSWorldCamera::UpdateLastRect();
    EXPECT_EQ(cs->rect_points, std::vector<float>(12, 0.0f));

    // The ray's direction is made unit length, so distance 5 along (0, 0, 2) adds 5 to z: 3 + 5 =
    // 8, not 13.
    EXPECT_EQ(CSWorldCamera::CalcRayEnterPos(engine::Ray({1, 2, 3}, {0, 0, 2}), 5), Vector3(1, 2, 8));

    // The camera component goes but cs stays usable. The 5 and the sevens are markers that would
    // change if either call wrote something.
    engine::Object::DestroyImmediate(camera_);
    cs->topGridNum = 5;
    cs->ShowCameraViewRect();
    EXPECT_EQ(cs->topGridNum, 5.0f);
    cs->rect_points.assign(12, 7.0f);
    CSWorldCamera::UpdateLastRect();
    EXPECT_EQ(cs->rect_points, std::vector<float>(12, 7.0f));
}

TEST_F(CSWorldCameraTest, MapLayersAreLookedUpOnceAndTheBatcherSwitchIsSet) {
    engine::LayerMask::SetLayerName(8, "Scene");
    engine::LayerMask::SetLayerName(9, "Hide");
    CSWorldCamera* cs = MakeWorldCamera();
    EXPECT_EQ(cs->ShowLayer(), 8);
    cs->SetShowLayer(12);
    EXPECT_EQ(cs->ShowLayer(), 12);
    // The name moves to layer 10 before HideLayer is first asked, so the answer 10 shows that the
    // lookup waits for that first call and does not happen when the component is made.
    engine::LayerMask::SetLayerName(9, "");
    engine::LayerMask::SetLayerName(10, "Hide");
    EXPECT_EQ(cs->HideLayer(), 10);
    engine::LayerMask::SetLayerName(11, "Hide");
    EXPECT_EQ(cs->HideLayer(), 10);  // kept
    CSWorldCamera* unnamed = MakeWorldCamera();
    // The second component has looked up nothing yet, so it meets the cleared names and gets -1.
    engine::LayerMask::Reset();
    EXPECT_EQ(unnamed->ShowLayer(), -1);

    CSWorldCamera::SetSrpBatcher(false);  // no pipeline: nothing
    auto asset = std::make_shared<engine::UniversalRenderPipelineAsset>();
    engine::GraphicsSettings::SetRenderPipelineAsset(asset);
    CSWorldCamera::SetSrpBatcher(false);
    EXPECT_FALSE(asset->useSRPBatcher);
    CSWorldCamera::SetSrpBatcher(true);
    EXPECT_TRUE(asset->useSRPBatcher);
    // The pipeline asset is a global setting and would otherwise stay in place for the tests that
    // follow.
    engine::GraphicsSettings::SetRenderPipelineAsset(nullptr);
}

}  // namespace
}  // namespace kez::test
