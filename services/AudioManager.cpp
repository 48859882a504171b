/*
 * Plays sound effects, background music and map ambience on audio sources that hang under one
 * controller object, which is kept across scene loads. The constructor makes no voices, so
 * LoadSFXObj has to run before anything can be heard. A play call takes a clip that is on the
 * device, or requests it and gets null for now, then hands it to PlayAudio on a chosen voice. The
 * path is stored beside the voice because ReleaseClip needs it to give the clip's reference back.
 * Update then moves fades, follows targets and frees finished effect voices, frame by frame.
 */
#include "services/AudioManager.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "platform/audio/AudioListener.h"
#include "platform/loop/ResetList.h"
#include "platform/loop/Time.h"
#include "platform/scene/Object.h"
#include "platform/scene/Transform.h"
#include "resources/AssetLoader.h"
#include "resources/ResCache.h"
#include "resources/ResManager.h"
#include "resources/ResModule.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UiTools.h"

namespace kez {

namespace {

// Registered during static initialisation, before an instance need exist; Reset returns at once
// when there is none.
const bool kResetRegistered = engine::ResetList::Add("AudioManager", [] { AudioManager::Reset(); });

// Lets sfxPath return a reference for a bad index: it must outlive the call, which a local string
// would not.
const std::string kEmpty;

}  // namespace

// ---- fades

float AudioManager::FadeOutRatio(float elapsed, float duration) {
    // A fade of zero or negative length counts as finished, which also avoids dividing by zero.
    // The clamp lets callers pass an elapsed time beyond the duration and still get exactly 0 at
    // the end.
    const float t = duration > 0 ? std::clamp(elapsed / duration, 0.0f, 1.0f) : 1.0f;
    const float a = 1.0f - t;
    // The fourth power falls quickly and then flattens out: a quarter of the way through a is 0.75
    // and the result about 0.316, halfway it is 0.0625. Fade-ins use one minus this value, so they
    // have reached 0.9375 by their midpoint.
    return a * a * a * a;
}

// Overwrites all of the envelope, so a voice that gets a new sound does not inherit the fades of
// its last one. Volumes are given without the user's sound volume, which Update multiplies in.
void AudioFadeQueue::Init(engine::AudioSource* source, int index, float delay, float volume, float length,
                          float fadeInTime, float fadeOutTime, float originVolume, bool loop) {
    _audioSource = source;
    _index = index;
    _volume = volume;
    _time = 0;
    _fadeInTime = 0;
    _fadeOutTime = 0;
    _fadeInMaxTime = fadeInTime;
    _fadeOutMaxTime = fadeOutTime;
    _fadeInStartTime = delay;
    // The fade-out is placed so that it ends with the clip: delay 0.5, length 4 and a fade-out of
    // 1 start it at 3.5 and end it at 4.5.
    _fadeOutStartTime = delay + length - fadeOutTime;
    _fadeInUpdate = fadeInTime > 0;
    _fadeOutUpdate = fadeOutTime > 0;
    _originVolume = originVolume;
    _loop = loop;
    // With neither fade requested the envelope is idle from the start, and Update leaves the
    // source's volume alone.
    _update = _fadeInUpdate || _fadeOutUpdate;
}

// Moves the volume between _originVolume and _volume. _time picks the moment each fade starts,
// while _fadeInTime and _fadeOutTime count progress inside the fade.
void AudioFadeQueue::Update(float dt) {
    if (!_update) return;
    engine::AudioSource* source = _audioSource.get();
    if (source == nullptr) {
        _update = false;
        return;
    }
    // Read on each step, so a change of the sound setting is heard while a fade is still running.
    const float soundVolume = UiTools::soundVolume();
    if (_fadeInUpdate && _time >= _fadeInStartTime) {
        const float r = AudioManager::FadeOutRatio(_fadeInTime, _fadeInMaxTime);
        source->SetVolume(soundVolume * (_originVolume + (1 - r) * (_volume - _originVolume)));
        // The comparison is strict, so the fade ends on a step where its time has passed the
        // maximum; the exact target volume is then written once and the fade switched off.
        if (_fadeInTime > _fadeInMaxTime) {
            source->SetVolume(soundVolume * _volume);
            _fadeInUpdate = false;
        } else {
            _fadeInTime += dt;
        }
    }
    // Comes after the fade-in, so where the two overlap on a short clip the fade-out's volume is
    // the one that stays.
    if (_fadeOutUpdate && _time >= _fadeOutStartTime) {
        const float r = AudioManager::FadeOutRatio(_fadeOutTime, _fadeOutMaxTime);
        source->SetVolume(soundVolume * (_originVolume + r * (_volume - _originVolume)));
        if (_fadeOutTime > _fadeOutMaxTime) {
            source->SetVolume(soundVolume * _originVolume);
            _fadeOutUpdate = false;
        } else {
            _fadeOutTime += dt;
        }
    }
    _time += dt;
    // Adding the fade-out length back gives delay plus clip length, 4.5 in the example with a
    // start at 3.5 and a fade-out of 1.
    const float period = _fadeOutStartTime + _fadeOutMaxTime;
    if (_loop && _time > period) {
        // A period of zero length (no clip length, no fade-out) restarts at 0.
        _time = period > 0 ? std::fmod(_time, period) : 0.0f;
        // Both fades are armed again for the next round, but only those that were given a length.
        _fadeInTime = 0;
        _fadeOutTime = 0;
        _fadeInUpdate = _fadeInMaxTime > 0;
        _fadeOutUpdate = _fadeOutMaxTime > 0;
    }
    _update = _fadeInUpdate || _fadeOutUpdate;
}

// ---- life cycle

AudioManager::AudioManager() {
    engine::GameObject* controller = engine::GameObject::Create("AudioController");
    // Voices and listener are children of this object, so keeping it alive across scene loads
    // keeps them too.
    engine::Object::DontDestroyOnLoad(controller);
    _audioController = controller;
    engine::GameObject* listener = engine::GameObject::Create("AudioListener");
    listener->AddComponent<engine::AudioListener>();
    listener->transform()->SetParent(controller->transform(), false);
    _audioListener = listener;
    // State is set before the hooks go in, so a hook that fires finds the free-voice marks and
    // indexes already valid.
    ResetState();
    ResModule::AudioManagerUpdate.Install(this, [this] { Update(); });
    ResModule::AudioManagerReset.Install(this, [] { AudioManager::Reset(); });
    ToolkitHooks::Get().PlayUISound.Install(this, [this](const std::shared_ptr<engine::AudioClip>& clip, float v) {
        // The hook reports a voice number while PlayUISFX returns a source, so the number is found
        // by comparing pointers; -1 means nothing was played.
        engine::AudioSource* used = PlayUISFX(clip, v);
        if (used == nullptr) return -1;
        for (int i = 0; i < kSfxCount; ++i)
            if (_sfxSources[i].get() == used) return i;
        return -1;
    });
}

// The hooks capture this and have to be removed before the object goes. Clearing the flag behind
// alive_ makes download callbacks that are still pending return without touching the manager.
AudioManager::~AudioManager() {
    *alive_ = false;
    ResModule::AudioManagerUpdate.Remove(this);
    ResModule::AudioManagerReset.Remove(this);
    ToolkitHooks::Get().PlayUISound.Remove(this);
}

// Sets bookkeeping only: it neither stops a source nor releases a clip. Clearing a path that still
// stands for a held reference would lose that reference, so it belongs at construction, when
// nothing is held.
void AudioManager::ResetState() {
    _currUseIndex = -1;
    _bIndex = -1;
    _cIndex = -1;
    _sfxIndexes.fill(0);
    _pauseIndexes.fill(0);
    _sfxPriorities.fill(0);
    for (auto& p : _sfxPaths) p.clear();
    for (auto& q : _fadeQueues) q = AudioFadeQueue();
    _closeQueueIndex = 0;
    _closeQueues.assign(kCloseQueueCount, AudioCloseQueue());
    _currBGMPath.clear();
    _bgmIndex = 0;
    _bgmUID = 0;
    _bgmCrossfade = false;
    _bgmFadeTime = 0;
    for (auto& p : _bgmPaths) p.clear();
    _bgmBaseVolumeRatios = {1, 1};
    for (AmbVoices* layer : {&castle_, &near_}) {
        layer->index = 0;
        for (auto& p : layer->paths) p.clear();
        layer->currPath.clear();
        layer->crossfade = false;
        layer->fadeTime = 0;
        layer->uid = 0;
    }
}

// Builds the manager on first use. HasInstance and Reset look at the pointer instead, so asking or
// resetting does not create one.
AudioManager* AudioManager::Instance() {
    if (!_instance) _instance = std::make_shared<AudioManager>();
    return _instance.get();
}

bool AudioManager::HasInstance() { return _instance != nullptr; }

void AudioManager::Reset() {
    if (!_instance) return;
    // This second owner keeps the object alive until the end of the function, even after _instance
    // has been cleared.
    std::shared_ptr<AudioManager> self = _instance;
    // References are given back while the stored paths and sources still exist; the controller
    // that carries the sources is destroyed afterwards.
    self->UnloadBGM();
    self->UnloadSFX();
    self->UnloadAmbTwoVoices(self->castle_);
    self->UnloadAmbTwoVoices(self->near_);
    self->UnloadAmbOneVoice(self->mid_);
    self->UnloadAmbOneVoice(self->far_);
    engine::Object::DestroyImmediate(self->_audioController.get());
    _instance.reset();
}

// ---- voices

engine::GameObject* AudioManager::LoadVoiceTemplate(const std::string& path) {
    engine::GameObject* controller = _audioController.get();
    if (controller == nullptr) return nullptr;
    return ResCache::CacheGameObject(controller, path);
}

// Fills the slots of one ambience layer. With copies at 0 the loaded object itself becomes the
// voice in slot 0 and slot 1 stays empty; with 2, as for the layers that cross-fade, the loaded
// object serves only as a template.
void AudioManager::BuildLayerVoices(AmbVoices& layer, const std::string& path, int copies) {
    engine::GameObject* loaded = LoadVoiceTemplate(path);
    if (loaded == nullptr) return;
    // The controller is known to exist here, because LoadVoiceTemplate returns null without one.
    engine::Transform* parent = _audioController->transform();
    auto keep = [&layer](int slot, engine::GameObject* go) {
        layer.sources[slot] = go->GetComponent<engine::AudioSource>();
        auto* lod = go->GetComponent<AmbienceVoice>();
        // Kept as a Component reference, and turned back into an AmbienceVoice by Lod through
        // another dynamic_cast. A voice without that component stores null, which the users of Lod
        // skip.
        layer.lods[slot] = dynamic_cast<engine::Component*>(lod);
        if (lod != nullptr) {
            lod->SetBaseVolumeRatio(1);
            lod->SetCrossFadeVolumeRatio(1);
        }
    };
    if (copies == 0) {
        keep(0, loaded);
        return;
    }
    // Takes the part after the last slash, so "Prefabs/Audio/SFXAmbMapCastle" names its copies
    // SFXAmbMapCastle00 and SFXAmbMapCastle01. Without a slash, npos + 1 wraps to 0 and the whole
    // path is used.
    const std::string base = path.substr(path.find_last_of('/') + 1);
    for (int i = 0; i < copies; ++i) {
        engine::GameObject* copy = engine::Instantiate(*loaded, parent, false);
        copy->SetName(fmt::format("{}{:02}", base, i));
        keep(i, copy);
    }
    loaded->SetActive(false);
}

// Creates the voices the rest of the class plays on. A prefab that fails to load leaves its
// sources null, and the play and update methods check for that.
void AudioManager::LoadSFXObj() {
    if (!_audioController) return;
    engine::Transform* parent = _audioController->transform();
    if (engine::GameObject* sfx = LoadVoiceTemplate("Prefabs/Audio/SFX")) {
        for (int i = 0; i < kSfxCount; ++i) {
            engine::GameObject* copy = engine::Instantiate(*sfx, parent, false);
            copy->SetName(fmt::format("SFX{:02}", i));
            _sfxSources[i] = copy->GetComponent<engine::AudioSource>();
        }
        sfx->SetActive(false);
    }
    if (engine::GameObject* bgm = LoadVoiceTemplate("Prefabs/Audio/SFXBgm")) {
        for (int i = 0; i < 2; ++i) {
            engine::GameObject* copy = engine::Instantiate(*bgm, parent, false);
            copy->SetName(fmt::format("SFXBgm{:02}", i));
            _bgmSources[i] = copy->GetComponent<engine::AudioSource>();
        }
        bgm->SetActive(false);
    }
    BuildLayerVoices(castle_, "Prefabs/Audio/SFXAmbMapCastle", 2);
    BuildLayerVoices(near_, "Prefabs/Audio/SFXAmbMapNear", 2);
    BuildLayerVoices(mid_, "Prefabs/Audio/SFXAmbMapMid", 0);
    BuildLayerVoices(far_, "Prefabs/Audio/SFXAmbMapFar", 0);
}

// The range check comes first because indexes arrive from callers, and a failed start hands them
// FAKE_INDEX.
engine::AudioSource* AudioManager::sfxSource(int index) const {
    return ValidSfx(index) ? _sfxSources[index].get() : nullptr;
}

engine::AudioSource* AudioManager::bgmSource(int index) const {
    return index == 0 || index == 1 ? _bgmSources[index].get() : nullptr;
}

const std::string& AudioManager::sfxPath(int index) const { return ValidSfx(index) ? _sfxPaths[index] : kEmpty; }

AmbienceVoice* AudioManager::Lod(const engine::Ref<engine::Component>& c) {
    return dynamic_cast<AmbienceVoice*>(c.get());
}

// ---- clips

void AudioManager::ReleaseClip(const std::string& path) {
    // An empty path means the voice holds no reference. Callers clear or replace the stored path
    // right after this call, so the same reference is not given back twice.
    if (path.empty()) return;
    auto loader = AbstractLoader::GetCacheLoader<AssetLoader>(path, &engine::AudioClip::StaticType());
    if (loader) loader->Release();
}

std::shared_ptr<engine::AudioClip> AudioManager::LoadLocalClip(const std::string& path) {
    return ResManager::LoadAsset<engine::AudioClip>(path);
}

// The common last step for effects, music and ambience. The info object is a reused member of the
// caller, so it is cleared on both ways out and one sound's settings do not leak into the next.
void AudioManager::PlayAudio(engine::AudioSource* source, ClipInfo& info) {
    if (source == nullptr) {
        info.Clear();
        return;
    }
    // The voice may still be sounding with its former clip, so it is silenced before the settings
    // and clip are exchanged.
    if (source->isPlaying()) source->Stop();
    source->loop = info.Loop;
    source->SetVolume(info.Volume);
    source->SetPitch(info.Pitch);
    source->SetClip(info.Clip);
    source->SetSpatialBlend(info.SpatialBlend);
    source->SetDopplerLevel(0);
    source->SetEnabled(true);
    source->SetMaxDistance(info.Distance.value_or(50.0f));
    // Tests whether a delay was given, not its size: a delay of 0 still goes through PlayDelayed.
    if (info.DelaySecond) source->PlayDelayed(*info.DelaySecond);
    else source->Play();
    info.Clear();
}

// For a clip not yet on the device this only starts the request and returns null. No callback is
// attached, so the caller has to ask again later.
std::shared_ptr<engine::AudioClip> AudioManager::LoadAudioClip(const std::string& path) {
    if (ResManager::IsLocalAsset(path)) return LoadLocalClip(path);
    ResManager::TryLoadAsset(path, {});
    return nullptr;
}

// Null has several meanings here: the path is empty, a local clip could not be loaded, or a
// request is under way. Only in the last case can started or failed be called later, and neither
// is called once stillWanted returns false.
std::shared_ptr<engine::AudioClip> AudioManager::ClipOrDownload(
    const std::string& path, std::function<bool()> stillWanted,
    std::function<void(const std::shared_ptr<engine::AudioClip>&)> started, std::function<void()> failed) {
    if (path.empty()) return nullptr;
    if (ResManager::IsLocalAsset(path)) return LoadLocalClip(path);
    // The callback may outlive the manager. It holds this weak pointer rather than an owner, and
    // checks it before running functions that captured this or a layer.
    std::weak_ptr<bool> alive = alive_;
    ResManager::TryLoadAsset(path, [alive, path, stillWanted = std::move(stillWanted), started = std::move(started),
                                    failed = std::move(failed)](bool ok, const std::shared_ptr<engine::Object>&,
                                                                const std::shared_ptr<AbstractLoader>&) {
        auto live = alive.lock();
        if (!live || !*live || !stillWanted()) return;
        // The clip is loaded by path again, so the started function receives a reference it must
        // keep or release.
        std::shared_ptr<engine::AudioClip> clip = ok ? LoadLocalClip(path) : nullptr;
        if (clip) started(clip);
        else if (failed) failed();
    });
    return nullptr;
}

// ---- settings

bool AudioManager::MusicOn() const { return UiTools::musicOn(); }

void AudioManager::SetMusicOn(bool on) {
    UiTools::SetMusicOn(on);
    // Acts on the setting as read back from UiTools, not on the argument.
    SwitchMusic(UiTools::musicOn());
}

bool AudioManager::SoundOn() const { return UiTools::soundOn(); }
void AudioManager::SetSoundOn(bool on) { UiTools::SetSoundOn(on); }
float AudioManager::MusicVolume() const { return UiTools::musicVolume(); }

// Values outside the range are cut, so 1.4 is stored as 1. The new volume goes to both music
// voices at once; during a cross-fade the next Update puts the fade ratios back on top.
void AudioManager::SetMusicVolume(float volume) {
    UiTools::SetMusicVolume(std::clamp(volume, 0.0f, 1.0f));
    ApplyBothBGMVolumes();
}

float AudioManager::SoundVolume() const { return UiTools::soundVolume(); }
// Stored for later use: effects read it when they start and while an envelope is fading, so an
// effect playing at steady volume keeps its level.
void AudioManager::SetSoundVolume(float volume) { UiTools::SetSoundVolume(std::clamp(volume, 0.0f, 1.0f)); }

// ---- effects

int AudioManager::ChooseVoice() const {
    // A free voice wins over any priority. The result may still hold a clip, so callers run
    // DelSFXClip on it before use.
    for (int i = 0; i < kSfxCount; ++i)
        if (_sfxIndexes[i] != 1) return i;
    // With all voices busy the lowest priority is given up, and the strict comparison makes the
    // first of equals win: 5, 2, 2 picks voice 1. If all stand at INT_MAX, priority cannot decide
    // and playing time does.
    const bool allMax = std::all_of(_sfxPriorities.begin(), _sfxPriorities.end(), [](int p) { return p == INT_MAX; });
    int best = 0;
    if (!allMax) {
        for (int i = 1; i < kSfxCount; ++i)
            if (_sfxPriorities[i] < _sfxPriorities[best]) best = i;
        return best;
    }
    // Picks the voice with the smallest playback time; a missing source counts as 0.
    auto played = [this](int i) { return _sfxSources[i] ? _sfxSources[i]->time() : 0.0f; };
    for (int i = 1; i < kSfxCount; ++i)
        if (played(i) < played(best)) best = i;
    return best;
}

// Frees a voice and gives its clip back, without stopping the source first. A second call does no
// harm, since the path is empty by then. Priority and envelope stay as they were, so whoever
// reuses the voice has to set them.
void AudioManager::DelSFXClip(int index) {
    if (!ValidSfx(index)) return;
    if (index == _bIndex) _bIndex = -1;
    if (index == _cIndex) _cIndex = -1;
    _playSFXTrans[index].reset();
    if (engine::AudioSource* s = _sfxSources[index].get()) s->SetClip(nullptr);
    _sfxIndexes[index] = 0;
    ReleaseClip(_sfxPaths[index]);
    _sfxPaths[index].clear();
}

// Shared start of all effect kinds. False leaves index at FAKE_INDEX; true means index names a
// voice that is in use. B keeps its running sound, C replaces its own, and Plain takes whatever
// ChooseVoice offers.
bool AudioManager::StartEffect(EffectKind kind, const std::string& path, int& index, const EffectRequest& request) {
    index = FAKE_INDEX;
    if (!UiTools::soundOn()) return false;
    // While a B sound holds its voice, a new B request succeeds with that voice's index, and its
    // path and settings are ignored.
    if (kind == EffectKind::B && _bIndex != -1 && _sfxIndexes[_bIndex] == 1) {
        index = _bIndex;
        return true;
    }
    const int chosen = ChooseVoice();
    DelSFXClip(chosen);
    std::shared_ptr<engine::AudioClip> clip;
    if (ResManager::IsLocalAsset(path)) {
        clip = LoadLocalClip(path);
    } else {
        // The request only brings the clip to the device for a later call. This effect is not
        // played late, when its moment would have passed.
        ResManager::TryLoadAsset(path, {});
        return false;
    }
    int voice = chosen;
    // Tested after DelSFXClip(chosen), which resets _cIndex if it took the C voice itself.
    // Otherwise the old C sound is removed and its voice reused, so two C sounds do not run
    // together.
    if (kind == EffectKind::C && _cIndex != -1) {
        voice = _cIndex;
        DelSFXClip(voice);
    }
    engine::AudioSource* source = _sfxSources[voice].get();
    if (clip == nullptr || source == nullptr) {
        // Nothing to play it with: the reference goes back at once.
        if (clip) ReleaseClip(path);
        return false;
    }
    // An object takes precedence over a fixed position. It is also remembered, so UpdateSfxScan
    // can move the source along with it, while a fixed position is set just once. With neither,
    // the sound is not spatial.
    if (request.playObj != nullptr) {
        source->transform()->SetPosition(request.playObj->position());
        _playSFXTrans[voice] = request.playObj;
        _sfxClip.SpatialBlend = 1;
    } else if (request.position) {
        source->transform()->SetPosition(*request.position);
        _sfxClip.SpatialBlend = 1;
    } else {
        _sfxClip.SpatialBlend = 0;
    }
    _sfxClip.Clip = clip;
    _sfxClip.DelaySecond = request.delay;
    // With a fade-in the sound starts silent, because the envelope set up below rises from an
    // origin of 0; starting at full volume would be heard as a click before the first Update.
    _sfxClip.Volume = request.fadeInTime > 0 ? 0.0f : UiTools::soundVolume() * request.volume;
    // Only Plain effects use the requested pitch; B and C are played at 1.
    _sfxClip.Pitch = kind == EffectKind::Plain ? request.pitch : 1.0f;
    _sfxClip.Loop = request.loop;
    _sfxClip.Distance = request.distance;
    _sfxIndexes[voice] = 1;
    _sfxPriorities[voice] = request.priority;
    _sfxPaths[voice] = path;
    index = voice;
    // Called even when no fade is requested, because it replaces the envelope left by the voice's
    // previous sound.
    _fadeQueues[voice].Init(source, voice, request.delay, request.volume, clip->length(), request.fadeInTime,
                            request.fadeOutTime, 0, request.loop);
    PlayAudio(source, _sfxClip);
    if (kind == EffectKind::B) _bIndex = voice;
    if (kind == EffectKind::C) _cIndex = voice;
    return true;
}

bool AudioManager::PlaySFX(const std::string& path, int& index, const EffectRequest& request) {
    return StartEffect(EffectKind::Plain, path, index, request);
}

bool AudioManager::PlayBSFX(const std::string& path, int& index, const EffectRequest& request) {
    return StartEffect(EffectKind::B, path, index, request);
}

bool AudioManager::PlayCSFX(const std::string& path, int& index, const EffectRequest& request) {
    return StartEffect(EffectKind::C, path, index, request);
}

// Lets the music fade away before the effect is heard. The effect is started and paused at once,
// and NotifyCloseSFX resumes it when the music's close job ends. With sound off the music is left
// alone.
bool AudioManager::PlaySFXCloseBGM(const std::string& path, int& index, const EffectRequest& request) {
    index = FAKE_INDEX;
    if (!UiTools::soundOn()) return false;
    AddCloseQueue(BGM_INDEX, 1.5f);
    const bool started = StartEffect(EffectKind::Plain, path, index, request);
    if (started) {
        // The pause mark also keeps UpdateSfxScan from treating the silent voice as finished and
        // freeing it during the wait.
        PauseSFX(index);
        _currUseIndex = index;
    } else {
        // Without this an older index could be played when the music has closed.
        _currUseIndex = -1;
    }
    return started;
}

void AudioManager::PlaySFX(int index) {
    if (!ValidSfx(index)) return;
    _pauseIndexes[index] = 0;
    if (engine::AudioSource* s = _sfxSources[index].get()) s->Play();
}

void AudioManager::PauseSFX(int index) {
    if (!ValidSfx(index)) return;
    if (engine::AudioSource* s = _sfxSources[index].get()) s->Pause();
    _pauseIndexes[index] = 1;
}

void AudioManager::UnPauseSFX(int index) {
    if (!ValidSfx(index)) return;
    _pauseIndexes[index] = 0;
    if (engine::AudioSource* s = _sfxSources[index].get()) s->UnPause();
}

// The voice is not freed here. The next UpdateSfxScan sees that it no longer plays and releases
// it, unless it is marked as paused.
void AudioManager::StopSFX(int index) {
    if (!ValidSfx(index)) return;
    engine::AudioSource* s = _sfxSources[index].get();
    if (s != nullptr && s->clip()) s->Stop();
}

// Hands the voice to the close ring, which lowers the volume, stops the source and then frees the
// voice through DelSFXClip.
void AudioManager::FadeOutSFX(int index, float fadeOutTime) {
    if (!ValidSfx(index)) return;
    engine::AudioSource* s = _sfxSources[index].get();
    if (s != nullptr && s->clip()) AddCloseQueue(index, fadeOutTime);
}

// Replaces the envelope of a voice that already has a clip. Its clock starts at 0 with this call,
// so delay and length count from now and not from the start of the sound.
void AudioManager::SetSFXFade(int index, float delay, float volume, float length, float fadeInMaxTime,
                              float fadeOutMaxTime, float originVolume) {
    if (!ValidSfx(index)) return;
    engine::AudioSource* s = _sfxSources[index].get();
    if (s == nullptr || !s->clip()) return;
    _fadeQueues[index].Init(s, index, delay, volume, length, fadeInMaxTime, fadeOutMaxTime, originVolume, false);
}

float AudioManager::GetClipLength(int index) const {
    if (!ValidSfx(index)) return 0;
    const engine::AudioSource* s = _sfxSources[index].get();
    return s != nullptr && s->clip() ? s->clip()->length() : 0.0f;
}

// Plays a clip the caller already has. DelSFXClip leaves the voice's path empty and none is stored
// here, so freeing the voice later releases no reference.
engine::AudioSource* AudioManager::PlayUISFX(const std::shared_ptr<engine::AudioClip>& clip, float volume) {
    if (!UiTools::soundOn()) return nullptr;
    const int voice = ChooseVoice();
    DelSFXClip(voice);
    engine::AudioSource* source = _sfxSources[voice].get();
    if (!clip || source == nullptr) return nullptr;
    // A fresh voice for the choices to come: no priority of the previous
    // effect, and no envelope of it acting on this sound.
    _sfxPriorities[voice] = 0;
    _fadeQueues[voice] = AudioFadeQueue();
    _sfxClip.Clip = clip;
    _sfxClip.Pitch = 1;
    _sfxClip.SpatialBlend = 0;
    _sfxClip.Volume = UiTools::soundVolume() * volume;
    _sfxClip.Loop = false;
    _sfxClip.DelaySecond.reset();
    _sfxClip.Distance = 50.0f;
    _sfxIndexes[voice] = 1;
    PlayAudio(source, _sfxClip);
    return source;
}

// ---- close ring

void AudioManager::AddCloseQueue(int index, float seconds) {
    engine::AudioSource* source = nullptr;
    // An index that is neither a valid effect voice nor BGM_INDEX is ignored, which covers
    // FAKE_INDEX from a start that failed.
    if (ValidSfx(index)) source = _sfxSources[index].get();
    else if (index == BGM_INDEX) source = _bgmSources[_bgmIndex].get();
    else return;
    _closeQueueIndex += 1;
    // A voice already closing is re-armed; else the next idle job of the ring
    // takes it, and when all are busy the ring grows rather than drop one.
    AudioCloseQueue* job = nullptr;
    for (auto& q : _closeQueues)
        if (q._update && q._index == index) job = &q;
    const std::size_t n = _closeQueues.size();
    for (std::size_t k = 0; job == nullptr && k < n; ++k) {
        // The counter only chooses where the search begins. With 4 jobs and a counter of 5 the
        // order is 1, 2, 3, 0.
        AudioCloseQueue& q = _closeQueues[(static_cast<std::size_t>(_closeQueueIndex) + k) % n];
        if (!q._update) job = &q;
    }
    if (job == nullptr) job = &_closeQueues.emplace_back();
    job->_fadeTime = 0;
    job->_maxFadeTime = seconds;
    job->_index = index;
    job->_audioSource = source;
    // The fade starts from the volume heard now, so a voice that is already half faded and closed
    // again goes on from there without a jump.
    job->_originVolume = source != nullptr ? source->volume() : 0.0f;
    job->_update = true;
}

// One step of a job. From an origin volume of 0.8, halfway through gives 0.8 * 0.0625 = 0.05. A
// source that no longer exists ends the job without a notification.
void AudioManager::UpdateCloseQueue(AudioCloseQueue& job, float dt) {
    if (!job._update) return;
    engine::AudioSource* source = job._audioSource.get();
    if (source == nullptr) {
        job._update = false;
        return;
    }
    source->SetVolume(job._originVolume * FadeOutRatio(job._fadeTime, job._maxFadeTime));
    if (job._fadeTime > job._maxFadeTime || job._maxFadeTime <= 0) {
        source->Stop();
        // Marked idle before the notification, so the slot is free should that call need one; the
        // job is not used afterwards, as a growing ring could move it.
        job._update = false;
        NotifyCloseSFX(job._index);
    } else {
        job._fadeTime += dt;
    }
}

// What follows a finished close: music is unloaded and the effect waiting in _currUseIndex begins,
// while an effect voice is simply freed.
void AudioManager::NotifyCloseSFX(int index) {
    if (index == BGM_INDEX) {
        UnloadBGM();
        if (_currUseIndex >= 0) PlaySFX(_currUseIndex);
        return;
    }
    DelSFXClip(index);
}

// ---- frame step

void AudioManager::UpdateSfxScan() {
    for (int i = 0; i < kSfxCount; ++i) {
        engine::AudioSource* s = _sfxSources[i].get();
        // Voices are filled from slot 0 upwards, so the first empty slot means there are no more.
        if (s == nullptr) break;
        if (!s->clip()) continue;
        // A paused voice counts as in use through its mark; without it the pause would look like
        // the end of the sound and its clip would be released.
        if (s->isPlaying() || _pauseIndexes[i] == 1) {
            if (engine::Transform* follow = _playSFXTrans[i].get()) s->transform()->SetPosition(follow->position());
        } else {
            DelSFXClip(i);
        }
    }
}

// The order decides which volume stays. Close jobs run after the music steps, so a closing track
// keeps the closing volume, and envelopes run after the close jobs.
void AudioManager::Update() {
    const float dt = engine::Time::deltaTime();
    if (_bgmCrossfade) UpdateBGMCrossfade(dt);
    if (_bgmStopFadeOut) UpdateBGMStop(dt);
    if (_bgmPauseOrResumeState != BGMPauseOrResumeState::None) UpdateBGMPauseOrResume(dt);
    if (_bgmDuckingState != BGMDuckingState::None) UpdateBGMDucking(dt);
    if (castle_.crossfade) UpdateAmbCrossfade(castle_, dt);
    if (near_.crossfade) UpdateAmbCrossfade(near_, dt);
    UpdateSfxScan();
    // By index: a job's end may arm another.
    for (std::size_t i = 0; i < _closeQueues.size(); ++i) UpdateCloseQueue(_closeQueues[i], dt);
    for (auto& q : _fadeQueues) q.Update(dt);
    if (engine::Transform* target = _audioListenerTarget.get())
        if (_audioListener) _audioListener->transform()->SetPosition(target->position());
}

void AudioManager::UnloadSFX() {
    for (int i = 0; i < kSfxCount; ++i) {
        // Stopped here because DelSFXClip only takes the clip away.
        if (engine::AudioSource* s = _sfxSources[i].get()) s->Stop();
        DelSFXClip(i);
    }
}

// ---- listener

void AudioManager::SetListenerPosition(engine::Vector3 position) {
    // The target is dropped first, or the next Update would move the listener back to it.
    _audioListenerTarget.reset();
    if (_audioListener) _audioListener->transform()->SetPosition(position);
}

// Takes effect at the next Update. With null the listener stays where it last was.
void AudioManager::SetListenerTarget(engine::Transform* target) { _audioListenerTarget = target; }

float AudioManager::GetDistanceFromListener(engine::Vector3 position) const {
    // Without a listener the distance is measured from a default Vector3.
    const engine::Vector3 at = _audioListener ? _audioListener->transform()->position() : engine::Vector3();
    return engine::Vector3::Distance(at, position);
}

// ---- music

void AudioManager::ApplyBGMVolume(int voice, float tempRatio) {
    engine::AudioSource* s = _bgmSources[voice].get();
    if (s == nullptr) return;
    // The factors are independent, so pausing, ducking and a cross-fade can overlap without
    // overwriting each other's state: 0.8 music, 1 base, 1 pause, 0.5 ducking and 0.0625 fade give
    // 0.025.
    s->SetVolume(UiTools::musicVolume() * _bgmBaseVolumeRatios[voice] * _bgmPauseOrResumeFadeVolumeRatio *
                 _bgmDuckingVolumeRatio * tempRatio);
}

void AudioManager::ApplyBothBGMVolumes() {
    ApplyBGMVolume(0, 1);
    ApplyBGMVolume(1, 1);
}

void AudioManager::GiveBackBGM(int voice) {
    ReleaseClip(_bgmPaths[voice]);
    _bgmPaths[voice].clear();
}

// Empties both voices, including one that is fading out, and ends the cross-fade. _currBGMPath is
// kept, so SwitchMusic can load the track again.
void AudioManager::UnloadBGM() {
    for (int v = 0; v < 2; ++v) {
        if (engine::AudioSource* s = _bgmSources[v].get()) {
            s->Stop();
            s->SetClip(nullptr);
        }
        GiveBackBGM(v);
    }
    _bgmCrossfade = false;
}

float AudioManager::GetBGMClipLength() const {
    const engine::AudioSource* s = _bgmSources[_bgmIndex].get();
    return s != nullptr && s->clip() ? s->clip()->length() : 0.0f;
}

// Takes over the clip's reference, moves to the other voice and starts the cross-fade. The former
// track stays on its voice until UpdateBGMCrossfade has faded it out.
void AudioManager::StartNewTrack(const std::string& path, const std::shared_ptr<engine::AudioClip>& clip, bool loop,
                                 float baseVolumeRatio) {
    _bgmIndex = 1 - _bgmIndex;
    // A clip still held by the voice (a track downloaded during a cross-fade)
    // goes back before the new one takes its place.
    GiveBackBGM(_bgmIndex);
    _bgmPaths[_bgmIndex] = path;
    _bgmBaseVolumeRatios[_bgmIndex] = baseVolumeRatio;
    _bgmClip.Clip = clip;
    _bgmClip.Loop = loop;
    _bgmClip.Volume = UiTools::musicVolume() * baseVolumeRatio;
    _bgmClip.SpatialBlend = 0;
    _bgmClip.Pitch = 1;
    engine::AudioSource* source = _bgmSources[_bgmIndex].get();
    PlayAudio(source, _bgmClip);
    _bgmCrossfade = true;
    _bgmFadeTime = 0;
    if (bgmLoadedDelegate) {
        // Called through a copy, so the delegate may replace or clear bgmLoadedDelegate while it
        // runs. The source passed on can be null.
        const BGMLoadedDelegate call = bgmLoadedDelegate;
        call(path, source);
    }
}

// The path is remembered even when music is off, so that SwitchMusic can start it later. With
// force the track plays regardless of the setting.
void AudioManager::PlayBGM(const std::string& path, bool loop, bool force, float baseVolumeRatio) {
    // Compared before _currBGMPath is overwritten; afterwards the two would always match.
    const bool samePath = path == _currBGMPath;
    _currBGMPath = path;
    // Each call makes older pending downloads unwanted, so a track that arrives late cannot
    // replace a newer choice.
    _bgmUID += 1;
    engine::AudioSource* current = _bgmSources[_bgmIndex].get();
    if (UiTools::musicOn() || force) {
        if (_bgmCrossfade) {
            // A running cross-fade is finished at once, since there are just two voices and the
            // new track needs the older one. With a maximum of 2 the time becomes 3, which passes
            // the end test and releases the old track.
            _bgmFadeTime = _bgmFadeTimeMax + 1;
            UpdateBGMCrossfade(0);
        }
        current = _bgmSources[_bgmIndex].get();
        // The same path is loaded again if its voice has lost the clip, as after UnloadBGM or
        // StopBGM. Otherwise the track goes on, and is only restarted if it had stopped.
        if (!samePath || current == nullptr || !current->clip()) {
            const int uid = _bgmUID;
            std::shared_ptr<engine::AudioClip> clip = ClipOrDownload(
                path, [this, uid] { return _bgmUID == uid; },
                [this, path, loop, force, baseVolumeRatio](const std::shared_ptr<engine::AudioClip>& c) {
                    // A track that arrives after the music was switched off
                    // waits for the switch, as a track on the device would.
                    if (!UiTools::musicOn() && !force) {
                        ReleaseClip(path);
                        return;
                    }
                    StartNewTrack(path, c, loop, baseVolumeRatio);
                },
                {});
            if (clip) StartNewTrack(path, clip, loop, baseVolumeRatio);
            return;
        }
        if (!current->isPlaying()) {
            current->loop = loop;
            current->Play();
            ApplyBGMVolume(_bgmIndex, 1);
        }
        return;
    }
    if (current != nullptr && current->clip()) {
        // With music off the held clip is dropped. SwitchMusic then finds none and goes through
        // PlayBGM with the path recorded above.
        current->SetClip(nullptr);
        GiveBackBGM(_bgmIndex);
    }
}

// With a maximum of 2 and steps of 0.5, the calls see 0, 0.5, 1, 1.5, 2 and 2.5. Only the last
// passes the strict test, and the ratio is 0 by then, so the old voice is silent before it is
// stopped.
void AudioManager::UpdateBGMCrossfade(float dt) {
    const float r = FadeOutRatio(_bgmFadeTime, _bgmFadeTimeMax);
    const int previous = 1 - _bgmIndex;
    ApplyBGMVolume(previous, r);
    ApplyBGMVolume(_bgmIndex, 1 - r);
    engine::AudioSource* old = _bgmSources[previous].get();
    // Music that starts from silence lowers the ambience from 1 to 0.5 as r goes from 1 to 0. When
    // one track replaces another this is skipped, so the ambience does not jump back up.
    if (old == nullptr || !old->clip()) UpdateAmbVolume((r + 1) * 0.5f);
    if (_bgmFadeTime > _bgmFadeTimeMax || _bgmFadeTimeMax <= 0) {
        if (old != nullptr) {
            old->Stop();
            old->SetClip(nullptr);
        }
        GiveBackBGM(previous);
        _bgmCrossfade = false;
        _bgmFadeTime = 0;
    } else {
        _bgmFadeTime += dt;
    }
}

// Fades the current voice out over the coming frames. A total time of zero or less has nothing to
// fade, so the stop is completed within this call.
void AudioManager::StopBGM() {
    _bgmStopFadeOutCurrTime = 0;
    _bgmStopFadeOut = true;
    if (_bgmStopFadeOutTotalTime <= 0) UpdateBGMStop(0);
}

void AudioManager::UpdateBGMStop(float dt) {
    const float r = FadeOutRatio(_bgmStopFadeOutCurrTime, _bgmStopFadeOutTotalTime);
    ApplyBGMVolume(_bgmIndex, r);
    // The reverse of the lowering in UpdateBGMCrossfade: the ambience rises from 0.5 to 1 while
    // the music fades.
    UpdateAmbVolume(1 - 0.5f * r);
    if (_bgmStopFadeOutCurrTime > _bgmStopFadeOutTotalTime || _bgmStopFadeOutTotalTime <= 0) {
        if (engine::AudioSource* s = _bgmSources[_bgmIndex].get()) {
            s->Stop();
            s->SetClip(nullptr);
        }
        GiveBackBGM(_bgmIndex);
        _bgmStopFadeOut = false;
        _bgmStopFadeOutCurrTime = 0;
    } else {
        _bgmStopFadeOutCurrTime += dt;
    }
}

// Only the volume ratio falls to 0; the sources are not paused. A repeated call during the fade is
// ignored, so it cannot start the fade over.
void AudioManager::PauseBGM() {
    if (_bgmPauseOrResumeState == BGMPauseOrResumeState::Pause) return;
    _bgmPauseOrResumeFadeCurrTime = 0;
    _bgmPauseOrResumeState = BGMPauseOrResumeState::Pause;
}

void AudioManager::ResumeBGM() {
    if (_bgmPauseOrResumeState == BGMPauseOrResumeState::Resume) return;
    _bgmPauseOrResumeFadeCurrTime = 0;
    _bgmPauseOrResumeState = BGMPauseOrResumeState::Resume;
}

void AudioManager::UpdateBGMPauseOrResume(float dt) {
    const float r = FadeOutRatio(_bgmPauseOrResumeFadeCurrTime, _bgmPauseOrResumeFadeTotalTime);
    float& ratio = _bgmPauseOrResumeFadeVolumeRatio;
    // min and max keep the change going one way when a fade is reversed midway. If a resume had
    // reached 0.3, the pause begins with r at 1, stays at 0.3 until r is lower, and so never gets
    // louder first.
    ratio = _bgmPauseOrResumeState == BGMPauseOrResumeState::Pause ? std::min(r, ratio) : std::max(1 - r, ratio);
    ApplyBothBGMVolumes();
    if (_bgmPauseOrResumeFadeCurrTime > _bgmPauseOrResumeFadeTotalTime || _bgmPauseOrResumeFadeTotalTime <= 0) {
        _bgmPauseOrResumeState = BGMPauseOrResumeState::None;
        _bgmPauseOrResumeFadeCurrTime = 0;
    } else {
        _bgmPauseOrResumeFadeCurrTime += dt;
    }
}

// Lowers the music to _bgmDuckingVolumeTarget rather than to silence, and UnduckingBGM brings it
// back to 1. Both only arm the state that UpdateBGMDucking works through.
void AudioManager::DuckingBGM() {
    if (_bgmDuckingState == BGMDuckingState::Ducking) return;
    _bgmDuckingCurrTime = 0;
    _bgmDuckingState = BGMDuckingState::Ducking;
}

void AudioManager::UnduckingBGM() {
    if (_bgmDuckingState == BGMDuckingState::Unducking) return;
    _bgmDuckingCurrTime = 0;
    _bgmDuckingState = BGMDuckingState::Unducking;
}

void AudioManager::UpdateBGMDucking(float dt) {
    const float r = FadeOutRatio(_bgmDuckingCurrTime, _bgmDuckingTotalTime);
    const float g = _bgmDuckingVolumeTarget;
    // The part of the way still to go. With a target of 0.4, ducking runs from 0.4 + 0.6 = 1 down
    // to 0.4, and unducking from 1 - 0.6 = 0.4 up to 1.
    const float d = (1 - g) * r;
    float& ratio = _bgmDuckingVolumeRatio;
    ratio = _bgmDuckingState == BGMDuckingState::Ducking ? std::min(g + d, ratio) : std::max(1 - d, ratio);
    ApplyBothBGMVolumes();
    if (_bgmDuckingCurrTime > _bgmDuckingTotalTime || _bgmDuckingTotalTime <= 0) {
        _bgmDuckingState = BGMDuckingState::None;
        _bgmDuckingCurrTime = 0;
    } else {
        _bgmDuckingCurrTime += dt;
    }
}

// Switching off stops the current voice but leaves its clip, so switching on can play it again
// without loading. Only when no clip is held is the remembered path sent through PlayBGM.
void AudioManager::SwitchMusic(bool turnOn) {
    engine::AudioSource* current = _bgmSources[_bgmIndex].get();
    if (!turnOn) {
        if (current != nullptr) current->Stop();
        return;
    }
    if (current != nullptr && current->clip()) current->Play();
    else PlayBGM(_currBGMPath, true, false, 1);
}

// ---- map ambience

const AudioManager::AmbVoices& AudioManager::Layer(AmbLayer layer) const {
    switch (layer) {
        case AmbLayer::Castle: return castle_;
        case AmbLayer::Near: return near_;
        case AmbLayer::Mid: return mid_;
        case AmbLayer::Far: break;
    }
    // Far leaves the switch and ends here, so the function also returns a layer for a value
    // outside the enum.
    return far_;
}

engine::AudioSource* AudioManager::ambSource(AmbLayer layer, int voice) const {
    return voice == 0 || voice == 1 ? Layer(layer).sources[voice].get() : nullptr;
}

int AudioManager::ambIndex(AmbLayer layer) const { return Layer(layer).index; }
bool AudioManager::ambCrossfading(AmbLayer layer) const { return Layer(layer).crossfade; }

void AudioManager::PlayAmbMapCastle(const std::string& path, float base) { PlayAmbTwoVoices(castle_, path, base); }
void AudioManager::PlayAmbMapNear(const std::string& path, float base) { PlayAmbTwoVoices(near_, path, base); }
void AudioManager::PlayAmbMapMid(const std::string& path, float base) { PlayAmbOneVoice(mid_, path, base); }
void AudioManager::PlayAmbMapFar(const std::string& path, float base) { PlayAmbOneVoice(far_, path, base); }

// A request made during a cross-fade, or for the current path, is ignored and not queued; the
// caller has to repeat it if it still matters.
void AudioManager::PlayAmbTwoVoices(AmbVoices& layer, const std::string& path, float base) {
    if (layer.crossfade || path == layer.currPath) return;
    // Set before the clip is there, so repeated calls for a track that is still downloading do not
    // request it again.
    layer.currPath = path;
    layer.uid += 1;
    const int uid = layer.uid;
    // Points at a member of the manager, so it stays valid for as long as the alive check in
    // ClipOrDownload lets the callbacks run.
    AmbVoices* l = &layer;
    std::shared_ptr<engine::AudioClip> clip = ClipOrDownload(
        path, [l, uid] { return l->uid == uid; },
        [this, l, path, base](const std::shared_ptr<engine::AudioClip>& c) { StartAmbTwoVoices(*l, path, c, base); },
        // A track that failed can be asked for again.
        [l, path] {
            if (l->currPath == path) l->currPath.clear();
        });
    // Null for a clip that is on the device means loading failed, so the path is forgotten and can
    // be tried again. For a clip still on its way the path stays.
    if (clip) StartAmbTwoVoices(layer, path, clip, base);
    else if (ResManager::IsLocalAsset(path) && layer.currPath == path) layer.currPath.clear();
}

void AudioManager::StartAmbTwoVoices(AmbVoices& layer, const std::string& path,
                                     const std::shared_ptr<engine::AudioClip>& clip, float base) {
    layer.index = 1 - layer.index;
    const int v = layer.index;
    // A clip the voice still holds (a start overlapping a cross-fade) goes back.
    ReleaseClip(layer.paths[v]);
    layer.paths[v] = path;
    // The volume comes from the AmbienceVoice once its ratios are set. A voice without that
    // component starts at 0.
    float volume = 0;
    if (AmbienceVoice* lod = Lod(layer.lods[v])) {
        lod->SetBaseVolumeRatio(base);
        lod->SetCrossFadeVolumeRatio(1);
        volume = lod->UpdateVolume();
    }
    layer.clip.Clip = clip;
    layer.clip.Loop = true;
    layer.clip.Volume = volume;
    layer.clip.Pitch = 1;
    layer.clip.SpatialBlend = 0;
    PlayAudio(layer.sources[v].get(), layer.clip);
    layer.crossfade = true;
    layer.fadeTime = 0;
}

// Works like the music cross-fade, but the ratios go to each AmbienceVoice, which applies them in
// UpdateVolume. Only at the end is the older clip stopped and its reference given back.
void AudioManager::UpdateAmbCrossfade(AmbVoices& layer, float dt) {
    const float r = FadeOutRatio(layer.fadeTime, layer.fadeTimeMax);
    const int current = layer.index;
    const int previous = 1 - current;
    if (AmbienceVoice* lod = Lod(layer.lods[previous])) {
        lod->SetCrossFadeVolumeRatio(r);
        lod->UpdateVolume();
    }
    if (AmbienceVoice* lod = Lod(layer.lods[current])) {
        lod->SetCrossFadeVolumeRatio(1 - r);
        lod->UpdateVolume();
    }
    if (layer.fadeTime > layer.fadeTimeMax || layer.fadeTimeMax <= 0) {
        if (engine::AudioSource* old = layer.sources[previous].get()) {
            old->Stop();
            old->SetClip(nullptr);
        }
        ReleaseClip(layer.paths[previous]);
        layer.paths[previous].clear();
        layer.crossfade = false;
        layer.fadeTime = 0;
    } else {
        layer.fadeTime += dt;
    }
}

// Has no check for the same path, so repeating a track starts it over. Raising uid also drops an
// earlier download that is still pending; an empty path does only that, and the present track
// plays on.
void AudioManager::PlayAmbOneVoice(AmbVoices& layer, const std::string& path, float base) {
    layer.uid += 1;
    const int uid = layer.uid;
    AmbVoices* l = &layer;
    std::shared_ptr<engine::AudioClip> clip = ClipOrDownload(
        path, [l, uid] { return l->uid == uid; },
        [this, l, path, base](const std::shared_ptr<engine::AudioClip>& c) { StartAmbOneVoice(*l, path, c, base); },
        {});
    if (clip) StartAmbOneVoice(layer, path, clip, base);
}

void AudioManager::StartAmbOneVoice(AmbVoices& layer, const std::string& path,
                                    const std::shared_ptr<engine::AudioClip>& clip, float base) {
    // The replaced track's reference goes back now: the layer keeps one.
    ReleaseClip(layer.paths[0]);
    // For a repeated path the new reference was taken before the old one went back, so one is
    // left, and this entry stands for it.
    layer.paths[0] = path;
    float volume = 0;
    if (AmbienceVoice* lod = Lod(layer.lods[0])) {
        lod->SetBaseVolumeRatio(base);
        lod->SetCrossFadeVolumeRatio(1);
        volume = lod->UpdateVolume();
    }
    layer.clip.Clip = clip;
    layer.clip.Loop = true;
    layer.clip.Volume = volume;
    layer.clip.Pitch = 1;
    layer.clip.SpatialBlend = 0;
    PlayAudio(layer.sources[0].get(), layer.clip);
}

// Goes through both slots of every layer. Slots without a voice, such as the second of mid_ and
// far_, come back null from Lod and are skipped.
void AudioManager::PauseAmbMap() {
    for (AmbVoices* layer : {&castle_, &near_, &mid_, &far_})
        for (auto& c : layer->lods)
            if (AmbienceVoice* lod = Lod(c)) lod->Pause();
}

void AudioManager::ResumeAmbMap() {
    for (AmbVoices* layer : {&castle_, &near_, &mid_, &far_})
        for (auto& c : layer->lods)
            if (AmbienceVoice* lod = Lod(c)) lod->Resume();
}

void AudioManager::SetAmbMapPauseOrResumeFadeTotalTime(float seconds) {
    for (AmbVoices* layer : {&castle_, &near_, &mid_, &far_})
        for (auto& c : layer->lods)
            if (AmbienceVoice* lod = Lod(c)) lod->SetPauseOrResumeFadeTotalTime(seconds);
}

// Sets how far the ambience steps back for the music: UpdateBGMCrossfade lowers it to 0.5 and
// UpdateBGMStop raises it to 1. UpdateVolume is called at once so the ratio is heard in the same
// frame.
void AudioManager::UpdateAmbVolume(float volume) {
    for (AmbVoices* layer : {&far_, &mid_, &castle_, &near_})
        for (auto& c : layer->lods)
            if (AmbienceVoice* lod = Lod(c)) {
                lod->SetWithBgmVolumeRatio(volume);
                lod->UpdateVolume();
            }
}

void AudioManager::UnloadAmbTwoVoices(AmbVoices& layer) {
    for (int v = 0; v < 2; ++v) {
        if (engine::AudioSource* s = layer.sources[v].get()) {
            s->Stop();
            s->SetClip(nullptr);
        }
        ReleaseClip(layer.paths[v]);
        layer.paths[v].clear();
    }
    // Both clips are gone, so Update must not continue a fade between them.
    layer.crossfade = false;
}

// Gives back only the reference. In Reset the controller carrying the source is destroyed soon
// after.
void AudioManager::UnloadAmbOneVoice(AmbVoices& layer) {
    ReleaseClip(layer.paths[0]);
    layer.paths[0].clear();
}

}  // namespace kez
