// Effect playback on the virtual clock, in frames of 1/64 s (0.5 s falls on a
// frame boundary): the effect root's controller, the model and hero effect
// controllers over templates in real bundles, and the real-time particle.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "characters/effects/HeroEffectController.h"
#include "characters/effects/ModelEffectController.h"
#include "characters/effects/ParticleController.h"
#include "characters/effects/RealTimeParticle.h"
#include "platform/anim/Animator.h"
#include "platform/assets/AnimationClip.h"
#include "platform/loop/Time.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/render/ParticleSystemRenderer.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/scene/LayerMask.h"
#include "rendering/KezRenderPipelineAsset.h"
#include "tests/resources/LoaderEnvironment.h"

namespace kez {
namespace {

using engine::GameObject;

// A power of two, so sums of frames are exact in binary and 32 of them make exactly 0.5 s.
constexpr double kFrame = 1.0 / 64;
constexpr const char* kGlow = "Fx/Hero/glow.prefab";
constexpr const char* kSpark = "Fx/Hero/spark.prefab";
constexpr const char* kRing = "Fx/Hero/ring.prefab";
// Its bundle is not among the fixtures, so a request for it fails with a warning.
constexpr const char* kMissing = "Fx/Gone/none.prefab";

class EffectPlaybackTest : public loader_env::LoaderEnvTest {
protected:
    void SetUp() override {
        LoaderEnvTest::SetUp();
        namespace fs = std::filesystem;
        // The bundles have to be in place before the manifest is reloaded below.
        fs::copy(fs::path(KEZ_BINARY_DIR) / "fixtures/EffectBundles/Android", PkgRes(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        KEZConf::InitConfig(R"({"ab_dirs": ["Fx"]})");
        ASSERT_TRUE(AssetBundleLoader::ReloadManifest());
    }
    static void Steps(int n) {
        for (int i = 0; i < n; ++i) engine::PlayerLoop::Step(kFrame);
    }
    // Passing false for active lets a test add components and fill their fields before the object
    // is first enabled, which is when the controllers read them.
    static GameObject* Make(const std::string& name, GameObject* parent = nullptr, bool active = true) {
        GameObject* go = GameObject::Create(name);
        if (parent) go->transform()->SetParent(parent->transform(), false);
        go->SetActive(active);
        return go;
    }
    static GameObject* ChildNamed(GameObject* parent, const std::string& name) {
        engine::Transform* t = parent->transform()->Find(name);
        return t ? t->gameObject() : nullptr;
    }
    static int Count(const std::vector<std::string>& lines, const std::string& part) {
        int n = 0;
        // Adds one for a line that contains the text, however often it occurs there.
        for (const auto& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
};

// ---------------------------------------------------------------- ParticleController

std::shared_ptr<engine::RuntimeAnimatorController> TwoStates() {
    // Builds two looping states, of which an animator enters "a" unless told otherwise. Each call
    // makes a new controller, so the animators in a test share nothing.
    auto c = std::make_shared<engine::RuntimeAnimatorController>();
    c->definition = nlohmann::json::parse(
        R"({"layers": [{"name": "Base Layer", "states": [{"name": "a", "clip": "a"}, {"name": "b", "clip": "b"}]}]})");
    for (const char* name : {"a", "b"}) {
        auto clip = std::make_shared<engine::AnimationClip>();
        clip->SetName(name);
        // At four seconds a frame advances normalizedTime by 1/256, about 0.004, so a state that
        // has just begun is easy to tell from one that has run for a while.
        clip->length = 4;
        clip->wrapMode = "Loop";
        c->animationClips.push_back(clip);
    }
    return c;
}

engine::Animator* Animated(GameObject* go) {
    auto* a = go->AddComponent<engine::Animator>();
    a->SetRuntimeAnimatorController(TwoStates());
    return a;
}

TEST_F(EffectPlaybackTest, PlayStartsEachAnimatorAgainInItsOwnRememberedState) {
    engine::Animator* first = Animated(Make("First"));
    engine::Animator* second = Animated(Make("Second"));
    second->Play("b");
    // Lets the second animator really enter "b" before the controller looks at its state.
    Steps(2);
    GameObject* fx = Make("Fx", nullptr, false);
    auto* controller = fx->AddComponent<ParticleController>();
    // The null in the middle keeps its place in the remembered list, which is why three hashes are
    // expected for two animators.
    controller->animators = {first, nullptr, second};
    // Before the first enable nothing is remembered: each plays its current state.
    controller->Play();
    // Enabling is the moment the states are remembered: "a" for the first animator and "b" for the
    // second.
    fx->SetActive(true);
    EXPECT_EQ(controller->animatorStateNameHashList.size(), 3u);

    // Both are now moved to the other's state, so Play can only pass by going back to what was
    // remembered.
    first->Play("b");
    second->Play("a");
    Steps(64);
    controller->Play();
    // A state asked for by Play is entered in the next step, hence one frame before looking.
    Steps(1);
    EXPECT_TRUE(first->GetCurrentAnimatorStateInfo(0).IsName("a"));
    EXPECT_TRUE(second->GetCurrentAnimatorStateInfo(0).IsName("b"));
    // One frame into a four-second clip is about 0.004. Had the state merely gone on for the 64
    // frames before, the value would be near 0.25.
    EXPECT_LT(first->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.01f);

    controller->Pause();
    EXPECT_EQ(first->speed(), 0);
    EXPECT_TRUE(controller->IsPlaying());  // a paused animator counts
    // Setting a speed also ends the pause, since pausing is nothing more than an animator speed of
    // 0.
    controller->SetSpeed(2);
    EXPECT_EQ(controller->Speed(), 2);
    EXPECT_EQ(second->speed(), 2);
    controller->Stop();
    EXPECT_FALSE(first->enabled());
    EXPECT_FALSE(controller->IsPlaying());
    // Stop disabled the animators but left their speed alone, so Restart brings them back still
    // running at 2.
    controller->Restart();
    EXPECT_TRUE(first->enabled() && second->enabled());
    EXPECT_EQ(first->speed(), 2);
}

TEST_F(EffectPlaybackTest, StopLetsParticlesFinishAndRestartStartsEmpty) {
    GameObject* fx = Make("Fx");
    auto* controller = fx->AddComponent<ParticleController>();
    auto* system = Make("Burst", fx)->AddComponent<engine::ParticleSystem>();
    // Particles live for 1 s, so none emitted in the 16 frames after the restart can have expired
    // when they are counted.
    system->main.startLifetime = 1;
    auto* trail = Make("Trail", fx)->AddComponent<engine::TrailRenderer>();
    trail->AddPosition({1, 0, 0});
    controller->particles = {system, nullptr};
    controller->trails = {trail};
    controller->Play();
    Steps(32);
    ASSERT_GT(system->particleCount(), 0);
    EXPECT_TRUE(controller->IsPlaying());

    controller->Pause();
    EXPECT_FALSE(controller->IsPlaying());  // no animator: paused systems are not playing
    controller->Play();
    // Unlike Play, Restart throws away the live particles and the trail's points before it starts
    // again.
    controller->Restart();
    EXPECT_EQ(system->particleCount(), 0);
    EXPECT_TRUE(system->isPlaying());
    EXPECT_EQ(trail->positionCount(), 0);

    Steps(16);
    const int live = system->particleCount();
    ASSERT_GT(live, 0);
    trail->AddPosition({2, 0, 0});
    // Stop ends emission and lets live particles run out, but a trail is cleared at once.
    controller->Stop();
    EXPECT_FALSE(system->isEmitting());
    EXPECT_EQ(system->particleCount(), live);  // nothing cleared
    EXPECT_EQ(trail->positionCount(), 0);

    controller->SetSpeed(0.5f);
    EXPECT_EQ(system->main.simulationSpeed, 0.5f);
}

TEST_F(EffectPlaybackTest, InitTransformPlacesTheEffectAndLayersItsWholeTree) {
    GameObject* fx = Make("Fx");
    GameObject* deep = Make("Deep", Make("Mid", fx), false);
    auto* controller = fx->AddComponent<ParticleController>();
    // The arguments are position, Euler angles, one scale for the three axes, and the layer. The
    // layer has to reach "Deep" as well, although that object is inactive and two levels down.
    controller->InitTransform(1, 2, 3, 0, 90, 0, 2, 7);
    EXPECT_EQ(fx->transform()->localPosition(), engine::Vector3(1, 2, 3));
    EXPECT_EQ(fx->transform()->localScale(), engine::Vector3(2, 2, 2));
    EXPECT_NEAR(fx->transform()->localEulerAngles().y, 90, 1e-3f);
    EXPECT_EQ(fx->layer(), 7);
    EXPECT_EQ(deep->layer(), 7);
}

// ---------------------------------------------------------------- ModelEffectController

class ModelEffectTest : public EffectPlaybackTest {
protected:
    ModelEffectController* Model(std::vector<AnimationEffects> effects, GameObject* go = nullptr) {
        go = go ? go : Make("Model", nullptr, false);
        auto* c = go->AddComponent<ModelEffectController>();
        // Entries and callback are set while the object is inactive, because "all" entries are
        // requested as soon as it is activated.
        c->animationEffects = std::move(effects);
        c->callBackDelegate = [this](GameObject* effect) { loaded.push_back(effect); };
        go->SetActive(true);
        return c;
    }
    // Filled in the order in which loads finish, so tests wait for its size before they index it.
    std::vector<GameObject*> loaded;
};

TEST_F(ModelEffectTest, AllStateEffectsLoadAtCreationAndPlay) {
    ModelEffectController* c = Model({{"all", 0, {{nullptr, kGlow}}}, {"idle", 0, {{nullptr, kSpark}, {nullptr, ""}}}});
    // The entry with an empty path is left out of the list.
    EXPECT_EQ(c->GetAllEffects(), (std::vector<std::string>{kGlow, kSpark}));
    // Loading takes some frames, so the test steps until the callback has come.
    ASSERT_TRUE(FramesUntil([&] { return !loaded.empty(); }));
    GameObject* glow = loaded[0];
    // An entry without a parent of its own is placed under the controller.
    EXPECT_EQ(glow->transform()->parent(), c->transform());
    EXPECT_TRUE(glow->activeSelf());
    EXPECT_TRUE(ChildNamed(glow, "burst")->GetComponent<engine::ParticleSystem>()->isPlaying());
    EXPECT_TRUE(c->effectList.empty());  // kept, not switched with the states
}

TEST_F(ModelEffectTest, EntriesWaitForTheirDelayAndTheSameStateTwiceOnlyResetsTheClock) {
    ModelEffectController* c = Model({{"idle", 0.5f, {{nullptr, kSpark}}}, {"touch", 0, {{nullptr, kRing}}}});
    c->AnimationEvent("enter_idle");
    EXPECT_EQ(c->currentState, "idle");
    // 31 frames are 0.484 s, just short of the delay; the next one reaches 0.5 s exactly.
    Steps(31);
    EXPECT_TRUE(c->effectDicLoadTag.empty());
    Steps(1);  // 0.5 s after the change
    // The tag is set when the load is requested, which is earlier than the effect's arrival.
    EXPECT_EQ(c->effectDicLoadTag.size(), 1u);
    ASSERT_TRUE(FramesUntil([&] { return loaded.size() == 1; }));
    EXPECT_EQ(c->effectList.size(), 1u);

    c->AnimationEvent("exit_idle");  // ignored
    c->AnimationEvent("enter_touch");
    c->AnimationEvent("enter_touch");  // the same state: the queue is emptied
    Steps(4);
    // The second "enter_touch" dropped the waiting ring entry before a frame could request it, so
    // the spark's tag is still the single one.
    EXPECT_EQ(c->effectDicLoadTag.size(), 1u);
    EXPECT_FALSE(loaded[0]->activeSelf());  // the idle effect went
    EXPECT_TRUE(c->effectList.empty());
}

TEST_F(ModelEffectTest, AnEffectShownAgainInTheSameFrameIsHiddenAndADestroyedOneLoadsAgain) {
    // Both states name the same path under the same parent, so they share one stored effect.
    ModelEffectController* c = Model({{"idle", 0, {{nullptr, kSpark}}}, {"touch", 0, {{nullptr, kSpark}}}});
    c->AnimationEvent("enter_idle");
    ASSERT_TRUE(FramesUntil([&] { return loaded.size() == 1; }));
    GameObject* spark = loaded[0];
    c->AnimationEvent("enter_touch");
    Steps(1);
    // Shown by the new state, then hidden by the same frame's hide step.
    EXPECT_FALSE(spark->activeSelf());
    // The effect counts as shown by the new state even though it was hidden afterwards.
    EXPECT_EQ(c->effectList.size(), 1u);

    // The stored entry now refers to a destroyed object. The next state that needs it has to
    // notice this and request a new load.
    engine::Object::DestroyImmediate(spark);
    c->AnimationEvent("enter_idle");
    ASSERT_TRUE(FramesUntil([&] { return loaded.size() == 2; }));
    EXPECT_NE(loaded[1], nullptr);
    EXPECT_TRUE(loaded[1]->activeSelf());
}

TEST_F(ModelEffectTest, AFailedLoadIsNeverTriedAgainAndParentsOfOneNameKeepTheirOwnEffects) {
    // The two parents share a name on purpose: effects are stored by the parent's instance and the
    // path, and a key made from names would merge them.
    GameObject* left = Make("Hand");
    GameObject* right = Make("Hand");
    ModelEffectController* c = Model(
        {{"idle", 0, {{left, kSpark}, {right, kSpark}, {nullptr, kMissing}}}, {"touch", 0, {{nullptr, kMissing}}}});
    c->AnimationEvent("enter_idle");
    ASSERT_TRUE(FramesUntil([&] { return loaded.size() == 2; }));
    EXPECT_EQ(loaded[0]->transform()->parent()->gameObject(), left);
    EXPECT_EQ(loaded[1]->transform()->parent()->gameObject(), right);
    // Gives the failing request time to end and log before its warnings are counted.
    Steps(8);
    // The missing bundle is reported once per request.
    const int failures = Count(warnings, "fx/gone.bytes");
    EXPECT_GT(failures, 0);
    c->AnimationEvent("enter_touch");
    Steps(8);
    EXPECT_EQ(Count(warnings, "fx/gone.bytes"), failures);
    // The two sparks are stored; the failed path leaves no entry behind.
    EXPECT_EQ(c->effectDic.size(), 2u);
}

TEST_F(ModelEffectTest, ALoadAfterTheControllerWentTouchesNothing) {
    ModelEffectController* c = Model({{"idle", 0, {{nullptr, kSpark}}}});
    c->AnimationEvent("enter_idle");
    // One frame sends the request, and the controller is destroyed before the result arrives. The
    // eight frames after that give the load time to finish with nobody to receive it.
    Steps(1);
    engine::Object::DestroyImmediate(c);
    Steps(8);
    EXPECT_TRUE(loaded.empty());
}

// Tells a model controller of a new state when its object is shown.
class StateSender : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(StateSender)
    ModelEffectController* target = nullptr;

protected:
    // Enabling is synchronous: this runs inside the controller's own call that shows the object,
    // so the state changes in the middle of its loop over the waiting entries.
    void OnEnable() override {
        if (target) target->AnimationEvent("enter_touch");
    }
};

TEST_F(ModelEffectTest, AStateChangeWhileEffectsAreShownEndsTheWalk) {
    ModelEffectController* c = Model({{"warm", 0, {{nullptr, kRing}}},
                                      {"idle", 0, {{nullptr, kSpark}}},
                                      {"idle", 0, {{nullptr, kRing}}},
                                      {"touch", 0.25f, {{nullptr, kGlow}}}});
    c->AnimationEvent("enter_warm");
    ASSERT_TRUE(FramesUntil([&] { return loaded.size() == 1; }));
    // No entry belongs to "cold", so this change merely hides the ring and keeps it stored for
    // later.
    c->AnimationEvent("enter_cold");
    Steps(1);
    GameObject* ring = loaded[0];
    ASSERT_FALSE(ring->activeSelf());
    // The ring is inactive here, so OnEnable cannot run before target is set.
    ring->AddComponent<StateSender>()->target = c;
    // The walk starts with the last entry: showing the ring changes the state.
    c->AnimationEvent("enter_idle");
    Steps(1);
    EXPECT_EQ(c->currentState, "touch");
    // The nested change replaced the queue with the entry of "touch", which still waits for its
    // 0.25 s. The outer loop must stop there, since its positions refer to the old queue.
    ASSERT_EQ(c->effectWait.size(), 1u);
    EXPECT_EQ(c->effectWait[0].state, "touch");
    ASSERT_TRUE(FramesUntil([&] { return loaded.size() == 2; }));
    // Searching backwards from position 0 finds a match at the start or not at all, so this checks
    // that the name begins with "glow".
    EXPECT_EQ(loaded[1]->name().rfind("glow", 0), 0u);
    EXPECT_EQ(c->effectDic.size(), 2u);  // the spark of idle never came
}

// ---------------------------------------------------------------- HeroEffectController

class HeroEffectTest : public EffectPlaybackTest {
protected:
    void SetUp() override {
        EffectPlaybackTest::SetUp();
        engine::LayerMask::SetLayerName(12, "SceneWithWindow");
        engine::LayerMask::SetLayerName(13, "Player");
        // The container is a sibling of the model, so a hero under "Model" has to search upwards
        // through its ancestors to find it.
        stage_ = Make("Stage");
        container_ = Make("effect_container", stage_);
        model_ = Make("Model", stage_);
    }
    void TearDown() override {
        // The pipeline asset is a global setting and would otherwise carry over into later tests.
        engine::GraphicsSettings::SetRenderPipelineAsset(nullptr);
        EffectPlaybackTest::TearDown();
    }
    static void Reflection(bool on) {
        auto asset = std::make_shared<KezRenderPipelineAsset>();
        asset->m_EnableSSFPR = on;
        engine::GraphicsSettings::SetRenderPipelineAsset(asset);
    }
    HeroEffectController* Hero(std::vector<Anima2Effect> effects) {
        GameObject* go = Make("Hero", model_, false);
        auto* c = go->AddComponent<HeroEffectController>();
        // As with the model controller, the entries must be there before activation, which here
        // also loads the effects of the All state.
        c->anima2Effects = std::move(effects);
        go->SetActive(true);
        return c;
    }
    GameObject* Loaded(HeroEffectController* c, GameObject* parent, const std::string& path) {
        // Stored effects are found by the parent's instance ID together with the path. For scene
        // effects that parent is the container, not the hero.
        auto it = c->effectDic.find(EffectKey{parent->GetInstanceID(), path});
        return it == c->effectDic.end() ? nullptr : it->second.get();
    }
    GameObject* stage_ = nullptr;
    GameObject* container_ = nullptr;
    GameObject* model_ = nullptr;
};

TEST_F(HeroEffectTest, ReflectionPutsEffectsOnTheirLayers) {
    struct Case {
        bool reflection;
        const char* plainLayerName;
        int reflective, plain;
    };
    // Layer 0 ("Default") is never applied: the template's own stays.
    for (const Case& k : {Case{true, "Player", 12, 13}, Case{true, "Default", 12, 0}, Case{false, "Player", 0, 0}}) {
        // The setting has to be made before the hero is activated, because layers are given out as
        // effects are created.
        Reflection(k.reflection);
        GameObject* go = Make("Hero", model_, false);
        auto* c = go->AddComponent<HeroEffectController>();
        c->notReflectiveLayerName = k.plainLayerName;
        // An effect entry holds the parent, whether it belongs to the scene, the path, and whether
        // it is reflective. With reflection on and "Player" as the plain layer, the spark goes to
        // 12 and the ring to 13.
        c->anima2Effects = {
            {AnimationStateType::All, 0, {{nullptr, false, kSpark, true}, {nullptr, false, kRing, false}}}};
        go->SetActive(true);
        GameObject* spark = Loaded(c, go, kSpark);
        ASSERT_NE(spark, nullptr);
        EXPECT_EQ(spark->layer(), k.reflective) << k.plainLayerName;
        // The layer is applied to the effect's children too, not just to its root.
        EXPECT_EQ(ChildNamed(spark, "tip")->layer(), k.reflective);
        EXPECT_EQ(Loaded(c, go, kRing)->layer(), k.plain) << k.plainLayerName;
        EXPECT_TRUE(c->effectList.empty());
        engine::Object::DestroyImmediate(go);
    }
}

TEST_F(HeroEffectTest, SceneEffectsGoToTheContainerAndInactiveParentsLoadNothing) {
    GameObject* hidden = Make("Hidden", model_, false);
    HeroEffectController* c =
        Hero({{AnimationStateType::All, 0, {{nullptr, true, kSpark, false}, {hidden, false, kRing, false}}}});
    // No frames are stepped first: hero effects are loaded synchronously during activation.
    ASSERT_NE(Loaded(c, container_, kSpark), nullptr);
    EXPECT_EQ(c->effectContainer.get(), container_);
    EXPECT_EQ(Loaded(c, hidden, kRing), nullptr);

    engine::Object::DestroyImmediate(container_);
    // This object stands at the root with no parent, so the upward search has nowhere to look.
    GameObject* lonely = Make("Lonely");
    lonely->SetActive(false);
    auto* bare = lonely->AddComponent<HeroEffectController>();
    bare->anima2Effects = {{AnimationStateType::All, 0, {{nullptr, true, kSpark, false}}}};
    lonely->SetActive(true);
    EXPECT_TRUE(bare->effectDic.empty());  // no container above
}

TEST_F(HeroEffectTest, TheFirstStateChangeShowsAtOnceAndLaterOnesAtTheNextFrame) {
    HeroEffectController* c = Hero({{AnimationStateType::Idle, 0, {{nullptr, false, kSpark, false}}},
                                    {AnimationStateType::Touch, 0, {{nullptr, false, kRing, false}}}});
    // Nothing is shown yet, so the entries are handled within this call and the spark exists
    // without a step.
    c->AnimationEvent("enter_idle");
    GameObject* spark = Loaded(c, c->gameObject(), kSpark);
    ASSERT_NE(spark, nullptr);
    EXPECT_EQ(c->effectList.size(), 1u);
    c->AnimationEvent("enter_touch");
    // The second change just queues its entries. Until the next frame the ring is not loaded and
    // the old spark stays visible.
    EXPECT_EQ(Loaded(c, c->gameObject(), kRing), nullptr);
    EXPECT_TRUE(spark->activeSelf());
    Steps(1);
    EXPECT_NE(Loaded(c, c->gameObject(), kRing), nullptr);
    EXPECT_FALSE(spark->activeSelf());
    c->AnimationEvent("enter_nowhere");  // unknown: ignored
    c->AnimationEvent("enter_idle");
    Steps(1);
    EXPECT_TRUE(spark->activeSelf());  // the stored one shown again
}

TEST_F(HeroEffectTest, IgnoringEffectsSkipsCreationAndFrames) {
    // A static flag that applies to every hero controller, set before activation so that the All
    // entries are skipped as well.
    HeroEffectController::ignoreEffect = true;
    HeroEffectController* c = Hero({{AnimationStateType::All, 0, {{nullptr, false, kSpark, false}}},
                                    {AnimationStateType::Idle, 0, {{nullptr, false, kRing, false}}}});
    EXPECT_TRUE(c->effectDic.empty());
    c->AnimationEvent("enter_idle");
    Steps(2);
    EXPECT_TRUE(c->effectDic.empty());
    // The state change still queues its entry, but the frames that would handle it do nothing.
    EXPECT_EQ(c->effectWait.size(), 1u);
}

// ---------------------------------------------------------------- RealTimeParticle

TEST_F(EffectPlaybackTest, RealTimeParticleRunsWhileGameTimeIsFrozen) {
    // Kept inactive until the child system exists, because the component looks for it and takes
    // its duration as lifeTime when it is enabled.
    GameObject* fx = Make("Fx", nullptr, false);
    auto* system = Make("Sparkle", fx)->AddComponent<engine::ParticleSystem>();
    system->main.duration = 2;
    auto* real = fx->AddComponent<RealTimeParticle>();
    fx->SetActive(true);
    EXPECT_EQ(real->particleSys.get(), system);
    EXPECT_EQ(real->lifeTime, 2);
    // With game time frozen, progress in the system must come from the component advancing it by
    // real time.
    engine::Time::SetTimeScale(0);
    Steps(1);
    const float before = system->time();
    Steps(32);
    EXPECT_GT(system->time(), before);
    // About half a second has passed of a two-second cycle, so the system is still in its first
    // run.
    EXPECT_TRUE(system->isPlaying());
    engine::Time::SetTimeScale(1);

    // A cycle of no length starts over every frame; without a system it says so.
    real->lifeTime = 0;
    Steps(3);
    // Three frames were stepped, yet the time shows one, since the system is restarted before each
    // advance.
    EXPECT_EQ(system->time(), float(kFrame));
    Make("Empty")->AddComponent<RealTimeParticle>();
    Steps(1);
}

}  // namespace
}  // namespace kez
