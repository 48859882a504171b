#include <gtest/gtest.h>

#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace engine {
namespace {

class TransformWorldPoseTest : public ::testing::Test {
protected:
    void SetUp() override {
        Debug::SetConsoleOutput(false);
        PlayerLoop::Reset();
    }
    void TearDown() override { PlayerLoop::Reset(); }

    static Transform* Make(const char* name, Transform* parent, Vector3 local) {
        Transform* t = GameObject::Create(name)->transform();
        if (parent) t->SetParent(parent, false);
        t->SetLocalPosition(local);
        return t;
    }
};

// World poses read once are kept; every kind of write above a transform
// shows in its next read.
TEST_F(TransformWorldPoseTest, WritesAboveATransformShowInItsWorldPose) {
    Transform* root = Make("root", nullptr, {1, 0, 0});
    Transform* mid = Make("mid", root, {0, 1, 0});
    Transform* leaf = Make("leaf", mid, {0, 0, 1});
    EXPECT_EQ(leaf->position(), Vector3(1, 1, 1));

    root->SetLocalRotation(Quaternion::Euler(0, 90, 0));
    EXPECT_EQ(leaf->position(), Vector3(2, 1, 0));
    EXPECT_EQ(leaf->rotation(), Quaternion::Euler(0, 90, 0));

    mid->SetLocalScale({2, 2, 2});
    EXPECT_EQ(leaf->position(), Vector3(3, 1, 0));
    EXPECT_EQ(leaf->lossyScale(), Vector3(2, 2, 2));

    root->SetPosition({0, 0, 0});
    mid->Rotate({0, -90, 0});
    EXPECT_EQ(leaf->position(), Vector3(0, 1, 2));

    // Moving a branch under another parent, keeping its local pose (turned
    // by -90 about y, scaled by 2).
    Transform* other = Make("other", nullptr, {0, 5, 0});
    EXPECT_EQ(leaf->position(), Vector3(0, 1, 2));
    mid->SetParent(other, false);
    EXPECT_EQ(leaf->position(), Vector3(-2, 6, 0));
    EXPECT_EQ(leaf->localToWorldMatrix().MultiplyPoint3x4(Vector3::zero()), leaf->position());

    // A copy below a parent takes its world pose from there.
    GameObject* copy = Instantiate(*mid->gameObject(), root);
    EXPECT_EQ(copy->transform()->Find("leaf")->position(), Vector3(0, 1, 2));
}

}  // namespace
}  // namespace engine
