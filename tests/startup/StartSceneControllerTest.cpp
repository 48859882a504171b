// The start scene's controller over registered scenes, with the resource
// module that runs its preloads, and the two loading animations.
#include "startup/StartSceneController.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/anim/PlayableDirector.h"
#include "platform/app/Input.h"
#include "platform/assets/Asset.h"
#include "platform/assets/DataAsset.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/LayerMask.h"
#include "platform/scene/Transform.h"
#include "resources/ResModule.h"
#include "startup/LoadingAnimation.h"
#include "startup/LoadingFlash.h"
#include "startup/StartScene.h"
#include "tests/core/CoreTestDirs.h"

namespace kez {
namespace {

using engine::GameObject;
using engine::PlayableDirector;
using engine::Scene;
using engine::SceneManager;
using Names = std::vector<std::string>;

// Steps the start scene's controller by hand through loading, scene changes and timelines, and
// checks layers, active flags and play states after each move. SetUp registers two small scenes,
// adds the resource module and hangs the controller on host_; its two callbacks write to changes_
// and completed_. Frames runs the player loop in steps of kDt, so four frames make one second, and
// the expected positions and pauses are worked out from that. The last two tests use the same host
// object for LoadingAnimation and LoadingFlash and leave the controller idle.
constexpr double kDt = 0.25;

// Returns the new child so that calls can be nested: Child(Child(art, "Hill"), "Tree") builds
// Scene/Hill/Tree.
GameObject* Child(GameObject* parent, const std::string& name) {
    GameObject* go = GameObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    return go;
}

class StartSceneControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        dirs_ = std::make_unique<testing_dirs::TempDirs>();
        NameProjectLayers();
        // Each small scene: its art under "Scene" (one part switched off),
        // its interface under "Container", and a root left alone.
        for (const char* name : {"Intro1", "Intro2"})
            SceneManager::RegisterScene(name, [](Scene) {
                // Runs when the scene is loaded, not when it is registered, so the objects appear
                // only after a load.
                GameObject* art = GameObject::Create("Scene");
                Child(Child(art, "Hill"), "Tree");
                Child(art, "Off")->SetActive(false);
                GameObject::Create("Container");
                GameObject::Create("Light");
            });
        GameObject* app = GameObject::Create("KEZApp");
        app->AddComponent<ResModule>();
        host_ = GameObject::Create("Start");
        controller_ = host_->AddComponent<StartSceneController>();
        // Intro3 is listed but never registered, which gives the tests a valid index whose scene
        // cannot be loaded.
        controller_->sceneNames = {"Intro1", "Intro2", "Intro3"};
        controller_->onSceneChange = [this](const std::string& name) { changes_.push_back(name); };
        controller_->onComplete = [this](int index) { completed_.push_back(index); };
    }
    // The loop is reset while the temporary directories still exist, so its objects are gone
    // before the files they may use.
    void TearDown() override {
        engine::PlayerLoop::Reset();
        dirs_.reset();
    }
    static void Frames(int n) { engine::PlayerLoop::Run(n, kDt); }
    // Finds an object by its path from a root: "Scene/Hill/Tree" matches root "Scene", and
    // "Hill/Tree" is looked up below it. The slash in the prefix keeps a root from matching a
    // longer name that merely starts the same. A path that is not found gives -1, which equals no
    // real layer, so a misspelt path fails its check.
    static int Layer(const std::string& scene, const std::string& path) {
        for (GameObject* root : SceneManager::GetSceneByName(scene).GetRootGameObjects()) {
            if (path == root->name()) return root->layer();
            const std::string prefix = root->name() + "/";
            if (path.rfind(prefix, 0) == 0)
                if (auto* t = root->transform()->Find(path.substr(prefix.size()))) return t->gameObject()->layer();
        }
        return -1;
    }
    // A missing "Container" also reads as false, so a false result means hidden only after an
    // earlier check has seen it true.
    static bool ContainerActive(const std::string& scene) {
        for (GameObject* root : SceneManager::GetSceneByName(scene).GetRootGameObjects())
            if (root->name() == "Container") return root->activeSelf();
        return false;
    }
    // Builds a timeline from JSON and puts its director on a child object of its own. Markers go
    // to the director's object, so a timeline meant to signal the controller has to sit on host_
    // instead.
    PlayableDirector* Director(const std::string& name, const std::string& timeline) {
        engine::AssetLoadContext ctx;
        ctx.type = &engine::TimelineAsset::StaticType();
        ctx.name = name;
        ctx.fields = nlohmann::json::parse(timeline);
        auto* director = Child(host_, name)->AddComponent<PlayableDirector>();
        director->SetPlayableAsset(engine::AssetCast<engine::TimelineAsset>(engine::AssetTypes::Build(ctx)));
        return director;
    }

