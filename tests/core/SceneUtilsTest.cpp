/*
 * Checks the scene helpers laid over the engine's SceneManager: loads and unloads with a callback
 * per call, a shared callback slot for events no call has claimed, and the async upload time
 * slice, which is raised to 8 while loads are under way and then put back. Most of these tests
 * start an operation, advance the player loop with Frame() and compare what the callbacks wrote
 * into calls. The last tests cover scene lookup, shadow and light probe settings, and physics
 * queries.
 */
#include "core/SceneUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/loop/AsyncOperation.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collider2D.h"
#include "platform/render/BlobShadowProjectorManager.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/QualitySettings.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace kez {
namespace {

using engine::LoadSceneMode;
using engine::QualitySettings;
using engine::Scene;
using engine::SceneManager;

// Starts each test from a reset player loop with three loadable scenes. Two names are close:
// errors holds the logged messages, errors_ the listener id needed to unregister.
class SceneUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        // The lambda keeps just the pointer, which stays valid because the names are string
        // literals. Scene "A" builds one object called "ARoot".
        for (const char* name : {"A", "B", "C"})
            SceneManager::RegisterScene(name,
                                        [name](Scene) { engine::GameObject::Create(std::string(name) + "Root"); });
        errors_ = engine::Debug::AddListener([this](const std::string& m, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error) errors.push_back(m);
        });
    }
    void TearDown() override {
        engine::Debug::RemoveListener(errors_);
        engine::PlayerLoop::Reset();
    }
    // A loaded callback that writes "<tag>:<scene name>".
    SceneUtils::SceneLoadedDelegate Loaded(std::string tag) {
        // The tag is copied into the lambda, since the callback runs after this helper has
        // returned.
        return [this, tag](Scene scene, LoadSceneMode) { calls.push_back(tag + ":" + scene.name()); };
    }
    SceneUtils::SceneUnloadedDelegate Unloaded(std::string tag) {
        return [this, tag](Scene) { calls.push_back(tag); };
    }
    // One step is enough to finish the loads that the tests have under way.
    static void Frame() { engine::PlayerLoop::Step(0.1); }

    std::vector<std::string> calls;
    std::vector<std::string> errors;
    engine::LogListenerId errors_ = 0;
};

TEST_F(SceneUtilsTest, OverlappingLoadsRunEachCallbackOnceForItsOwnScene) {
    auto a = SceneUtils::LoadSceneAsync("A", LoadSceneMode::Additive, Loaded("a"), false);
    SceneUtils::LoadSceneAsync("B", LoadSceneMode::Additive, Loaded("b"), false);
    ASSERT_TRUE(a);
    EXPECT_EQ(QualitySettings::asyncUploadTimeSlice(), 8);
    // Finishes A at once, without a frame, so that B alone is still under way.
    a->Complete();
    EXPECT_EQ(calls, (std::vector<std::string>{"a:A"}));
    // B still loads: the larger slice stays.
    EXPECT_EQ(QualitySettings::asyncUploadTimeSlice(), 8);
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"a:A", "b:B"}));
    EXPECT_EQ(QualitySettings::asyncUploadTimeSlice(), 2);
    // The second load began when the slice was already 8. Had it saved that value as the backup,
    // the slice would stay at 8 for good.
    EXPECT_EQ(SceneUtils::asyncUploadTimeSliceBackup, 2);

    // A finished load's callback does not run for later scenes.
    SceneUtils::LoadSceneWithoutCallback("C", LoadSceneMode::Additive, false);
    EXPECT_EQ(QualitySettings::asyncUploadTimeSlice(), 8);
    Frame();
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(QualitySettings::asyncUploadTimeSlice(), 2);
    EXPECT_TRUE(SceneUtils::HasLoadedScene("C"));
}

TEST_F(SceneUtilsTest, TheSlotSetByTheScriptsRunsForUnclaimedEventsUntilReset) {
    // A start value other than 2 shows that the earlier value is restored, not a fixed one.
    QualitySettings::SetAsyncUploadTimeSlice(4);
    SceneUtils::SetSceneLoadedCallback(Loaded("slot"));
    SceneUtils::LoadSceneWithoutCallback("A", LoadSceneMode::Additive, false);
    SceneManager::LoadScene("B", LoadSceneMode::Additive);  // the engine's own load
    Frame();
    // B comes first although A was asked for earlier: the engine's direct load is done without
    // waiting for a frame, the helper's load is not.
    EXPECT_EQ(calls, (std::vector<std::string>{"slot:B", "slot:A"}));
    EXPECT_EQ(QualitySettings::asyncUploadTimeSlice(), 4);

    // A load with a callback takes the slot for itself.
    SceneUtils::LoadScene("C", LoadSceneMode::Additive, Loaded("c"), false);
    Frame();
    EXPECT_EQ(calls.back(), "c:C");
    // The slot is left empty after C; the callback set before that load does not come back.
    EXPECT_FALSE(SceneUtils::SceneLoadedCallback());

    SceneUtils::SetSceneLoadedCallback(Loaded("slot"));
    SceneUtils::SetSceneUnloadedCallback(Unloaded("unloaded"));
    SceneUtils::Reset();
    EXPECT_FALSE(SceneUtils::SceneLoadedCallback());
    EXPECT_FALSE(SceneUtils::SceneUnloadedCallback());
    // Cleared so that the final check sees just what runs after the resets.
    calls.clear();
    SceneUtils::LoadScene("A", LoadSceneMode::Additive, Loaded("a"), false);
    SceneUtils::Reset();  // also drops the callback of a load under way
    Frame();
    // B is still loaded from the start of this test, so this is a real unload with the slot
    // emptied.
    SceneManager::UnloadScene("B");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(QualitySettings::asyncUploadTimeSlice(), 4);
}

