// The model facade: a low model keeps its bone-only skeleton in step with
// the GPU clip; a full model plays its own animation and dissolves on the
// fixed step; attachment points are found by type and key.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "characters/model/AnimRootController.h"
#include "characters/model/AnimaController.h"
#include "characters/model/CharaDissolveController.h"
#include "characters/skinning/VosselPlayerJoint.h"
#include "platform/loop/Time.h"
#include "platform/scene/Transform.h"
#include "tests/characters/model/ModelTestSupport.h"
#include "tests/support/VosselBaker.h"

namespace kez::model_test {
namespace {

using engine::Vector3;
using nlohmann::json;
using vossel_test::ClipPlan;
using vossel_test::DPose;
using vossel_test::Skeleton;

// Turns the rotation part of a pose into a quaternion and ignores the translation. The branches
// pick whichever of w, x, y or z can be found from a square root well above zero, because the
// other three are then scaled or divided by it. The identity has trace 3, so s is 0.25, w is 1 and
// the rest are 0.
engine::Quaternion ToQuaternion(const DPose& p) {
    const auto& m = p.r;
    double x, y, z, w;
    const double trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0) {
        const double s = 0.5 / std::sqrt(trace + 1);
        w = 0.25 / s, x = (m[2][1] - m[1][2]) * s, y = (m[0][2] - m[2][0]) * s, z = (m[1][0] - m[0][1]) * s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        // A half turn about x has the diagonal 1, -1, -1 and so the trace -1, where the first
        // branch would take the root of zero. Here s is 2 * sqrt(4) = 4, which gives x = 1 and w =
        // 0.
        const double s = 2 * std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]);
        w = (m[2][1] - m[1][2]) / s, x = 0.25 * s, y = (m[0][1] + m[1][0]) / s, z = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] > m[2][2]) {
        const double s = 2 * std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]);
        w = (m[0][2] - m[2][0]) / s, x = (m[0][1] + m[1][0]) / s, y = 0.25 * s, z = (m[1][2] + m[2][1]) / s;
    } else {
        const double s = 2 * std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]);
        w = (m[1][0] - m[0][1]) / s, x = (m[0][2] + m[2][0]) / s, y = (m[1][2] + m[2][1]) / s, z = 0.25 * s;
    }
    return {float(x), float(y), float(z), float(w)};
}

// The index is the baker's bone index, so the order must stay parent before child: BoneClip takes
// b - 1 as the parent of b, and HeadJoint looks for index 2, the head.
const char* const kBonePaths[] = {"Root", "Root/Spine", "Root/Spine/Head"};

// The bone-only clip of the baker's skeleton: each bone's local pose at
// every baked frame, held until the next one (stepped keys), as the GPU
// shows frames.
std::shared_ptr<engine::AnimationClip> BoneClip(const ClipPlan& plan) {
    json curves = json::array();
    // A key is made for each baked frame and none at the clip's end: one second at 30 fps gives
    // frames 0 to 29, the last at 29/30 s. The final pose is held from there to the end.
    const int frames = static_cast<int>(plan.length * static_cast<float>(plan.fps));
    for (int b = 0; b < Skeleton::kBones; ++b) {
        // One key list per channel. Each starts as a null json value and becomes an array at its
        // first push_back.
        json keys[7];
        for (int f = 0; f < frames; ++f) {
            const double t = double(f) / plan.fps;
            // The baker gives world poses but the clip needs local ones, so the parent's world
            // pose is taken off by its inverse. The root has no parent and keeps its world pose.
            // Both poses must be sampled at the same t.
            const DPose local = b == 0
                                    ? Skeleton::BoneWorld(plan, 0, t)
                                    : Skeleton::BoneWorld(plan, b - 1, t).Inverse() * Skeleton::BoneWorld(plan, b, t);
            const engine::Quaternion q = ToQuaternion(local);
            const float values[7] = {float(local.t.x), float(local.t.y), float(local.t.z), q.x, q.y, q.z, q.w};
            for (int c = 0; c < 7; ++c) keys[c].push_back({float(t), values[c], "Infinity", "Infinity"});
        }
        // These names must stay in the order of values[7] above, since c indexes both: channel 3
        // is q.x and goes to localRotation.x.
        const char* properties[7] = {"localPosition.x", "localPosition.y", "localPosition.z", "localRotation.x",
                                     "localRotation.y", "localRotation.z", "localRotation.w"};
        // Each entry becomes a json object, as all its elements are pairs that start with a
        // string. The keys above start with a number and so become plain arrays.
        for (int c = 0; c < 7; ++c)
            curves.push_back({{"path", kBonePaths[b]}, {"property", properties[c]}, {"keys", keys[c]}});
    }
    auto clip = std::make_shared<engine::AnimationClip>();
    clip->SetName(plan.name);
    clip->length = plan.length;
    clip->legacy = true;
    clip->curves = curves;
    return clip;
}

