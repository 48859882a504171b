#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

using namespace engine;

namespace {

std::vector<std::string> g_journal;

// Writes "<fixed step>:<object>.<message>(<other object>)" for every trigger
// message its object receives.
template <class C>
class TriggerLog : public Behaviour {
public:
    ENGINE_COMPONENT(TriggerLog)
    TriggerLog() {
        for (const char* m : {"OnTriggerEnter", "OnTriggerStay", "OnTriggerExit", "OnTriggerEnter2D", "OnTriggerStay2D",
                              "OnTriggerExit2D"})
            RegisterMessage(m, [m](Component& self, const std::any& arg) {
                C* other = std::any_cast<C*>(arg);
                g_journal.push_back(std::to_string(steps) + ":" + self.gameObject()->name() + "." + m + "(" +
                                    other->gameObject()->name() + ")");
            });
    }
    static inline int steps = 0;

protected:
    void FixedUpdate() override {}
};

// Counts fixed steps: it runs first in each step, before the trigger pass.
class StepCounter : public Behaviour {
public:
    ENGINE_COMPONENT(StepCounter)

protected:
    void FixedUpdate() override {
        ++TriggerLog<Collider>::steps;
        ++TriggerLog<Collider2D>::steps;
    }
};

// Runs a function on a message.
class Hook : public Behaviour {
public:
    ENGINE_COMPONENT(Hook)
};

class TriggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerLoop::Reset();
        g_journal.clear();
        TriggerLog<Collider>::steps = 0;
        TriggerLog<Collider2D>::steps = 0;
        GameObject::Create("clock")->AddComponent<StepCounter>();
        // The zone: a kinematic body with a trigger box of 2 x 2 x 2 at the origin.
        zone = GameObject::Create("zone");
        zone->AddComponent<Rigidbody>()->isKinematic = true;
        auto* box = zone->AddComponent<BoxCollider>();
        box->SetSize({2, 2, 2});
        box->isTrigger = true;
        zone->AddComponent<TriggerLog<Collider>>();
        walker = Walker("walker", {5, 0, 0});
    }
    void TearDown() override { PlayerLoop::Reset(); }

    GameObject* Walker(const std::string& name, Vector3 at) {
        GameObject* g = GameObject::Create(name);
        g->transform()->SetPosition(at);
        g->AddComponent<SphereCollider>();
        g->AddComponent<TriggerLog<Collider>>();
        return g;
    }
    // One frame of one fixed step.
    void Step() { PlayerLoop::Step(Time::fixedDeltaTime()); }
    std::vector<std::string> Take() { return std::exchange(g_journal, {}); }

    GameObject* zone = nullptr;
    GameObject* walker = nullptr;
};

using Log = std::vector<std::string>;

TEST_F(TriggerTest, EnterStayOnEveryFixedStepThenExit) {
    Step();
    EXPECT_EQ(Take(), Log{});
    walker->transform()->SetPosition({1.2f, 0, 0});
    Step();
    EXPECT_EQ(Take(), (Log{"2:zone.OnTriggerEnter(walker)", "2:walker.OnTriggerEnter(zone)"}));
    PlayerLoop::Step(Time::fixedDeltaTime() * 2);  // two fixed steps in one frame
    EXPECT_EQ(Take(), (Log{"3:zone.OnTriggerStay(walker)", "3:walker.OnTriggerStay(zone)",
                           "4:zone.OnTriggerStay(walker)", "4:walker.OnTriggerStay(zone)"}));
    walker->transform()->SetPosition({1.5f, 0, 0});  // touching the side is not inside
    Step();
    EXPECT_EQ(Take(), (Log{"5:zone.OnTriggerExit(walker)", "5:walker.OnTriggerExit(zone)"}));
    Step();
    EXPECT_EQ(Take(), Log{});
}

