/*
 * Plays small timelines through PlayableDirector and compares what happened with hand-worked
 * frames. Timelines are built straight from JSON and a reference list, with no bundle involved,
 * and the fixture binds their outputs to an Animator and to a recording receiver. PlayerLoop then
 * advances in quarter-second steps, and receivers append lines such as "Half(5)@4" (method,
 * parameter, frame) to one shared journal. The asset must be set before the outputs are read,
 * because the binding keys come from it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/anim/Animator.h"
#include "platform/anim/PlayableDirector.h"
#include "platform/assets/Asset.h"
#include "platform/assets/DataAsset.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "tests/platform/anim/AnimTestSupport.h"

using namespace engine;
using namespace animtest;

namespace {

// A timeline asset as a bundle would make it: fields and resolved references.
std::shared_ptr<TimelineAsset> Timeline(const std::string& fields, std::vector<AssetPtr> references = {}) {
    AssetLoadContext ctx;
    ctx.type = &TimelineAsset::StaticType();
    ctx.name = "intro";
    ctx.fields = nlohmann::json::parse(fields);
    ctx.references = std::move(references);
    return AssetCast<TimelineAsset>(AssetTypes::Build(ctx));
}

// The "$ref" number is an index into the references passed to Timeline, so the clip there must
// come first. The signal markers are deliberately out of time order; the expected journals list
// them by time. The last marker, at 2 s, sets the duration, since the clip already ends at 0.5 + 1
// = 1.5 s.
const char* kIntro = R"({
  "tracks": [
    {"name": "camera", "type": "Animation", "clips": [{"clip": {"$ref": 0}, "start": 0.5, "duration": 1}]},
    {"name": "Signals", "type": "Signal", "markers": [
      {"time": 2, "method": "OnTimelineEnd", "parameter": 7},
      {"time": 0, "method": "OnSceneStart", "parameter": 0},
      {"time": 1, "method": "OnSceneStart", "parameter": 1}]}],
  "markers": [{"time": 1, "method": "Half", "parameter": 5}]})";

class PlayableDirectorTest : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        GameObject* go = GameObject::Create("cutscene");
        self = go->AddComponent<Recorder>();
        self->journal = &journal;
        // The timeline's own markers belong to no track and have no output to bind; "Half" is
        // heard on the director's own object.
        self->Listen("Half");
        director = go->AddComponent<PlayableDirector>();
        director->SetPlayableAsset(Timeline(kIntro, {Clip("pan", 1, "Once", LinearX("", 1, 0, 8))}));

        controller = GameObject::Create("controller")->AddComponent<Recorder>();
        controller->journal = &journal;
        controller->Listen("OnSceneStart");
        controller->Listen("OnTimelineEnd");
        camera = GameObject::Create("camera")->AddComponent<Animator>();
        // Outputs are matched by stream name, and the binding is keyed by the output's source
        // object. The animation track is given the Animator component, the signal track a
        // GameObject.
        for (const PlayableBinding& out : director->outputs()) {
            if (out.streamName == "camera") director->SetGenericBinding(out.sourceObject, camera);
            if (out.streamName == "Signals") director->SetGenericBinding(out.sourceObject, controller->gameObject());
        }
    }
    float cameraX() const { return camera->transform()->localPosition().x; }

    Recorder* self = nullptr;
    Recorder* controller = nullptr;
    Animator* camera = nullptr;
    PlayableDirector* director = nullptr;
    // Shared by both recorders, so the order of messages across different receivers can be
    // compared.
    std::vector<std::string> journal;
};

TEST_F(PlayableDirectorTest, SignalsReachTheirReceiversAtTheirTimesAndTheAnimationTrackDrivesItsAnimator) {
    ASSERT_EQ(director->outputs().size(), 2u);
    EXPECT_EQ(director->duration(), 2);
    EXPECT_EQ(director->GetGenericBinding(director->outputs()[0].sourceObject), camera);
    director->Play();
    // One x value per frame, taken after the step. Frame 3 is at 0.75 s, a quarter of the way into
    // the clip, so x is 8 * 0.25 = 2; from frame 6 (1.5 s) the final 8 is kept.
    std::vector<float> xs;
    for (int i = 0; i < 8; ++i) {
        PlayerLoop::Step(0.25);
        xs.push_back(cameraX());
    }
    // The clip runs from 0.5 to 1.5 s of the timeline.
    EXPECT_EQ(xs, (std::vector<float>{0, 0, 2, 4, 6, 8, 8, 8}));
    // A marker fires in the frame whose time reaches it: 1 s / 0.25 = frame 4, 2 s = frame 8. The
    // marker at 0 fires in the first frame. At equal times the track's marker comes before the
    // timeline's own.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"OnSceneStart(0)@1", "OnSceneStart(1)@4", "Half(5)@4", "OnTimelineEnd(7)@8"}));
    // Wrap mode None: the end stops the director and rewinds it.
    EXPECT_EQ(director->state(), PlayState::Paused);
    EXPECT_EQ(director->time(), 0);
}

TEST_F(PlayableDirectorTest, LoopFiresTheMarkersOfEveryLapAndHoldKeepsPlaying) {
    director->extrapolationMode = DirectorWrapMode::Loop;
    director->Play();
    // Frame 8 lands exactly on the 2 s end, so the end marker and the next lap's marker at 0 fire
    // in the same frame, in that order. The remaining two frames leave the time at 2.5 - 2 = 0.5.
    PlayerLoop::Run(10, 0.25);  // 2.5 s
    EXPECT_EQ(journal, (std::vector<std::string>{"OnSceneStart(0)@1", "OnSceneStart(1)@4", "Half(5)@4",
                                                 "OnTimelineEnd(7)@8", "OnSceneStart(0)@8"}));
    EXPECT_DOUBLE_EQ(director->time(), 0.5);
    EXPECT_EQ(director->state(), PlayState::Playing);

    journal.clear();
    // Rewinds from 0.5 to 0; without it the second run would begin past the marker at 0 and the
    // count of four would fail.
    director->Stop();
    director->extrapolationMode = DirectorWrapMode::Hold;
    director->Play();
    // 3 s of playing against a duration of 2: the time stays at the end while the state remains
    // Playing.
    PlayerLoop::Run(12, 0.25);
    EXPECT_EQ(director->state(), PlayState::Playing);
    EXPECT_DOUBLE_EQ(director->time(), 2);
    EXPECT_EQ(journal.size(), 4u);  // each marker once
}

TEST_F(PlayableDirectorTest, PauseResumesStopRewindsAndAThrowingReceiverDoesNotStopPlayback) {
    // Throws for the marker at 1 s but not for the one at 0. The any_cast needs the parameter to
    // arrive as exactly an int.
    controller->RegisterMessage("OnSceneStart", [](Component&, const std::any& a) {
        if (std::any_cast<int>(a) == 1) throw std::out_of_range("scene index 1");
    });
    LogCapture log;
    director->Play();
    PlayerLoop::Run(2, 0.25);
    director->Pause();
    PlayerLoop::Run(2, 0.25);
    EXPECT_DOUBLE_EQ(director->time(), 0.5);
    director->Play();
    PlayerLoop::Run(2, 0.25);
    EXPECT_TRUE(log.Has("scene index 1"));
    EXPECT_DOUBLE_EQ(director->time(), 1.0);
    PlayerLoop::Run(4, 0.25);
    // Eight playing frames reach 2 s, and the two paused frames still count as frames, hence 10
    // and not 8.
    EXPECT_EQ(journal.back(), "OnTimelineEnd(7)@10");
}

TEST_F(PlayableDirectorTest, UnboundTracksDoNothingAndMalformedTimelinesAreRefused) {
    GameObject* go = GameObject::Create("bare");
    auto* d = go->AddComponent<PlayableDirector>();
    d->SetPlayableAsset(Timeline(kIntro, {Clip("pan", 1, "Once", LinearX("", 1, 0, 8))}));
    LogCapture log;
    d->Play();
    // Nine frames go past the 2 s end, so the unbound timeline must also stop by itself.
    PlayerLoop::Run(9, 0.25);
    EXPECT_FALSE(log.Has("OnSceneStart"));  // no receiver was asked
    EXPECT_EQ(d->state(), PlayState::Paused);

    for (const char* bad : {R"({"tracks": [{"type": "Audio"}]})", R"({"tracks": [{"clips": [{"start": 0}]}]})",
                            R"({"markers": [{"time": "soon", "method": "A"}]})",
                            R"({"markers": [{"time": 1, "method": "A", "parameter": 0.5}]})"}) {
        // In turn: an unknown track type, a clip entry without a clip, a time that is text, and a
        // fractional parameter. Each follows an earlier asset on the same director, so empty
        // outputs also show that nothing of the previous timeline lingers.
        d->SetPlayableAsset(Timeline(bad));
        EXPECT_TRUE(d->outputs().empty()) << bad;
    }
    // Counts lines that begin with the asset name given in Timeline, one for each malformed input.
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& l) { return l.rfind("Timeline 'intro'", 0) == 0; }),
              4);
}

}  // namespace
