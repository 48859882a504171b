/*
 * Tests the audio manager against real clip bundles and a clock stepped by hand, 0.1 s a frame.
 * Effects take numbered voices from a fixed bank, while music alternates between two sources that
 * cross-fade. Most tests start a sound, step some frames, then compare volumes, the play history
 * of a source and the reference count of the clip, which must drop once no source holds it. Fade
 * gives the expected factor, falling from 1 to 0 over a duration, so a rise is written as one
 * minus it. The last fixture adds bundles that have to be downloaded first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app/Preferences.h"
#include "platform/audio/AudioSource.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "resources/ResModule.h"
#include "services/AudioManager.h"
#include "tests/resources/LoaderEnvironment.h"
#include "tests/resources/WebBundles.h"
#include "tests/services/AudioTestSupport.h"
#include "ui/toolkit/UiTools.h"

namespace kez {
namespace {

using audio_test::ClipRefs;
using audio_test::Fade;
using engine::AudioSource;

// Seconds per frame, so ten steps make one second. Tests of an end leave a frame or more of
// margin.
constexpr float kStep = 0.1f;

class AudioManagerTest : public loader_env::LoaderEnvTest {
protected:
    void SetUp() override {
        LoaderEnvTest::SetUp();
        ASSERT_TRUE(audio_test::InstallAudioBundles(PkgRes()));
        // The bundles must be in place first, since every clip played later is loaded from them.
        audio = AudioManager::Instance();
        audio->LoadSFXObj();
    }
    void TearDown() override {
        // The manager goes before the loader environment that its clips come from.
        AudioManager::Reset();
        LoaderEnvTest::TearDown();
    }
    static void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) engine::PlayerLoop::Step(kStep);
    }
    int Play(const std::string& path, const EffectRequest& r = {}) {
        // Neither a voice nor the -1 of a refused request, so an index that was not written stands
        // out.
        int index = -2;
        EXPECT_TRUE(audio->PlaySFX(path, index, r)) << path;
        return index;
    }
    AudioManager* audio = nullptr;
};

TEST_F(AudioManagerTest, BuildsTheVoiceBankUnderTheController) {
    engine::GameObject* controller = audio->audioController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->name(), "AudioController");
    std::vector<std::string> names;
    for (int i = 0; i < controller->transform()->childCount(); ++i)
        names.push_back(controller->transform()->GetChild(i)->gameObject()->name());
    // Samples the first and last voice and the special sources; the order of the children does not
    // matter.
    for (const char* n : {"AudioListener", "SFX00", "SFX19", "SFXBgm00", "SFXBgm01", "SFXAmbMapCastle00",
                          "SFXAmbMapCastle01", "SFXAmbMapNear01", "SFXAmbMapMid", "SFXAmbMapFar"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    for (int i = 0; i < AudioManager::kSfxCount; ++i) ASSERT_NE(audio->sfxSource(i), nullptr);
    EXPECT_EQ(audio->sfxSource(3)->gameObject()->name(), "SFX03");
}

// Voices 7 and 12 share the smallest priority, 3, and the others hold 10 plus their index. The
// effects loop, so no voice frees itself and each further request has to take one over.
TEST_F(AudioManagerTest, AFullBankGivesTheVoiceWithTheSmallestPriorityLowestIndexFirst) {
    for (int i = 0; i < AudioManager::kSfxCount; ++i) {
        EffectRequest r;
        r.loop = true;
        r.priority = (i == 7 || i == 12) ? 3 : 10 + i;
        EXPECT_EQ(Play("Audio/long.wav", r), i);
    }
    EXPECT_EQ(ClipRefs("Audio/long.wav"), 20);
    Step();
    EffectRequest r;
    r.priority = 50;
    EXPECT_EQ(Play("Audio/click.wav", r), 7);
    // The voice taken over gives back its reference to the long clip, leaving 19 of the 20.
    EXPECT_EQ(ClipRefs("Audio/long.wav"), 19);
    const auto& plays = audio->sfxSource(7)->plays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].clip, "long");
    EXPECT_NE(plays[0].end, AudioSource::End::None);
    EXPECT_EQ(plays[1].clip, "click");
    // Next the other priority 3, then 10 (voice 0).
    EXPECT_EQ(Play("Audio/click.wav", r), 12);
    EXPECT_EQ(Play("Audio/click.wav", r), 0);
}

TEST_F(AudioManagerTest, AFinishedEffectIsFreedAndGivesItsReferenceBack) {
    const int v = Play("Audio/click.wav");
    EXPECT_EQ(ClipRefs("Audio/click.wav"), 1);
    Step(5);
    EXPECT_TRUE(audio->sfxInUse(v));
    // 1.2 s in all. The reference is returned when a frame notices the end of the clip, not by the
    // caller.
    Step(7);  // past its 1 s
    EXPECT_FALSE(audio->sfxInUse(v));
    EXPECT_EQ(ClipRefs("Audio/click.wav"), 0);
    EXPECT_EQ(audio->sfxSource(v)->plays().back().end, AudioSource::End::Finished);
}

// The two kinds treat a second request in opposite ways. A second B effect succeeds with the
// running voice's index but loads and starts nothing. A second C effect takes over the same voice
// and replaces the clip.
TEST_F(AudioManagerTest, BAndCEffects) {
    int b1 = -1, b2 = -1;
    ASSERT_TRUE(audio->PlayBSFX("Audio/long.wav", b1));
    ASSERT_TRUE(audio->PlayBSFX("Audio/other.wav", b2));
    EXPECT_EQ(b1, b2);
    EXPECT_EQ(audio->sfxSource(b1)->plays().size(), 1u);
    EXPECT_EQ(ClipRefs("Audio/other.wav"), 0);

    int c1 = -1, c2 = -1;
    ASSERT_TRUE(audio->PlayCSFX("Audio/long.wav", c1));
    ASSERT_TRUE(audio->PlayCSFX("Audio/other.wav", c2));
    EXPECT_EQ(c1, c2);
    const auto& plays = audio->sfxSource(c1)->plays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[1].clip, "other");
    EXPECT_EQ(ClipRefs("Audio/long.wav"), 1);  // the B effect's only
}

TEST_F(AudioManagerTest, EnvelopeFollowsTheFadeCurveFrameByFrame) {
    audio->SetSoundVolume(0.5f);
    EffectRequest r;
    r.volume = 0.8f;
    r.fadeInTime = 0.5f;
    r.fadeOutTime = 0.5f;
    const int v = Play("Audio/other.wav", r);  // 2 s
    AudioSource* s = audio->sfxSource(v);
    // The play must begin at the bottom of the fade-in, or the effect would be heard at full
    // volume until the first frame.
    EXPECT_EQ(s->plays().back().volume, 0.0f);
    // Frame k runs the envelope with k steps of time behind it.
    for (int k = 0; k < 20; ++k) {
        Step();
        // The first step evaluates the envelope at time 0, so the last one, k = 19, is at 1.9 s,
        // still inside the 2 s clip.
        const float t = k * kStep;
        float expected;
        // The plateau is 0.5 * 0.8 = 0.4, and the fade-out begins 0.5 s before the end, at 1.5 s.
        // The small margins keep rounding in k * kStep from choosing the wrong branch at 0.5 and
        // 1.5.
        if (t <= 0.5f + 1e-4f) expected = 0.5f * (1 - Fade(t, 0.5f)) * 0.8f;
        else if (t < 1.5f - 1e-4f) expected = 0.5f * 0.8f;
        else expected = 0.5f * Fade(t - 1.5f, 0.5f) * 0.8f;
        EXPECT_NEAR(s->volume(), expected, 1e-4f) << "frame " << k;
    }
}

TEST_F(AudioManagerTest, ZeroLengthLoopingEnvelopeStaysFinite) {
    const int v = Play("Audio/long.wav");
    audio->SetSFXFade(v, 0, 1, 0, 0.2f, 0, 0);
    Step(10);
    // Dividing by a length of zero could give NaN, which would then stay in the source's volume.
    EXPECT_FALSE(std::isnan(audio->sfxSource(v)->volume()));
    EXPECT_NEAR(audio->sfxSource(v)->volume(), 1.0f, 1e-6f);
}

TEST_F(AudioManagerTest, CloseRingFadesEveryJobToStopEvenPastFour) {
    std::vector<int> voices;
    for (int i = 0; i < 5; ++i) voices.push_back(Play("Audio/long.wav"));
    for (int v : voices) audio->FadeOutSFX(v, 0.5f);
    // Runs from time 0 to 0.5 inclusive, so all five fades are followed down to silence together.
    for (int k = 0; k <= 5; ++k) {
        Step();
        for (int v : voices) EXPECT_NEAR(audio->sfxSource(v)->volume(), Fade(k * kStep, 0.5f), 1e-4f);
    }
    Step(2);
    for (int v : voices) {
        EXPECT_FALSE(audio->sfxInUse(v)) << v;
        // Stopped, not Finished: the clip is 10 s long, so only the fade can have ended it.
        EXPECT_EQ(audio->sfxSource(v)->plays().back().end, AudioSource::End::Stopped);
    }
    EXPECT_EQ(ClipRefs("Audio/long.wav"), 0);
}

TEST_F(AudioManagerTest, SoundSwitchOffAndIndicesOutOfRange) {
    audio->SetSoundOn(false);
    // Starts as a plausible voice, so the check for -1 proves that the refused call wrote it.
    int index = 5;
    EXPECT_FALSE(audio->PlaySFX("Audio/click.wav", index));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(UiTools::PlaySound(nullptr), std::nullopt);
    audio->SetSoundOn(true);
    const int v = Play("Audio/long.wav");
    // -1 and 20 lie just outside the valid range 0 to 19. The calls must do nothing, and the voice
    // playing meanwhile must be untouched by them.
    for (int bad : {-1, -20, 20, 100}) {
        audio->PauseSFX(bad);
        audio->UnPauseSFX(bad);
        audio->StopSFX(bad);
        audio->PlaySFX(bad);
        audio->FadeOutSFX(bad, 1);
        audio->SetSFXFade(bad, 0, 1, 1, 1, 1, 0);
        EXPECT_EQ(audio->GetClipLength(bad), 0.0f);
    }
    EXPECT_TRUE(audio->sfxSource(v)->isPlaying());
    EXPECT_EQ(audio->GetClipLength(v), 10.0f);
}

TEST_F(AudioManagerTest, TheToolkitSoundPlaysFlatOnceAtTheSoundVolume) {
    audio->SetSoundVolume(0.5f);
    auto clip = ResManager::LoadAsset<engine::AudioClip>("Audio/click.wav");
    ASSERT_NE(clip, nullptr);
    const std::optional<int> voice = UiTools::PlaySound(clip, 0.6f);
    ASSERT_TRUE(voice.has_value());
    AudioSource* s = audio->sfxSource(*voice);
    // Sound volume 0.5 times the requested 0.6.
    EXPECT_NEAR(s->plays().back().volume, 0.3f, 1e-6f);
    EXPECT_EQ(s->spatialBlend(), 0.0f);
    EXPECT_FALSE(s->loop);
    // The clip was handed over directly, so the voice has no path to record.
    EXPECT_TRUE(audio->sfxPath(*voice).empty());
}

TEST_F(AudioManagerTest, EffectsFollowTheirObjectAndTheListenerItsTarget) {
    engine::GameObject* mover = engine::GameObject::Create("Mover");
    EffectRequest r;
    r.playObj = mover->transform();
    const int v = Play("Audio/long.wav", r);
    // Giving an object to follow makes the effect fully spatial.
    EXPECT_EQ(audio->sfxSource(v)->spatialBlend(), 1.0f);
    mover->transform()->SetPosition({3, 0, 4});
    Step();
    EXPECT_EQ(audio->sfxSource(v)->transform()->position(), engine::Vector3(3, 0, 4));
    // The mover is already at (3, 0, 4), but the listener stays at the origin until it is given a
    // target.
    EXPECT_FLOAT_EQ(audio->GetDistanceFromListener({0, 0, 0}), 0.0f);
    audio->SetListenerTarget(mover->transform());
    Step();
    // A 3-4-5 triangle: the listener has followed the mover.
    EXPECT_FLOAT_EQ(audio->GetDistanceFromListener({0, 0, 0}), 5.0f);
    audio->SetListenerPosition({0, 0, 1});
    Step();
    // An explicit position also ends the following; otherwise this frame would put the listener
    // back at distance 5.
    EXPECT_FLOAT_EQ(audio->GetDistanceFromListener({0, 0, 0}), 1.0f);
}

// ---- stored settings

TEST_F(AudioManagerTest, SettingsSurviveANewProcessAndWriteOnlyOnChange) {
    EXPECT_TRUE(audio->MusicOn());
    EXPECT_TRUE(audio->SoundOn());
    EXPECT_EQ(audio->MusicVolume(), 1.0f);
    EXPECT_EQ(audio->SoundVolume(), 1.0f);
    audio->SetSoundVolume(1.0f);
    // Setting the value already in force writes nothing, so the key does not exist.
    EXPECT_FALSE(engine::Preferences::HasKey("Zelk.Sound.Volume"));

    audio->SetMusicOn(false);
    audio->SetSoundOn(false);
    audio->SetMusicVolume(1.7f);  // clamped
    audio->SetSoundVolume(0.25f);
    // Kept to confirm at the end that the same file was opened again.
    const std::string file = engine::Preferences::filePath();
    ASSERT_FALSE(file.empty());
    // A new process: every object and cache gone, the file opened again.
    engine::Preferences::Close();
    engine::PlayerLoop::Reset();
    engine::Application::SetPersistentDataPath((root_ / "data").generic_string());
    // From here the settings are read through UiTools, not through the manager pointer taken in
    // SetUp.
    EXPECT_FALSE(UiTools::musicOn());
    EXPECT_FALSE(UiTools::soundOn());
    EXPECT_EQ(UiTools::musicVolume(), 1.0f);
    EXPECT_EQ(UiTools::soundVolume(), 0.25f);
    EXPECT_EQ(engine::Preferences::filePath(), file);
}

// ---- music

TEST_F(AudioManagerTest, MusicCrossFadesFrameByFrameAndGivesTheOldTrackBack) {
    audio->SetBGMFadeTimeMax(1.0f);
    audio->PlayBGM("Audio/music_a.ogg");
    // 1.5 s, past the 1 s fade-in of the first track, so the next request starts from a settled
    // state.
    Step(15);
    EXPECT_FALSE(audio->bgmCrossfading());
    const int first = audio->bgmIndex();
    audio->PlayBGM("Audio/music_b.ogg");
    // The index moves to the other source as soon as the request is made, before any frame of the
    // fade.
    const int second = audio->bgmIndex();
    ASSERT_NE(first, second);
    // Eleven frames cover times 0 to 1 s inclusive; at each one the two volumes add up to 1.
    for (int k = 0; k <= 10; ++k) {
        Step();
        const float r = Fade(k * kStep, 1.0f);
        EXPECT_NEAR(audio->bgmSource(first)->volume(), r, 1e-4f) << k;
        EXPECT_NEAR(audio->bgmSource(second)->volume(), 1 - r, 1e-4f) << k;
    }
    // One frame beyond the end of the fade, where the old source drops its clip and reference.
    Step();
    EXPECT_FALSE(audio->bgmCrossfading());
    EXPECT_FALSE(audio->bgmSource(first)->clip());
    EXPECT_EQ(ClipRefs("Audio/music_a.ogg"), 0);
    EXPECT_EQ(ClipRefs("Audio/music_b.ogg"), 1);
    // The same path again leaves it playing.
    audio->PlayBGM("Audio/music_b.ogg");
    EXPECT_EQ(audio->bgmIndex(), second);
    // A single play in the history shows that the track was not restarted.
    EXPECT_EQ(audio->bgmSource(second)->plays().size(), 1u);
}

TEST_F(AudioManagerTest, DuckingAndItsReleaseNeverCross) {
    audio->PlayBGM("Audio/music_a.ogg");
    // Lets the fade-in of the track finish, so that only ducking moves the volume afterwards.
    Step(40);
    audio->SetBGMDuckingTotalTime(2.0f);
    audio->DuckingBGM();
    Step(10);  // 1 s
    const float reached = audio->bgmDuckingRatio();
    // Ducking lowers the ratio from 1 towards 0.4. The first frame counts as time 0, so ten frames
    // reach 0.9 s of the 2 s.
    EXPECT_NEAR(reached, std::min(1.0f, 0.4f + 0.6f * Fade(0.9f, 2.0f)), 1e-4f);
    audio->UnduckingBGM();
    float last = reached;
    for (int k = 0; k < 25; ++k) {
        Step();
        // The release has to rise from the ratio reached so far; jumping to the 0.4 floor first
        // would be an audible dip.
        EXPECT_GE(audio->bgmDuckingRatio(), last - 1e-6f) << k;
        last = audio->bgmDuckingRatio();
    }
    EXPECT_NEAR(last, 1.0f, 1e-4f);
    EXPECT_NEAR(audio->bgmSource(audio->bgmIndex())->volume(), 1.0f, 1e-4f);
}

TEST_F(AudioManagerTest, StopWithZeroTimeSilencesAtOnceAndTheSwitchGovernsRequests) {
    audio->PlayBGM("Audio/music_a.ogg");
    Step(40);
    audio->SetBGMStopFadeOutTotalTime(0);
    audio->StopBGM();
    // No frame is stepped after StopBGM: with a fade time of 0 the clip is released inside the
    // call.
    EXPECT_FALSE(audio->bgmSource(audio->bgmIndex())->clip());
    EXPECT_EQ(ClipRefs("Audio/music_a.ogg"), 0);

    audio->SetMusicOn(false);
    audio->PlayBGM("Audio/music_b.ogg");
    EXPECT_EQ(ClipRefs("Audio/music_b.ogg"), 0);
    // The same request passes with the two flags set, although music is switched off.
    audio->PlayBGM("Audio/music_b.ogg", true, true);
    EXPECT_TRUE(audio->bgmSource(audio->bgmIndex())->isPlaying());
    audio->SetMusicOn(true);
    // Switching music back on must not disturb what is already playing.
    EXPECT_TRUE(audio->bgmSource(audio->bgmIndex())->isPlaying());
}

TEST_F(AudioManagerTest, AnEffectThatClosesTheMusicPlaysAfterItsFade) {
    audio->PlayBGM("Audio/music_a.ogg");
    Step(40);
    int v = -1;
    ASSERT_TRUE(audio->PlaySFXCloseBGM("Audio/click.wav", v, {}));
    AudioSource* effect = audio->sfxSource(v);
    // The effect gets its voice at once but is held paused until the music has faded out.
    EXPECT_TRUE(effect->isPaused());
    Step(15);
    EXPECT_TRUE(effect->isPaused());
    // The fade therefore ends between 1.5 s and 1.7 s after the request.
    Step(2);
    EXPECT_TRUE(effect->isPlaying());
    EXPECT_FALSE(audio->bgmSource(0)->clip());
    EXPECT_FALSE(audio->bgmSource(1)->clip());
    EXPECT_EQ(ClipRefs("Audio/music_a.ogg"), 0);
}

// ---- downloads

class AudioDownloadTest : public AudioManagerTest {
protected:
    void SetUp() override {
        AudioManagerTest::SetUp();
        web.Configure();
    }
    loader_env::WebBundles web;
};

TEST_F(AudioDownloadTest, AnEffectNotOnTheDeviceStartsItsDownloadAndPlaysNothing) {
    web.Make(PkgRes(), "audio/sfx_web.wav.bytes");
    // The manifest is read again so that the loader knows the bundle just made.
    ASSERT_TRUE(AssetBundleLoader::ReloadManifest());
    int index = 3;
    EXPECT_FALSE(audio->PlaySFX("Audio/sfx_web.wav", index));
    EXPECT_EQ(index, -1);
    ASSERT_TRUE(StepUntil([] { return ResManager::IsLocalAsset("Audio/sfx_web.wav"); }));
    // The first request is not queued; once the asset is on the device, the caller has to ask
    // again.
    EXPECT_TRUE(audio->PlaySFX("Audio/sfx_web.wav", index));
}

TEST_F(AudioDownloadTest, MusicAfterDownloadStartsOnlyForTheLatestRequestAndWithTheSwitchOn) {
    web.Make(PkgRes(), "audio/music_web.ogg.bytes");
    ASSERT_TRUE(AssetBundleLoader::ReloadManifest());
    audio->PlayBGM("Audio/music_web.ogg");
    // Switched off while the download is still running, so the decision to play must be made again
    // on arrival.
    audio->SetMusicOn(false);
    ASSERT_TRUE(StepUntil([] { return ResManager::IsLocalAsset("Audio/music_web.ogg"); }));
    // Gives a late start a few frames to show itself before the sources are checked.
    Step(3);
    EXPECT_FALSE(audio->bgmSource(0)->clip());
    EXPECT_FALSE(audio->bgmSource(1)->clip());
    EXPECT_EQ(ClipRefs("Audio/music_web.ogg"), 0);
}

}  // namespace
}  // namespace kez
