#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/math/Vector3.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Ref.h"
#include "services/AmbienceVoice.h"

namespace kez {

// One play request, filled before each start and reset by PlayAudio.
struct ClipInfo {
    std::shared_ptr<engine::AudioClip> Clip;
    float Volume = 1;
    float Pitch = 1;
    float SpatialBlend = 1;
    bool Loop = false;
    std::optional<float> DelaySecond;
    std::optional<float> Distance = 50.0f;
    void Clear() { *this = ClipInfo(); }
};

// The volume envelope of one effect voice: a fade-in from the start and a
// fade-out before the clip's end, repeated for a looping effect.
struct AudioFadeQueue {
    bool _update = false;
    float _time = 0;
    engine::Ref<engine::AudioSource> _audioSource;
    int _index = -1;
    float _volume = 0;
    float _fadeInTime = 0, _fadeInMaxTime = 0, _fadeInStartTime = 0;
    float _fadeOutTime = 0, _fadeOutMaxTime = 0, _fadeOutStartTime = 0;
    bool _fadeInUpdate = false, _fadeOutUpdate = false;
    float _originVolume = 0;
    bool _loop = false;

    void Init(engine::AudioSource* source, int index, float delay, float volume, float length, float fadeInTime,
              float fadeOutTime, float originVolume, bool loop);
    void Update(float dt);
};

// One fade-to-stop job of the close ring.
struct AudioCloseQueue {
    float _fadeTime = 0;
    float _maxFadeTime = 0;
    int _index = -1;
    engine::Ref<engine::AudioSource> _audioSource;
    float _originVolume = 0;
    bool _update = false;
};

// What an effect request asks for besides its path.
struct EffectRequest {
    float delay = 0;
    float volume = 1;
    int priority = 0;
    bool loop = false;
    float fadeInTime = 0;
    float fadeOutTime = 0;
    engine::Transform* playObj = nullptr;
    std::optional<engine::Vector3> position;
    std::optional<float> distance;
    float pitch = 1;
};

// Plays every sound of the client: effects on a fixed bank of 20 voices,
// music on two cross-fading voices and the four map ambience layers, under
// the stored audio settings (UiTools). One process-wide instance, made on
// first access, stepped once per frame by the resource module and thrown
// away by its reset. Clips are assets loaded by path; the manager holds one
// loader reference per clip a voice keeps. Main thread only.
class AudioManager {
public:
    static constexpr int FAKE_INDEX = -1;
    static constexpr int BGM_INDEX = 100;
    static constexpr int kSfxCount = 20;
    static constexpr int kCloseQueueCount = 4;

    enum class BGMPauseOrResumeState { None = 0, Pause = 1, Resume = 2 };
    enum class BGMDuckingState { None = 0, Ducking = 1, Unducking = 2 };
    using BGMLoadedDelegate = std::function<void(const std::string& path, engine::AudioSource* source)>;

    AudioManager();
    ~AudioManager();
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    static AudioManager* Instance();
    // Whether an instance exists, without making one.
    static bool HasInstance();
    // Unloads everything and destroys the instance with its voices.
    static void Reset();

    // The fade curve (1 - elapsed / duration)^4, the ratio clamped to 0..1;
    // a duration of 0 is a fade complete at once.
    static float FadeOutRatio(float elapsed, float duration);

    // Builds every voice from the templates under "Prefabs/Audio/".
    void LoadSFXObj();
    // The per-frame step.
    void Update();

    // ---- settings
    bool MusicOn() const;
    void SetMusicOn(bool on);
    bool SoundOn() const;
    void SetSoundOn(bool on);
    float MusicVolume() const;
    void SetMusicVolume(float volume);
    float SoundVolume() const;
    void SetSoundVolume(float volume);

    // ---- effects
    bool PlaySFX(const std::string& path, int& index, const EffectRequest& request = {});
    bool PlayBSFX(const std::string& path, int& index, const EffectRequest& request = {});
    bool PlayCSFX(const std::string& path, int& index, const EffectRequest& request = {});
    bool PlaySFXCloseBGM(const std::string& path, int& index, const EffectRequest& request = {});
    void PlaySFX(int index);
    void PauseSFX(int index);
    void UnPauseSFX(int index);
    void StopSFX(int index);
    void FadeOutSFX(int index, float fadeOutTime);
    void SetSFXFade(int index, float delay, float volume, float length, float fadeInMaxTime, float fadeOutMaxTime,
                    float originVolume);
    float GetClipLength(int index) const;
    std::shared_ptr<engine::AudioClip> LoadAudioClip(const std::string& path);
    // The toolkit's interface sound: the voice used, or null.
    engine::AudioSource* PlayUISFX(const std::shared_ptr<engine::AudioClip>& clip, float volume = 1.0f);