TEST_F(SceneUtilsTest, ARefusedLoadRestoresTheSliceAndAnUnknownUnloadIsReported) {
    SceneUtils::LoadSceneWithoutCallback("A", LoadSceneMode::Additive, false);
    EXPECT_FALSE(SceneUtils::LoadSceneAsync("Nowhere", LoadSceneMode::Additive, Loaded("x"), false));
    EXPECT_EQ(QualitySettings::asyncUploadTimeSlice(), 8);  // A is still under way
    Frame();
    EXPECT_EQ(QualitySettings::asyncUploadTimeSlice(), 2);
    // Now no other load is under way to put the slice back, so the refused one has to leave it at
    // 2 itself.
    EXPECT_FALSE(SceneUtils::LoadSceneAsync("Nowhere", LoadSceneMode::Additive, Loaded("x"), false));
    EXPECT_EQ(QualitySettings::asyncUploadTimeSlice(), 2);
    EXPECT_TRUE(calls.empty());

    errors.clear();
    SceneUtils::UnloadScene("Nowhere", Unloaded("x"));
    EXPECT_EQ(errors.size(), 1u);
    SceneUtils::LoadSceneWithoutCallback("B", LoadSceneMode::Additive, false);
    Frame();
    // A real unload right after the failed one: the callback handed over for "Nowhere" must not
    // linger and run for B.
    SceneUtils::UnloadScene("B");
    Frame();
    EXPECT_TRUE(calls.empty());
}

TEST_F(SceneUtilsTest, UnloadCallbacksRunOnceForTheirScene) {
    engine::GameObject::Create("Stage");  // the first scene stays loaded
    for (const char* name : {"A", "B", "C"}) SceneManager::LoadScene(name, LoadSceneMode::Additive);
    SceneUtils::UnloadScene("A", Unloaded("a"));
    SceneUtils::UnloadScene("B");
    Frame();
    // B was unloaded without a callback, and A's does not run a second time for it.
    EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
    // C is unloaded without a callback of its own, so the event falls to the slot.
    SceneUtils::SetSceneUnloadedCallback(Unloaded("slot"));
    SceneUtils::UnloadScene("C");
    Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "slot"}));
}

TEST_F(SceneUtilsTest, SceneLookupsAndMoves) {
    const Scene created = SceneUtils::CreateScene("Made");
    EXPECT_TRUE(SceneUtils::HasLoadedScene("Made"));
    EXPECT_FALSE(SceneUtils::HasLoadedScene("A"));
    EXPECT_EQ(SceneUtils::GetSceneByName("Made"), created);
    // New objects go into the active scene, which is why "Mover" below starts out in "Made".
    EXPECT_TRUE(SceneUtils::SetActiveScene(created));
    EXPECT_EQ(SceneUtils::GetActiveScene(), created);
    EXPECT_EQ(SceneUtils::GetSceneAt(SceneUtils::GetSceneCount() - 1), created);

    auto* go = engine::GameObject::Create("Mover");
    const Scene home = SceneManager::GetSceneByName("Made");
    SceneUtils::MoveGameObjectToScene(go, "A");  // not loaded: stays
    EXPECT_EQ(go->scene(), home);
    SceneManager::LoadScene("A", LoadSceneMode::Additive);
    SceneUtils::MoveGameObjectToScene(go, "A");
    EXPECT_EQ(go->scene(), SceneUtils::GetSceneByName("A"));
    SceneUtils::MoveGameObjectToScene(go, created);
    EXPECT_EQ(go->scene(), created);
}

