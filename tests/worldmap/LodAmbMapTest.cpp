/*
 * Checks how loud the map's ambience voices play while the camera, the music and pauses change.
 * The fixture starts a map at a known LOD distance and brings up the audio manager. Each test then
 * plays a clip through the manager, steps frames of fixed length and reads volumes or ratios back
 * from a voice's source and its LodAmbMap. The expected volume is a product of the distance curve
 * and separate ratios for sound volume, clip volume, cross-fade and music, so the tests move one
 * or two factors and hold the rest.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/KEZConf.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "resources/ResModule.h"
#include "services/AudioManager.h"
#include "tests/services/AudioTestSupport.h"
#include "tests/worldmap/WorldMapTestSupport.h"
#include "ui/toolkit/UiTools.h"
#include "worldmap/LodAmbMap.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez::test {
namespace {

using audio_test::Fade;
using Layer = AudioManager::AmbLayer;

// Seconds per frame: ten steps make one second, so fade times below are step counts times 0.1.
constexpr float kStep = 0.1f;

// The ambience voices' curve: 1 at LOD distance 0 down to 0 at 1000.
float Curve(float d) { return std::clamp(1.0f - d / 1000.0f, 0.0f, 1.0f); }

class LodAmbMapTest : public WorldMapFixture {
protected:
    void SetUp() override {
        WorldMapFixture::SetUp();
        engine::Application::SetPlatform(engine::RuntimePlatform::Android);
        KEZConf::InitConfig("{}");
        ASSERT_TRUE(audio_test::InstallAudioBundles(dirs_->PackageRes()));
        engine::GameObject::Create("AppRoot")->AddComponent<ResModule>();
        StartMap(5, 40);  // LOD distance 200
        audio = AudioManager::Instance();
        audio->LoadSFXObj();
    }
    void TearDown() override {
        // The audio goes before the base fixture's world, the reverse of the order in SetUp.
        AudioManager::Reset();
        WorldMapFixture::TearDown();
    }
    static void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) engine::PlayerLoop::Step(kStep);
    }
    // The component sits on the same object as the voice's source. Layers that switch voices need
    // the index from ambIndex, since voice 0 may not be the one playing.
    LodAmbMap* Lod(Layer layer, int voice = 0) { return audio->ambSource(layer, voice)->GetComponent<LodAmbMap>(); }
    AudioManager* audio = nullptr;
};

TEST_F(LodAmbMapTest, VolumeIsTheCurveAtTheLodDistanceTimesTheRatios) {
    audio->SetSoundVolume(0.5f);
    audio->PlayAmbMapMid("Audio/amb_mid1.ogg", 0.8f);
    engine::AudioSource* mid = audio->ambSource(Layer::Mid);
    ASSERT_TRUE(mid->isPlaying());
    // 0.8 from the curve at 200, times 0.5 and 0.8, gives 0.32; at 600 the curve gives 0.4 and the
    // product drops to 0.16.
    EXPECT_NEAR(mid->volume(), Curve(200) * 0.5f * 0.8f, 1e-5f);
    EXPECT_TRUE(mid->loop);
    Step();  // the voices register with the level-of-detail updates
    // The map zooms out: the next level-of-detail update follows.
    WorldCameraImpl::SetCameraViewDist(15);  // 600
    LodManager::GetInstance()->UpdateLod();
    EXPECT_NEAR(mid->volume(), Curve(600) * 0.5f * 0.8f, 1e-5f);
    // The sound switch does not silence the ambience.
    audio->SetSoundOn(false);
    EXPECT_GT(Lod(Layer::Mid)->UpdateVolume(), 0.0f);
}

TEST_F(LodAmbMapTest, CastleCrossFadesAsTheDistanceMovesAndDropsRequestsMeanwhile) {
    audio->PlayAmbMapCastle("Audio/amb_castle1.ogg", 1);
    // 2.5 seconds outlast the 2 second cross-fade, so the next request is not dropped as one made
    // in mid-fade.
    Step(25);
    const int first = audio->ambIndex(Layer::Castle);
    audio->PlayAmbMapCastle("Audio/amb_castle2.ogg", 1);
    const int second = audio->ambIndex(Layer::Castle);
    ASSERT_NE(first, second);
    audio->PlayAmbMapCastle("Audio/amb_castle1.ogg", 1);  // ignored while fading
    EXPECT_EQ(audio->ambIndex(Layer::Castle), second);
    for (int k = 0; k <= 20; ++k) {
        const float view = 5.0f + k;  // the camera moves every frame
        WorldCameraImpl::SetCameraViewDist(view);
        Step();
        const float d = view * 40;
        // The first frame after the request shows the fade at time 0, hence k from 0. The distance
        // runs from 200 to 1000 meanwhile, so both voices must follow the curve and the fade at
        // once.
        const float r = Fade(k * kStep, 2.0f);
        EXPECT_NEAR(audio->ambSource(Layer::Castle, first)->volume(), Curve(d) * r, 1e-4f) << k;
        EXPECT_NEAR(audio->ambSource(Layer::Castle, second)->volume(), Curve(d) * (1 - r), 1e-4f) << k;
    }
    // The loop ends at exactly 2 seconds; one more frame finishes the fade and frees the old
    // voice's clip.
    Step();
    EXPECT_FALSE(audio->ambCrossfading(Layer::Castle));
    EXPECT_FALSE(audio->ambSource(Layer::Castle, first)->clip());
    EXPECT_EQ(audio_test::ClipRefs("Audio/amb_castle1.ogg"), 0);
    audio->PlayAmbMapCastle("Audio/amb_castle1.ogg", 1);
    EXPECT_EQ(audio->ambIndex(Layer::Castle), first);
}

TEST_F(LodAmbMapTest, MusicFromSilenceHalvesTheAmbienceAndItsStopRestoresIt) {
    audio->PlayAmbMapFar("Audio/amb_far1.ogg", 1);
    audio->SetBGMFadeTimeMax(1.0f);
    audio->PlayBGM("Audio/music_a.ogg");
    for (int k = 0; k <= 10; ++k) {
        Step();
        // As the fade falls from 1 to 0, this ratio falls from 1 to 0.5.
        EXPECT_NEAR(Lod(Layer::Far)->_withBgmVolumeRatio, (Fade(k * kStep, 1.0f) + 1) * 0.5f, 1e-4f) << k;
    }
    Step(2);
    EXPECT_NEAR(audio->ambSource(Layer::Far)->volume(), Curve(200) * 0.5f, 1e-4f);
    audio->SetBGMStopFadeOutTotalTime(1.0f);
    audio->StopBGM();
    Step(12);
    EXPECT_NEAR(Lod(Layer::Far)->_withBgmVolumeRatio, 1.0f, 1e-4f);
}

TEST_F(LodAmbMapTest, PauseAndResumeFadeOnEveryVoice) {
    audio->PlayAmbMapNear("Audio/amb_near1.ogg", 1);
    Step(25);
    // The pointer is taken once and stays valid for the whole test, because pausing and resuming
    // do not switch voices.
    LodAmbMap* lod = Lod(Layer::Near, audio->ambIndex(Layer::Near));
    audio->PauseAmbMap();
    Step();
    // The first frame only starts the fade at time 0, so the volume has not moved yet.
    EXPECT_FLOAT_EQ(lod->_pauseOrResumeFadeVolumeRatio, 1.0f);
    Step(10);  // t = 1
    EXPECT_NEAR(lod->_pauseOrResumeFadeVolumeRatio, 0.0625f, 1e-4f);
    Step(12);
    EXPECT_EQ(lod->_pauseOrResumeState, LodAmbMap::PauseOrResumeState::None);
    EXPECT_EQ(lod->_pauseOrResumeFadeVolumeRatio, 0.0f);
    // A pause only turns the volume down to 0; the source keeps running.
    EXPECT_TRUE(audio->ambSource(Layer::Near, audio->ambIndex(Layer::Near))->isPlaying());
    audio->ResumeAmbMap();
    Step(11);
    // Eleven steps are the starting frame plus one second. The value mirrors the pause: 1 - 0.0625
    // = 0.9375.
    EXPECT_NEAR(lod->_pauseOrResumeFadeVolumeRatio, 0.9375f, 1e-4f);
    Step(12);
    EXPECT_EQ(lod->_pauseOrResumeFadeVolumeRatio, 1.0f);
    // A frame far longer than the fade never leaves the 0..1 range.
    audio->PauseAmbMap();
    // This frame starts the fade, so that the 10 second frame after it lands in a running one.
    engine::PlayerLoop::Step(0.1);
    engine::PlayerLoop::Step(10.0);
    EXPECT_GE(lod->_pauseOrResumeFadeVolumeRatio, 0.0f);
    EXPECT_LE(lod->_pauseOrResumeFadeVolumeRatio, 1.0f);
}

TEST_F(LodAmbMapTest, AFadeOfNoLengthEndsInItsFirstFrame) {
    audio->PlayAmbMapNear("Audio/amb_near1.ogg", 1);
    Step(25);
    LodAmbMap* lod = Lod(Layer::Near, audio->ambIndex(Layer::Near));
    // A length of 0 could turn the progress into 0 / 0, which is NaN, and a negative one could run
    // it backwards. Each round ends resumed at ratio 1, so the next pause starts from full volume.
    for (float length : {0.0f, -1.0f}) {
        lod->SetPauseOrResumeFadeTotalTime(length);
        lod->Pause();
        Step();
        EXPECT_EQ(lod->_pauseOrResumeState, LodAmbMap::PauseOrResumeState::None) << length;
        EXPECT_EQ(lod->_pauseOrResumeFadeVolumeRatio, 0.0f) << length;
        EXPECT_EQ(lod->audioSource->volume(), 0.0f) << length;
        lod->Resume();
        Step();
        EXPECT_EQ(lod->_pauseOrResumeFadeVolumeRatio, 1.0f) << length;
        EXPECT_FALSE(std::isnan(lod->audioSource->volume())) << length;
    }
}

}  // namespace
}  // namespace kez::test