TEST_F(TriggerTest, DisablingDeactivatingAndDestroyingMidContactEndsTheContactAtOnce) {
    walker->transform()->SetPosition({0, 0, 0});
    Step();
    Take();

    // A disabled collider: both objects are still active and hear the exit.
    walker->GetComponent<SphereCollider>()->SetEnabled(false);
    EXPECT_EQ(Take(), (Log{"1:zone.OnTriggerExit(walker)", "1:walker.OnTriggerExit(zone)"}));
    Step();
    EXPECT_EQ(Take(), Log{});
    walker->GetComponent<SphereCollider>()->SetEnabled(true);
    Step();
    EXPECT_EQ(Take(), (Log{"3:zone.OnTriggerEnter(walker)", "3:walker.OnTriggerEnter(zone)"}));

    // A deactivated object hears nothing; the other side hears the exit.
    walker->SetActive(false);
    EXPECT_EQ(Take(), Log{"3:zone.OnTriggerExit(walker)"});
    walker->SetActive(true);
    Step();
    Take();

    // Destroyed at the end of the frame: the stays of this frame's steps come
    // first, then the exit, to the zone only.
    Object::Destroy(walker);
    Step();
    EXPECT_EQ(Take(),
              (Log{"5:zone.OnTriggerStay(walker)", "5:walker.OnTriggerStay(zone)", "5:zone.OnTriggerExit(walker)"}));
    Step();
    EXPECT_EQ(Take(), Log{});

    // The zone's own collider destroyed at once, while another walker is inside.
    GameObject* second = Walker("second", {0.5f, 0, 0});
    Step();
    Take();
    Object::DestroyImmediate(zone->GetComponent<BoxCollider>());
    EXPECT_EQ(Take(), (Log{"7:zone.OnTriggerExit(second)", "7:second.OnTriggerExit(zone)"}));
    Step();
    EXPECT_EQ(Take(), Log{});
    (void)second;
}

TEST_F(TriggerTest, AReceiverThatEndsAPairStopsItsOtherMessages) {
    Walker("other", {0.5f, 0, 0});
    walker->transform()->SetPosition({-0.5f, 0, 0});
    // A handler on the zone switches the walker's collider off on the first
    // enter: that pair ends there (the walker hears only the exit), the
    // other pair goes on.
    zone->AddComponent<Hook>()->RegisterMessage("OnTriggerEnter", [this](Component&, const std::any&) {
        walker->GetComponent<SphereCollider>()->SetEnabled(false);
    });
    Step();
    EXPECT_EQ(Take(),
              (Log{"1:zone.OnTriggerEnter(walker)", "1:zone.OnTriggerExit(walker)", "1:walker.OnTriggerExit(zone)",
                   "1:zone.OnTriggerEnter(other)", "1:other.OnTriggerEnter(zone)"}));
}

TEST_F(TriggerTest, APairNeedsATriggerAndARigidBodyAndTwoBodies) {
    Object::DestroyImmediate(zone->GetComponent<Rigidbody>());
    walker->transform()->SetPosition({0, 0, 0});
    Step();
    EXPECT_EQ(Take(), Log{}) << "no body on either side";

    walker->AddComponent<Rigidbody>();
    Step();
    EXPECT_EQ(Take(), (Log{"2:zone.OnTriggerEnter(walker)", "2:walker.OnTriggerEnter(zone)"})) << "the walker's body";

    zone->GetComponent<BoxCollider>()->isTrigger = false;
    Step();
    EXPECT_EQ(Take(), (Log{"3:zone.OnTriggerExit(walker)", "3:walker.OnTriggerExit(zone)"})) << "no trigger left";

    // Two colliders of one body (one on a child) never touch.
    GameObject* part = GameObject::Create("part");
    part->transform()->SetParent(walker->transform(), false);
    part->AddComponent<BoxCollider>()->isTrigger = true;
    part->AddComponent<TriggerLog<Collider>>();
    Step();
    EXPECT_EQ(Take(), (Log{"4:zone.OnTriggerEnter(part)", "4:part.OnTriggerEnter(zone)"}))
        << "the part belongs to the walker's body; the zone has none";
}

TEST_F(TriggerTest, PlaneTriggersWithTheirOwnMessages) {
    GameObject* pad = GameObject::Create("pad");
    pad->AddComponent<Rigidbody2D>()->SetIsKinematic(true);
    auto* box = pad->AddComponent<BoxCollider2D>();
    box->size = {2, 2};
    box->isTrigger = true;
    pad->AddComponent<TriggerLog<Collider2D>>();
    GameObject* token = GameObject::Create("token");
    token->transform()->SetPosition({3, 0, 0});
    token->AddComponent<CircleCollider2D>();
    token->AddComponent<TriggerLog<Collider2D>>();

    Step();
    token->transform()->SetPosition({1.4f, 0, 7});  // z plays no part
    Step();
    Step();
    token->transform()->SetPosition({3, 0, 0});
    Step();
    EXPECT_EQ(Take(),
              (Log{"2:pad.OnTriggerEnter2D(token)", "2:token.OnTriggerEnter2D(pad)", "3:pad.OnTriggerStay2D(token)",
                   "3:token.OnTriggerStay2D(pad)", "4:pad.OnTriggerExit2D(token)", "4:token.OnTriggerExit2D(pad)"}));
}

}  // namespace
