/*
 * Runs small scene behaviours through the engine's player loop and checks them against a
 * double-precision rotation, a repeat of the same random draws, or the recorded order of
 * callbacks. Components are given their fields before the step or activation that uses them, and
 * the results are read from transforms and component fields afterwards. Loops over several cases
 * reset the player loop after each case, so every case starts from a fresh one.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "characters/scene/MultColliderController.h"
#include "characters/scene/Rotation.h"
#include "characters/scene/TriggerCarrier.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/math/Random.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/GameObject.h"
#include "tests/characters/LogLines.h"
#include "tests/characters/ReferencePose.h"

namespace kez {
namespace {

using engine::Vector3;
using testref::DQ;

class SceneBehavioursTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
    }
    // GoogleTest calls this even when a fatal ASSERT leaves a test body early, so the reset at the
    // end of a case loop may be skipped without affecting the next test.
    void TearDown() override { engine::PlayerLoop::Reset(); }
};

TEST_F(SceneBehavioursTest, RotationTurnsAboutItsOwnAxesByEulerSteps) {
    struct Case {
        int axis;
        Vector3 unit;  // which Euler parts turn
    };
    // Axis 0 turns about all three axes at once, while 7 selects none and must leave the object
    // still.
    const Case cases[] = {{0, {1, 1, 1}}, {1, {0, 1, 0}}, {2, {1, 0, 0}}, {3, {0, 0, 1}}, {7, {0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        auto* go = engine::GameObject::Create("Spinner");
        go->transform()->SetLocalRotation(engine::Quaternion::Euler(20, 40, 60));
        auto* r = go->AddComponent<Rotation>();
        r->axis = static_cast<Rotation::RotationAxis>(c.axis);
        r->speedRot = 45;
        DQ expected = testref::Euler(20, 40, 60);
        // 45 degrees a second over 64 frames is 0.703125 degrees a frame. A step of 1/64 second is
        // exact in binary, so the time step itself adds no rounding to the comparison.
        const double d = 45.0 / 64;
        for (int frame = 0; frame < 64; ++frame) {
            engine::PlayerLoop::Step(1.0f / 64);
            // Multiplying on the right applies the step in the object's own axes; on the left it
            // would turn about the parent's. The reference is stepped frame by frame because many
            // small three-axis turns do not add up to one Euler(45, 45, 45).
            expected = expected * testref::Euler(d * c.unit.x, d * c.unit.y, d * c.unit.z);
            ASSERT_LT(testref::RotationGap(expected, go->transform()->rotation()), 2e-5) << "frame " << frame;
        }
        if (c.axis == 7) {
            EXPECT_EQ(r->rotateVector, Vector3(0, 0, 0));
        }
        engine::PlayerLoop::Reset();
    }
    // the default speed about y: 10 degrees in one second, nothing about the others
    auto* go = engine::GameObject::Create("Spinner");
    go->AddComponent<Rotation>()->axis = Rotation::RotationAxis::Y;
    for (int i = 0; i < 64; ++i) engine::PlayerLoop::Step(1.0f / 64);
    const Vector3 e = go->transform()->eulerAngles();
    EXPECT_NEAR(e.y, 10, 1e-3);
    EXPECT_NEAR(e.x, 0, 1e-4);
    EXPECT_NEAR(e.z, 0, 1e-4);
}

TEST_F(SceneBehavioursTest, RandomPositionTakesTwoDrawsOnThePlane) {
    for (float range : {0.0f, 3.5f, 100.0f}) {
        SCOPED_TRACE(range);
        // The seed is set twice so that the component repeats the two draws made here. The order
        // counts: x is drawn before z, and an extra draw in between would shift the result.
        engine::Random::InitState(7);
        const float x = engine::Random::Range(-range, range), z = engine::Random::Range(-range, range);
        engine::Random::InitState(7);
        auto* go = engine::GameObject::Create("Prop");
        // Starting away from the origin shows that the position is replaced rather than offset,
        // with y going from 5 to 0.
        go->transform()->SetLocalPosition({9, 5, 9});
        go->AddComponent<RandomPosition>()->range = range;
        engine::PlayerLoop::Step(1.0f / 30);
        EXPECT_EQ(go->transform()->localPosition(), Vector3(x, 0, z));
        if (range == 0) {
            EXPECT_EQ(go->transform()->localPosition(), Vector3(0, 0, 0));
        }
        engine::PlayerLoop::Reset();
    }
}

TEST_F(SceneBehavioursTest, MultColliderControllerSplitsItsSpheres) {
    auto* go = engine::GameObject::Create("Body");
    go->SetActive(false);  // fields first, as a template sets them
    auto* m = go->AddComponent<MultColliderController>();
    std::vector<engine::Transform*> centres;
    for (int i = 0; i < 3; ++i) {
        centres.push_back(engine::GameObject::Create("C" + std::to_string(i))->transform());
        m->sphereParams.push_back({centres.back(), 0.5f + float(i)});
    }
    // The arrays are read straight after activation with no frame stepped, so they must be filled
    // during this call.
    go->SetActive(true);
    ASSERT_TRUE(m->centerArray && m->radiusArray);
    ASSERT_EQ(m->centerArray->size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*m->centerArray)[i].get(), centres[i]);
        // The radii 0.5, 1.5 and 2.5 are exact in binary, so plain equality holds.
        EXPECT_EQ((*m->radiusArray)[i], 0.5f + float(i));
    }
    // no spheres: both arrays stay absent
    auto* empty = engine::GameObject::Create("Empty")->AddComponent<MultColliderController>();
    EXPECT_FALSE(empty->centerArray.has_value());
    EXPECT_FALSE(empty->radiusArray.has_value());
}

// A trigger box with a carrier, and a body that moves through it.
struct TriggerScene {
    engine::GameObject* volume;
    TriggerCarrier* carrier;
    engine::GameObject* body;
    engine::Collider* bodyCollider;
    TriggerScene() {
        volume = engine::GameObject::Create("Volume");
        auto* box = volume->AddComponent<engine::BoxCollider>();
        box->isTrigger = true;
        carrier = volume->AddComponent<TriggerCarrier>();
        body = engine::GameObject::Create("Body");
        body->transform()->SetPosition({10, 0, 0});
        bodyCollider = body->AddComponent<engine::BoxCollider>();
        body->AddComponent<engine::Rigidbody>();
    }
    // One fixed step with the body at x.
    void At(float x) {
        body->transform()->SetPosition({x, 0, 0});
        // Each call gives one round of trigger events, which the expected call lists rely on. At x
        // = 0 the boxes share a centre; at x = 10 they are apart.
        engine::PlayerLoop::Step(engine::Time::fixedDeltaTime());
    }
};

TEST_F(SceneBehavioursTest, TriggerCarrierForwardsEventsAndSkipsAbsentCallbacks) {
    TriggerScene s;
    std::vector<std::string> calls;
    s.carrier->onExit = [&](engine::Collider* other) { calls.push_back(other == s.bodyCollider ? "exit" : "?"); };
    // These two steps produce an enter and a stay while neither callback is set, so the carrier
    // has to pass over empty ones.
    s.At(0);
    s.At(0);
    EXPECT_TRUE(calls.empty());  // only onExit is set
    s.At(10);
    EXPECT_EQ(calls, std::vector<std::string>{"exit"});

    calls.clear();
    s.carrier->onEnter = [&](engine::Collider*) { calls.push_back("enter"); };
    s.carrier->onStay = [&](engine::Collider*) { calls.push_back("stay"); };
    s.At(0);
    s.At(0);
    s.At(0);
    s.At(10);
    // Four steps give four events: the first overlap reports only enter, each further overlapping
    // step one stay, and the move away one exit.
    EXPECT_EQ(calls, (std::vector<std::string>{"enter", "stay", "stay", "exit"}));
}

TEST_F(SceneBehavioursTest, AFailingCallbackIsLoggedAndLaterEventsArrive) {
    TriggerScene s;
    std::vector<std::string> calls;
    s.carrier->onEnter = [](engine::Collider*) { throw std::runtime_error("broken handler"); };
    s.carrier->onStay = [&](engine::Collider*) { calls.push_back("stay"); };
    // Capture starts after the scene is built, so the count covers only what the steps log.
    test::LogLines log;
    s.At(0);
    s.At(0);
    // All three texts must be on one line, and the exception must not escape the step, or the stay
    // below would not arrive.
    EXPECT_EQ(log.CountAll({"[TriggerCarrier]", "onEnter", "broken handler"}), 1u);
    EXPECT_EQ(calls, std::vector<std::string>{"stay"});

    // a callback that destroys its own carrier's object
    TriggerScene d;
    int entered = 0;
    d.carrier->onEnter = [&](engine::Collider*) {
        // Counted before the destroy call, because the carrier holds this lambda and its captures.
        // Afterwards d.volume and d.carrier must not be used; At touches only the body.
        ++entered;
        engine::Object::DestroyImmediate(d.volume);
    };
    d.carrier->onStay = [&](engine::Collider*) { ADD_FAILURE() << "destroyed carrier called"; };
    d.At(0);
    d.At(0);
    EXPECT_EQ(entered, 1);
}

}  // namespace
}  // namespace kez
