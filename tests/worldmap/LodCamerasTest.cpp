// The map's level-of-detail cameras: piece widths for the scripts, clip
// planes, the shadow distance fitted to the ground, the second camera's own
// distance and the camera presets.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

#include "platform/loop/PlayerLoop.h"
#include "platform/render/Light.h"
#include "platform/render/RenderPipelineAsset.h"
#include "rendering/GraphicsSettingManager.h"
#include "rendering/features/TerrainBlendRendering.h"
#include "tests/worldmap/WorldMapTestSupport.h"
#include "worldmap/CameraController.h"
#include "worldmap/LodCamera.h"
#include "worldmap/LodSecondCamera.h"

namespace kez::test {
namespace {

using engine::AnimationCurve;
using engine::GameObject;
using engine::Vector3;

// The LOD distance is view distance times field of view, so this factor converts between the two.
constexpr float kFov = 40;

// With a single key the curve has the same value at every distance.
AnimationCurve Constant(float v) { return AnimationCurve({{0, v}}); }
// v0 at 0 to v1 at 1000, straight on to 10000.
AnimationCurve Line(float v0, float v1) {
    // Both keys get the slope of the line as their tangents, which keeps the curve between them
    // straight. Line(1, 11) has slope 0.01, so it gives 6 at 500 and 101 at 10000.
    const float slope = (v1 - v0) / 1000;
    return AnimationCurve({{0, v0, slope, slope}, {10000, v0 + slope * 10000, slope, slope}});
}

// Gives each test a running map at LOD distance 400 (10 times 40) and a render pipeline asset of
// its own, from which the shadow distance can be read back.
class LodCamerasTest : public WorldMapFixture {
protected:
    void SetUp() override {
        WorldMapFixture::SetUp();
        StartMap(10, kFov);
        asset = std::make_shared<engine::UniversalRenderPipelineAsset>();
        engine::GraphicsSettings::SetRenderPipelineAsset(asset);
    }
    // Goes through the view distance: 3000 becomes 75, which the field of view of 40 turns back
    // into 3000.
    static void SetDistance(float d) { WorldCameraImpl::SetCameraViewDist(d / kFov); }
    // A camera looking straight down from `height`, with the component set
    // up before it is first enabled.
    template <class T>
    T* OnCamera(const std::string& name, float height, const std::function<void(T&)>& setup = {}) {
        GameObject* go = GameObject::Create(name);
        // Adding a component to an active object would enable it at once, before setup has filled
        // in its curves and hooks.
        go->SetActive(false);
        auto* cam = go->AddComponent<engine::Camera>();
        cam->fieldOfView = 60;
        cam->SetAspect(16.0f / 9.0f);
        cam->nearClipPlane = 10;
        go->transform()->SetPosition({0, height, 0});
        go->transform()->SetEulerAngles({90, 0, 0});
        auto* c = go->AddComponent<T>();
        if (setup) setup(*c);
        // The component's first update runs here, so callers can check its effects as soon as this
        // returns.
        go->SetActive(true);
        return c;
    }
    // Ray distance per unit of height of the top-right corner ray of a
    // camera looking straight down (fov 60, 16:9), in doubles.
    static double CornerRayPerHeight() {
        // The corner ray moves t * 16 / 9 sideways and t up the screen for each unit forward. With
        // t² = 1/3 the length is the root of 1.0535 + 0.3333 + 1, about 1.545.
        const double t = std::tan(30 * std::numbers::pi / 180);
        return std::sqrt(t * t * (16.0 / 9) * (16.0 / 9) + t * t + 1);
    }
    std::shared_ptr<engine::UniversalRenderPipelineAsset> asset;
};

TEST_F(LodCamerasTest, TheScriptsHearOfPieceWidthsWhenAThresholdIsCrossedOrTheWidthChanges) {
    std::vector<std::tuple<float, float, int>> calls;
    auto* lc = OnCamera<LodCamera>("MapCamera", 100, [&](LodCamera& c) {
        c.lod_array = std::vector<float>{2000, 4000};
        c.mapPieceWidthCurve = Constant(3);
        c.mapPiecePlaneWidthCurve = Constant(7);
        // Set before the first enable, so the call made while enabling is recorded too.
        c.updatePieceWidthDelegate = [&](float w, float p, int lod) { calls.emplace_back(w, p, lod); };
    });
    // Enabled at 400: the width differs from the stored 0.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_tuple(3.0f, 7.0f, 0));
    engine::PlayerLoop::Step(0.02);  // start: registered, no further call
    Dispatch();
    EXPECT_EQ(calls.size(), 1u);
    // From 400 to 3000 the distance passes the threshold 2000 but not 4000, so the level becomes
    // 1. The width stays 3, so the crossing alone causes the call.
    SetDistance(3000);
    Dispatch();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], std::make_tuple(3.0f, 7.0f, 1));
    engine::PlayerLoop::Step(0.02);  // the previous distance follows
    Dispatch();
    EXPECT_EQ(calls.size(), 2u);

