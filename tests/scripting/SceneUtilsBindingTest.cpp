// Scripts load and switch scenes, capture cameras to files and drive the
// start scene's controller.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/KEZUtils.h"
#include "platform/app/Screen.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/physics/Collider2D.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/LayerMask.h"
#include "scripting/SceneUtilsBinding.h"
#include "scripting/StartSceneBinding.h"
#include "startup/StartScene.h"
#include "startup/StartSceneController.h"
#include "tests/core/CoreTestDirs.h"
#include "tests/scripting/BindingFixture.h"

namespace kez {
namespace {

using engine::SceneManager;

// Gives each test two small registered scenes and the helpers to run a script, list its errors and
// advance a frame.
class SceneUtilsBindingTest : public test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        RegisterSceneUtils(*state_);
        RegisterStartScene(*state_);
        // Loading a scene creates one root object named after it, so A holds ARoot. The name is
        // captured by value because the callback runs long after this loop has ended.
        for (const char* name : {"A", "B"})
            SceneManager::RegisterScene(
                name, [name](engine::Scene) { engine::GameObject::Create(std::string(name) + "Root"); });
    }
    // A failed assertion here leaves only this helper, so the calling test carries on with its
    // next line.
    void Run(const std::string& code) { ASSERT_TRUE(state_->DoString(code)) << code << "\n" << Reported(); }
    // Gives an empty string when nothing was reported, so it can be used in a failure message
    // without a check.
    std::string Reported() const {
        std::string out;
        for (const auto& r : reported_) out += r + "\n";
        return out;
    }
    static void Frame() { engine::PlayerLoop::Step(0.1); }
};

TEST_F(SceneUtilsBindingTest, LoadsUnloadsAndLookupsFromTheScripts) {
    // The two loads use different argument lists: A passes a callback before the final flag, and B
    // passes the flag in the callback's place. Both are additive, so both scenes stay loaded
    // together.
    Run("log = {} "
        "SceneUtils.LoadSceneAsync('A', LoadSceneMode.Additive, function(scene, mode) "
        "  log[#log + 1] = 'loaded ' .. scene.name .. ' ' .. mode end, false) "
        "SceneUtils.SceneUnloadedCallback = function(scene) log[#log + 1] = 'unloaded' end "
        "op = SceneUtils.LoadSceneAsync('B', LoadSceneMode.Additive, false)");
    EXPECT_EQ(Eval("SceneUtils.asyncUploadTimeSliceBackup .. ' ' .. SceneUtils.asyncUploadTimeSliceLoadScene"), "2 8");
    // Loading is asynchronous: nothing completes until a frame runs, and then both loads finish in
    // that one frame.
    EXPECT_EQ(Eval("op.isDone"), "false");
    Frame();
    // B was loaded without a callback, so only A is logged. The 1 is LoadSceneMode.Additive as the
    // script sees it.
    EXPECT_EQ(Eval("table.concat(log, ', ')"), "loaded A 1");
    EXPECT_EQ(Eval("op.isDone"), "true");
    EXPECT_EQ(Eval("SceneUtils.HasLoadedScene('B') and not SceneUtils.HasLoadedScene('C')"), "true");
    // Scenes obtained by separate lookups must compare equal in Lua.
    EXPECT_EQ(Eval("SceneUtils.GetSceneByName('A') == SceneUtils.GetSceneByName('A')"), "true");
    EXPECT_EQ(Eval("SceneUtils.GetSceneByName('A').GetRootGameObjects ~= nil"), "true");
    Run("s = SceneUtils.GetSceneByName('A') roots = s:GetRootGameObjects() "
        "go = GameObject('Traveller') SceneUtils.MoveGameObjectToScene(go, 'B') "
        "SceneUtils.SetActiveScene(s)");
    // Traveller went to B, so A still has only ARoot, while B counts BRoot and Traveller, which
    // makes 2.
    EXPECT_EQ(Eval("roots[1].name .. ' ' .. s.rootCount"), "ARoot 1");
    EXPECT_EQ(Eval("SceneUtils.GetActiveScene().name"), "A");
    EXPECT_EQ(Eval("SceneUtils.GetSceneByName('B').rootCount"), "2");
    Run("SceneUtils.UnloadScene('B')");
    // Unloading also needs a frame before its callback runs. Its entry is log[2] because the load
    // of A took the first place.
    Frame();
    EXPECT_EQ(Eval("log[2]"), "unloaded");
    Run("SceneUtils.Reset()");
    EXPECT_EQ(Eval("SceneUtils.SceneUnloadedCallback == nil"), "true");
    EXPECT_TRUE(reported_.empty()) << Reported();
}

