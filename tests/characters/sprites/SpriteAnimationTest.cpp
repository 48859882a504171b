// The sprite frame animator over real atlas bundles built by kez-pack, on the
// virtual clock, against an integer model of its frames and events: frame
// times are multiples of 1/1024 s and the start positions land on exact
// floats (start 0, or 16 frames per second), so the float timer is exact.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "characters/sprites/Sprite2DAnimation.h"
#include "characters/sprites/Sprite2DAnimator.h"
#include "core/LuaAnimationEvent.h"
#include "platform/assets/Material.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/loop/Time.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/Transform.h"
#include "resources/AssetLoader.h"
#include "resources/ResManager.h"
#include "tests/characters/sprites/SpriteBundles.h"
#include "tests/resources/LoaderEnvironment.h"

namespace kez {
namespace {

using engine::GameObject;

constexpr const char* kWalk = "Sprites/Walk/atlas.prefab";
constexpr const char* kRun = "Sprites/Run/atlas.prefab";
constexpr int kTicks = 1024;  // per second

// What one frame shows and sends.
struct Shown {
    std::string sprite;
    std::vector<std::string> events;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
    os << s.sprite << " [";
    for (const auto& e : s.events) os << e << " ";
    return os << "]";
}

// The animator's frames in whole ticks: the frame index is floor(t × fps /
// 1024); every frame entered sends its event once, in order; a loop restarts
// at frame 0 with its timer at 0, a one-shot stops on its last frame.
struct Model {
    int fps, count;
    bool loop;
    long t = 0;
    int index = -1;
    bool playing = true;
    void Play(int startFrame) {
        t = long(startFrame) * kTicks / fps;
        index = -1;
        playing = true;
    }
    // One step of `dt` ticks; the names of the frames entered go to `events`.
    void Step(long dt, std::vector<std::string>& events) {
        if (!playing) return;
        const long i = t * fps / kTicks;
        if (i != index) {
            const int after = index >= 0 ? index + 1 : -1;
            auto enter = [&](int from, int to) {
                for (int f = from; f <= to; ++f) events.push_back("e" + std::to_string(f));
                index = to;
            };
            if (i < count) enter(after < 0 ? int(i) : after, int(i));
            else if (loop) {
                if (after >= 0 && after < count) enter(after, count - 1);
                t = 0;
                enter(0, 0);
            } else {
                playing = false;
                enter(after < 0 || after >= count ? count - 1 : after, count - 1);
            }
        }
        t += dt;
    }
};

class SpriteAnimationTest : public loader_env::LoaderEnvTest {
protected:
    void SetUp() override {
        LoaderEnvTest::SetUp();
        ASSERT_TRUE(sprite_test::InstallSpriteBundles(PkgRes()));
        RegisterSpriteAnimationComponents();
    }
    void TearDown() override {
        for (auto& l : held_) l->Release();
        held_.clear();
        engine::Time::SetTimeScale(1);
        LoaderEnvTest::TearDown();
    }
    // Loads the atlas now, so that a play finds it loaded and takes it at once.
    void Preload(const char* path) {
        ResManager::LoadAsset(path, engine::ObjectTemplate::StaticType(),
                              [this](bool, const auto&, const std::shared_ptr<AbstractLoader>& l) {
                                  if (l) held_.push_back(l);
                              });
    }
    static int TemplateRefs(const std::string& path) {
        auto l = AbstractLoader::GetCacheLoader<AssetLoader>(path, &engine::ObjectTemplate::StaticType());
        return l ? l->RefCount : 0;
    }
    // An animator on a new object with one animation of `fps` and ten
    // sprites, each frame with the event "e<frame>"; without `events` its
    // event component is not linked.
    Sprite2DAnimator* Animator(int fps, bool loop, bool autoPlay = true, const char* atlas = kWalk,
                               bool events = true) {
        GameObject* go = GameObject::Create("Unit");
        go->SetActive(false);
        auto* renderer = go->AddComponent<engine::SpriteRenderer>();
        go->AddComponent<LuaAnimationEvent>()->SetCallback([this](const std::string& e) { events_.push_back(e); });
        GameObject* animObject = GameObject::Create("walk");
        animObject->transform()->SetParent(go->transform());
        auto* animation = animObject->AddComponent<Sprite2DAnimation>();
        animation->atlas = atlas;
        animation->frame = fps;
        animation->loop = loop;
        for (int f = 0; f < 10; ++f) {
            animation->sprites.push_back("f" + std::to_string(f));
            animation->frameEvents.push_back({f, "e" + std::to_string(f)});
        }
        auto* animator = go->AddComponent<Sprite2DAnimator>();
        animator->animations = {animation};
        animator->spRenderer = renderer;
        if (events) animator->luaAnimeEvent = go->GetComponent<LuaAnimationEvent>();
        animator->autoPlay = autoPlay;
        go->SetActive(true);
        return animator;
    }
    static std::string SpriteOf(const Sprite2DAnimator* a) {
        const auto& s = a->spRenderer->sprite();
        return s ? s->name() : "-";
    }
    // Between frames, so that the play's own step adds no time.
    bool PlayAtZero(Sprite2DAnimator* a, int index, float normalize) {
        engine::PlayerLoop::Step(0);
        events_.clear();
        return a->Play(index, normalize);
    }
    // One frame of `dt` ticks: what the animator showed and sent.
    Shown Step(const Sprite2DAnimator* a, long dt) {
        events_.clear();
        engine::PlayerLoop::Step(double(dt) / kTicks);
        return {SpriteOf(a), events_};
    }