    // Halves go to the even neighbour.
    for (auto [value, width] : {std::pair{2.5f, 2}, {3.5f, 4}}) {
        // The distance rests at 3000, so only the width can show a change. 2.5 must become 2:
        // rounded up to 3 it would equal the stored width and IsLodChanged would be false.
        lc->mapPieceWidthCurve = Constant(value);
        EXPECT_TRUE(lc->IsLodChanged()) << value;
        lc->UpdateMapPieceWidth();
        EXPECT_EQ(lc->m_piece_width, width);
    }
    // Without the hook nothing is stored, and the change keeps showing.
    lc->updatePieceWidthDelegate = nullptr;
    lc->mapPieceWidthCurve = Constant(9);
    // The stored width stays at 4 from the round before, and 9 goes on differing from it.
    lc->UpdateMapPieceWidth();
    EXPECT_EQ(lc->m_piece_width, 4);
    EXPECT_TRUE(lc->IsLodChanged());
}

TEST_F(LodCamerasTest, ClipPlanesFollowTheCurvesOrFallBack) {
    auto* lc = OnCamera<LodCamera>("MapCamera", 100);
    engine::Camera* cam = lc->mainCamera();
    // No curves are set yet: near still reads the 10 given by OnCamera, and far reads 3000.
    EXPECT_EQ(cam->nearClipPlane, 10);
    EXPECT_EQ(cam->farClipPlane, 3000);
    lc->nearPlaneCurve = Line(1, 11);
    lc->farPlaneCurve = Line(100, 1100);
    SetDistance(500);
    // Called by hand, since no frame has run to start and register this camera. At 500 the lines
    // give 1 + 5 = 6 and 100 + 500 = 600.
    lc->UpdateLod();
    EXPECT_FLOAT_EQ(cam->nearClipPlane, 6);
    EXPECT_FLOAT_EQ(cam->farClipPlane, 600);
    EXPECT_FLOAT_EQ(lc->currentLodDistance, 500);
    // Without a camera nothing happens.
    auto* bare = GameObject::Create("Bare")->AddComponent<LodCamera>();
    bare->UpdateLod();
    EXPECT_EQ(bare->mainCamera(), nullptr);
}

TEST_F(LodCamerasTest, TheShadowDistanceReachesWhereTheCornerRayMeetsTheGround) {
    asset->SetShadowDistance(50);
    // The ray starts on the near plane (10 in front of the camera).
    const double height = 812.3 / CornerRayPerHeight() + 10;
    // The height is about 535.8: 525.8 below the near plane, times 1.545, is a ray of 812.3.
    // Raised to the next whole number, plus the 10 of the near plane, that is 823.
    auto* lc = OnCamera<LodCamera>("MapCamera", float(height));
    EXPECT_EQ(asset->shadowDistance(), 823);
    // Looking above the horizon leaves it.
    asset->SetShadowDistance(50);
    // Pitched up by 30 degrees, the top corner ray climbs and never meets the ground, so there is
    // no distance to fit.
    lc->transform()->SetEulerAngles({-30, 0, 0});
    lc->updateOnceShadowDistance();
    EXPECT_EQ(asset->shadowDistance(), 50);
}

TEST_F(LodCamerasTest, EnablingACameraRequestsATerrainRedraw) {
    for (bool second : {false, true}) {
        // The flag is static and would still be true from the first round, so it is cleared before
        // each camera.
        TerrainBlendRendering::TerrainBeforeDrawPass::BForceDraw = false;
        if (second) OnCamera<LodSecondCamera>("Second", 100);
        else OnCamera<LodCamera>("MapCamera", 100);
        EXPECT_TRUE(TerrainBlendRendering::TerrainBeforeDrawPass::BForceDraw) << second;
    }
}