TEST_F(SceneUtilsBindingTest, OverlapsAndShadowSwitchesFromTheScripts) {
    // The coin sits at the origin. A query centred 0.1 away with a radius of 0.2 covers that
    // point, whatever the size of the collider.
    engine::GameObject::Create("Coin")->AddComponent<engine::CircleCollider2D>();
    EXPECT_EQ(Eval("SceneUtils.OverlapCircle(Vector2(0.1, 0), 0.2).gameObject.name"), "Coin");
    // The coin is within range, but a layer mask of 0 selects no layer, so the result is an empty
    // table and not nil.
    EXPECT_EQ(Eval("#SceneUtils.OverlapCircleAll(Vector2(0, 0), 1, 0)"), "0");
    // The coin has only a 2D collider, so a 3D ray starting at the same point hits nothing and
    // gives nil.
    EXPECT_EQ(Eval("SceneUtils.RayCastIn3D(Ray(Vector3(0, 0, 0), Vector3(0, 0, 1))) == nil"), "true");
    // These calls are checked only for running without a script error.
    Run("SceneUtils.SetGlobalShadowDirAndShader(Vector3(0, -1, 0), true) "
        "SceneUtils.SetGlobalShadowCameraEnable(false)");
    EXPECT_TRUE(reported_.empty()) << Reported();
}

TEST_F(SceneUtilsBindingTest, ACaptureReportsTheDigestOfItsFile) {
    testing_dirs::TempDirs dirs;
    engine::Screen::SetResolution(32, 32, true);
    auto* cam = engine::GameObject::Create("Shot")->AddComponent<engine::Camera>();
    // A solid background gives the camera something to capture without any objects in view.
    cam->clearFlags = engine::CameraClearFlags::SolidColor;
    cam->backgroundColor = engine::Color(0, 1, 0, 1);
    // The callback runs within the call, since got is read below with no frame in between. cam
    // stays global for the second capture.
    Run("cam = GameObject.Find('Shot'):GetComponent('Camera') "
        "CaptureUtils.CapturePNG(Rect(0, 0, 8, 8), {cam}, 24, 'shots/a.png', function(md5, bytes) "
        "  got = {md5 = md5, size = #bytes} end)");
    const auto file = dirs.data / "shots/a.png";
    // The digest is computed from the written file instead of being a constant, so the test does
    // not depend on the exact bytes of the encoder.
    EXPECT_EQ(Eval("got.md5"), KEZUtils::CalcMD5(file.string()));
    EXPECT_EQ(Eval("got.size"), std::to_string(testing_dirs::Get(file).size()));
    // A name outside the data directory is a script error, and no callback runs.
    EXPECT_FALSE(
        state_->DoString("got = nil CaptureUtils.CaptureJPG(Rect(0, 0, 8, 8), {cam}, 0, '../x.jpg', "
                         "function() got = true end)"));
    EXPECT_EQ(Eval("got"), "nil");
    ASSERT_FALSE(reported_.empty());
    EXPECT_NE(reported_.back().find("outside the data directory"), std::string::npos);
}

TEST_F(SceneUtilsBindingTest, ScriptsListenToTheStartSceneController) {
    // The layer names are in place before the controller is created.
    NameProjectLayers();
    auto* controller = engine::GameObject::Create("Start")->AddComponent<StartSceneController>();
    controller->sceneNames = {"A", "B"};
    // Both listeners are set before the timeline calls, yet seen holds only the two entries caused
    // from C++ below, so playing and stopping the timelines notifies neither of them here.
    Run("c = GameObject.Find('Start'):GetComponent('StartSceneController') "
        "seen = {} c.onSceneChange = function(name) seen[#seen + 1] = name end "
        "c.onComplete = function(i) seen[#seen + 1] = 'end ' .. i end "
        "c:SetSceneLoadInterval(0.5) c:PlayTimelineMain() c:PlayTimelineEnd(1) c:StopAllTimeline() "
        "c:ResetDofAndLut(false)");
    EXPECT_EQ(controller->wait.seconds, 0.5f);
    // The index counts from zero, so 1 names scene B. The timeline index is passed on unchanged
    // and gives 'end 2'.
    controller->OnSceneStart(1);
    controller->OnTimelineEnd(2);
    EXPECT_EQ(Eval("table.concat(seen, ', ')"), "B, end 2");
    Run("c:loadAllScenes() c:StopLoadScenes()");
    // Loading is stopped straight after it starts, so only the first scene has entered the list
    // and B is never reached.
    EXPECT_EQ(controller->preloadList, (std::vector<std::string>{"A"}));
    EXPECT_TRUE(reported_.empty()) << Reported();
}

}  // namespace
}  // namespace kez