    std::vector<std::shared_ptr<AbstractLoader>> held_;
    std::vector<std::string> events_;
};

// Ten seconds of frames, at 1/64 s and at seeded frame times, looping and
// not, from the start and from frame 7 of 16 frames per second.
TEST_F(SpriteAnimationTest, FramesAndEventsFollowTheIntegerModel) {
    Preload(kWalk);
    struct Row {
        int fps;
        bool loop;
        float normalize;
        int startFrame;
        bool seeded;
        bool events = true;
    };
    // Without events to send, most changes take another way: the same frames.
    for (const Row& row : {Row{20, true, 0, 0, false}, Row{20, true, 0, 0, true}, Row{16, true, 0.5f, 7, true},
                           Row{20, false, 0, 0, true}, Row{16, false, 0.5f, 7, false}, Row{20, true, 0, 0, true, false},
                           Row{16, false, 0.5f, 7, true, false}}) {
        SCOPED_TRACE(testing::Message() << row.fps << " fps, loop " << row.loop << ", seeded " << row.seeded
                                        << ", events " << row.events);
        std::mt19937 random(row.fps * 7 + row.loop);
        std::uniform_int_distribution<long> frameTime(1, kTicks / 8);
        Sprite2DAnimator* animator = Animator(row.fps, row.loop, false, kWalk, row.events);
        Model model{row.fps, 10, row.loop};
        // Played between frames: its own step adds no time.
        PlayAtZero(animator, 0, row.normalize);
        model.Play(row.startFrame);
        std::vector<std::string> expected;
        model.Step(0, expected);
        if (!row.events) expected.clear();
        ASSERT_EQ((Shown{SpriteOf(animator), events_}), (Shown{"f" + std::to_string(model.index), expected}));
        for (long elapsed = 0; elapsed < 10 * kTicks;) {
            const long dt = row.seeded ? frameTime(random) : kTicks / 64;
            elapsed += dt;
            expected.clear();
            model.Step(dt, expected);
            if (!row.events) expected.clear();
            const Shown shown = Step(animator, dt);
            ASSERT_EQ(shown, (Shown{"f" + std::to_string(model.index), expected})) << "at tick " << elapsed;
            ASSERT_EQ(animator->isPlaying(), model.playing);
        }
        engine::Object::DestroyImmediate(animator->gameObject());
    }
}

TEST_F(SpriteAnimationTest, TheLoopShowsFrameZeroAgainAfterHalfASecond) {
    Preload(kWalk);
    Sprite2DAnimator* animator = Animator(20, true, false);
    PlayAtZero(animator, 0, 0);
    std::vector<Shown> frames;
    for (int i = 0; i < 33; ++i) frames.push_back(Step(animator, kTicks / 64));
    // 0.5 s: frame 10 of 20 fps is past the ten sprites.
    EXPECT_EQ(frames[31], (Shown{"f9", {}}));
    EXPECT_EQ(frames[32], (Shown{"f0", {"e0"}}));
}

// The start position: truncate((fps - 1) × normalize) frames, clamped to the
// animation; what the first step shows and sends.
TEST_F(SpriteAnimationTest, StartPositionsAreClampedToTheAnimation) {
    Preload(kWalk);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float normalize;
        bool loop;
        Shown first;
    };
    for (const Row& row :
         {Row{0, true, {"f0", {"e0"}}}, Row{0.5f, true, {"f9", {"e9"}}}, Row{1, true, {"f0", {"e0"}}},
          Row{1, false, {"f9", {"e9"}}}, Row{-0.5f, true, {"f0", {"e0"}}}, Row{nan, false, {"f0", {"e0"}}},
          Row{1e30f, true, {"f0", {"e0"}}}, Row{1e30f, false, {"f9", {"e9"}}}}) {
        SCOPED_TRACE(testing::Message() << row.normalize << " loop " << row.loop);
        Sprite2DAnimator* animator = Animator(20, row.loop, false);
        ASSERT_TRUE(PlayAtZero(animator, 0, row.normalize));
        EXPECT_EQ((Shown{SpriteOf(animator), events_}), row.first);
        EXPECT_EQ(animator->isPlaying(), row.loop || row.first.sprite != "f9");
        engine::Object::DestroyImmediate(animator->gameObject());
    }
}

// Started by the engine, the play's own step and the frame's step both add
// the frame time.
TEST_F(SpriteAnimationTest, AnAutoPlayStepsTwiceInItsFirstFrame) {
    Preload(kWalk);
    engine::Time::SetFixedDeltaTime(1.0f / 64);
    Sprite2DAnimator* animator = Animator(20, true);
    // The start comes before the frame's fixed steps: its step adds the
    // fixed time, the update then the frame time.
    EXPECT_EQ(Step(animator, kTicks / 16), (Shown{"f0", {"e0"}}));
    EXPECT_FLOAT_EQ(animator->mTimer, 1.0f / 64 + 1.0f / 16);
    EXPECT_EQ(Step(animator, kTicks / 16), (Shown{"f1", {"e1"}}));
    engine::Time::SetFixedDeltaTime(0.02f);
}

TEST_F(SpriteAnimationTest, PauseTimeScaleZeroAndStopHoldTheFrame) {
    Preload(kWalk);
    Sprite2DAnimator* animator = Animator(20, true, false);
    PlayAtZero(animator, 0, 0);
    // A step shows the frame the timer stands at, then adds the frame time.
    EXPECT_EQ(Step(animator, kTicks / 8), (Shown{"f0", {}}));
    EXPECT_EQ(Step(animator, kTicks / 8), (Shown{"f2", {"e1", "e2"}}));
    animator->Pause();
    EXPECT_EQ(Step(animator, kTicks / 2), (Shown{"f2", {}}));
    animator->Resume();
    EXPECT_EQ(Step(animator, kTicks / 8), (Shown{"f5", {"e3", "e4", "e5"}}));
    engine::Time::SetTimeScale(0);
    EXPECT_EQ(Step(animator, kTicks / 2), (Shown{"f7", {"e6", "e7"}}));
    EXPECT_EQ(Step(animator, kTicks / 2), (Shown{"f7", {}}));
    engine::Time::SetTimeScale(1);
    animator->Stop();
    EXPECT_EQ(Step(animator, kTicks / 2), (Shown{"-", {}}));
    EXPECT_FALSE(animator->isPlaying());
    EXPECT_EQ(animator->currAnimation, nullptr);
    EXPECT_EQ(animator->mIndex, 0);
}

// A frame change sees what changed since the last: a material someone else
// set, another renderer, a renamed frame (and not in another animation of
// the same names), another atlas, an event component linked later; a
// destroyed renderer holds the timer. With and without events to send,
// since changes without them take another way.
TEST_F(SpriteAnimationTest, FrameChangesSeeTheRendererTheMaterialTheNamesAndTheAtlas) {
    Preload(kWalk);
    for (bool events : {true, false}) {
        SCOPED_TRACE(events ? "events" : "no events");
        auto sent = [events](std::vector<std::string> names) { return events ? names : std::vector<std::string>{}; };
        Sprite2DAnimator* animator = Animator(20, true, false, kWalk, events);
        Sprite2DAnimator* same = Animator(20, true, false, kWalk, false);
        PlayAtZero(animator, 0, 0);
        same->Play(0, 0);
        engine::SpriteRenderer* first = animator->spRenderer.get();
        EXPECT_EQ(Step(animator, kTicks / 16), (Shown{"f0", {}}));
        first->SetSharedMaterial(std::make_shared<engine::Material>());
        EXPECT_EQ(Step(animator, kTicks / 16), (Shown{"f1", sent({"e1"})}));
        EXPECT_EQ(first->sharedMaterial()->name(), "mat");

        auto* second = GameObject::Create("other")->AddComponent<engine::SpriteRenderer>();
        animator->spRenderer = second;
        EXPECT_EQ(Step(animator, kTicks / 16), (Shown{"f2", sent({"e2"})}));
        EXPECT_EQ(second->sharedMaterial()->name(), "mat");
        EXPECT_EQ(first->sprite()->name(), "f1");

        animator->animations[0]->sprites[3] = "f7";
        EXPECT_EQ(Step(animator, kTicks / 16), (Shown{"f7", sent({"e3"})}));
        EXPECT_EQ(SpriteOf(same), "f3");

        engine::Object::DestroyImmediate(second);
        const float timer = animator->mTimer;
        events_.clear();
        engine::PlayerLoop::Step(1.0 / 16);
        EXPECT_EQ(animator->mTimer, timer);
        EXPECT_TRUE(events_.empty());
        animator->spRenderer = first;
        EXPECT_EQ(Step(animator, kTicks / 16), (Shown{"f5", sent({"e4", "e5"})}));

        // Another set of the same names: its sprites and material from the next change on.
        auto* other = GameObject::Create("OtherAtlas")->AddComponent<MulSpriteAtlas>();
        SpriteAtlas sheet;
        sheet.material = std::make_shared<engine::Material>();
        sheet.material->SetName("other");
        for (int f = 0; f < 10; ++f) {
            sheet.mSprites.push_back(std::make_shared<engine::Sprite>());
            sheet.mSprites.back()->SetName("f" + std::to_string(f));
        }
        other->mAtlases.push_back(sheet);
        animator->_mulSpriteAtlas = other;
        EXPECT_EQ(Step(animator, kTicks / 16), (Shown{"f6", sent({"e6"})}));
        EXPECT_EQ(first->sprite(), sheet.mSprites[6]);
        EXPECT_EQ(first->sharedMaterial()->name(), "other");

        // The renderer's own copy of its material is replaced as well.
        EXPECT_EQ(first->material()->name(), "other (Instance)");
        EXPECT_EQ(Step(animator, kTicks / 16), (Shown{"f7", sent({"e7"})}));
        EXPECT_EQ(first->sharedMaterial()->name(), "other");

        animator->luaAnimeEvent = animator->gameObject()->GetComponent<LuaAnimationEvent>();
        EXPECT_EQ(Step(animator, kTicks / 16), (Shown{"f8", {"e8"}}));
        engine::Object::DestroyImmediate(animator->gameObject());
        engine::Object::DestroyImmediate(same->gameObject());
        engine::Object::DestroyImmediate(other->gameObject());
    }
}

TEST_F(SpriteAnimationTest, PlaysByIndexAndNameAndKeepTheFirstAtlas) {
    Preload(kWalk);
    Preload(kRun);
    Sprite2DAnimator* animator = Animator(0, true, false);
    GameObject* runObject = GameObject::Create("run");
    runObject->transform()->SetParent(animator->transform());
    auto* run = runObject->AddComponent<Sprite2DAnimation>();
    run->atlas = kRun;
    run->sprites = {"f5"};
    run->flip = true;
    animator->animations.emplace_back(run);
    EXPECT_FALSE(animator->Play(2, 0));
    EXPECT_FALSE(animator->Play("fly", 0));
    EXPECT_FALSE(animator->Play(static_cast<Sprite2DAnimation*>(nullptr), 0));
    run->sprites.clear();
    EXPECT_FALSE(animator->Play("run", 0));
    run->sprites = {"f5"};

    // Frame rate 0 plays at one frame per second.
    ASSERT_TRUE(animator->Play("walk", 0));
    EXPECT_EQ(animator->mFrame, 1);
    EXPECT_TRUE(animator->IsPlaying("walk"));
    const int walkRefs = TemplateRefs(kWalk), runRefs = TemplateRefs(kRun);
    ASSERT_TRUE(animator->Play(1, 0));
    EXPECT_TRUE(animator->IsPlaying("run"));
    EXPECT_FALSE(animator->IsPlaying("walk"));
    EXPECT_TRUE(animator->spRenderer->flipX);  // no flip transform: the renderer flips
    // The run atlas's reference is given back; the walk atlas's sprites stay in use.
    EXPECT_EQ(TemplateRefs(kRun), runRefs);
    EXPECT_EQ(TemplateRefs(kWalk), walkRefs);
    EXPECT_EQ(animator->spRenderer->sharedMaterial()->name(), "mat");
    EXPECT_EQ(animator->_mulSpriteAtlas->gameObject()->name(), "WalkAtlas");
    // With a flip transform, its scale mirrors instead.
    animator->flip = runObject->transform();
    animator->Play("run", 0);
    EXPECT_EQ(runObject->transform()->localScale(), Sprite2DAnimator::VEC3_FLIP);
    animator->Play("walk", 0);
    EXPECT_EQ(runObject->transform()->localScale(), engine::Vector3::one());
}

// An atlas that arrives after a stop, or after the animator is gone, is only
// given back.
TEST_F(SpriteAnimationTest, AnAtlasArrivingLateIsReleased) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        const char* atlas = destroy ? kRun : kWalk;
        Sprite2DAnimator* animator = Animator(20, true, false, atlas);
        animator->Play(0, 0);
        if (destroy) engine::Object::DestroyImmediate(animator->gameObject());
        else animator->Stop();
        auto loader = [atlas] {
            return AbstractLoader::GetCacheLoader<AssetLoader>(atlas, &engine::ObjectTemplate::StaticType());
        };
        ASSERT_TRUE(StepUntil([&] { return loader() != nullptr; }));
        Frames(2);
        EXPECT_EQ(TemplateRefs(atlas), 0);
        if (!destroy) {
            EXPECT_EQ(animator->loader(), nullptr);
        }
    }
}