TEST_F(LodCamerasTest, TheSecondCameraFollowsItsOwnDistanceAndItsPreviousValueFollowsAtTheFrameEnd) {
    // A cap of 2 is as high as the largest entry in qualities, so it does not limit the rows
    // below.
    GraphicsSettingManager::SetMainLightShadowQuality(2);
    auto* light = GameObject::Create("Sun")->AddComponent<engine::Light>();
    auto* sc = OnCamera<LodSecondCamera>("Second", 100, [&](LodSecondCamera& c) {
        c.lod_array = std::vector<float>{1000};
        c.qualities = {1, 2};
        // The camera and light are handed over before the object is enabled, because the first
        // update already runs then.
        c.m_camera = c.GetComponent<engine::Camera>();
        c.m_light = light;
        c.nearPlaneCurve = Line(0, 10);
        c.farPlaneCurve = Line(0, 1000);
    });
    struct Row {
        const char* what;
        // True steps a frame before the new distance is set, which moves the current distance into
        // the previous one. False keeps the old previous distance: 1050 is still compared with 900
        // and so still crosses 1000.
        bool newFrame;
        float dxf;
        bool shadowUpdated;
    };
    const std::vector<Row> rows = {
        {"900 first", true, 900, false},
        {"900 to 1100", true, 1100, true},
        {"1050 in the same frame", false, 1050, true},
        {"1050 in a later frame, previous 1050", true, 1050, false},
        {"back over the threshold", false, 950, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.newFrame) engine::PlayerLoop::Step(0.02);
        // Cleared for each row, so shadows other than None prove an update in this row.
        light->shadows = engine::LightShadows::None;
        sc->SetCurrentDxf(row.dxf);
        EXPECT_EQ(light->shadows != engine::LightShadows::None, row.shadowUpdated);
        // The clip planes follow the distance in each row, crossing or not: the far line returns
        // the distance itself and the near line a hundredth of it, 900 and 9 in the first row.
        EXPECT_FLOAT_EQ(sc->m_camera->farClipPlane, row.dxf);
        EXPECT_FLOAT_EQ(sc->m_camera->nearClipPlane, row.dxf / 100);
    }
    EXPECT_EQ(sc->GetCurrentLodLevel(), 0);
    // The graphics cap holds the shadows down.
    GraphicsSettingManager::SetMainLightShadowQuality(1);
    sc->SetCurrentDxf(1100);
    // The previous distance is still 1050, so moving to 1100 crosses nothing and the shadows have
    // to be updated by hand. Level 1 asks for quality 2, and the cap lowers it to 1, which gives
    // hard shadows.
    sc->updateShadowSetting();
    EXPECT_EQ(light->shadows, engine::LightShadows::Hard);
    // An object switched off on its own ignores new distances.
    sc->gameObject()->SetActive(false);
    sc->SetCurrentDxf(500);
    EXPECT_FLOAT_EQ(sc->m_camera->farClipPlane, 1100);
    // Without curves: 1 and 3000.
    sc->gameObject()->SetActive(true);
    // Only the near curve is emptied. The far curve is still set, yet both planes take their
    // fallback values.
    sc->nearPlaneCurve = AnimationCurve();
    sc->UpdateLod();
    EXPECT_EQ(sc->m_camera->nearClipPlane, 1);
    EXPECT_EQ(sc->m_camera->farClipPlane, 3000);
}

TEST_F(LodCamerasTest, LevelsOutsideThePresetsTakeTheNearestPreset) {
    GameObject* go = GameObject::Create("PresetCamera");
    auto* cam = go->AddComponent<engine::Camera>();
    auto* cc = go->AddComponent<CameraController>();
    // One frame lets the controller start before it is given a level.
    engine::PlayerLoop::Step(0.02);
    struct Row {
        int level;
        Vector3 pos;
        float fov, nearPlane, farPlane;
    };
    // The field of view and the planes are compared exactly, so a preset has to arrive unchanged,
    // without blending. Level 9 lies past the last preset and takes that one.
    for (const Row& row : {Row{0, {-49.54828f, 66.91306f, -49.54827f}, 10, 50, 150},
                           Row{3, {-49.56579f, 66.93536f, -49.56579f}, 30, 50.00001f, 180.0467f},
                           Row{9, {-93.26794f, 122.7847f, -93.26794f}, 30, 74.30556f, 296.6667f}}) {
        cc->SetDxfLevel(row.level);
        EXPECT_EQ(go->transform()->position(), row.pos) << row.level;
        EXPECT_EQ(cam->fieldOfView, row.fov) << row.level;
        EXPECT_EQ(cam->nearClipPlane, row.nearPlane) << row.level;
        EXPECT_EQ(cam->farClipPlane, row.farPlane) << row.level;
    }
    // The angles belong to level 9, the last row applied. They are read back from the object's
    // rotation, so a small tolerance is allowed.
    EXPECT_NEAR(go->transform()->eulerAngles().x, 42.04658f, 1e-3);
    EXPECT_NEAR(go->transform()->eulerAngles().y, 45, 1e-3);
}

}  // namespace
}  // namespace kez::test