    // ---- listener
    void SetListenerPosition(engine::Vector3 position);
    void SetListenerTarget(engine::Transform* target);
    float GetDistanceFromListener(engine::Vector3 position) const;

    // ---- music
    void PlayBGM(const std::string& path, bool loop = true, bool force = false, float baseVolumeRatio = 1.0f);
    void StopBGM();
    void PauseBGM();
    void ResumeBGM();
    void DuckingBGM();
    void UnduckingBGM();
    float GetBGMClipLength() const;
    void SetBGMFadeTimeMax(float fadeTimeMax) { _bgmFadeTimeMax = fadeTimeMax; }
    void SetBGMStopFadeOutTotalTime(float time) { _bgmStopFadeOutTotalTime = time; }
    void SetBGMPauseOrResumeFadeTotalTime(float time) { _bgmPauseOrResumeFadeTotalTime = time; }
    void SetBGMDuckingTotalTime(float time) { _bgmDuckingTotalTime = time; }
    void SetBGMDuckingVolumeTarget(float target) { _bgmDuckingVolumeTarget = target; }
    void SwitchMusic(bool turnOn);
    BGMLoadedDelegate bgmLoadedDelegate;

    // ---- map ambience
    void PlayAmbMapCastle(const std::string& path, float baseVolumeRatio);
    void PlayAmbMapNear(const std::string& path, float baseVolumeRatio);
    void PlayAmbMapMid(const std::string& path, float baseVolumeRatio);
    void PlayAmbMapFar(const std::string& path, float baseVolumeRatio);
    void SetAmbMapCastleFadeTimeMax(float seconds) { castle_.fadeTimeMax = seconds; }
    void SetAmbMapNearFadeTimeMax(float seconds) { near_.fadeTimeMax = seconds; }
    void PauseAmbMap();
    void ResumeAmbMap();
    void SetAmbMapPauseOrResumeFadeTotalTime(float seconds);
    // The with-music ratio of every ambience voice, applied at once.
    void UpdateAmbVolume(float volume);

    // ---- introspection (tests, diagnostics)
    engine::GameObject* audioController() const { return _audioController.get(); }
    engine::AudioSource* sfxSource(int index) const;
    engine::AudioSource* bgmSource(int index) const;
    int bgmIndex() const { return _bgmIndex; }
    bool bgmCrossfading() const { return _bgmCrossfade; }
    float bgmPauseRatio() const { return _bgmPauseOrResumeFadeVolumeRatio; }
    float bgmDuckingRatio() const { return _bgmDuckingVolumeRatio; }
    bool sfxInUse(int index) const { return ValidSfx(index) && _sfxIndexes[index] == 1; }
    int sfxPriority(int index) const { return ValidSfx(index) ? _sfxPriorities[index] : 0; }
    const std::string& sfxPath(int index) const;
    enum class AmbLayer { Castle, Near, Mid, Far };
    // The layer's voice (0 or 1 for castle and near), or null.
    engine::AudioSource* ambSource(AmbLayer layer, int voice = 0) const;
    int ambIndex(AmbLayer layer) const;
    bool ambCrossfading(AmbLayer layer) const;

private:
    // A two-voice ambience layer (castle, near) or, with one voice, mid and far.
    struct AmbVoices {
        std::array<engine::Ref<engine::AudioSource>, 2> sources;
        std::array<engine::Ref<engine::Component>, 2> lods;
        int index = 0;
        std::array<std::string, 2> paths;
        std::string currPath;
        bool crossfade = false;
        float fadeTime = 0;
        float fadeTimeMax = 2.0f;
        ClipInfo clip;
        int uid = 0;
    };
    enum class EffectKind { Plain, B, C };

    static bool ValidSfx(int index) { return index >= 0 && index < kSfxCount; }
    static AmbienceVoice* Lod(const engine::Ref<engine::Component>& c);
    static void ReleaseClip(const std::string& path);
    static std::shared_ptr<engine::AudioClip> LoadLocalClip(const std::string& path);
    static void PlayAudio(engine::AudioSource* source, ClipInfo& info);
    void ResetState();
    engine::GameObject* LoadVoiceTemplate(const std::string& path);
    void BuildLayerVoices(AmbVoices& layer, const std::string& path, int copies);

