/*
 * These tests let scripts configure the map's level-of-detail cameras and the scale reactor, then
 * check both the C++ fields and the values scripts read back. The first test fills LodCamera's
 * threshold table and curves and counts calls of its width delegate. The second sets up
 * LodSecondCamera and LodAutoScale through their properties. Components are created in C++ and
 * found by name from Lua, so the object names in both languages must match.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "scripting/LodReactorsBinding.h"
#include "scripting/WorldMapBinding.h"
#include "tests/scripting/BindingFixture.h"
#include "worldmap/BattleCamera.h"
#include "worldmap/LodCamera.h"
#include "worldmap/LodScaleReactors.h"
#include "worldmap/LodSecondCamera.h"

namespace kez {
namespace {

// Adds the world map and reactor bindings to the shared fixture's Lua state, which also collects
// the script errors in reported_.
class LodReactorsBindingTest : public test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        RegisterWorldMap(*state_);
        RegisterLodReactors(*state_);
    }
};

TEST_F(LodReactorsBindingTest, ScriptsFillTheThresholdsAndCurvesAndHearOfPieceWidths) {
    auto* go = engine::GameObject::Create("MapCamera");
    // The camera lives on the same object as LodCamera; the later mainCamera check expects to find
    // it there.
    go->AddComponent<engine::Camera>();
    auto* lc = go->AddComponent<LodCamera>();
    // Threshold levels count from 0, unlike Lua lists. Each curve is read, cleared, keyed and
    // assigned back, so the outcome does not depend on whether the getter hands out a copy. Both
    // width curves are flat at 3, while the rotation curve rises from 40 to 60.
    ASSERT_TRUE(state_->DoString(R"(
        lc = GameObject.Find('MapCamera'):GetComponent('LodCamera')
        LodCamera.initLodArrayLength(lc, 2)
        LodCamera.setLodArrayFromLua(lc, 0, 2000)
        LodCamera.setLodArrayFromLua(lc, 1, 4000)
        for _, name in ipairs({'mapPieceWidthCurve', 'mapPiecePlaneWidthCurve', 'rotationCurve'}) do
            local c = lc[name]
            LodCamera.ClearCurve(lc, c)
            LodCamera.AddCurveKey(lc, c, 0, name == 'rotationCurve' and 40 or 3)
            LodCamera.AddCurveKey(lc, c, 100, name == 'rotationCurve' and 60 or 3)
            lc[name] = c
        end
        calls = {}
        lc.updatePieceWidthDelegate = function(w, p, lod) calls[#calls + 1] = w .. ' ' .. p .. ' ' .. lod end
        lc:UpdateLod()
        lc:UpdateLod()
        lc:initMapHighUiSpParams(1, 2, 3)
    )"));
    ASSERT_TRUE(lc->lod_array);
    EXPECT_EQ(*lc->lod_array, (std::vector<float>{2000, 4000}));
    // UpdateLod ran twice but the delegate was called once: the second pass found the same widths
    // and level, so there was nothing to announce.
    EXPECT_EQ(Eval("#calls .. ': ' .. calls[1]"), "1: 3 3 0");
    // Halfway between the keys at 0 and 100, the rotation lies halfway between 40 and 60.
    EXPECT_EQ(Eval("LodCamera.GetCameraRotXByDxf(lc, 50)"), "50");
    // The parameters go to start X, end X and start Y, in that order.
    EXPECT_EQ(Eval("lc.mapHighSpUiStartX .. ' ' .. lc.mapHighSpUiEndX .. ' ' .. lc.mapHighSpUiStartY"), "1 2 3");
    EXPECT_EQ(Eval("lc.mainCamera.gameObject.name"), "MapCamera");
    EXPECT_EQ(Eval("LodCamera.Instance == lc"), "true");
    // A level outside the table is refused; the script goes on.
    ASSERT_TRUE(state_->DoString("LodCamera.setLodArrayFromLua(lc, 5, 1)"));
    EXPECT_EQ(lc->lod_array->size(), 2u);
}

TEST_F(LodReactorsBindingTest, ScriptsDriveTheSecondCameraAndTheReactors) {
    auto* go = engine::GameObject::Create("Second");
    go->AddComponent<engine::Camera>();
    auto* sc = go->AddComponent<LodSecondCamera>();
    auto* scale = engine::GameObject::Create("Town")->AddComponent<LodAutoScale>();
    ASSERT_TRUE(state_->DoString(R"(
        sc = GameObject.Find('Second'):GetComponent('LodSecondCamera')
        sc.m_camera = GameObject.Find('Second'):GetComponent('Camera')
        sc.qualities = {0, 1, 2}
        sc.currentDxf = 1234
        s = GameObject.Find('Town'):GetComponent('LodAutoScale')
        s.m_is_change_layer = true
        s.showLayer = 7
    )"));
    // The script wrote currentDxf, and the value is stored in m_currentDxf.
    EXPECT_EQ(sc->m_currentDxf, 1234);
    EXPECT_EQ(sc->qualities, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(sc->m_camera.get(), go->GetComponent<engine::Camera>());
    // With m_is_change_layer set beforehand, assigning showLayer also moves the game object to
    // layer 7.
    EXPECT_EQ(scale->showLayer(), 7);
    EXPECT_EQ(scale->gameObject()->layer(), 7);
    // This test gives the camera no threshold table, and the level reads 0.
    EXPECT_EQ(Eval("sc:GetCurrentLodLevel()"), "0");
    EXPECT_TRUE(reported_.empty());
}

}  // namespace
}  // namespace kez