TEST_F(SpriteAnimationTest, TheAnimatorDestroyedHoldingItsAtlasGivesItBack) {
    Sprite2DAnimator* animator = Animator(20, true, false);
    animator->Play(0, 0);
    ASSERT_TRUE(StepUntil([&] { return animator->loader() != nullptr; }));
    EXPECT_EQ(TemplateRefs(kWalk), 1);
    // A play after it arrived shows its sprites at once.
    PlayAtZero(animator, 0, 0.5f);
    EXPECT_EQ(SpriteOf(animator), "f9");
    EXPECT_EQ(TemplateRefs(kWalk), 1);
    engine::Object::DestroyImmediate(animator->gameObject());
    EXPECT_EQ(TemplateRefs(kWalk), 0);
}

TEST_F(SpriteAnimationTest, FrameEventsByFrameTheLaterEntryWinning) {
    Sprite2DAnimation a;
    EXPECT_EQ(a.GetFrameEventName(0), nullptr);
    EXPECT_FALSE(a.HasFrameEvent());
    a.frameEvents = {{0, "hit"}, {3, "step"}, {0, "swing"}};
    ASSERT_TRUE(a.HasFrameEvent());
    EXPECT_EQ(*a.GetFrameEventName(0), "swing");
    EXPECT_EQ(*a.GetFrameEventName(3), "step");
    EXPECT_EQ(a.GetFrameEventName(1), nullptr);
}

}  // namespace
}  // namespace kez