    std::unique_ptr<testing_dirs::TempDirs> dirs_;
    // Plain pointers to objects the engine holds; they are not to be used after the loop is reset.
    GameObject* host_ = nullptr;
    StartSceneController* controller_ = nullptr;
    Names changes_;
    std::vector<int> completed_;
};

TEST_F(StartSceneControllerTest, LoadsEveryPreloadedSceneAdditivelyWithThePauseBetween) {
    controller_->sceneNames = {"Intro1", "Intro2"};
    controller_->SetSceneLoadInterval(1);
    controller_->loadAllScenes();
    // The first name is listed as soon as the call returns, before any frame has run.
    EXPECT_EQ(controller_->preloadList, (Names{"Intro1"}));
    Frames(3);  // the preload fails (no bundle), the load is asked for all the same
    EXPECT_TRUE(SceneManager::GetSceneByName("Intro1").isLoaded());
    // Intro2 has not been asked for yet: the one-second pause, four frames long, still separates
    // the two loads.
    EXPECT_FALSE(SceneManager::GetSceneByName("Intro2").IsValid());
    Frames(2);  // the pause of 1 s has passed
    EXPECT_EQ(controller_->preloadList, (Names{"Intro1", "Intro2"}));
    Frames(2);
    EXPECT_TRUE(SceneManager::GetSceneByName("Intro2").isLoaded());
    // Added, not replacing: the start objects are still there.
    EXPECT_TRUE(host_->scene().isLoaded());
    EXPECT_TRUE(controller_->sceneLoader.IsRunning());  // the pause after the last name
    Frames(4);
    EXPECT_FALSE(controller_->sceneLoader.IsRunning());

    // Stopping keeps the names: a second stop releases the same groups, a new
    // routine adds them again.
    controller_->StopLoadScenes();
    controller_->StopLoadScenes();
    EXPECT_EQ(controller_->preloadList, (Names{"Intro1", "Intro2"}));
    controller_->loadAllScenes();
    controller_->StopLoadScenes();
    EXPECT_FALSE(controller_->sceneLoader.IsRunning());
    // A new run appends to the list instead of starting it afresh, so Intro1 stands there twice.
    EXPECT_EQ(controller_->preloadList, (Names{"Intro1", "Intro2", "Intro1"}));
}

TEST_F(StartSceneControllerTest, SceneStartShowsTheSceneByLayerAndHidesThePreviousOne) {
    SceneManager::LoadScene("Intro1", engine::LoadSceneMode::Additive);
    SceneManager::LoadScene("Intro2", engine::LoadSceneMode::Additive);
    // Both layers must exist, or NameToLayer's negative result would equal the -1 that Layer
    // returns for a missing path and the checks would pass for nothing.
    const int shown = engine::LayerMask::NameToLayer("Scene"), hidden = engine::LayerMask::NameToLayer("Hide");
    ASSERT_GE(shown, 0);
    ASSERT_GE(hidden, 0);

    controller_->OnSceneStart(0);
    EXPECT_EQ(SceneManager::GetActiveScene(), SceneManager::GetSceneByName("Intro1"));
    for (const char* path : {"Scene", "Scene/Hill", "Scene/Hill/Tree"}) EXPECT_EQ(Layer("Intro1", path), shown);
    EXPECT_EQ(Layer("Intro1", "Scene/Off"), 0);  // inactive: keeps its layer
    // Only the tree below "Scene" changes layer; other roots such as "Light" are left as they
    // were.
    EXPECT_EQ(Layer("Intro1", "Light"), 0);
    EXPECT_TRUE(ContainerActive("Intro1"));

    controller_->OnSceneStart(1);
    EXPECT_EQ(SceneManager::GetActiveScene(), SceneManager::GetSceneByName("Intro2"));
    // The art is hidden by moving it to another layer, down to the deepest child, while the
    // interface is hidden by switching its root off.
    EXPECT_EQ(Layer("Intro1", "Scene/Hill/Tree"), hidden);
    EXPECT_FALSE(ContainerActive("Intro1"));
    EXPECT_EQ(Layer("Intro2", "Scene/Hill"), shown);

    // Not loaded: the previous scene is hidden and the change reported, nothing shown.
    controller_->OnSceneStart(2);
    EXPECT_EQ(Layer("Intro2", "Scene"), hidden);
    EXPECT_EQ(SceneManager::GetActiveScene(), SceneManager::GetSceneByName("Intro2"));
    EXPECT_EQ(changes_, (Names{"Intro1", "Intro2", "Intro3"}));
    // The current name moves on even though the scene is not there, while the active scene stays
    // Intro2.
    EXPECT_EQ(controller_->curSceneName, "Intro3");

    EXPECT_THROW(controller_->OnSceneStart(3), std::out_of_range);
    EXPECT_THROW(controller_->OnSceneStart(-1), std::out_of_range);
    // An index outside the list throws before the change is reported, so the count stays at three.
    EXPECT_EQ(changes_.size(), 3u);
}

