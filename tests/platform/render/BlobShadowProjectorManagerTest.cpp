/*
 * Checks the lifetime of one shared blob shadow manager, and the state of the camera and eye
 * texture it hands out. The first test follows a single instance from its creation on demand,
 * through a scene load, to Reset and a new start. The second drives the setters of one instance
 * and reads the effect back through its camera, so each check builds on the calls before it.
 */
#include "platform/render/BlobShadowProjectorManager.h"

#include "platform/assets/Texture.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/scene/Transform.h"
#include "tests/platform/render/RenderTestSupport.h"

using namespace engine;

namespace {

class BlobShadowProjectorManagerTest : public render_test::RenderTest {};

TEST_F(BlobShadowProjectorManagerTest, OneManagerKeptAcrossSceneLoadsUntilReset) {
    EXPECT_EQ(BlobShadowProjectorManager::Existing(), nullptr);
    BlobShadowProjectorManager* manager = BlobShadowProjectorManager::Instance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(BlobShadowProjectorManager::Instance(), manager);
    // Taken while the object is alive: the Ref can later be asked whether its object is gone,
    // which a raw pointer cannot tell.
    Ref<GameObject> object(manager->gameObject());

    SceneManager::RegisterScene("Other", [](Scene) {});
    SceneManager::LoadScene("Other");
    EXPECT_EQ(BlobShadowProjectorManager::Existing(), manager);

    BlobShadowProjectorManager::Reset();
    EXPECT_EQ(BlobShadowProjectorManager::Existing(), nullptr);
    // Existing() is null straight after Reset, but the object itself is only checked once a frame
    // has run.
    PlayerLoop::Step(0.1);
    EXPECT_FALSE(object);
    BlobShadowProjectorManager* fresh = BlobShadowProjectorManager::Instance();
    EXPECT_NE(fresh, nullptr);
    // Reset without a manager does nothing.
    BlobShadowProjectorManager::Reset();
    BlobShadowProjectorManager::Reset();
}

TEST_F(BlobShadowProjectorManagerTest, DirectionShaderFlagAndCameraSwitch) {
    BlobShadowProjectorManager* manager = BlobShadowProjectorManager::Instance();
    Camera* cam = manager->camera();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->targetTexture, manager->eyeTexture());
    EXPECT_EQ(manager->eyeTexture()->format(), RenderTextureFormat::ARGB32);

    manager->SetGlobalProjectionDir({1, -1, 0});
    // (1, -1, 0) has length 1.4142, so the unit forward is 1 / 1.4142 = 0.7071 along each of the
    // two axes.
    const Vector3 forward = cam->transform()->forward();
    EXPECT_NEAR(forward.x, 0.70710677f, 1e-5f);
    EXPECT_NEAR(forward.y, -0.70710677f, 1e-5f);
    // Straight down still gives a camera looking down.
    manager->SetGlobalProjectionDir({0, -2, 0});
    EXPECT_NEAR(cam->transform()->forward().y, -1, 1e-5f);
    // The getter gives back the vector as it was set, with length 2, although the camera's forward
    // has length 1.
    EXPECT_EQ(manager->globalProjectionDir(), Vector3(0, -2, 0));

    const auto before = manager->eyeTexture();
    manager->SetEyeTextureCustomShader(false);  // unchanged: the same texture
    EXPECT_EQ(manager->eyeTexture(), before);
    manager->SetEyeTextureCustomShader(true);
    EXPECT_TRUE(manager->useEyeTextureCustomShader());
    EXPECT_NE(manager->eyeTexture(), before);
    EXPECT_EQ(manager->eyeTexture()->format(), RenderTextureFormat::R8);
    // A change of the flag replaces the texture, so the camera must be pointed at the new one or
    // it would go on drawing into the old.
    EXPECT_EQ(cam->targetTexture, manager->eyeTexture());

    manager->SetCameraEnable(false);
    EXPECT_FALSE(cam->enabled());
    manager->SetCameraEnable(true);
    EXPECT_TRUE(cam->enabled());
}

}  // namespace
