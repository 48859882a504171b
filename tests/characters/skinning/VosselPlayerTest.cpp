/*
 * Plays baked models frame by frame and compares what their renderers would draw with an
 * analytically computed skeleton. ExpectShows runs the shader model, FrameTime turns a clip time
 * into the time of the baked frame that should be seen, and Clock repeats the additions of the
 * shared clock, so a Step needs a matching Frame wherever the clock is compared. Looping clips
 * read the clock shared by the models of one asset, while clips that play once keep a time of
 * their own. Listeners are added after the first Step because the Player does not exist before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "characters/skinning/VosselPlayerJoint.h"
#include "tests/characters/skinning/SkinningFixture.h"

namespace kez::vossel_test {
namespace {

using PlayerTest = SkinningTest;

// A set's clock: every frame adds the frame time (a float) once, before
// any model of the set shows it.
struct Clock {
    // Negative to follow a set that runs backwards.
    double dt;
    double now = 0;    // the set's clock after the last frame
    double shown = 0;  // the time the last refresh showed
    void Frame() {
        // Narrowed to float first and then added as a double, in the same order as the engine: the
        // double 1.0 / 60 differs slightly from its float, and the difference would add up over
        // many frames.
        now += static_cast<double>(static_cast<float>(dt));
        shown = now;
    }
};

// The time of the frame a clip shows at clip time t.
double FrameTime(const ClipPlan& clip, double t, VosselWrapMode mode) {
    const double length = clip.length;
    // The product is cut to whole frames, so 0.5 s at 20 fps gives 10 and the last frame is 9.
    const int count = static_cast<int>(clip.length * static_cast<float>(clip.fps));
    // The clip's length itself shows the last frame, looping or not.
    if (t == length || (mode == VosselWrapMode::Once && t >= length)) return (count - 1) / double(clip.fps);
    // Floor wraps negative times upwards too: in a clip of one second, -0.05 becomes 0.95 and
    // shows frame 28 at 30 fps. A plain remainder would stay negative.
    const double m = t - std::floor(t / length) * length;
    // The minimum holds the result at the last frame when a time just below the length rounds up
    // to the frame count.
    return std::min<double>(std::floor(static_cast<float>(m * clip.fps)), count - 1) / clip.fps;
}

// Half-float texels round each matrix element to 11 significant bits.
double Tolerance(const Vertex& v, const ClipPlan& clip, double t) {
    double reach = std::fabs(v.position.x) + std::fabs(v.position.y) + std::fabs(v.position.z);
    double moved = 0;
    for (int b = 0; b < Skeleton::kBones; ++b) {
        // This product carries a point from the bind pose to where the bone takes it. The largest
        // translation over all bones is used whatever the vertex's weights are, so the bound is
        // loose but holds for every vertex.
        const D3 tr = (Skeleton::BoneWorld(clip, b, t) * Skeleton::BindWorld(b).Inverse()).t;
        moved = std::max(moved, std::fabs(tr.x) + std::fabs(tr.y) + std::fabs(tr.z));
    }
    // 2^-10 is twice the largest relative error of rounding to 11 bits, 2^-11. The added 2e-4
    // leaves room near the origin, where the first term shrinks to almost nothing.
    return (reach + moved) * std::ldexp(1.0, -10) + 2e-4;
}

// The renderer's vertices through the shader model against linear-blend
// skinning of the analytic skeleton, blended as a cross-fade would.
void ExpectShows(const VosselPlayerMono* m, const ClipPlan& clip, double t, bool worldSpace = true,
                 const ClipPlan* previous = nullptr, double previousT = 0, double factor = 1) {
    // The ASSERTs in this helper return from the helper only; the calling test is marked as failed
    // but goes on.
    const ShadedVertices shaded = RunVertexShader(*m->Player()->mr);
    ASSERT_TRUE(shaded.error.empty()) << shaded.error;
    const auto& vertices = Skeleton::Vertices();
    ASSERT_EQ(shaded.world.size(), vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        D3 want = Skeleton::Skin(clip, t, vertices[i]);
        double tol = Tolerance(vertices[i], clip, t);
        // A factor of 0 shows only the previous clip and 1 only the new one. The wider of the two
        // tolerances is taken, since both clips feed the result.
        if (previous) {
            want = Skeleton::Skin(*previous, previousT, vertices[i]) * (1 - factor) + want * factor;
            tol = std::max(tol, Tolerance(vertices[i], *previous, previousT));
        }
        // Model space leaves out the object's own placement, for models that do not stand at the
        // origin.
        const D3 got = worldSpace ? shaded.world[i] : shaded.model[i];
        ASSERT_NEAR(got.x, want.x, tol) << "vertex " << i << " at " << t;
        ASSERT_NEAR(got.y, want.y, tol) << "vertex " << i << " at " << t;
        ASSERT_NEAR(got.z, want.z, tol) << "vertex " << i << " at " << t;
    }
}

ClipPlan Idle() { return {"idle", 1, 30, VosselWrapMode::Loop}; }
ClipPlan Wave() { return {"wave", 0.8f, 30, VosselWrapMode::Loop, Motion::Swing, -1.2}; }
ClipPlan Attack() { return {"attack", 0.5f, 20, VosselWrapMode::Once, Motion::Swing, 1.5}; }
// Two seconds at 30 fps are 60 frames, so played once it ends on frame 59, at 59 / 30 s.
ClipPlan Walk(VosselWrapMode mode = VosselWrapMode::Once) { return {"walk", 2, 30, mode, Motion::Walk, 0.6, true}; }

TEST_F(PlayerTest, LoopingClipPlaysAndWrapsOnTheSharedClock) {
    const ClipPlan idle = Idle();
    const HeroAssets h = LoadHero(Bake({idle, Attack()}));
    auto* m = Model(h);
    Clock clock{0.02};
    // 0.02 * 30 = 0.6, still inside frame 0.
    Step(0.02), clock.Frame();  // starts the model: its first refresh shows frame 0
    ExpectShows(m, idle, FrameTime(idle, clock.shown, VosselWrapMode::Loop));
    for (int frame = 2; frame <= 90; ++frame) {
        Step(0.02);
        clock.Frame();
        // Seven steps are 4.2 baked frames, so successive checks fall on different frames of the
        // clip.
        if (frame % 7 == 0) ExpectShows(m, idle, FrameTime(idle, clock.shown, VosselWrapMode::Loop));
    }
    // So small a tolerance holds only because the set's clock is a double.
    EXPECT_NEAR(m->Player()->res->clock(), clock.now, 1e-12);
    EXPECT_GT(clock.now, 1.5);  // wrapped
    EXPECT_TRUE(errors.empty());
}

// A looping model that joins late does not start at frame 0: it shows the time the set has already
// reached.
TEST_F(PlayerTest, TwoModelsShowOneClock) {
    const ClipPlan idle = Idle();
    const HeroAssets h = LoadHero(Bake({idle}));
    auto* a = Model(h, "A");
    Clock clock{1.0 / 45};
    Step(clock.dt), clock.Frame();
    for (int i = 0; i < 10; ++i) Step(clock.dt), clock.Frame();
    // Eleven frames have passed by now, about 0.24 s of the shared clock.
    auto* b = Model(h, "B");
    // B stands away from the origin, which is why both models are compared in model space below.
    b->transform()->SetPosition({3, 0, 0});
    for (int i = 0; i < 20; ++i) {
        Step(clock.dt), clock.Frame();
        EXPECT_EQ(a->Player()->res, b->Player()->res);
        const double t = FrameTime(idle, clock.shown, VosselWrapMode::Loop);
        ExpectShows(a, idle, t, false);
        ExpectShows(b, idle, t, false);
    }
}

// The per-frame shortcuts notice what others change on the renderer and the clip.
TEST_F(PlayerTest, RendererAndClipChangesShowAtTheNextFrame) {
    const HeroAssets h = LoadHero(Bake({Idle()}));
    auto* a = Model(h, "A");
    auto* b = Model(h, "B");
    Step(0.1, 4);
    VosselPlayer& p = *a->Player();
    // Someone else swaps the material; the next step has to put the set's own copy back.
    p.mr->SetSharedMaterial(std::make_shared<engine::Material>());
    Step(0.1);
    EXPECT_EQ(p.mr->sharedMaterial(), p.res->mtrls[0]->material);
    const float before = p.CurrentFrameIndex();
    ASSERT_GT(before, 1);
    // The clip belongs to the asset that both models share, so the change reaches b too, and
    // without a step. After 0.4 s the frame is 12 at 30 fps and 6 at 15.
    p.playingClip->fps = 15;
    EXPECT_FLOAT_EQ(p.CurrentFrameIndex(), before / 2);
    EXPECT_FLOAT_EQ(b->Player()->CurrentFrameIndex(), before / 2);
}

// The step writes its values straight into the renderer's block: what others
// change there moves them, and the next frame still writes the right ones.
TEST_F(PlayerTest, BlockChangesByOthersKeepTheirValues) {
    const ClipPlan idle = Idle(), walk = Walk(VosselWrapMode::Loop);
    const HeroAssets h = LoadHero(Bake({idle, walk}));
    auto* still = Model(h, "Still");
    auto* walker = Model(h, "Walker", 1, true);
    // A twin of the walker whose block nobody changes; it supplies the expected values.
    auto* untouched = Model(h, "Untouched", 1, true);
    Clock clock{0.02};
    Step(0.02), clock.Frame();
    // A property numbered before the written ones moves them in the tables.
    const char* kMark = "_BaseMap";
    ASSERT_LT(engine::PropertyToID(kMark), engine::PropertyToID("_Vossel_FrameIndex_PixelSegmentation"));
    ASSERT_LT(engine::PropertyToID(kMark), engine::PropertyToID("_Vossel_RootMotion"));
    const engine::Vector4 mark(7, 8, 9, 10);
    // The one name carries both a vector and a matrix, so the entries of both tables are moved.
    const engine::Matrix4x4 markMatrix = engine::Matrix4x4::Translate({1, 2, 3});
    const struct {
        const char* how;
        std::function<void(engine::MeshRenderer&)> change;
    } cases[] = {
        {"values added in place",
         [&](engine::MeshRenderer& r) {
             r.propertyBlock().SetVector(kMark, mark);
             r.propertyBlock().SetMatrix(kMark, markMatrix);
         }},
        {"a block set whole",
         [&](engine::MeshRenderer& r) {
             engine::MaterialPropertyBlock b;
             b.SetVector(kMark, mark);
             b.SetMatrix(kMark, markMatrix);
             r.SetPropertyBlock(&b);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Step(clock.dt, 3), clock.Frame(), clock.Frame(), clock.Frame();
        for (auto* m : {still, walker}) {
            // Clearing the block takes away the mark of the previous case. The step that follows
            // writes the model's own values again, so the change meets a block that is already
            // filled.
            m->Player()->mr->SetPropertyBlock(nullptr);
            Step(clock.dt), clock.Frame();
            c.change(*m->Player()->mr);
        }
        // This is the step under test: it has to find its values at their new places without
        // overwriting the mark.
        Step(clock.dt), clock.Frame();
        for (auto* m : {still, walker}) {
            const engine::PropertySheet block = m->Player()->mr->EffectiveProperties(0);
            EXPECT_EQ(block.GetVector(kMark), mark);
            // Transforming the origin leaves only the matrix's translation.
            EXPECT_EQ(block.GetMatrix(kMark).MultiplyPoint3x4(engine::Vector3()), engine::Vector3(1, 2, 3));
        }
        ExpectShows(still, idle, FrameTime(idle, clock.shown, VosselWrapMode::Loop));
        // The walker shows what its twin on the same clock shows.
        const engine::PropertySheet got = walker->Player()->mr->EffectiveProperties(0);
        const engine::PropertySheet want = untouched->Player()->mr->EffectiveProperties(0);
        const char* kFrame = "_Vossel_FrameIndex_PixelSegmentation";
        // Without this check two missing vectors could compare as equal.
        ASSERT_TRUE(got.FindVector(kFrame));
        EXPECT_EQ(got.GetVector(kFrame), want.GetVector(kFrame));
        const engine::Matrix4x4 root = got.GetMatrix("_Vossel_RootMotion"),
                                wantRoot = want.GetMatrix("_Vossel_RootMotion");
        // Both models do the same arithmetic, so the matrices must agree exactly, without a
        // tolerance.
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(root(r, k), wantRoot(r, k)) << r << "," << k;
    }
    // A renderer destroyed on its own ends its model's writes; the set plays on.
    engine::Object::DestroyImmediate(walker->Player()->mr.get());
    Step(clock.dt, 3), clock.Frame(), clock.Frame(), clock.Frame();
    ExpectShows(still, idle, FrameTime(idle, clock.shown, VosselWrapMode::Loop));
}

TEST_F(PlayerTest, IndividualDifferenceOffsetsEachModel) {
    ClipPlan idle = Idle();
    idle.individualDifference = true;
    const HeroAssets h = LoadHero(Bake({idle}));
    auto* a = Model(h, "A");
    auto* b = Model(h, "B");
    Clock clock{1.0 / 30};
    Step(clock.dt), clock.Frame();
    // The offsets are random, but SetUp seeds the generator, so they are the same in every run and
    // the check that they differ cannot fail by chance.
    const float da = a->Player()->timeDiff, db = b->Player()->timeDiff;
    EXPECT_NE(da, db);
    for (float d : {da, db}) {
        EXPECT_GE(d, 0.f);
        EXPECT_LE(d, idle.length);
    }
    for (int i = 0; i < 25; ++i) {
        Step(clock.dt), clock.Frame();
        // The offset is added to the shared clock, not to a time of the model's own, so the
        // distance between the two models stays the same.
        ExpectShows(a, idle, FrameTime(idle, clock.shown + da, VosselWrapMode::Loop));
        ExpectShows(b, idle, FrameTime(idle, clock.shown + db, VosselWrapMode::Loop));
    }
}

TEST_F(PlayerTest, CrossFadeBlendsTheTwoClips) {
    const ClipPlan idle = Idle(), wave = Wave();
    const HeroAssets h = LoadHero(Bake({idle, wave}));
    auto* m = Model(h);
    // 0.125 is exact in binary, so the blend factors below are exact as well.
    Clock clock{0.125};
    Step(clock.dt), clock.Frame();
    for (int i = 0; i < 5; ++i) Step(clock.dt), clock.Frame();
    const double at = clock.now;
    m->PlayAnimation("wave", true, 0.5f);
    // The set keeps one material copy for each mix of effects: 0 is plain, 1 cross-fades, 2
    // dissolves and 3 does both.
    const auto& copies = m->Player()->res->mtrls;
    for (int k = 1; k <= 6; ++k) {
        Step(clock.dt), clock.Frame();
        // The first frame after the call shows factor 0, then 0.25, 0.5, 0.75 and 1. The sixth
        // would be 1.25, so by then the fade is over and the plain copy is back.
        const double factor = (k - 1) * 0.125 / 0.5;
        SCOPED_TRACE(factor);
        if (factor > 1) {
            EXPECT_EQ(m->Player()->mr->sharedMaterial(), copies[0]->material);
            ExpectShows(m, wave, FrameTime(wave, clock.shown, VosselWrapMode::Loop));
            continue;
        }
        EXPECT_EQ(m->Player()->mr->sharedMaterial(), copies[1]->material);
        // Both clips run on the shared clock; the old one from where it stood.
        const double previousT = at + (k - 1) * 0.125;
        ExpectShows(m, wave, FrameTime(wave, clock.shown, VosselWrapMode::Loop), true, &idle,
                    FrameTime(idle, previousT, VosselWrapMode::Loop), factor);
    }
}

// A clip that plays once with root motion, at frame rates above, at and
// below its bake rate: the model follows the root's path, every frame's
// motion applied once.
TEST_F(PlayerTest, RootMotionFollowsTheReferencePath) {
    const ClipPlan walk = Walk();
    for (int fps : {20, 30, 60, 144}) {
        SCOPED_TRACE(fps);
        // Each frame rate starts with a fresh engine, so the asset and the model have to be made
        // after this line.
        engine::PlayerLoop::Reset();
        const HeroAssets h = LoadHero(Bake({walk}));
        auto* m = Model(h, "Walker", 0, true);
        const double dt = 1.0 / fps;
        Step(dt);
        // A clip that plays once keeps its own time, a float.
        float shown = 0, time = static_cast<float>(dt);
        // 2.5 s runs past the 2 s of the clip, so the end and the hold on the last frame are
        // covered.
        const int frames = static_cast<int>(2.5 * fps);
        for (int i = 0; i < frames; ++i) {
            Step(dt);
            shown = time;
            time += static_cast<float>(dt);
            // From frame 59 on, the clip's length is passed instead, which FrameTime turns into
            // the last frame.
            const double t = FrameTime(walk, shown * walk.fps < 59 ? shown : 2.0, VosselWrapMode::Once);
            // Checking every fifth frame is enough, because the position adds up: a motion lost or
            // applied twice in between is still there at the next check.
            if (i % 5 != 0 && i != frames - 1) continue;
            const DPose path = Skeleton::RootPath(walk, t);
            const engine::Vector3 p = m->transform()->position();
            ASSERT_NEAR(p.x, path.t.x, 2e-4) << t;
            ASSERT_NEAR(p.z, path.t.z, 2e-4) << t;
            // The transform now carries the root's path, so the mesh must not contain it as well.
            // World positions that match the plain skeleton show that it is counted once.
            ExpectShows(m, walk, t);
        }
        EXPECT_FALSE(m->IsPlaying());
        const DPose end = Skeleton::RootPath(walk, 59.0 / 30);
        EXPECT_NEAR(m->transform()->position().x, end.t.x, 2e-4);
    }
}

// A model at the top of the scene moves by its local pose; its twin below a
// parent that stays put goes by world poses. Both enter the same frames, one
// at a time or several at once, and end on the same pose bit for bit.
TEST_F(PlayerTest, LoopingRootMotionMatchesBelowAParent) {
    const HeroAssets h = LoadHero(Bake({Walk(VosselWrapMode::Loop)}));
    auto* top = Model(h, "Top", 0, true);
    auto* below = Model(h, "Below", 0, true);
    // The parent is new and stands at the origin, and false keeps the child's local pose, so the
    // world poses of the two models can be compared directly.
    below->transform()->SetParent(engine::GameObject::Create("Stand")->transform(), false);
    // At 30 baked frames per second these steps cover 0.5, 1, 1.5, 7.5 and about 0.2 frames each.
    for (double dt : {1.0 / 60, 1.0 / 30, 1.0 / 20, 0.25, 1.0 / 144}) {
        SCOPED_TRACE(dt);
        for (int i = 0; i < 40; ++i) {
            Step(dt);
            const engine::Vector3 a = top->transform()->position(), b = below->transform()->position();
            const engine::Quaternion qa = top->transform()->rotation(), qb = below->transform()->rotation();
            ASSERT_EQ(a.x, b.x) << i;
            ASSERT_EQ(a.z, b.z) << i;
            ASSERT_TRUE(qa.x == qb.x && qa.y == qb.y && qa.z == qb.z && qa.w == qb.w) << i;
        }
    }
    // Makes sure the models really moved, since two that stood still would also be equal.
    EXPECT_GT(std::fabs(top->transform()->position().z), 0.5f);
}

TEST_F(PlayerTest, AttachmentPointsFollowTheirBones) {
    for (bool rootMotion : {false, true}) {
        SCOPED_TRACE(rootMotion);
        engine::PlayerLoop::Reset();
        const ClipPlan walk = Walk();
        const HeroAssets h = LoadHero(Bake({walk}));
        auto* m = Model(h, "Walker", 0, rootMotion);
        // Has to be set before the first Step, since the joints are made when the model starts.
        m->jointsEnabled = true;
        Step(0.05);
        const auto joints = m->Player()->Joints();
        ASSERT_EQ(joints.size(), 2u);  // the exposed bones
        EXPECT_EQ(joints[0]->gameObject()->name(), "Spine");
        EXPECT_EQ(joints[1]->BoneGUID(), "bone-Head");
        float time = 0.05f, shown = 0;
        for (int i = 0; i < 30; ++i) {
            Step(0.05);
            shown = time;
            time += 0.05f;
            const double t = FrameTime(walk, shown, VosselWrapMode::Once);
            for (VosselPlayerJoint* j : joints) {
                // The bone's world pose is the same with and without root motion; only the share
                // carried by the model's transform differs.
                const DPose bone = Skeleton::BoneWorld(walk, j->BoneIndex(), t);
                const engine::Vector3 p = j->transform()->position();
                ASSERT_NEAR(p.x, bone.t.x, 3e-4) << t;
                ASSERT_NEAR(p.y, bone.t.y, 3e-4) << t;
                ASSERT_NEAR(p.z, bone.t.z, 3e-4) << t;
                // The turned x axis is the first column of the bone's rotation.
                const engine::Vector3 x = j->transform()->rotation() * engine::Vector3::right();
                ASSERT_NEAR(x.x, bone.r[0][0], 1e-3);
                ASSERT_NEAR(x.y, bone.r[1][0], 1e-3);
                ASSERT_NEAR(x.z, bone.r[2][0], 1e-3);
            }
        }
    }
}

TEST_F(PlayerTest, JointsAlreadyBelowTheModelAreReusedOrRemoved) {
    const HeroAssets h = LoadHero(Bake({Idle()}));
    auto* m = Model(h);
    m->jointsEnabled = true;
    auto* head = engine::GameObject::Create("OldHead");
    head->transform()->SetParent(m->transform(), false);
    auto* kept = head->AddComponent<VosselPlayerJoint>();
    // The index 7 is wrong on purpose: the joint is matched by its bone's GUID and its index is
    // then corrected to 2.
    kept->Init(7, "bone-Head");
    auto* stray = engine::GameObject::Create("Stray");
    stray->transform()->SetParent(m->transform(), false);
    // Here the index 1 would be a bone, but the GUID is unknown, so the joint's object is removed.
    stray->AddComponent<VosselPlayerJoint>()->Init(1, "no-such-bone");
    auto* weapon = engine::GameObject::Create("Weapon");
    weapon->transform()->SetParent(stray->transform(), false);
    weapon->transform()->SetLocalPosition({1, 1, 1});
    // The Ref tests false once its object is destroyed, where a raw pointer would dangle.
    const engine::Ref<engine::GameObject> strayRef(stray);
    Step(0.05);
    const auto joints = m->Player()->Joints();
    ASSERT_EQ(joints.size(), 2u);
    EXPECT_EQ(joints[1], kept);
    EXPECT_EQ(kept->BoneIndex(), 2);
    EXPECT_FALSE(strayRef);
    // What hung below a removed joint is kept: it moves up to the model and its local position
    // goes back to zero.
    EXPECT_EQ(weapon->transform()->parent(), m->transform());
    EXPECT_EQ(weapon->transform()->localPosition(), engine::Vector3());
}

TEST_F(PlayerTest, ClipRules) {
    const HeroAssets h = LoadHero(Bake({Idle(), Attack(), Wave()}));
    auto* m = Model(h, "Hero", 1);
    std::vector<std::string> finished;
    Step(0.05);
    VosselPlayer& p = *m->Player();
    // The callback is set after the start, so it records only finishes from here on.
    p.finishEvent = [&](VosselPlayer*, const std::string& clip) { finished.push_back(clip); };
    EXPECT_EQ(p.PlayingClipName(), "attack");
    EXPECT_EQ(p.WrapMode(), VosselWrapMode::Once);

    // A running clip that plays once only changes its wrap mode.
    Step(0.05, 2);
    const float t = p.time;
    m->PlayAnimationFroceWrap("attack", VosselWrapMode::Loop, false, 0);
    EXPECT_EQ(p.WrapMode(), VosselWrapMode::Loop);
    EXPECT_EQ(p.time, t);
    // No wrap mode is named here, so the clip's baked one, Once, comes back.
    m->PlayAnimation("attack", false, 0);
    EXPECT_EQ(p.WrapMode(), VosselWrapMode::Once);

    // It reaches its end once, then holds its last frame.
    Step(0.05, 20);
    // Twenty steps are a full second, well past the clip's 0.5 s, yet there is a single entry.
    EXPECT_EQ(finished, std::vector<std::string>{"attack"});
    EXPECT_FALSE(m->IsPlaying());
    EXPECT_TRUE(p.IsTimeAtTheEndOfLoop());
    EXPECT_FLOAT_EQ(p.CurrentFrameIndex(), 9);
    Step(0.05, 5);
    EXPECT_EQ(finished.size(), 1u);
    // Played again when finished, it restarts.
    m->PlayAnimation("attack", false, 0);
    EXPECT_TRUE(m->IsPlaying());
    EXPECT_EQ(p.time, 0);

    // A looping clip that plays is not restarted; a stopped one is.
    m->PlayAnimation("idle", false, 0);
    // lastPlayedClip shows whether a call really switched clips, since a restart of idle would
    // leave idle here.
    const auto before = p.lastPlayedClip;
    m->PlayAnimation("idle", false, 0);
    EXPECT_EQ(p.lastPlayedClip, before);
    p.Stop();
    m->PlayAnimation("idle", false, 0);
    EXPECT_EQ(p.lastPlayedClip->name, "idle");
    EXPECT_TRUE(p.IsPlaying());

    // Unknown names change nothing.
    m->PlayAnimation("nothing", true, 0.2f);
    EXPECT_EQ(p.PlayingClipName(), "idle");

    // Normalised time of a loop moves every model of the set.
    auto* other = Model(h, "Other", 2);
    Step(0.05);
    // Idle reads the shared clock, so both models are on one time before p moves it.
    other->PlayAnimation("idle", false, 0);
    p.SetNormalizedTime(0.25f);
    // Idle lasts one second, so its normalised time and the clock agree within the first loop.
    EXPECT_NEAR(p.NormalizedTime(), 0.25, 1e-6);
    EXPECT_NEAR(other->Player()->NormalizedTime(), 0.25, 1e-6);
    EXPECT_NEAR(p.res->clock(), 0.25, 1e-6);
    p.SetNormalizedTime(7);
    EXPECT_NEAR(p.res->clock(), 1, 1e-6);  // clamped to 1: one whole loop
    EXPECT_NEAR(p.NormalizedTime(), 0, 1e-6);
}

TEST_F(PlayerTest, DefaultClipIsClampedAndNoClipsPlayNothing) {
    // Two clips allow the indices 0 and 1, so 9 is brought down to attack and -4 up to idle. An
    // asset without clips still gets a player, which plays nothing and logs nothing.
    const HeroAssets h = LoadHero(Bake({Idle(), Attack()}));
    auto* high = Model(h, "High", 9);
    auto* low = Model(h, "Low", -4);
    const HeroAssets empty = LoadHero(Bake({}), "vossel/empty.bytes");
    auto* none = Model(empty, "None", 0);
    Step(0.05, 3);
    EXPECT_EQ(high->Player()->PlayingClipName(), "attack");
    EXPECT_EQ(low->Player()->PlayingClipName(), "idle");
    ASSERT_NE(none->Player(), nullptr);
    EXPECT_FALSE(none->IsPlaying());
    EXPECT_EQ(none->Player()->PlayingClipName(), std::nullopt);
    EXPECT_TRUE(errors.empty());
}

TEST_F(PlayerTest, CrossFadeFromALoopStartsAtItsFrame) {
    const HeroAssets h = LoadHero(Bake({Idle(), Attack()}));
    auto* m = Model(h);
    Step(0.04, 12);
    // Read before the switch: twelve steps of 0.04 s are 0.48 s, so this is frame 14, and the fade
    // has to start from it.
    const float loopFrame = m->Player()->CurrentFrameIndex();
    m->PlayAnimation("attack", true, 0.3f);
    Step(0.04);
    const engine::Vector4 fade =
        m->Player()->mr->EffectiveProperties(0).GetVector("_Vossel_FrameIndex_PixelSegmentation_Blend_CrossFade");
    EXPECT_FLOAT_EQ(fade.x, loopFrame);
    // The old clip's offset in the texture; idle is the first clip, so it begins at 0.
    EXPECT_EQ(fade.y, 0);
    EXPECT_EQ(fade.z, 0);  // blend factor at the start
}

// Events fire once each, when playback enters their frame, whatever the
// bake rate and the frame rate.
TEST_F(PlayerTest, EventsFireOncePerFrameEntered) {
    for (int bake : {15, 30}) {
        for (int rate : {20, 30, 60, 144}) {
            SCOPED_TRACE(std::to_string(bake) + " fps bake at " + std::to_string(rate) + " fps");
            engine::PlayerLoop::Reset();
            ClipPlan clip{"run", 1, bake, VosselWrapMode::Loop};
            // Two events share frame 5, and the others sit on the first and the last frame, where
            // one lost or repeated at the wrap would show.
            clip.events = {{0, 1}, {5, 2}, {5, 3}, {bake - 1, 4}};
            const HeroAssets h = LoadHero(Bake({clip}));
            auto* m = Model(h);
            std::vector<int> fired;
            Clock clock{1.0 / rate};
            Step(clock.dt), clock.Frame();
            m->Player()->onAnimEvent.Add([&](VosselPlayer*, int id) { fired.push_back(id); });
            // 2.3 s of a one-second clip wraps twice.
            for (int i = 0; i < int(2.3 * rate); ++i) Step(clock.dt), clock.Frame();
            // What the first frame entered fired before the listener came.
            const int before = static_cast<int>(static_cast<float>(static_cast<float>(clock.dt) * bake));
            // Frames are counted on through the loops, and k % bake turns the count back into a
            // frame of the clip. A step may pass several: at 20 fps with a 30 fps bake it covers
            // 1.5 frames, and the ones passed over still fire.
            const int entered = static_cast<int>(static_cast<float>(clock.shown * bake));
            std::vector<int> want;
            for (int k = before + 1; k <= entered; ++k)
                for (const auto& e : clip.events)
                    if (e.frameIndex == k % bake) want.push_back(e.eventId);
            EXPECT_EQ(fired, want);
        }
    }
}

TEST_F(PlayerTest, CulledModelsKeepTheClockRootMotionAndEvents) {
    const ClipPlan walk = Walk(VosselWrapMode::Loop);
    ClipPlan walkEvents = walk;
    walkEvents.events = {{10, 5}};
    const HeroAssets h = LoadHero(Bake({walkEvents}));
    // The camera has to look away before the first Step, so that the models are culled from the
    // start.
    MainCamera()->transform()->SetRotation(engine::Quaternion::Euler(0, 180, 0));  // looking away
    auto* moving = Model(h, "Moving", 0, true, VOsselCullingMode::CullUpdateTransforms);
    auto* frozen = Model(h, "Frozen", 0, true, VOsselCullingMode::CullCompletely);
    int events = 0;
    Clock clock{0.02};
    Step(0.02), clock.Frame();
    moving->Player()->onAnimEvent.Add([&](VosselPlayer*, int) { ++events; });
    for (int i = 0; i < 40; ++i) Step(clock.dt), clock.Frame();
    EXPECT_FALSE(moving->Player()->Visible());
    // Every frame advanced the clock, though no model of the set is seen.
    EXPECT_NEAR(moving->Player()->res->clock(), clock.now, 1e-12);
    EXPECT_GT(moving->transform()->position().z, 0.5f);
    // CullCompletely holds back root motion too, so the model has not moved at all.
    EXPECT_EQ(frozen->transform()->position(), engine::Vector3());
    // 41 steps of 0.02 s reach frame 24 of 60, so frame 10 has been entered once.
    EXPECT_EQ(events, 1);
    // Nothing was written to the renderers.
    EXPECT_FALSE(moving->Player()->mr->EffectiveProperties(0).FindVector("_Vossel_FrameIndex_PixelSegmentation"));
}

// At 86400 s neighbouring floats are 1/128 s apart, about half of a 1/60 s step, so a clock kept
// as a float would visibly stutter.
TEST_F(PlayerTest, ClockKeepsItsPrecisionAfterADay) {
    const ClipPlan idle = Idle();
    const HeroAssets h = LoadHero(Bake({idle}));
    auto* m = Model(h);
    Step(1.0 / 60);
    m->Player()->res->SetTime(86400);
    Clock clock{1.0 / 60, 86400};
    for (int i = 0; i < 600; ++i) Step(clock.dt), clock.Frame();
    EXPECT_NEAR(m->Player()->res->clock() - 86400, 600 * double(float(1.0 / 60)), 1e-9);
    // Time() gives the clock narrowed to float.
    EXPECT_EQ(m->Player()->res->Time(), static_cast<float>(clock.now));
    ExpectShows(m, idle, FrameTime(idle, clock.shown, VosselWrapMode::Loop));
}

TEST_F(PlayerTest, NegativeSpeedRunsBackwards) {
    const ClipPlan idle = Idle();
    const HeroAssets h = LoadHero(Bake({idle, Attack()}));
    auto* loop = Model(h, "Loop");
    auto* once = Model(h, "Once", 1);
    Step(0.05);
    // The speed set on this one model turns the clock of its whole set.
    loop->SetAnimationSpeed(-1);
    once->SetAnimationSpeed(-2);
    // Starts at the 0.05 s played forwards before the speed changed.
    Clock clock{-0.05, static_cast<float>(0.05)};
    for (int i = 0; i < 30; ++i) {
        Step(0.05), clock.Frame();
        ExpectShows(loop, idle, FrameTime(idle, clock.shown, VosselWrapMode::Loop));
    }
    // 0.05 - 30 * 0.05 = -1.45: the looping clock runs on below zero and is wrapped only when a
    // frame is looked up.
    EXPECT_LT(loop->Player()->res->clock(), -1);
    // A clip that plays once stops at its start when it runs backwards. It does not count as
    // finished, so it is still playing.
    EXPECT_EQ(once->Player()->time, 0);
    EXPECT_TRUE(once->IsPlaying());
    ExpectShows(once, Attack(), 0);
    // errors.front() is evaluated only when the check fails, and then the list is not empty.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(PlayerTest, DissolveRunsOnRealTimeAndCallsBackOnce) {
    const HeroAssets h = LoadHero(Bake({Idle()}));
    auto* m = Model(h);
    Step(0.1);
    VosselPlayer& p = *m->Player();
    // A stopped player still advances its dissolve.
    p.Stop();
    int calls = 0;
    m->DoDissolve(1, 0, 0.5f, 2, engine::Color(1, 0.5f, 0, 1), 0.25f, [&] { ++calls; });
    const auto& copies = p.res->mtrls;
    EXPECT_EQ(p.mr->sharedMaterial(), copies[2]->material);  // even with no clip playing
    auto alpha = [&] { return p.mr->EffectiveProperties(0).GetVector("_BaseColor").w; };
    EXPECT_FLOAT_EQ(alpha(), 1);
    Step(0.1);
    // 0.1 s of 0.5 s has passed, which takes the alpha from 1 to 0.8.
    EXPECT_NEAR(alpha(), 0.8f, 1e-5);
    EXPECT_EQ(p.mr->EffectiveProperties(0).GetFloat("_VosselHeightFactor"), 2);
    EXPECT_EQ(p.mr->EffectiveProperties(0).GetFloat("_VosselDissolveGlowRange"), 0.25f);
    Step(0.1, 4);
    // Five steps bring the dissolve to its full 0.5 s, but the callback comes on the sixth.
    EXPECT_EQ(calls, 0);
    Step(0.1);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(p.OnDissolve());
    Step(0.1, 3);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(p.mr->sharedMaterial(), copies[0]->material);

    // A second dissolve closes the first (its callback) before it begins;
    // one of no duration takes its end alpha and closes on its first step.
    std::vector<std::string> order;
    m->DoDissolve(0, 1, 1, 0, {}, 0, [&] { order.push_back("first"); });
    m->DoDissolve(1, 0.3f, 0, 0, {}, 0, [&] { order.push_back("second"); });
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    // The end alpha stays in place after the dissolve has closed.
    EXPECT_FLOAT_EQ(alpha(), 0.3f);
    EXPECT_FALSE(p.OnDissolve());

    // While cross-fading too, the copy does both.
    p.Resume();
    m->DoDissolve(1, 0, 1, 0, {}, 0, nullptr);
    m->PlayAnimation("idle", false, 0);
    p.Stop();
    // A playing loop would be left alone, so it is stopped first to make this a real restart.
    // These calls ask for no fade, so crossFadeTime is then set by hand.
    m->PlayAnimation("idle", false, 0);
    p.crossFadeTime = 1;
    Step(0.1);
    EXPECT_EQ(p.mr->sharedMaterial(), copies[3]->material);
    m->StopDissolve();
    EXPECT_FALSE(p.OnDissolve());
}

// Every callback may destroy the model at once; the step stops there.
TEST_F(PlayerTest, CallbacksMayDestroyTheModel) {
    ClipPlan idle = Idle();
    // Both events lie in one frame, so the model is gone when the second would be due.
    idle.events = {{2, 1}, {2, 2}};
    const HeroAssets h = LoadHero(Bake({idle, Attack()}));
    const struct {
        const char* how;
        // Installs a callback that calls the given function. In some cases it runs while arm
        // itself is still busy with the model.
        std::function<void(VosselPlayerMono*, std::function<void()>)> arm;
    } cases[] = {
        {"event",
         [](VosselPlayerMono* m, std::function<void()> kill) {
             m->Player()->onAnimEvent.Add([kill](VosselPlayer*, int) { kill(); });
         }},
        {"finish",
         [](VosselPlayerMono* m, std::function<void()> kill) {
             m->PlayAnimation("attack", false, 0);
             m->Player()->finishEvent = [kill](VosselPlayer*, const std::string&) { kill(); };
         }},
        {"dissolve", [](VosselPlayerMono* m,
                        std::function<void()> kill) { m->DoDissolve(1, 0, 0.2f, 0, {}, 0, [kill] { kill(); }); }},
        {"dissolve of no duration",
         [](VosselPlayerMono* m, std::function<void()> kill) { m->DoDissolve(1, 0, 0, 0, {}, 0, [kill] { kill(); }); }},
        {"second dissolve",
         [](VosselPlayerMono* m, std::function<void()> kill) {
             m->DoDissolve(1, 0, 5, 0, {}, 0, [kill] { kill(); });
             // Closing the first dissolve runs its callback, so the model is destroyed in the
             // middle of this call.
             m->DoDissolve(1, 0, 5, 0, {}, 0, nullptr);
         }},
    };
    for (const auto& c : cases) {
        for (bool wholeObject : {true, false}) {
            SCOPED_TRACE(std::string(c.how) + (wholeObject ? " destroys the object" : " destroys the component"));
            auto* m = Model(h, "Victim");
            auto* other = Model(h, "Other");
            Step(0.02);
            const engine::Ref<VosselPlayerMono> ref(m);
            // The lambda holds a plain pointer, so it may run only once; a second call would use a
            // destroyed model.
            c.arm(m, [m, wholeObject] {
                if (wholeObject) engine::Object::DestroyImmediate(m->gameObject());
                else engine::Object::DestroyImmediate(m);
            });
            // 0.8 s is time enough for attack's 0.5 s and the dissolve of 0.2 s.
            for (int i = 0; i < 40 && ref; ++i) Step(0.02);
            EXPECT_FALSE(ref);
            // The set lives on for the other model.
            Step(0.02, 3);
            EXPECT_NE(other->Player()->res->anim, nullptr);
            engine::Object::DestroyImmediate(other->gameObject());
            // Where only the component was destroyed its object is still in the scene; it is
            // removed before the next case.
            for (auto* g : engine::GameObject::AllInLoadedScenes()) engine::Object::DestroyImmediate(g);
        }
    }
    // With its last model gone, a set must leave the manager as well.
    EXPECT_TRUE(VosselPlayerMono::PlayerManager().items.empty());
}

TEST_F(PlayerTest, ListenersMayStartAnotherClip) {
    ClipPlan idle = Idle();
    idle.events = {{3, 1}, {3, 2}};
    const HeroAssets h = LoadHero(Bake({idle, Attack()}));
    auto* m = Model(h);
    Step(0.02);
    std::vector<int> fired;
    m->Player()->onAnimEvent.Add([&](VosselPlayer* p, int id) {
        fired.push_back(id);
        // Switches clips while the events of the current frame are still being handed out.
        p->Play("attack", false, VosselWrapMode::Once);
    });
    Step(0.02, 10);
    // The second event of frame 3 belongs to the clip that was left.
    EXPECT_EQ(fired, std::vector<int>{1});
    EXPECT_EQ(m->Player()->PlayingClipName(), "attack");
}

TEST_F(PlayerTest, AFrameOutsideItsClipIsReported) {
    const HeroAssets h = LoadHero(Bake({Idle()}));
    auto* m = Model(h);
    Step(0.02);
    // A clip made at run time whose frames were dropped.
    auto broken = std::make_shared<VosselClip>(*h.anim->clips[0]);
    broken->name = "broken";
    // Loading refuses a clip without frames, so it has to be broken after the asset is loaded.
    broken->frames.clear();
    // Clips are looked up by name when asked for, so one added after the start can be played.
    h.anim->clips.push_back(broken);
    m->PlayAnimation("broken", false, 0);
    // Keeps only what the next step logs.
    errors.clear();
    Step(0.02);
    EXPECT_TRUE(Logged("playingClip error! name:broken, frameIndex:0, frameCount:0, go:Hero"));
    EXPECT_TRUE(Logged("Exception"));
}

}  // namespace
}  // namespace kez::vossel_test
