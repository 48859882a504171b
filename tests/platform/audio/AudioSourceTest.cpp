/*
 * Drives AudioSource through the player loop in fixed quarter-second frames and checks its clock,
 * its record of plays and its settings. The clips carry a name and a length but no sound data,
 * since the tests look at bookkeeping: when a play started and ended, at which volume and why.
 * Play, Pause, Stop and the setters act between frames, and Frames then moves time on, so expected
 * times are sums of quarter seconds. The last test also reads settings from JSON and checks which
 * AudioListener is current.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/AudioClip.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

using namespace engine;

namespace {

// Length is samples divided by frequency: at 1000 samples a second, 1 s gives 1000 samples.
std::shared_ptr<AudioClip> Clip(const std::string& name, float seconds) {
    auto c = std::make_shared<AudioClip>();
    c->SetName(name);
    c->frequency = 1000;
    c->samples = int(seconds * 1000);
    return c;
}

class AudioSourceTest : public ::testing::Test {
protected:
    // The loop is reset before the source is made, so time starts at zero. The clip is set after
    // the component is added, so no play has begun when a test starts.
    void SetUp() override {
        PlayerLoop::Reset();
        source = GameObject::Create("voice")->AddComponent<AudioSource>();
        source->SetClip(Clip("click", 1));
    }
    void TearDown() override { PlayerLoop::Reset(); }
    // Frames of a quarter second: every time below is exact.
    static void Frames(int n) { PlayerLoop::Run(n, 0.25); }

    AudioSource* source = nullptr;
};

TEST_F(AudioSourceTest, ClipsEndOnUnscaledTimeTimesPitch) {
    struct Case {
        const char* what;
        float pitch;
        bool loop;
        float timeScale;
        float timeAfterThree;  // seconds into the clip after 0.75 s
        // The play's end in seconds since the reset, which is the clip length over the size of the
        // pitch: 1 s at pitch 0.5 ends at 2.0.
        double endedAt;        // -1: still playing after 2 s
    };
    // After 0.75 s, double pitch has run past the 1 s clip, so time is back at 0; the looping case
    // has covered 1.5 s and wrapped to 0.5. Backwards starts at 1 and has come down to 0.25. A
    // time scale of 0 changes nothing.
    const Case cases[] = {
        {"plain", 1, false, 1, 0.75f, 1.0},
        {"game time stopped", 1, false, 0, 0.75f, 1.0},
        {"double pitch", 2, false, 1, 0, 0.5},
        {"half pitch", 0.5f, false, 1, 0.375f, 2.0},
        {"backwards from the end", -1, false, 1, 0.25f, 1.0},
        {"looping", 2, true, 0, 0.5f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a clock at zero, so it resets the loop and makes its own source instead
        // of using the fixture's.
        PlayerLoop::Reset();
        AudioSource* s = GameObject::Create("voice")->AddComponent<AudioSource>();
        s->SetClip(Clip("click", 1));
        s->SetPitch(c.pitch);
        s->loop = c.loop;
        Time::SetTimeScale(c.timeScale);
        s->Play();
        Frames(3);
        EXPECT_FLOAT_EQ(s->time(), c.timeAfterThree);
        // Eight frames make 2 s, just enough for the half-pitch case to finish.
        Frames(5);
        ASSERT_EQ(s->plays().size(), 1u);
        const auto& play = s->plays().back();
        EXPECT_EQ(s->isPlaying(), c.endedAt < 0);
        if (c.endedAt >= 0) {
            EXPECT_EQ(play.end, AudioSource::End::Finished);
            EXPECT_DOUBLE_EQ(*play.endedAt, c.endedAt);
        } else {
            EXPECT_FALSE(play.endedAt);
        }
    }
}

TEST_F(AudioSourceTest, DelayedPlayPauseAndUnpauseAgainstAStoppedGameClock) {
    Time::SetTimeScale(0);
    source->PlayDelayed(0.5f);
    Frames(1);
    EXPECT_TRUE(source->isPlaying());  // waiting counts as playing
    EXPECT_EQ(source->time(), 0);
    // The start time stays empty until the delay has run out.
    EXPECT_FALSE(source->plays().back().startedAt);
    Frames(2);
    EXPECT_DOUBLE_EQ(*source->plays().back().startedAt, 0.5);
    EXPECT_FLOAT_EQ(source->time(), 0.25f);

    source->Pause();
    EXPECT_FALSE(source->isPlaying());
    EXPECT_TRUE(source->isPaused());
    Frames(4);
    EXPECT_FLOAT_EQ(source->time(), 0.25f);
    source->UnPause();
    Frames(2);
    // The clock stands at 2.25 s: 0.25 s were heard before the pause and 0.5 s after it, so one
    // more frame ends the clip.
    EXPECT_FLOAT_EQ(source->time(), 0.75f);
    Frames(1);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_DOUBLE_EQ(*source->plays().back().endedAt, 2.5);  // 0.5 s late by the delay, 1 s by the pause

    // A delay paused while it waits waits longer.
    source->PlayDelayed(0.5f);
    source->Pause();
    Frames(4);
    source->UnPause();
    Frames(2);
    // Asked for at 2.5 s, paused for 1 s, then the full 0.5 s delay: it starts at 4.0.
    EXPECT_DOUBLE_EQ(*source->plays().back().startedAt, 2.5 + 1 + 0.5);
}

TEST_F(AudioSourceTest, TheRecordSaysWhatPlayedAtWhichVolumeAndHowItEnded) {
    source->SetVolume(0.6f);
    source->Play();
    Frames(1);
    // Changing the volume during a play leaves the volume recorded at its start, so the first row
    // keeps 0.6.
    source->SetVolume(0.3f);
    source->Play();  // again from the start: the first play ends as stopped
    Frames(1);
    // Swapping the clip ends the running play with its own reason, ClipChanged, before horn is
    // played.
    source->SetClip(Clip("horn", 2));
    source->Play();
    // No frame passes between these calls, so both horn plays start at 0.5 s and still get
    // separate rows.
    source->Stop();
    source->Play();
    source->SetEnabled(false);

    std::vector<std::string> log;
    // Attached around a single call, so the log holds that call's message alone. The lambda writes
    // to a local, so it is removed right after.
    auto listener =
        Debug::AddListener([&](const std::string& text, const std::string&, LogType) { log.push_back(text); });
    source->Play();  // disabled: nothing
    Debug::RemoveListener(listener);
    EXPECT_EQ(log, std::vector<std::string>{"Can not play a disabled audio source"});

    struct Row {
        std::string clip;
        float volume;
        double startedAt, endedAt;
        AudioSource::End end;
    };
    std::vector<Row> rows;
    // Reading both optional times needs every play to have started and ended; disabling the source
    // closed the last one.
    for (const auto& p : source->plays()) rows.push_back({p.clip, p.volume, *p.startedAt, *p.endedAt, p.end});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].clip, "click");
    EXPECT_EQ(rows[0].volume, 0.6f);
    EXPECT_EQ(rows[0].endedAt, 0.25);
    EXPECT_EQ(rows[0].end, AudioSource::End::Stopped);
    EXPECT_EQ(rows[1].volume, 0.3f);
    EXPECT_EQ(rows[1].end, AudioSource::End::ClipChanged);
    EXPECT_EQ(rows[2].clip, "horn");
    EXPECT_EQ(rows[2].end, AudioSource::End::Stopped);
    EXPECT_EQ(rows[3].end, AudioSource::End::Disabled);
    EXPECT_EQ(rows[3].startedAt, 0.5);
    EXPECT_EQ(source->plays().back().volumeAtEnd, 0.3f);

    // Otherwise enabling the source could start a play of its own and upset the count of four.
    source->playOnAwake = false;
    source->SetEnabled(true);
    source->SetClip(nullptr);
    source->Play();  // no clip: nothing
    EXPECT_EQ(source->plays().size(), 4u);
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioSourceTest, SettingsFromDataAndTheListener) {
    nlohmann::json fields = nlohmann::json::parse(
        R"({"volume": 3, "pitch": 0.5, "spatialBlend": -1, "loop": true, "dopplerLevel": 0, "maxDistance": 50,
            "playOnAwake": false})");
    GameObject* go = GameObject::Create("bgm");
    // The fields are applied while the component is created, before it joins the object. Volume 3
    // is clamped to 1 and spatialBlend -1 to 0.
    auto* s = static_cast<AudioSource*>(go->AddComponent(ComponentRegistry::Create("AudioSource", &fields)));
    EXPECT_EQ(s->volume(), 1);
    EXPECT_EQ(s->pitch(), 0.5f);
    EXPECT_EQ(s->spatialBlend(), 0);
    EXPECT_TRUE(s->loop);
    EXPECT_EQ(s->dopplerLevel(), 0);
    EXPECT_EQ(s->maxDistance(), 50);
    EXPECT_FALSE(s->isPlaying());
    s->SetClip(Clip("theme", 10));
    // Switched off first, because the flag takes effect at the moment of enabling, not when it is
    // set.
    go->SetActive(false);
    s->playOnAwake = true;
    go->SetActive(true);  // plays on being enabled
    EXPECT_TRUE(s->isPlaying());

    EXPECT_EQ(AudioListener::current(), nullptr);
    GameObject* ears = GameObject::Create("ears");
    ears->transform()->SetPosition({1, 2, 3});
    auto* first = ears->AddComponent<AudioListener>();
    auto* second = GameObject::Create("spare")->AddComponent<AudioListener>();
    // The listener added first stays current while a second one exists; disabling it hands the
    // role over.
    EXPECT_EQ(AudioListener::current(), first);
    EXPECT_EQ(first->position(), Vector3(1, 2, 3));
    first->SetEnabled(false);
    EXPECT_EQ(AudioListener::current(), second);
}

}  // namespace