// A clip without curves moves nothing, but it still has a length and a wrap mode. That is enough
// for tests that look only at states, weights and speeds.
std::shared_ptr<engine::AnimationClip> EmptyClip(const std::string& name, float length, const std::string& wrap) {
    auto clip = std::make_shared<engine::AnimationClip>();
    clip->SetName(name);
    clip->length = length;
    clip->legacy = true;
    clip->wrapMode = wrap;
    return clip;
}

// Passing false to SetParent keeps the local values instead of the world pose, and the local
// position is then set under the new parent. The new object is returned, so calls can be nested to
// build a chain.
engine::GameObject* Child(engine::GameObject* parent, const std::string& name, Vector3 local = {}) {
    auto* go = engine::GameObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    go->transform()->SetLocalPosition(local);
    return go;
}

// The fixed time step is global state, so it is put back to 0.02 after each test; otherwise a step
// set by one test would carry over into the next.
class FacadeTest : public ModelTest {
protected:
    void TearDown() override {
        engine::Time::SetFixedDeltaTime(0.02f);
        ModelTest::TearDown();
    }
};

// ---- low model ---------------------------------------------------------

class LowModelTest : public FacadeTest {
protected:
    // Builds one hero twice over: a GPU player on "Mesh" and a bare bone hierarchy driven by an
    // Animation on "Hero". Both come from the same clip plans, so their head positions can be
    // compared. The facade is added last but gets its mesh only when a test calls SetMesh.
    void SetUp() override {
        FacadeTest::SetUp();
        idle = {"idle", 1, 30, VosselWrapMode::Loop};
        wave = {"wave", 0.8f, 30, VosselWrapMode::Loop, vossel_test::Motion::Swing, -1.2};
        // "special" is baked for the GPU alone; the loop below gives the bones only idle and wave.
        // The end of the first test relies on that difference.
        hero =
            vossel_test::LoadHero(vossel_test::Bake({idle, wave, ClipPlan{"special", 0.5f, 20, VosselWrapMode::Once}}));

        heroGo = engine::GameObject::Create("Hero");
        // Away from the origin, so that a mix-up of local and world positions shows in the
        // comparison.
        heroGo->transform()->SetPosition({2, 0, 1});
        bones = heroGo->AddComponent<engine::Animation>();
        // The bones must stay still until the facade starts them, or their time would not come
        // from the GPU player.
        bones->playAutomatically = false;
        for (const ClipPlan& c : {idle, wave}) bones->AddClip(BoneClip(c), c.name);
        auto* root = Child(heroGo, "Root");
        auto* head = Child(Child(root, "Spine", {0, 1, 0}), "Head", {0, 1, 0});
        // No local offset, so this point stands exactly where the head bone does and can be
        // compared with the GPU joint directly.
        headPoint = Child(head, "HeadPoint");

        mesh = Child(heroGo, "Mesh");
        // Any scale but one would do: the first test checks that SetMesh sets it back to one.
        mesh->transform()->SetLocalScale({2, 2, 2});
        mono = mesh->AddComponent<VosselPlayerMono>();
        mono->anim = hero.anim;
        mono->mesh = hero.mesh;
        mono->mtrl = hero.material;
        mono->texture = hero.texture;
        // HeadJoint reads the player's joints, so they have to be switched on before the player is
        // initialised.
        mono->jointsEnabled = true;
        mono->cullingMode = VOsselCullingMode::AlwaysAnimate;

        facade = heroGo->AddComponent<AnimaController>();
        facade->rootArray = {{RootType::Hurt, engine::Ref<engine::GameObject>(headPoint)}};
        facade->lodModelPatch = true;
    }

    engine::AnimationState* BoneState(const std::string& name) const { return bones->GetState(name); }

