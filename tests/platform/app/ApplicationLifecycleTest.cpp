// Pause and quit as the application delivers them to the scene's behaviours.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/Application.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "tests/platform/scene/Recorder.h"

using namespace engine;
using engine::test::addRecorder;
using engine::test::journal;
using engine::test::Recorder;

namespace {

class ApplicationLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerLoop::Reset();
        journal.clear();
    }
    void TearDown() override { PlayerLoop::Reset(); }
    static void frame(double dt = 0.01) { PlayerLoop::Step(dt); }
};

using Lines = std::vector<std::string>;

TEST_F(ApplicationLifecycleTest, PauseAndQuitReachEveryLiveBehaviour) {
    GameObject* go = GameObject::Create("go");
    addRecorder(go, "a")->SetEnabled(false);  // disabled but alive
    GameObject* off = GameObject::Create("off");
    addRecorder(off, "b");
    off->SetActive(false);  // awoken before it was deactivated
    GameObject* never = GameObject::Create("never");
    never->SetActive(false);
    addRecorder(never, "n");  // never awoken: not live
    journal.clear();

    Application::Pause(true);
    Application::Pause(true);  // same state: nothing
    Application::Pause(false);
    EXPECT_EQ(journal, (Lines{"a.Pause", "b.Pause", "a.Resume", "b.Resume"}));
    journal.clear();

    // Asked for inside a frame, quit is delivered at its end.
    Recorder* q = addRecorder(GameObject::Create("q"), "q");
    q->onUpdate = [](Recorder&) { Application::Quit(); };
    journal.clear();
    frame();
    EXPECT_TRUE(Application::isQuitting());
    EXPECT_EQ(journal.back(), "q.Quit");
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                            [](const std::string& s) { return s.size() > 5 && s.substr(s.size() - 5) == ".Quit"; }),
              3);
}

}  // namespace
