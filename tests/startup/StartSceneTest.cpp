// The start scene kez-client loads: the application root with its managers
// and the loading-interface root with its camera, switched on by the run step.
#include "platform/app/Input.h"
#include "platform/app/Screen.h"
#include "platform/physics/Collider.h"
#include "platform/render/Camera.h"
#include "startup/StartScene.h"
#include "tests/support/AppTestScene.h"
#include "ui/toolkit/UIEventListener.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIRoot.h"

namespace kez {
namespace {

// Loads the start scene and checks it in two phases: right after loading, when both roots and
// their components exist but the loading camera is off, and after some frames of the player loop,
// when it has come on. A touch then goes through the input path to a button below the interface
// root. The fixture's log listener fills errors_, which must still be empty at the end.
class StartSceneTest : public test::AppTestScene {};

TEST_F(StartSceneTest, RootsManagersAndTheLoadingCameraSwitchedOnByTheRunStep) {
    BuildScene();

    engine::GameObject* app = engine::GameObject::Find(kAppRootName);
    ASSERT_EQ(app, objects_.appRoot.get());
    EXPECT_NE(app->GetComponent<KEZApp>(), nullptr);
    EXPECT_NE(app->GetComponent<KEZCore>(), nullptr);
    EXPECT_NE(app->GetComponent<KEZScheduler>(), nullptr);
    EXPECT_NE(app->GetComponent<KEZNotification>(), nullptr);
    EXPECT_NE(app->GetComponent<KEZSDK>(), nullptr);
    EXPECT_NE(app->GetComponent<LuaManager>(), nullptr);
    EXPECT_NE(app->GetComponent<ResModule>(), nullptr);

    engine::GameObject* lui = engine::GameObject::FindWithTag(kLoadingRootTag);
    ASSERT_EQ(lui, objects_.loadingRoot.get());
    EXPECT_EQ(lui->name(), "LUi");
    EXPECT_EQ(lui->layer(), kUILayer);
    engine::Camera* camera = objects_.loadingCamera.get();
    EXPECT_EQ(camera->transform()->parent(), lui->transform());
    EXPECT_EQ(camera->gameObject()->layer(), kUILayer);
    EXPECT_EQ(camera->cullingMask, 1 << kUILayer);
    EXPECT_FALSE(camera->enabled());
    // The interface root the framework windows hang from, with the panel they anchor to.
    UIRoot* uiRoot = lui->GetComponent<UIRoot>();
    ASSERT_NE(uiRoot, nullptr);
    EXPECT_NE(lui->GetComponent<UIPanel>(), nullptr);
    // Set to true first, so that the false read below can only come from the
    // loadingInterfaceRoot() call in between.
    uiRoot->ignoreScaleResize = true;
    EXPECT_EQ(app->GetComponent<KEZCore>()->loadingInterfaceRoot(), uiRoot);
    EXPECT_FALSE(uiRoot->ignoreScaleResize);

    // Ends at the first frame that leaves the camera on. The limit of ten frames, 2.5 virtual
    // seconds, makes a camera that stays off fail the check instead of hanging the test.
    for (int i = 0; i < 10 && !camera->enabled(); ++i) engine::PlayerLoop::Step(0.25);
    EXPECT_TRUE(camera->enabled());

    // A touch at the screen's centre clicks a window's button there.
    engine::GameObject* button = engine::GameObject::Create("button");
    button->transform()->SetParent(lui->transform(), false);
    // The camera's culling mask holds this one layer's bit, so the button has to be on it.
    button->SetLayer(kUILayer);
    button->AddComponent<UIWidget>()->SetDimensions(200, 100);
    button->AddComponent<engine::BoxCollider>()->SetSize({200, 100, 1});
    int clicks = 0;
    UIEventListener::Get(button)->onClick.Add([&](engine::GameObject*) { ++clicks; });
    const engine::Vector2 centre(float(engine::Screen::width()) / 2, float(engine::Screen::height()) / 2);
    // Press and release each get a frame of their own, and together they count as one click.
    engine::Input::BeginTouch(0, centre);
    engine::PlayerLoop::Step(0.02);
    engine::Input::EndTouch(0);
    engine::PlayerLoop::Step(0.02);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

}  // namespace
}  // namespace kez