    // Where the GPU player's joint of the head bone stands.
    Vector3 HeadJoint() const {
        // Needs a player, so SetMesh must have run first. A missing joint marks the test as failed
        // but does not stop it, and the origin is returned.
        for (VosselPlayerJoint* j : mono->Player()->Joints())
            if (j->BoneIndex() == 2) return j->transform()->position();
        ADD_FAILURE() << "no head joint";
        return {};
    }

    // Steps `frames` frames, and at each one that is not near a frame
    // boundary of the GPU clip compares the attachment point with the joint.
    int FollowFor(int frames, double dt) {
        int compared = 0;
        for (int i = 0; i < frames; ++i) {
            Step(dt);
            const float index = mono->Player()->CurrentFrameIndex();
            const float frac = index - std::floor(index);
            // Poses jump at a frame boundary, and rounding could put the two players on different
            // sides of it. An index of 12.03 or 12.97 is skipped, 12.5 is compared.
            if (frac < 0.05f || frac > 0.95f) continue;
            const Vector3 joint = HeadJoint(), point = headPoint->transform()->position();
            EXPECT_NEAR(point.x, joint.x, 1e-4) << "frame " << i << " at index " << index;
            EXPECT_NEAR(point.y, joint.y, 1e-4) << "frame " << i << " at index " << index;
            EXPECT_NEAR(point.z, joint.z, 1e-4) << "frame " << i << " at index " << index;
            ++compared;
        }
        // Callers check this count, as a run in which each step was skipped would otherwise pass
        // without comparing anything.
        return compared;
    }

    ClipPlan idle, wave;
    vossel_test::HeroAssets hero;
    engine::GameObject* heroGo = nullptr;
    engine::GameObject* headPoint = nullptr;
    engine::GameObject* mesh = nullptr;
    engine::Animation* bones = nullptr;
    VosselPlayerMono* mono = nullptr;
    AnimaController* facade = nullptr;
};

TEST_F(LowModelTest, BoneOnlySkeletonFollowsTheGpuClip) {
    facade->SetMesh(mesh, {"idle", "wave"});
    ASSERT_NE(mono->Player(), nullptr);  // initialised by SetMesh
    EXPECT_EQ(mesh->transform()->localScale(), Vector3::one());
    // BoneClip sets no wrap mode, so the loop on this state has to be taken over from the GPU
    // clip.
    EXPECT_EQ(BoneState("idle")->wrapMode(), engine::WrapMode::Loop);
    // Ten steps of 1/45 s bring the one-second idle to about 0.22 before PlayAnimation is called.
    // The check for more than 0.1 below therefore shows that asking for the running clip does not
    // rewind it.
    Step(1.0 / 45, 10);

    facade->PlayAnimation("idle", false, 0);
    EXPECT_TRUE(BoneState("idle")->enabled());
    EXPECT_EQ(BoneState("idle")->normalizedTime(), mono->Player()->NormalizedTime());
    EXPECT_GT(mono->Player()->NormalizedTime(), 0.1f);
    // Each step moves the 30 fps clip by 2/3 of a frame, so the fraction takes three values a
    // third apart and at most one of them can be near a boundary. About 26 of 40 steps are
    // compared at the least, well over 20.
    EXPECT_GE(FollowFor(40, 1.0 / 45), 20);
    // The joint is no stand-still: the head moved.
    EXPECT_GT(std::fabs(headPoint->transform()->localPosition().x) + std::fabs(HeadJoint().x - 2), 0.0);

    facade->PlayAnimation("wave", true, 0.2f);
    EXPECT_EQ(mono->Player()->PlayingClipName(), "wave");
    EXPECT_TRUE(BoneState("wave")->enabled());
    // The bones switch at once even though a fade of 0.2 s was asked for: idle is off within the
    // same call, and the attachment point must match the joint from the next step on.
    EXPECT_FALSE(BoneState("idle")->enabled());
    EXPECT_EQ(BoneState("wave")->normalizedTime(), mono->Player()->NormalizedTime());
    EXPECT_GE(FollowFor(50, 1.0 / 45), 25);

    // A clip the bone-only animation lacks plays on the GPU only.
    facade->PlayAnimation("special", false, 0);
    EXPECT_EQ(mono->Player()->PlayingClipName(), "special");
    EXPECT_TRUE(BoneState("wave")->enabled());
    // A clip missing from the bones is an accepted case and must not log anything.
    EXPECT_TRUE(log.empty()) << log.front().text;
}

