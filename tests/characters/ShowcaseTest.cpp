/*
 * Checks a head look-at and a clip synchroniser frame by frame. The look-at tests turn the root to
 * choose a state, step the loop, and compare the head with a yaw or a slerp chain worked out
 * separately in double. The clip tests move members in and out of a camera's view and read the
 * list sizes and normalised times. Both components carry state from one step to the next, so the
 * order of moves and steps is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "characters/showcase/CharaLookAt.h"
#include "characters/showcase/SyncAnimation.h"
#include "platform/anim/Animation.h"
#include "platform/assets/AnimationClip.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "tests/characters/LogLines.h"
#include "tests/characters/ReferencePose.h"

namespace kez {
namespace {

using engine::Quaternion;
using engine::Vector3;
using testref::DQ;

constexpr double kPi = 3.14159265358979323846;
constexpr float kDt = 1.0f / 30;

double Wrap360(double deg) {
    // fmod keeps the sign of its input, so -30 stays -30 here and becomes 330 below.
    deg = std::fmod(deg, 360.0);
    return deg < 0 ? deg + 360 : deg;
}

// The signed difference of two angles, in -180..180.
double AngleDiff(double a, double b) {
    // Comparing 350 with 10 wraps to 340 and returns -20, so angles on either side of zero compare
    // as close.
    double d = Wrap360(a - b);
    return d > 180 ? d - 360 : d;
}

DQ ToD(Quaternion q) { return DQ(q); }

class ShowcaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
    }
    void TearDown() override { engine::PlayerLoop::Reset(); }
};

// A character at the origin with its head 1.6 up, and a camera carrying the look-at.
struct Showcase {
    engine::Transform* root;
    engine::Transform* head;
    engine::Transform* cam;
    CharaLookAt* look;

    explicit Showcase(Vector3 camera = {2, 1.6f, 5}, float offsetY = 0) {
        root = engine::GameObject::Create("Chara")->transform();
        head = engine::GameObject::Create("Head")->transform();
        head->SetParent(root, false);
        head->SetLocalPosition({0, 1.6f, 0});
        // The 10 degree pitch lets a test see whether the look-at changes anything besides yaw.
        head->SetLocalRotation(Quaternion::Euler(10, 0, 0));
        auto* go = engine::GameObject::Create("Cam");
        go->AddComponent<engine::Camera>();
        cam = go->transform();
        cam->SetPosition(camera);
        look = go->AddComponent<CharaLookAt>();
        look->targetBone = head;
        look->rootNode = root;
        // These bound the cone. With E as root yaw plus offset and F = |E - 180|, the head follows
        // the camera for F between 110 and 160; above that the character faces the camera side,
        // below it is turned away.
        look->headStart = 20;
        look->headThreshold = 70;
        look->offset = Vector3(0, offsetY, 0);
    }
    void Face(float yaw) { root->SetLocalEulerAngles({0, yaw, 0}); }
    // The yaw of the direction from the head to the camera, in double.
    double D() const {
        const Vector3 h = head->position(), c = cam->position();
        // Yaw runs from +z toward +x and ignores height. The default camera at (2, 1.6, 5) is seen
        // from the head at atan2(2, 5), about 21.8 degrees.
        return Wrap360(std::atan2(double(c.x) - h.x, double(c.z) - h.z) * 180 / kPi);
    }
    double HeadYaw() const {
        const Vector3 f = head->rotation() * Vector3::forward();
        // The result lies in -180..180 while D gives 0..360, so the two are compared through
        // AngleDiff.
        return std::atan2(double(f.x), double(f.z)) * 180 / kPi;
    }
};

TEST_F(ShowcaseTest, InTheConeTheHeadTurnsToTheCamera) {
    struct Case {
        float rootYaw, offsetY;
        Vector3 camera;
    };
    // E runs through 30, 35, 330, 55, 300 and 60, so both sides of 180 are covered and F stays
    // between 120 and 150.
    const Case cases[] = {{30, 0, {2, 1.6f, 5}},  {25, 10, {2, 1.6f, 5}},  {320, 10, {-3, 2, 4}},
                          {60, -5, {0.5f, 1, 6}}, {300, 0, {1, 1.6f, -4}}, {40, 20, {-2, 1.6f, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rootYaw);
        Showcase s(c.camera, c.offsetY);
        // The yaw cancels the offset: E is 0 and F is 180, above the cone's upper bound.
        s.Face(-c.offsetY);  // facing the camera side: only recorded
        engine::PlayerLoop::Step(kDt);
        ASSERT_TRUE(s.look->headForward);
        s.Face(c.rootYaw);
        engine::PlayerLoop::Step(kDt);
        const double E = c.rootYaw + c.offsetY, F = std::fabs(E - 180);
        ASSERT_GT(F, 180 - 70);
        ASSERT_LT(F, 180 - 20);
        // The head overshoots the camera by 20 degrees plus a fifth of the root's turn from zero,
        // mirrored when E is above 180. In the first case D is 21.8 and E is 30, giving 21.8 + 20
        // + 6 = 47.8. For E = 300 the camera is at 165.96, giving 165.96 - 20 - 12 = 133.96.
        const double target = (E > 180 ? s.D() - 20 : s.D() + 20) + (180 - std::fabs(180 - E)) / (E > 180 ? -5 : 5);
        // Half the offset comes off again: in the second case 21.8 + 20 + 7 is 48.8, and the
        // expected yaw is 43.8.
        EXPECT_NEAR(AngleDiff(s.HeadYaw(), target - 0.5 * c.offsetY), 0, 2e-3);
        // the head keeps its own pitch
        EXPECT_NEAR(s.head->eulerAngles().x, 10, 1e-3);
        engine::PlayerLoop::Reset();
    }
}

TEST_F(ShowcaseTest, FacingTheCameraLeavesTheHeadToTheAnimation) {
    Showcase s;
    s.Face(5);  // F = 175 > 160
    // Taken after Face, so the world rotation already includes the root's yaw.
    const Quaternion pose = s.head->rotation();
    for (int i = 0; i < 3; ++i) engine::PlayerLoop::Step(kDt);
    EXPECT_LT(testref::RotationGap(ToD(pose), s.head->rotation()), 1e-6);
    EXPECT_LT(testref::RotationGap(ToD(pose), s.look->headLastAngle), 1e-6);
    EXPECT_TRUE(s.look->headForward);
    EXPECT_FALSE(s.look->headCorrecting);
}

TEST_F(ShowcaseTest, TurningAwayBlendsBackAlongASlerpChain) {
    Showcase s;
    s.Face(0);
    engine::PlayerLoop::Step(kDt);
    s.Face(30);  // in the cone: the head looks at the camera
    engine::PlayerLoop::Step(kDt);
    const Quaternion looking = s.head->rotation();
    // Out of the cone (F = 30), the animation holds the head at `pose` every
    // frame; the head blends from the look toward it.
    s.Face(150);
    const Quaternion pose = s.root->rotation() * Quaternion::Euler(10, 0, 0);
    DQ expected = ToD(looking);
    double t = 0;
    int frames = 0;
    for (; frames < 400; ++frames) {
        // Written before every step, as an animation would do; without it the head would still
        // hold the previous frame's blend.
        s.head->SetRotation(pose);
        engine::PlayerLoop::Step(kDt);
        // Leaves before the comparisons, because the frame that ends the blend also sets the count
        // back to 0.
        if (!s.look->headCorrecting) break;
        // The count is used before it grows, so the first frame stays at the look. Each blend
        // starts from the previous result with t rising by 1/150 a frame, so progress compounds:
        // after ten frames about 74 percent of the angle is left.
        expected = testref::Slerp(expected, ToD(pose), t);
        t += double(kDt) * 0.2;
        ASSERT_LT(testref::Between(ToD(s.head->rotation()), expected), 0.1) << "frame " << frames;
        ASSERT_NEAR(s.look->headTimeCount, t, 1e-4) << "frame " << frames;
        ASSERT_EQ(s.look->lastState, CharaLookAt::kOutOfCone);
    }
    // near the pose: the blend stops and the head is the animation's again
    ASSERT_LT(frames, 400);
    // A blend that jumped straight to the pose would end sooner than this.
    EXPECT_GT(frames, 5);
    EXPECT_FALSE(s.look->headForward);
    EXPECT_EQ(s.look->headTimeCount, 0);
    EXPECT_LT(testref::Between(ToD(s.head->rotation()), ToD(pose)), 0.1);
    // back into the cone the count starts again from 0
    s.Face(30);
    s.head->SetRotation(pose);
    engine::PlayerLoop::Step(kDt);
    EXPECT_EQ(s.look->lastState, CharaLookAt::kInCone);
    EXPECT_TRUE(s.look->headCorrecting);
    // One frame's worth, 0.2 / 30 or about 0.0067, so nothing of the earlier blend's count is
    // carried over.
    EXPECT_NEAR(s.look->headTimeCount, kDt * 0.2f, 1e-6);
}

TEST_F(ShowcaseTest, WithoutCameraBoneRootOrDirectionTheHeadIsLeftAlone) {
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        Showcase s;
        if (which == 0) engine::Object::DestroyImmediate(s.cam->gameObject()->GetComponent<engine::Camera>());
        if (which == 1) s.look->targetBone = nullptr;
        if (which == 2) s.look->rootNode = nullptr;
        if (which == 3) s.cam->SetPosition(s.head->position());
        // Yaw 30 puts F at 150, inside the cone, so the angle alone gives no reason to leave the
        // head as it is.
        s.Face(30);
        const Quaternion pose = s.head->rotation();
        engine::PlayerLoop::Step(kDt);
        EXPECT_LT(testref::RotationGap(ToD(pose), s.head->rotation()), 1e-6);
        engine::PlayerLoop::Reset();
    }
    // without animation the bones rest at the identity
    Showcase still;
    still.look->hasAnime = false;
    still.look->leftEye = still.root;
    engine::PlayerLoop::Step(kDt);
    EXPECT_LT(testref::RotationGap(DQ(), still.root->localRotation()), 1e-6);
}

std::shared_ptr<engine::AnimationClip> Clip(const std::string& name, float length) {
    auto c = std::make_shared<engine::AnimationClip>();
    c->SetName(name);
    c->length = length;
    c->wrapMode = "Loop";
    return c;
}

// An object playing `clip` in front of a camera at the origin looking down +z.
SyncAnimation* Member(const std::string& name, const std::shared_ptr<engine::AnimationClip>& clip, float x = 0) {
    auto* go = engine::GameObject::Create(name);
    go->transform()->SetPosition({x, 0, 10});
    auto* anim = go->AddComponent<engine::Animation>();
    anim->SetClip(clip);
    // The clip is set and playing before SyncAnimation is added, so the component finds a default
    // clip to take its key from.
    anim->Play();
    return go->AddComponent<SyncAnimation>();
}

TEST_F(ShowcaseTest, ClipsOfOneKeyStayInStepWhileVisible) {
    engine::GameObject::Create("Eye")->AddComponent<engine::Camera>();
    auto walk = Clip("walk", 2);
    SyncAnimation* a = Member("A", walk);
    // A plays alone for half a second of a two second clip. B starts later, so equal times below
    // mean that it was brought into step.
    engine::PlayerLoop::Step(0.5f);
    SyncAnimation* b = Member("B", walk);
    engine::PlayerLoop::Step(0.25f);
    // an empty key is the default clip's name; both share one list
    EXPECT_EQ(a->key(), "walk");
    EXPECT_EQ(b->mKey, "walk");
    ASSERT_EQ(SyncAnimation::GetList("walk").size(), 2u);
    // Member adds no renderer, so this one comes from SyncAnimation.
    EXPECT_TRUE(a->GetComponent<engine::MeshRenderer>() != nullptr);
    EXPECT_FLOAT_EQ(b->state()->normalizedTime(), a->state()->normalizedTime());

    // B leaves the view and falls behind; seen again, it is aligned to A
    b->transform()->SetPosition({0, 0, -10});
    engine::PlayerLoop::Step(0.1f);
    EXPECT_EQ(SyncAnimation::GetList("walk").size(), 1u);
    // Puts B well out of step while it is out of the list; the next step must leave that
    // difference alone.
    b->state()->SetNormalizedTime(0.01f);
    engine::PlayerLoop::Step(0.1f);
    EXPECT_NE(b->state()->normalizedTime(), a->state()->normalizedTime());
    b->transform()->SetPosition({1, 0, 10});
    engine::PlayerLoop::Step(0.1f);  // seen at the end of this frame
    engine::PlayerLoop::Step(0.1f);  // aligned in this late update
    EXPECT_EQ(SyncAnimation::GetList("walk").size(), 2u);
    EXPECT_FLOAT_EQ(b->state()->normalizedTime(), a->state()->normalizedTime());

    // disabled or destroyed: out of the list
    b->SetEnabled(false);
    // No step comes between, so disabling has to take effect at once, and so does the destruction
    // below.
    EXPECT_EQ(SyncAnimation::GetList("walk").size(), 1u);
    engine::Object::DestroyImmediate(a->gameObject());
    EXPECT_TRUE(SyncAnimation::GetList("walk").empty());
}

TEST_F(ShowcaseTest, AMemberWithoutAnimationOrStateJoinsNoList) {
    engine::GameObject::Create("Eye")->AddComponent<engine::Camera>();
    auto* bare = engine::GameObject::Create("Bare");
    bare->transform()->SetPosition({0, 0, 5});
    SyncAnimation* none = bare->AddComponent<SyncAnimation>();
    SyncAnimation* wrongKey = Member("K", Clip("idle", 1));
    wrongKey->mKey = "run";  // no state of that name
    // The key changes after the component was added, so switching it off and on gives it a new
    // enable under that key.
    wrongKey->SetEnabled(false);
    wrongKey->SetEnabled(true);
    engine::PlayerLoop::Step(kDt);
    // Being seen at the end of one frame is acted on in the next, so a single step would be too
    // early to show that nobody joins.
    engine::PlayerLoop::Step(kDt);
    EXPECT_EQ(none->state(), nullptr);
    EXPECT_TRUE(SyncAnimation::GetList("").empty());
    EXPECT_TRUE(SyncAnimation::GetList("run").empty());
    // Starts after the steps, so only the null call below can add to the count.
    test::LogLines log;
    EXPECT_FALSE(SyncAnimation::AddToList("run", nullptr));
    EXPECT_EQ(log.Count("[SyncAnimation]"), 1u);
    EXPECT_TRUE(SyncAnimation::AddToList("run", wrongKey));
    // A repeated add reports success without a second entry. The direct call also accepts a member
    // that has no state under this key.
    EXPECT_TRUE(SyncAnimation::AddToList("run", wrongKey));
    EXPECT_EQ(SyncAnimation::GetList("run").size(), 1u);
    SyncAnimation::RemoveFromList("run", wrongKey);
    EXPECT_TRUE(SyncAnimation::GetList("run").empty());
}

}  // namespace
}  // namespace kez
