// The audio manager driven from a real script: the stored settings, music
// requests under the switch, effects and the interface sound, checked on the
// manager's voices.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioSource.h"
#include "platform/lua/Lua.h"
#include "scripting/AudioManagerBinding.h"
#include "scripting/EngineBinding.h"
#include "scripting/WorldMapBinding.h"
#include "services/AudioManager.h"
#include "tests/resources/LoaderEnvironment.h"
#include "tests/services/AudioTestSupport.h"
#include "tests/support/LuaEval.h"

namespace kez {
namespace {

using audio_test::ClipRefs;

// Gives each test the audio bundles, the manager with its effect voices loaded, and a Lua state
// where the global "audio" is that same manager. Script calls can therefore be checked directly on
// the C++ side.
class AudioManagerBindingTest : public loader_env::LoaderEnvTest {
protected:
    void SetUp() override {
        LoaderEnvTest::SetUp();
        ASSERT_TRUE(audio_test::InstallAudioBundles(PkgRes()));
        audio = AudioManager::Instance();
        audio->LoadSFXObj();
        state = std::make_unique<engine::LuaState>();
        state->SetReporter([this](const std::string& m, const std::string&) { reports.push_back(m); });
        RegisterEngineClasses(*state);
        RegisterWorldMap(*state);  // the ambience component's base
        RegisterAudioManager(*state);
        Run("audio = AudioManager.Instance");
    }
    void TearDown() override {
        // The Lua state goes first because its globals still refer to the manager and its sources,
        // which the next call resets.
        state.reset();
        AudioManager::Reset();
        LoaderEnvTest::TearDown();
    }
    // On failure the message shows the latest script report, which holds the Lua error text.
    void Run(const std::string& code) { EXPECT_TRUE(state->DoString(code)) << (reports.empty() ? "" : reports.back()); }
    std::string Eval(const std::string& expr) { return test::EvalText(*state, expr); }

    AudioManager* audio = nullptr;
    std::unique_ptr<engine::LuaState> state;
    std::vector<std::string> reports;
};

TEST_F(AudioManagerBindingTest, SettingsAndTheMusicSwitchFromScript) {
    EXPECT_EQ(Eval("audio.MusicOn"), "true");
    Run("audio:PlayBGM('Audio/music_a.ogg')");  // the trailing arguments left out
    // The clip does not have to be ready at once, so frames are run until it plays. The voice
    // index is read anew each time in case the request switches voices.
    EXPECT_TRUE(FramesUntil([&] { return audio->bgmSource(audio->bgmIndex())->isPlaying(); }));
    // With a fade-out time of zero the stop takes effect within the call: the clip is gone and its
    // reference released without running another frame.
    Run("audio:SetBGMStopFadeOutTotalTime(0); audio:StopBGM()");
    EXPECT_FALSE(audio->bgmSource(audio->bgmIndex())->clip());
    EXPECT_EQ(ClipRefs("Audio/music_a.ogg"), 0);

    Run("audio.MusicOn = false; audio.SoundVolume = 0.25; audio.MusicVolume = 1.7");
    EXPECT_FALSE(audio->MusicOn());
    EXPECT_EQ(audio->SoundVolume(), 0.25f);
    EXPECT_EQ(audio->MusicVolume(), 1.0f);  // clamped
    EXPECT_EQ(Eval("audio.MusicVolume"), "1");
    // With music off a request loads nothing unless forced.
    Run("audio:PlayBGM('Audio/music_b.ogg', true, false, 1)");
    EXPECT_EQ(ClipRefs("Audio/music_b.ogg"), 0);
    // Only the third argument differs from the refused call. Set to true, it starts the music
    // although the switch is off.
    Run("audio:PlayBGM('Audio/music_b.ogg', true, true, 1)");
    EXPECT_TRUE(audio->bgmSource(audio->bgmIndex())->isPlaying());
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(AudioManagerBindingTest, EffectsAndTheInterfaceSoundFromScript) {
    // The call returns two values, whether the effect started and which voice plays it. Both are
    // kept as Lua globals so that later snippets can use them.
    Run("started, index = audio:PlaySFX('Audio/click.wav', AudioManager.FAKE_INDEX, 0, 0.5, 3, true)");
    EXPECT_EQ(Eval("started"), "true");
    const int voice = std::stoi(Eval("index"));
    // The range is asserted first because the index is used to pick a voice below.
    ASSERT_GE(voice, 0);
    ASSERT_LT(voice, AudioManager::kSfxCount);
    // Held by reference, so the record read after the stop shows how that play ended.
    const auto& plays = audio->sfxSource(voice)->plays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].clip, "click");
    EXPECT_TRUE(audio->sfxSource(voice)->loop);
    EXPECT_EQ(ClipRefs("Audio/click.wav"), 1);
    Run("audio:StopSFX(index)");
    EXPECT_FALSE(audio->sfxSource(voice)->isPlaying());
    EXPECT_NE(plays[0].end, engine::AudioSource::End::None);

    Run("clip = audio:LoadAudioClip('Audio/click.wav'); source = audio:PlayUISFX(clip, 0.5)");
    EXPECT_EQ(Eval("source.isPlaying"), "true");
    EXPECT_EQ(Eval("source.clip.name"), "click");
    // The interface sound obeys the sound switch.
    Run("audio.SoundOn = false");
    EXPECT_FALSE(audio->SoundOn());
    // With sound off the call returns nil instead of a source, so a script must test the result
    // before using it.
    EXPECT_EQ(Eval("audio:PlayUISFX(clip) == nil"), "true");
    EXPECT_TRUE(reports.empty()) << reports.front();
}

}  // namespace
}  // namespace kez