TEST_F(StartSceneControllerTest, TimelineSignalsReachTheControllerAndTheScripts) {
    SceneManager::LoadScene("Intro1", engine::LoadSceneMode::Additive);
    // Markers of the timeline itself go to the director's object: the
    // controller's own here.
    auto* main = host_->AddComponent<PlayableDirector>();
    engine::AssetLoadContext ctx;
    ctx.type = &engine::TimelineAsset::StaticType();
    ctx.name = "main";
    ctx.fields = nlohmann::json::parse(R"({"duration": 2, "markers": [
        {"time": 0.5, "method": "OnSceneStart", "parameter": 0},
        {"time": 1, "method": "OnSceneStart", "parameter": 7},
        {"time": 1.5, "method": "OnTimelineEnd", "parameter": 4}]})");
    // Keeps the timeline from starting by itself; PlayTimelineMain has to be what plays it.
    main->playOnAwake = false;
    main->SetPlayableAsset(engine::AssetCast<engine::TimelineAsset>(engine::AssetTypes::Build(ctx)));
    controller_->directors = {main};
    controller_->PlayTimelineMain();
    // Eight frames cover the full 2 s. The markers fall on frames 2, 4 and 6, and the parameter 7
    // lies beyond the three names, so the second call throws.
    Frames(8);
    EXPECT_EQ(changes_, (Names{"Intro1"}));
    // The bad index was an error of the timeline's; it played on.
    EXPECT_EQ(completed_, (std::vector<int>{4}));
    // With no callback set, the end of a timeline is simply not reported.
    controller_->onComplete = nullptr;
    controller_->OnTimelineEnd(5);
    EXPECT_EQ(completed_.size(), 1u);
}

TEST_F(StartSceneControllerTest, TimelinePlayersAndTheEffectRoots) {
    // Long enough that a director found stopped was stopped by the controller and did not run out.
    const char* kLong = R"({"duration": 100})";
    auto* director = Director("Main", kLong);
    auto* loop = Director("Loop", kLong);
    auto* first = Director("End1", kLong);
    auto* second = Director("End2", kLong);
    controller_->directors = {director};
    // The empty entry must be skipped both when playing and when stopping.
    controller_->loops = {loop, nullptr};
    controller_->end1 = {first};
    controller_->end2 = {second};
    auto playing = [](PlayableDirector* d) { return d->state() == engine::PlayState::Playing; };
    controller_->PlayTimelineMain();
    controller_->PlayTimelineLoop();
    EXPECT_TRUE(playing(director) && playing(loop));
    struct Case {
        int index;
        bool end1;
    };
    // Only index 1 plays end1; the neighbours 0 and 2 both fall to end2.
    for (const Case& c : {Case{1, true}, Case{0, false}, Case{2, false}}) {
        controller_->StopAllTimeline();
        // The loop is started again in each round because PlayTimelineEnd has to stop it.
        controller_->PlayTimelineLoop();
        controller_->PlayTimelineEnd(c.index);
        EXPECT_FALSE(playing(loop)) << c.index;
        EXPECT_EQ(playing(first), c.end1) << c.index;
        EXPECT_EQ(playing(second), !c.end1) << c.index;
    }
    controller_->StopAllTimeline();
    for (auto* d : {director, loop, first, second}) EXPECT_FALSE(playing(d));

    controller_->ResetDofAndLut(true);  // no roots: nothing to do
    controller_->dofRoot = Child(host_, "Dof");
    controller_->lutRoot = Child(host_, "Lut");
    controller_->ResetDofAndLut(false);
    EXPECT_FALSE(controller_->dofRoot->activeSelf());
    EXPECT_FALSE(controller_->lutRoot->activeSelf());
    controller_->ResetDofAndLut(true);
    EXPECT_TRUE(controller_->dofRoot->activeSelf() && controller_->lutRoot->activeSelf());
}