TEST_F(LowModelTest, SpeedDissolveAndPlayingGoToTheGpuPlayer) {
    facade->SetMesh(mesh, {"idle"});
    Step(0.02);
    EXPECT_TRUE(facade->IsLowModel());
    EXPECT_TRUE(facade->IsPlaying());
    facade->SetAnimationSpeed(0.5f);
    EXPECT_EQ(mono->Player()->speed, 0.5f);
    // The speed reaches each bone state, also wave, which was not in the list given to SetMesh.
    for (const auto& s : bones->states()) EXPECT_EQ(s->speed(), 0.5f) << s->name();

    int called = 0;
    // Ten seconds is far longer than the single step that follows, so the one call counted below
    // can come only from StopDissolve.
    facade->DoDissolve(10, engine::Color(1, 0, 0, 1), 0.4f, [&] { ++called; });
    EXPECT_TRUE(mono->Player()->OnDissolve());
    Step(0.02);
    facade->StopDissolve();
    EXPECT_FALSE(mono->Player()->OnDissolve());
    EXPECT_EQ(called, 1);
    facade->StopDissolve();
    EXPECT_EQ(called, 1);
}

TEST_F(LowModelTest, WithoutAPlayerNothingPlaysAndTheCallbackComesAtOnce) {
    mono->anim = nullptr;  // cannot initialise
    facade->SetMesh(mesh, {});
    Step(0.02);
    EXPECT_EQ(mono->Player(), nullptr);
    EXPECT_FALSE(facade->IsPlaying());
    EXPECT_EQ(facade->GetVosselClipTime(), 0);
    facade->PlayAnimation("idle", false, 0);
    // With no GPU time to follow, the bone state must stay at its start.
    EXPECT_EQ(BoneState("idle")->normalizedTime(), 0);
    int called = 0;
    facade->DoRedissolve(1, engine::Color(1, 1, 1, 1), 0.5f, [&] { ++called; });
    EXPECT_EQ(called, 1);
}

// ---- full model --------------------------------------------------------

class FullModelTest : public FacadeTest {
protected:
    // SetMesh is never called here and there is no GPU player, which makes this a full model: the
    // facade works on the Animation beside it and on the dissolve controller of the child.
    void SetUp() override {
        FacadeTest::SetUp();
        knight = engine::GameObject::Create("Knight");
        anim = knight->AddComponent<engine::Animation>();
        anim->playAutomatically = false;
        anim->AddClip(EmptyClip("idle", 1, "Loop"), "idle");
        anim->AddClip(EmptyClip("run", 0.5f, "Loop"), "run");
        anim->AddClip(EmptyClip("attack", 0.6f, "Once"), "attack");
        body = Child(knight, "Body");
        body->AddComponent<engine::SkinnedMeshRenderer>();
        dissolve = body->AddComponent<CharaDissolveController>();
        dissolve->modelType = ModelType::HighModel;
        facade = knight->AddComponent<AnimaController>();
        Step(1.0 / 30);  // starts the facade
    }

    engine::GameObject* knight = nullptr;
    engine::GameObject* body = nullptr;
    engine::Animation* anim = nullptr;
    CharaDissolveController* dissolve = nullptr;
    AnimaController* facade = nullptr;
};

TEST_F(FullModelTest, CrossFadeFadesWherePlaySwitches) {
    ASSERT_FALSE(facade->IsLowModel());
    EXPECT_FALSE(facade->IsPlaying());
    facade->PlayAnimation("idle", false, 0);
    EXPECT_TRUE(facade->IsPlaying());
    Step(0.1);
    facade->PlayAnimation("run", true, 0.4f);
    Step(0.1);
    EXPECT_TRUE(anim->GetState("idle")->enabled());
    // 0.1 s of a 0.4 s fade gives run a weight of 0.25 and leaves 0.75 to idle.
    EXPECT_NEAR(anim->GetState("run")->weight(), 0.25f, 1e-5);
    EXPECT_NEAR(anim->GetState("idle")->weight(), 0.75f, 1e-5);

    // The forced wrap mode is the GPU's: a full model ignores it.
    facade->PlayAnimationFroceWrap("attack", VosselWrapMode::Loop, false, 0.4f);
    // Without cross-fade the 0.4 s is ignored: the other states stop at once and attack has its
    // full weight.
    EXPECT_FALSE(anim->GetState("idle")->enabled());
    EXPECT_FALSE(anim->GetState("run")->enabled());
    EXPECT_EQ(anim->GetState("attack")->weight(), 1);
    EXPECT_EQ(anim->GetState("attack")->wrapMode(), engine::WrapMode::Default);

    facade->PlayAnimation("", true, 0.2f);  // nothing
    EXPECT_TRUE(anim->GetState("attack")->enabled());

    facade->SetAnimationSpeed(1.5f);
    for (const auto& s : anim->states()) EXPECT_EQ(s->speed(), 1.5f) << s->name();
}

