// The start scene kez-client loads: the application root with its managers
// and the loading-interface root with its camera, switched on by the run step.
#include "platform/render/Camera.h"
#include "startup/StartScene.h"
#include "tests/support/AppTestScene.h"

namespace kez {
namespace {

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

    for (int i = 0; i < 10 && !camera->enabled(); ++i) engine::PlayerLoop::Step(0.25);
    EXPECT_TRUE(camera->enabled());
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

}  // namespace
}  // namespace kez