TEST_F(StartSceneControllerTest, TiltMovesTheArtATenthOfTheWayAndLyingFlatFreezesIt) {
    auto* animation = host_->AddComponent<LoadingAnimation>();
    GameObject* back = Child(host_, "Back");
    GameObject* man = Child(host_, "Man");
    GameObject* pendant = Child(host_, "Pendant");
    pendant->transform()->SetLocalPosition({5, 1, 2});
    man->transform()->SetLocalPosition({0, 3, 0});
    animation->AddPendant(nullptr);
    animation->AddPendant(pendant);
    EXPECT_EQ(animation->Pendants.size(), 1u);
    engine::Input::SetAcceleration({0.5f, 0, 0});  // clamped to 0.2
    Frames(1);                                     // nothing moves without the art
    EXPECT_EQ(pendant->transform()->localPosition().x, 5);
    animation->BackGround = back;
    animation->LoadingMan = man;
    Frames(1);
    EXPECT_FLOAT_EQ(animation->BackPosition().x, 5.12f);  // (0.2 x 256 - 0) / 10
    // The man aims for half the distance of the background: 25.6, a tenth of which is 2.56. His
    // height of 3 is kept.
    EXPECT_FLOAT_EQ(animation->ManPosition().x, 2.56f);
    EXPECT_EQ(animation->ManPosition().y, 3);
    // The pendant adds the background's shift to its own starting place: 5 + 5.12.
    EXPECT_FLOAT_EQ(pendant->transform()->localPosition().x, 10.12f);
    EXPECT_FLOAT_EQ(animation->_finalBackPosition.x, 51.2f);
    Frames(1);
    // Each frame covers a tenth of what is left, so the second step is 4.608 and the position
    // 9.728; the steps shrink as the target nears.
    EXPECT_FLOAT_EQ(animation->BackPosition().x, 5.12f + (51.2f - 5.12f) / 10);

    engine::Input::SetAcceleration({0, -1, 0});
    const engine::Vector3 frozen = animation->BackPosition();
    Frames(3);
    // The sideways tilt is zero here, so without the freeze the background would ease back towards
    // 0 instead of staying put.
    EXPECT_EQ(animation->BackPosition(), frozen);
    engine::Input::SetAcceleration({-0.1f, 0, 0});
    animation->SetBackPosition({0, 0, 0});
    Frames(1);
    // A tilt of -0.1 lies within the limit: the target is -25.6 and the first tenth of it -2.56.
    EXPECT_FLOAT_EQ(animation->BackPosition().x, -2.56f);
}

TEST_F(StartSceneControllerTest, FlashPausesHiddenSweepsAndJumpsBack) {
    GameObject* flashObject = Child(host_, "Flash");
    flashObject->transform()->SetLocalPosition({-100, 7, 0});
    auto* particles = flashObject->AddComponent<engine::ParticleSystem>();
    GameObject* mark = Child(host_, "Reach");
    mark->transform()->SetLocalPosition({300, 0, 0});
    auto* flash = host_->AddComponent<LoadingFlash>();
    flash->particleSys = particles;
    flash->reachTransform = mark->transform();
    auto x = [&] { return flashObject->transform()->localPosition().x; };

    Frames(4);  // 1 s hidden in steps of 0.25 s
    // The start of the sweep is not passed in; it is taken from where the flash object stood, and
    // the jump back returns there.
    EXPECT_EQ(flash->startPos_, engine::Vector3(-100, 7, 0));
    EXPECT_FALSE(flashObject->activeSelf());
    // After exactly one second the flash is still hidden; it appears and makes its first move in
    // the next frame.
    EXPECT_EQ(flash->passTime, 1);
    Frames(1);
    EXPECT_TRUE(flashObject->activeSelf());
    EXPECT_EQ(x(), 25);  // 500 x 0.25
    // Two moves of 125 lead from 25 over 150 to 275. The mark is at 300, and both objects share a
    // parent, so their local positions compare directly.
    Frames(2);
    EXPECT_EQ(x(), 275);  // within 25 of the mark: stops moving
    Frames(1);
    EXPECT_EQ(x(), -100);
    EXPECT_FALSE(flashObject->activeSelf());
    EXPECT_EQ(flash->passTime, 0);
    // The second round repeats the first: four hidden frames, then a first move to 25, which shows
    // that the jump back restored both position and timer.
    Frames(4);
    EXPECT_FALSE(flashObject->activeSelf());
    Frames(1);
    EXPECT_EQ(x(), 25);
}

}  // namespace
}  // namespace kez