    bool StartEffect(EffectKind kind, const std::string& path, int& index, const EffectRequest& request);
    int ChooseVoice() const;
    void DelSFXClip(int index);
    void AddCloseQueue(int index, float seconds);
    void UpdateCloseQueue(AudioCloseQueue& job, float dt);
    void NotifyCloseSFX(int index);
    void UpdateSfxScan();
    void UnloadSFX();

    // music
    void ApplyBGMVolume(int voice, float tempRatio);
    void ApplyBothBGMVolumes();
    void GiveBackBGM(int voice);
    void UnloadBGM();
    void StartNewTrack(const std::string& path, const std::shared_ptr<engine::AudioClip>& clip, bool loop,
                       float baseVolumeRatio);
    void UpdateBGMCrossfade(float dt);
    void UpdateBGMStop(float dt);
    void UpdateBGMPauseOrResume(float dt);
    void UpdateBGMDucking(float dt);

    // ambience
    void PlayAmbTwoVoices(AmbVoices& layer, const std::string& path, float baseVolumeRatio);
    void PlayAmbOneVoice(AmbVoices& layer, const std::string& path, float baseVolumeRatio);
    void StartAmbTwoVoices(AmbVoices& layer, const std::string& path, const std::shared_ptr<engine::AudioClip>& clip,
                           float baseVolumeRatio);
    void StartAmbOneVoice(AmbVoices& layer, const std::string& path, const std::shared_ptr<engine::AudioClip>& clip,
                          float baseVolumeRatio);
    // The clip when it is on the device; else its download starts and
    // `started` runs with it once the download succeeds while `uid` is still
    // the layer's serial, or `failed` runs when it fails.
    std::shared_ptr<engine::AudioClip> ClipOrDownload(
        const std::string& path, std::function<bool()> stillWanted,
        std::function<void(const std::shared_ptr<engine::AudioClip>&)> started, std::function<void()> failed);
    void UpdateAmbCrossfade(AmbVoices& layer, float dt);
    void UnloadAmbTwoVoices(AmbVoices& layer);
    void UnloadAmbOneVoice(AmbVoices& layer);
    const AmbVoices& Layer(AmbLayer layer) const;

    static inline std::shared_ptr<AudioManager> _instance;
    // Download completions hold this, so that none outlives the manager.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    engine::Ref<engine::GameObject> _audioController;
    engine::Ref<engine::GameObject> _audioListener;
    engine::Ref<engine::Transform> _audioListenerTarget;

    std::array<engine::Ref<engine::AudioSource>, kSfxCount> _sfxSources;
    std::array<std::string, kSfxCount> _sfxPaths;
    std::array<int, kSfxCount> _sfxIndexes{};
    std::array<int, kSfxCount> _pauseIndexes{};
    std::array<int, kSfxCount> _sfxPriorities{};
    std::array<engine::Ref<engine::Transform>, kSfxCount> _playSFXTrans;
    ClipInfo _sfxClip;
    int _currUseIndex = -1;
    int _bIndex = -1;
    int _cIndex = -1;
    std::vector<AudioCloseQueue> _closeQueues;
    int _closeQueueIndex = 0;
    std::array<AudioFadeQueue, kSfxCount> _fadeQueues;

    // music
    std::string _currBGMPath;
    int _bgmIndex = 0;
    std::array<engine::Ref<engine::AudioSource>, 2> _bgmSources;
    std::array<float, 2> _bgmBaseVolumeRatios{1, 1};
    std::array<std::string, 2> _bgmPaths;
    ClipInfo _bgmClip;
    int _bgmUID = 0;
    bool _bgmCrossfade = false;
    float _bgmFadeTime = 0;
    float _bgmFadeTimeMax = 3.0f;
    bool _bgmStopFadeOut = false;
    float _bgmStopFadeOutTotalTime = 2.0f;
    float _bgmStopFadeOutCurrTime = 0;
    BGMPauseOrResumeState _bgmPauseOrResumeState = BGMPauseOrResumeState::None;
    float _bgmPauseOrResumeFadeVolumeRatio = 1;
    float _bgmPauseOrResumeFadeTotalTime = 2.0f;
    float _bgmPauseOrResumeFadeCurrTime = 0;
    BGMDuckingState _bgmDuckingState = BGMDuckingState::None;
    float _bgmDuckingVolumeRatio = 1;
    float _bgmDuckingTotalTime = 2.0f;
    float _bgmDuckingCurrTime = 0;
    float _bgmDuckingVolumeTarget = 0.4f;

    // ambience
    AmbVoices castle_;
    AmbVoices near_;
    AmbVoices mid_;
    AmbVoices far_;
};

}  // namespace kez
