/*
 * Steps spring-bone chains through the engine's player loop and checks them against the same
 * simulation worked out in double precision. One skeleton is held as engine transforms and as a
 * reference pose. A frame animates it, steps the engine, then runs the reference update for the
 * bones that the manager's ratio lets through, after which rotations, positions and tips are
 * compared. The reference bones share one pose and run root first, because the rotation one bone
 * writes moves the pivot of the next. Their start values have to be read after the first animation
 * but before any update.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "characters/SpringBone.h"
#include "characters/SpringCollider.h"
#include "characters/SpringManager.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "tests/characters/ReferencePose.h"

namespace kez {
namespace {

using engine::Vector3;
using testref::D3;
using testref::DQ;
using testref::Len;
using testref::RefPose;
using testref::Unit;

// One spring bone's update in double.
struct RefSpringBone {
    RefPose* pose = nullptr;
    int bone = -1, child = -1;
    D3 axis{-1, 0, 0};
    // The test with the stray chain sets neither radius, stiffness nor drag on its engine bone, so
    // these defaults have to equal those of SpringBone.
    double radius = 0.05, stiffness = 0.01, drag = 0.4;
    D3 springForce{0, -0.0001, 0};
    std::vector<std::pair<int, double>> colliders;  // bone, radius
    double length = 0;
    // localRotation is the rest pose taken at creation, dummy the rotation found when an update
    // begins, and preDummy the one the previous update left behind.
    DQ localRotation, dummy, preDummy;
    D3 curr, prev;
    // The two flags start out different, so the first update counts as a switch and begins a blend
    // from zero.
    bool awake = true, preAwake = false;
    double revise = 0;
    int contacts = 0;

    // Has to run before the first animation, since the local rotation found here serves as the
    // rest pose from then on.
    void Create() {
        dummy = preDummy = pose->Rotation(bone);
        localRotation = pose->N(bone).lr;
    }
    // Setting both tip positions equal gives the tip no velocity in its first update.
    void Start() {
        length = Len(pose->Position(child) - pose->Position(bone));
        curr = prev = pose->Position(child);
    }
    D3 OnSpring(D3 p) const { return pose->Position(bone) + Unit(p - pose->Position(bone)) * length; }
    void Update(double ratio, double dt) {
        dummy = pose->Rotation(bone);
        if (awake) pose->SetLocalRotation(bone, localRotation);
        const DQ rest = pose->Rotation(bone);
        // Stiffness pulls the tip along the bone's rest axis, while drag takes back part of the
        // last move: with a drag of 0.1, a move of 0.01 carries on as 0.009.
        const D3 f = rest * (axis * stiffness) + (prev - curr) * drag + springForce;
        const D3 remembered = curr;
        // No term is scaled by dt, so the tip takes a full step per update, even in a frame of no
        // length.
        curr = OnSpring(curr + (curr - prev) + f);
        for (auto [c, r] : colliders) {
            const D3 centre = pose->Position(c);
            if (Len(curr - centre) > radius + r) continue;
            ++contacts;
            // Returning to the bone's length comes second and wins, so the tip can end up closer
            // to the collider than the sum of the radii. The next collider starts from this
            // corrected tip.
            curr = OnSpring(centre + Unit(curr - centre) * (radius + r));
        }
        // Holds the tip from before this step, so a push by a collider becomes part of the
        // velocity in the next update.
        prev = remembered;
        const DQ aimed = testref::FromTo(rest * axis, curr - pose->Position(bone)) * rest;
        bool blending = true;
        // A change of awake restarts the blend at 0; otherwise it runs until revise reaches 1.
        if (awake == preAwake) blending = revise < 1;
        else revise = 0;
        DQ written;
        if (awake) {
            const DQ target = testref::Lerp(rest, aimed, ratio);
            written = blending ? testref::Lerp(dummy, target, revise) : target;
        } else {
            // Falling asleep starts from what was last written, not from a fixed pose. As preDummy
            // is renewed below, each update closes a share of the gap that is still left.
            written = blending ? testref::Lerp(preDummy, dummy, revise) : dummy;
        }
        // Added after use, so the first update of a blend has weight 0, and at 1/64 s it takes 64
        // updates to reach 1.
        if (blending) revise += dt;
        pose->SetRotation(bone, written);
        preAwake = awake;
        preDummy = pose->Rotation(bone);
    }
};

class SpringBoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        warnings_ = engine::Debug::AddListener([this](const std::string& m, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Warning) warningLines_.push_back(m);
        });
    }
    void TearDown() override {
        // The listener captures this fixture, so it must go before the fixture does.
        engine::Debug::RemoveListener(warnings_);
        engine::PlayerLoop::Reset();
    }

    // A manager object with a chain of three bones 0.3 apart along −x and a
    // tip, each bone with its spring bone, and a reference for each.
    void BuildChain(D3 colliderAt = {0, -0.4, 0.1}, double colliderRadius = 0.15) {
        hair_ = pose_.Add("Hair", -1, {0, 2, 0});
        int parent = hair_;
        // In world space the joints lie at x = 0.1, -0.2 and -0.5 and the tip at -0.8, with y = 2
        // throughout.
        D3 at{0.1, 0, 0};
        for (int i = 0; i < 4; ++i) {
            bones_.push_back(pose_.Add(i < 3 ? "bone" : "tip", parent, at));
            parent = bones_.back();
            at = {-0.3, 0, 0};
        }
        collider_ = pose_.Add("Head", hair_, colliderAt);
        auto* c = pose_.T(collider_)->gameObject()->AddComponent<SpringCollider>();
        c->radius = float(colliderRadius);
        manager_ = pose_.T(hair_)->gameObject()->AddComponent<SpringManager>();
        for (int i = 0; i < 3; ++i) {
            auto* b = pose_.T(bones_[size_t(i)])->gameObject()->AddComponent<SpringBone>();
            b->child = pose_.T(bones_[size_t(i + 1)]);
            b->springForce = {0, -0.01f, 0};
            b->dragForce = 0.1f;
            b->stiffnessForce = 0.005f;
            b->colliders = {c};
            // The manager's list, springs_ and refs_ are filled in the same order, so one index
            // means the same bone in each.
            manager_->springBones.push_back(b);
            springs_.push_back(b);
            RefSpringBone r;
            r.pose = &pose_;
            r.bone = bones_[size_t(i)];
            r.child = bones_[size_t(i + 1)];
            r.springForce = {0, -0.01f, 0};
            // Widening the float literal gives the reference the rounded value that the engine
            // bone holds, rather than a closer 0.1.
            r.drag = double(0.1f);
            r.stiffness = double(0.005f);
            r.colliders = {{collider_, double(c->radius)}};
            r.Create();
            refs_.push_back(r);
        }
    }

    // The animation of frame f: the head turns, the middle bone sways.
    void Animate(int f) {
        // At frame 0 the angles and offsets are zero, which leaves the pose as built. The first
        // and last bones are not set here and enter an update with the rotation they already had.
        pose_.SetLocal(hair_, {0.01 * f, 2, 0}, testref::Euler(0, 4 * f, 2 * std::sin(f * 0.3)));
        pose_.SetLocal(bones_[1], {-0.3, 0, 0}, testref::Euler(0, 0, 5 * std::sin(f * 0.2)));
    }

    // One frame on both sides.
    void Frame(int f, double dt) {
        Animate(f);
        engine::PlayerLoop::Step(dt);
        if (!started_) {
            // The engine step has not touched the reference pose, so this still reads the animated
            // positions. Every bone starts before one is updated, or a child would measure a moved
            // parent.
            for (auto& r : refs_) r.Start();
            started_ = true;
        }
        if (manager_->dynamicRatio == 0) return;
        for (size_t i = 0; i < refs_.size(); ++i) {
            // The comparison is strict: a threshold equal to the ratio leaves the bone alone.
            if (!(springs_[i]->threshold < manager_->dynamicRatio)) continue;
            refs_[i].awake = manager_->awake;
            refs_[i].Update(manager_->dynamicRatio, double(float(dt)));
        }
    }
    // A failed ASSERT leaves this helper but not the calling test, so later frames still run and
    // report under their own label.
    void ExpectAgreement(const std::string& where) {
        ASSERT_LT(pose_.PositionGap(), 1e-4) << where;
        ASSERT_LT(pose_.RotationGapMax(), 1e-4) << where;
        for (size_t i = 0; i < refs_.size(); ++i)
            ASSERT_LT(Len(refs_[i].curr - D3(springs_[i]->currTipPos)), 1e-4) << where;
    }

    RefPose pose_;
    int hair_ = -1, collider_ = -1;
    std::vector<int> bones_;
    SpringManager* manager_ = nullptr;
    std::vector<SpringBone*> springs_;
    std::vector<RefSpringBone> refs_;
    bool started_ = false;
    engine::LogListenerId warnings_ = 0;
    std::vector<std::string> warningLines_;
};

TEST_F(SpringBoneTest, BlendsInAndOutOverOneSecondAsTheReferenceDoes) {
    BuildChain();
    manager_->dynamicRatio = 0.8f;
    const double dt = 1.0 / 64;
    int f = 0;
    // Switching on at the first update: 64 frames of blend, exact in float.
    for (; f < 64; ++f) {
        Frame(f, dt);
        ExpectAgreement("on, frame " + std::to_string(f));
        EXPECT_EQ(springs_[0]->reviseTime, float(f + 1) / 64);
    }
    for (; f < 80; ++f) {
        Frame(f, dt);
        ExpectAgreement("settled on, frame " + std::to_string(f));
        EXPECT_EQ(springs_[0]->reviseTime, 1.0f);
    }
    // Frames 80 to 143 are 64 updates, which take the restarted blend from 0 to exactly 1.
    manager_->awake = false;
    for (; f < 144; ++f) {
        Frame(f, dt);
        ExpectAgreement("switching off, frame " + std::to_string(f));
    }
    EXPECT_EQ(springs_[2]->reviseTime, 1.0f);
    for (; f < 150; ++f) {
        Frame(f, dt);
        ExpectAgreement("off, frame " + std::to_string(f));
    }
    // Off and settled: the bones show the animation.
    EXPECT_EQ(pose_.T(bones_[1])->localRotation(), testref::Euler(0, 0, 5 * std::sin(149 * 0.2)).f());
    manager_->awake = true;
    for (; f < 170; ++f) {
        Frame(f, dt);
        ExpectAgreement("switching on again, frame " + std::to_string(f));
    }
    EXPECT_EQ(springs_[0]->reviseTime, 20.0f / 64);
    // The collider was met on the way.
    int contacts = 0;
    for (const auto& r : refs_) contacts += r.contacts;
    EXPECT_GT(contacts, 0);
}

TEST_F(SpringBoneTest, ZeroFrameTimeStepsTheTipButNotTheBlend) {
    BuildChain();
    for (int f = 0; f < 10; ++f) Frame(f, 1.0 / 64);
    const Vector3 before = springs_[2]->currTipPos;
    Frame(10, 0);
    ExpectAgreement("zero frame time");
    EXPECT_EQ(springs_[0]->reviseTime, 10.0f / 64);
    EXPECT_GT(Vector3::Distance(before, springs_[2]->currTipPos), 1e-4f);
    Frame(11, 1.0 / 64);
    EXPECT_EQ(springs_[0]->reviseTime, 11.0f / 64);
}

TEST_F(SpringBoneTest, DynamicRatioGatesTheUpdates) {
    BuildChain();
    springs_[1]->threshold = 0.001f;
    for (int f = 0; f < 5; ++f) Frame(f, 1.0 / 64);
    // At 0 the manager updates nothing, whatever the thresholds. At 0.005 the middle bone, with
    // its threshold of 0.001, passes while its neighbours on the default do not.
    for (float ratio : {0.0f, 0.005f}) {
        manager_->dynamicRatio = ratio;
        std::vector<Vector3> tips;
        for (auto* s : springs_) tips.push_back(s->currTipPos);
        const float revise = springs_[0]->reviseTime;
        Frame(5, 1.0 / 64);
        ExpectAgreement("ratio " + std::to_string(ratio));
        // Untouched bones keep their state and show the animation.
        EXPECT_EQ(springs_[0]->currTipPos, tips[0]);
        EXPECT_EQ(springs_[0]->reviseTime, revise);
        EXPECT_EQ(springs_[2]->currTipPos, tips[2]);
        // A bone whose threshold is below the ratio is updated.
        EXPECT_EQ(springs_[1]->currTipPos != tips[1], ratio > 0) << ratio;
    }
}

TEST_F(SpringBoneTest, TipStartingInsideAColliderGoesToItsSurfaceThenBackOnItsLength) {
    // The collider is centred just beside the last tip's rest place.
    BuildChain({0.1 - 0.9, 0.02, 0}, 0.2);
    Frame(0, 1.0 / 64);
    ExpectAgreement("first frame");
    EXPECT_EQ(refs_[2].contacts, 1);
    const Vector3 bone = pose_.T(bones_[2])->position();
    EXPECT_NEAR(Vector3::Distance(springs_[2]->currTipPos, bone), springs_[2]->springLength, 1e-5f);
    // The push moves the tip down to about 0.25 from the centre, and the return to a length of 0.3
    // brings it back to about 0.21. Hence the bound is the collider's own radius.
    EXPECT_GT(Vector3::Distance(springs_[2]->currTipPos, pose_.T(collider_)->position()), 0.2f);
}

TEST_F(SpringBoneTest, MissingChildOrManager) {
    // A bone without a child is skipped with one warning.
    const int top = pose_.Add("Top", -1, {0, 0, 0});
    auto* manager = pose_.T(top)->gameObject()->AddComponent<SpringManager>();
    auto* lone = pose_.T(top)->gameObject()->AddComponent<SpringBone>();
    manager->springBones = {lone};
    // A chain outside any manager's tree, updated by a manager elsewhere.
    const int stray = pose_.Add("Stray", -1, {0, 1, 0});
    const int tip = pose_.Add("StrayTip", stray, {-0.3, 0, 0});
    auto* orphan = pose_.T(stray)->gameObject()->AddComponent<SpringBone>();
    orphan->child = pose_.T(tip);
    orphan->springForce = {0, -0.02f, 0};
    EXPECT_EQ(orphan->managerRef.get(), nullptr);
    manager->springBones.push_back(orphan);
    manager->dynamicRatio = 0.5f;
    RefSpringBone ref;
    ref.pose = &pose_;
    ref.bone = stray;
    ref.child = tip;
    ref.springForce = {0, double(-0.02f), 0};
    ref.Create();
    // Seventy frames run past the 64 of the blend, so the settled state is compared too.
    for (int f = 0; f < 70; ++f) {
        engine::PlayerLoop::Step(1.0 / 64);
        if (f == 0) ref.Start();
        ref.Update(0.5, 1.0 / 64);
        ASSERT_LT(Len(pose_.Position(stray) - D3(pose_.T(stray)->position())), 1e-5);
        ASSERT_LT(testref::RotationGap(pose_.Rotation(stray), pose_.T(stray)->rotation()), 1e-4) << f;
    }
    EXPECT_EQ(warningLines_.size(), 1u);
    EXPECT_EQ(pose_.T(top)->rotation(), engine::Quaternion::identity());
}

}  // namespace
}  // namespace kez