TEST_F(FullModelTest, DissolveAdvancesByTheFixedStepPerFrame) {
    engine::Time::SetFixedDeltaTime(0.02f);
    // Alpha must depend on the number of frames and not on their length, so both rates are held to
    // the same values. The second round also shows that a dissolve can start again after one has
    // ended.
    for (double fps : {30.0, 60.0}) {
        SCOPED_TRACE(fps);
        int called = 0;
        const engine::Color colour(1, 0.5f, 0, 1);
        facade->DoDissolve(0.5f, colour, 0.7f, [&] { ++called; });
        EXPECT_EQ(dissolve->DissolveColor, colour);
        EXPECT_EQ(dissolve->DissolveRange, 0.1f);
        EXPECT_EQ(facade->m_dissolve_heightfactor, 0.7f);
        // The routine's first step runs inside the call: after k frames it
        // has taken k + 1 fixed steps; the frame after the one that passed
        // the duration ends it.
        float elapsed = 0.02f;
        bool ended = false;
        EXPECT_FLOAT_EQ(dissolve->Alpha, 1 - elapsed / 0.5f);
        for (int k = 1; k <= 30; ++k) {
            Step(1 / fps);
            // Twenty-five steps of 0.02 come to 0.5 on paper, so float rounding decides whether
            // one more is taken. Summing step by step, instead of multiplying by k, keeps that
            // rounding in the expected value.
            if (elapsed <= 0.5f) elapsed += 0.02f;
            else ended = true;
            EXPECT_NEAR(dissolve->Alpha, 1 - std::min(elapsed / 0.5f, 1.0f), 1e-5) << k;
            EXPECT_EQ(called, ended ? 1 : 0) << k;
        }
        EXPECT_EQ(dissolve->Alpha, 0);
        EXPECT_EQ(called, 1);
    }
    // Back in: 0 to 1.
    facade->DoRedissolve(0.1f, engine::Color(1, 1, 1, 1), 0.5f, nullptr);
    // A duration of 0.1 s takes about five fixed steps, so ten frames are enough to finish. The
    // null callback must be accepted.
    Step(1.0 / 30, 10);
    EXPECT_EQ(dissolve->Alpha, 1);
}

TEST_F(FullModelTest, StopDissolveCallsAPendingCallbackOnce) {
    int called = 0;
    facade->DoDissolve(5, engine::Color(1, 1, 1, 1), 0.5f, [&] { ++called; });
    Step(1.0 / 30, 3);
    // Four fixed steps have run by now, one in the call and three in frames, so alpha is about 1 -
    // 0.08 / 5 = 0.984. Stopping must leave it there and not jump to either end.
    const float alpha = dissolve->Alpha;
    facade->StopDissolve();
    EXPECT_EQ(called, 1);
    facade->StopDissolve();
    EXPECT_EQ(called, 1);
    Step(1.0 / 30, 3);
    EXPECT_EQ(dissolve->Alpha, alpha);  // the routine stopped
}

TEST_F(FullModelTest, CallbackComesAtOnceWhenNothingCanDissolve) {
    engine::Object::DestroyImmediate(dissolve);
    int called = 0;
    facade->DoDissolve(1, engine::Color(1, 1, 1, 1), 0.5f, [&] { ++called; });
    EXPECT_EQ(called, 1);
    // More frames show that the callback made inside the call is not made a second time later.
    Step(1.0 / 30, 5);
    EXPECT_EQ(called, 1);

    engine::Object::DestroyImmediate(anim);
    // Empties the facade's own reference too, so that it has neither an Animation nor a dissolve
    // controller left. The callback must still come, and IsPlaying must answer false.
    facade->anim = {};
    facade->DoRedissolve(1, engine::Color(1, 1, 1, 1), 0.5f, [&] { ++called; });
    EXPECT_EQ(called, 2);
    EXPECT_FALSE(facade->IsPlaying());
}