TEST_F(SceneUtilsTest, ShadowSettingsAndLightProbes) {
    SceneUtils::SetGlobalShadowDirAndShader({0, -1, 1}, false);
    auto* manager = engine::BlobShadowProjectorManager::Existing();
    ASSERT_NE(manager, nullptr);
    // Kept to tell whether a later call replaces the texture: off to off leaves it alone, off to
    // on makes a different one.
    const auto eye = manager->eyeTexture();
    // The flag is already off: only the direction changes.
    SceneUtils::SetGlobalShadowDirAndShader({1, -1, 0}, false);
    EXPECT_EQ(manager->globalProjectionDir(), engine::Vector3(1, -1, 0));
    EXPECT_EQ(manager->eyeTexture(), eye);
    SceneUtils::SetGlobalShadowDirAndShader({1, -1, 0}, true);
    EXPECT_TRUE(manager->useEyeTextureCustomShader());
    EXPECT_NE(manager->eyeTexture(), eye);
    SceneUtils::SetGlobalShadowCameraEnable(false);
    EXPECT_FALSE(manager->camera()->enabled());

    SceneUtils::SetGlobalShadowColor(0.1f, 0.2f, 0.3f, 0.5f);
    EXPECT_EQ(engine::Shader::GetGlobalColor("_ShadowColor"), engine::Color(0.1f, 0.2f, 0.3f, 0.5f));

    auto* body = engine::GameObject::Create("Body");
    auto* skin = body->AddComponent<engine::SkinnedMeshRenderer>();
    auto* hidden = engine::GameObject::Create("Hidden");
    hidden->transform()->SetParent(body->transform(), false);
    auto* hiddenSkin = hidden->AddComponent<engine::SkinnedMeshRenderer>();
    hidden->SetActive(false);
    SceneUtils::SetLightProbeEnable(body, false);
    EXPECT_EQ(skin->lightProbeUsage, engine::LightProbeUsage::Off);
    // The inactive child is skipped and keeps BlendProbes, while the renderer on the body itself
    // is switched.
    EXPECT_EQ(hiddenSkin->lightProbeUsage, engine::LightProbeUsage::BlendProbes);
    SceneUtils::SetLightProbeEnable(body, true);
    EXPECT_EQ(skin->lightProbeUsage, engine::LightProbeUsage::BlendProbes);
    // A null object is accepted; the test passes if the call returns.
    SceneUtils::SetLightProbeEnable(nullptr, true);
}

TEST_F(SceneUtilsTest, OverlapAndRayHelpers) {
    auto* near2d = engine::GameObject::Create("Near2D");
    near2d->AddComponent<engine::CircleCollider2D>();
    auto* far2d = engine::GameObject::Create("Far2D");
    far2d->transform()->SetPosition({3, 0, 0});
    far2d->SetLayer(8);
    far2d->AddComponent<engine::CircleCollider2D>();
    EXPECT_EQ(SceneUtils::OverlapCircle({0.2f, 0}, 0.5f)->gameObject(), near2d);
    EXPECT_EQ(SceneUtils::OverlapCircle({10, 10}, 0.5f), nullptr);
    // The circle spans x from 0 to 3 and so reaches the centres of both objects.
    EXPECT_EQ(SceneUtils::OverlapCircleAll({1.5f, 0}, 1.5f).size(), 2u);
    // The last argument is a bit mask of layers: 1 << 8 lets through layer 8 alone, which is where
    // Far2D was put.
    const auto onLayer8 = SceneUtils::OverlapCircleAll({1.5f, 0}, 1.5f, 1 << 8);
    ASSERT_EQ(onLayer8.size(), 1u);
    EXPECT_EQ(onLayer8[0]->gameObject(), far2d);

    // A trigger box in front of a solid box, and one on the ignore-ray-cast layer.
    auto* trigger = engine::GameObject::Create("Trigger");
    trigger->transform()->SetPosition({0, 0, 5});
    trigger->AddComponent<engine::BoxCollider>()->isTrigger = true;
    auto* solid = engine::GameObject::Create("Solid");
    solid->transform()->SetPosition({0, 0, 10});
    solid->AddComponent<engine::BoxCollider>();
    auto* ignored = engine::GameObject::Create("Ignored");
    ignored->transform()->SetPosition({0, 0, 2});
    ignored->SetLayer(2);
    ignored->AddComponent<engine::BoxCollider>();
    const engine::Ray ray({0, 0, 0}, {0, 0, 1});
    struct Case {
        float maxDistance;
        int mask;
        engine::GameObject* hit;
    };
    // The plain cast hits triggers by the global setting (on).
    EXPECT_EQ(SceneUtils::RayCastIn3D(ray), trigger);
    // Unlike the plain cast, the masked one passes through triggers. Mask ~0 includes layer 2, so
    // the box at z = 2 is hit; without that layer the ray goes on past the trigger at 5 to the
    // solid box at 10. A distance of 5 ends before the solid box, and layer 8 holds no 3D
    // collider.
    for (const Case& c :
         {Case{100, ~0, ignored}, Case{100, ~(1 << 2), solid}, Case{5, ~(1 << 2), nullptr}, Case{100, 1 << 8, nullptr}})
        EXPECT_EQ(SceneUtils::RayCastIn3DWithMask(ray, c.maxDistance, c.mask), c.hit) << c.maxDistance << " " << c.mask;
    EXPECT_EQ(SceneUtils::RayCastIn3D(engine::Ray({0, 0, 0}, {0, 1, 0})), nullptr);
}

}  // namespace
}  // namespace kez