// ---- attachment points -------------------------------------------------

TEST_F(FacadeTest, AttachmentPointsByTypeLogTheirMisses) {
    auto* go = engine::GameObject::Create("Archer");
    go->transform()->SetPosition({1, 2, 3});
    auto* first = Child(go, "Bow1", {0, 1, 0});
    auto* second = Child(go, "Bow2", {0, 2, 0});
    auto* facade = go->AddComponent<AnimaController>();
    // One object may serve several types, and one type may be listed twice.
    facade->rootArray = {{RootType::Weapon, engine::Ref<engine::GameObject>(first)},
                         {RootType::Foot, engine::Ref<engine::GameObject>(first)},
                         {RootType::Weapon, engine::Ref<engine::GameObject>(second)}};
    Step(0.02);
    EXPECT_EQ(facade->GetBone(int(RootType::Weapon)), second);  // the later entry wins
    EXPECT_EQ(facade->GetBone(int(RootType::Foot)), first);
    // The second bow's local (0, 2, 0) is added to the archer's (1, 2, 3); the foot uses the first
    // bow and gives (1, 3, 3).
    EXPECT_EQ(facade->GetBonePosition(int(RootType::Weapon)), Vector3(1, 4, 3));
    EXPECT_EQ(facade->GetBonePositionSafe(int(RootType::Foot)), Vector3(1, 3, 3));
    EXPECT_TRUE(log.empty());

    struct Row {
        std::string call, message;
        engine::LogType type;
    };
    // 7 is a type absent from rootArray. The safe variant reports the miss as a warning without
    // the error tag, the other two as errors.
    const Row rows[] = {
        {"GetBone", "[ERROR][AnimaController.GetBone] Cant find root by type:7 go: Archer (GameObject)",
         engine::LogType::Error},
        {"GetBonePosition", "[ERROR][AnimaController.GetBonePosition] Cant find root by type:7 go: Archer (GameObject)",
         engine::LogType::Error},
        {"GetBonePositionSafe", "[AnimaController.GetBonePosition] Cant find root by type:7 go: Archer (GameObject)",
         engine::LogType::Warning},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        // Emptied for each row, so that the single line expected below belongs to this call alone.
        log.clear();
        if (row.call == "GetBone") EXPECT_EQ(facade->GetBone(7), nullptr);
        // Both answer the facade's own position.
        else if (row.call == "GetBonePosition") EXPECT_EQ(facade->GetBonePosition(7), Vector3(1, 2, 3));
        else EXPECT_EQ(facade->GetBonePositionSafe(7), Vector3(1, 2, 3));
        const auto lines = Logged("Cant find root by type:");
        // Has to be an ASSERT, as lines[0] is read next.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].text.find("[AnimaController]: " + row.message), std::string::npos) << lines[0].text;
        EXPECT_EQ(lines[0].type, row.type);
    }
}

TEST_F(FacadeTest, RootControllerFindsByKeyWithoutLogging) {
    auto* go = engine::GameObject::Create("Tower");
    // Inactive while it is put together: on an active object the component would wake inside
    // AddComponent, before rootArray is filled.
    go->SetActive(false);
    auto *flag = Child(go, "Flag"), *gate = Child(go, "Gate"), *gate2 = Child(go, "Gate2");
    auto* roots = go->AddComponent<AnimRootController>();
    roots->rootArray = {{"flag", engine::Ref<engine::GameObject>(flag)},
                        {"gate", engine::Ref<engine::GameObject>(gate)},
                        {"gate", engine::Ref<engine::GameObject>(gate2)}};
    go->SetActive(true);  // created: the keys are read
    EXPECT_EQ(roots->GetBone("flag"), flag);
    EXPECT_EQ(roots->GetBone("gate"), gate2);
    EXPECT_EQ(roots->GetBone("door"), nullptr);
    // Counts the entries, not the distinct keys: "gate" is listed twice and counts twice, though a
    // lookup finds only the later one.
    EXPECT_EQ(roots->GetBoneCount(), 3);
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace kez::model_test
