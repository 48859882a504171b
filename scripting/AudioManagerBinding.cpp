/*
 * Exposes sound playback to Lua. Effect starters are raw Lua functions, because they read a long
 * optional argument list from the stack and return two values; the rest goes through the typed
 * class binder. A raw starter takes the path from slot 2, lets RequestFrom turn slot 4 onward into
 * an EffectRequest, calls the manager singleton with it and pushes the started flag and the index.
 * One registration function adds the audio source, the manager and the map ambience to the given
 * state.
 */
#include "scripting/AudioManagerBinding.h"

#include <string>

#include "platform/audio/AudioSource.h"
#include "platform/lua/Lua.h"
#include "platform/scene/Transform.h"
#include "scripting/EngineValues.h"
#include "services/AudioManager.h"
#include "worldmap/LodAmbMap.h"

namespace kez {

namespace {

using A = AudioManager;
using Starter = bool (A::*)(const std::string&, int&, const EffectRequest&);

// The effect request from the arguments after the path and the (ignored) out
// index: delay, volume, priority, loop, fadeInTime, fadeOutTime, playObj,
// position, distance and, with `pitch`, pitch.
EffectRequest RequestFrom(lua_State* L, int first, bool pitch) {
    // Slots are counted from first. With first = 4, delay is at 4, volume at 5, loop at 7, playObj
    // at 10, position at 11, distance at 12 and pitch at 13. Scripts pass these by position, so
    // inserting an argument shifts every later one.
    EffectRequest r;
    // luaL_optnumber uses its default for nil as well as for a missing argument, so a script can
    // skip one by passing nil. A value that cannot be converted to a number raises a Lua error.
    r.delay = static_cast<float>(luaL_optnumber(L, first, 0));
    r.volume = static_cast<float>(luaL_optnumber(L, first + 1, 1));
    r.priority = static_cast<int>(luaL_optinteger(L, first + 2, 0));
    // Lua truth applies: nil or a missing argument gives false, but the number 0 gives true.
    r.loop = lua_toboolean(L, first + 3) != 0;
    r.fadeInTime = static_cast<float>(luaL_optnumber(L, first + 4, 0));
    r.fadeOutTime = static_cast<float>(luaL_optnumber(L, first + 5, 0));
    // These three are assigned only when given; otherwise r keeps the value EffectRequest starts
    // with, so no default is chosen here.
    if (!lua_isnoneornil(L, first + 6)) r.playObj = engine::LuaStack<engine::Transform*>::Get(L, first + 6);
    if (!lua_isnoneornil(L, first + 7)) r.position = engine::LuaStack<engine::Vector3>::Get(L, first + 7);
    if (!lua_isnoneornil(L, first + 8)) r.distance = static_cast<float>(luaL_checknumber(L, first + 8));
    // Without the flag this slot is not read, and pitch keeps its initial value even if the script
    // passes a tenth argument.
    if (pitch) r.pitch = static_cast<float>(luaL_optnumber(L, first + 9, 1));
    return r;
}

// manager:Play...(path, index, ...): the manager at 1, the path at 2.
template <Starter F, bool Pitch>
int PlayEffect(lua_State* L) {
    // The receiver in slot 1 is not read, since the call goes to the singleton, but it must be
    // there: calling with a dot instead of a colon would move the path to slot 1 and shift every
    // later argument.
    const std::string path = luaL_checkstring(L, 2);
    // Seeded so that the second result is defined even if the callee leaves its reference
    // parameter untouched.
    int index = A::FAKE_INDEX;
    const bool started = (A::Instance()->*F)(path, index, RequestFrom(L, 4, Pitch));
    lua_pushboolean(L, started);
    lua_pushinteger(L, index);
    return 2;
}

// PlaySFX is overloaded, and the argument list here selects the version that takes a path and a
// request, not the one that takes a single voice index.
bool PlayPlain(A& a, const std::string& p, int& i, const EffectRequest& r) { return a.PlaySFX(p, i, r); }

// PlaySFX(path, index, ...) starts an effect; PlaySFX(index) restarts a voice.
int PlaySFX(lua_State* L) {
    // The type tag is compared because lua_isnumber also accepts strings that convert to numbers.
    // A path such as "12" must stay a path and not restart voice 12.
    if (lua_type(L, 2) == LUA_TNUMBER) {
        // This form pushes no results, so a script that assigns from it gets nil.
        A::Instance()->PlaySFX(static_cast<int>(lua_tointeger(L, 2)));
        return 0;
    }
    const std::string path = luaL_checkstring(L, 2);
    int index = A::FAKE_INDEX;
    // Pitch is read here, at slot 13, unlike in PlayWithoutPitch.
    const bool started = PlayPlain(*A::Instance(), path, index, RequestFrom(L, 4, true));
    lua_pushboolean(L, started);
    lua_pushinteger(L, index);
    return 2;
}

// Adapters that give PlayBSFX and PlayCSFX one free-function signature, so that either can be the
// template argument of PlayWithoutPitch.
bool B(A& a, const std::string& p, int& i, const EffectRequest& r) { return a.PlayBSFX(p, i, r); }
bool C(A& a, const std::string& p, int& i, const EffectRequest& r) { return a.PlayCSFX(p, i, r); }

// Each instantiation is a separate function with the plain Lua C signature, so the callee is fixed
// at compile time and needs no upvalue. The stack layout is that of PlayEffect, with the request
// ending at distance.
template <bool (*F)(A&, const std::string&, int&, const EffectRequest&)>
int PlayWithoutPitch(lua_State* L) {
    const std::string path = luaL_checkstring(L, 2);
    int index = A::FAKE_INDEX;
    const bool started = F(*A::Instance(), path, index, RequestFrom(L, 4, false));
    lua_pushboolean(L, started);
    lua_pushinteger(L, index);
    return 2;
}

}  // namespace

void RegisterAudioManager(engine::LuaState& state) {
    using engine::AudioSource;
    // clip, isPlaying and time are given a getter only. volume and pitch are written through their
    // setters, while loop is bound straight to the data member.
    engine::LuaClass<AudioSource>(state, "AudioSource")
        .Inherits<engine::Behaviour>()
        .Property("clip", [](const AudioSource& s) { return s.clip(); })
        .Property(
            "volume", [](const AudioSource& s) { return s.volume(); }, [](AudioSource& s, float v) { s.SetVolume(v); })
        .Property(
            "pitch", [](const AudioSource& s) { return s.pitch(); }, [](AudioSource& s, float v) { s.SetPitch(v); })
        .Property("isPlaying", [](const AudioSource& s) { return s.isPlaying(); })
        .Property("time", [](const AudioSource& s) { return s.time(); })
        .Field("loop", &AudioSource::loop)
        .Method("Play", [](AudioSource& s) { s.Play(); })
        .Method("Stop", [](AudioSource& s) { s.Stop(); })
        .Method("Pause", [](AudioSource& s) { s.Pause(); })
        .Method("UnPause", [](AudioSource& s) { s.UnPause(); });

    // Raw entries handle the Lua stack themselves; Method entries leave argument conversion to the
    // binder. A function that must return the index beside its result therefore belongs with the
    // Raw ones.
    engine::LuaClass<A>(state, "AudioManager")
        .StaticProperty("Instance", [] { return A::Instance(); })
        .StaticProperty("FAKE_INDEX", [] { return A::FAKE_INDEX; })
        .StaticProperty("BGM_INDEX", [] { return A::BGM_INDEX; })
        .Property("MusicOn", &A::MusicOn, &A::SetMusicOn)
        .Property("SoundOn", &A::SoundOn, &A::SetSoundOn)
        .Property("MusicVolume", &A::MusicVolume, &A::SetMusicVolume)
        .Property("SoundVolume", &A::SoundVolume, &A::SetSoundVolume)
        .Raw("PlaySFX", &PlaySFX)
        .Raw("PlayBSFX", &PlayWithoutPitch<&B>)
        .Raw("PlayCSFX", &PlayWithoutPitch<&C>)
        .Raw("PlaySFXCloseBGM", &PlayEffect<&A::PlaySFXCloseBGM, true>)
        .Method("PauseSFX", &A::PauseSFX)
        .Method("UnPauseSFX", &A::UnPauseSFX)
        .Method("StopSFX", &A::StopSFX)
        .Method("FadeOutSFX", &A::FadeOutSFX)
        .Method("SetSFXFade", &A::SetSFXFade)
        .Method("GetClipLength", &A::GetClipLength)
        .Method("LoadAudioClip", &A::LoadAudioClip)
        // The trailing arguments may be left out, as the C++ defaults allow.
        .Method(
            "PlayUISFX", [](A& a, const std::shared_ptr<engine::AudioClip>& clip) { return a.PlayUISFX(clip); },
            [](A& a, const std::shared_ptr<engine::AudioClip>& clip, float volume) {
                // A pointer to a member function carries no default arguments, so each accepted
                // argument count needs its own lambda. Here one argument leaves the volume to the
                // C++ default and two set it.
                return a.PlayUISFX(clip, volume);
            })
        .Method("SetListenerPosition", &A::SetListenerPosition)
        .Method("SetListenerTarget", &A::SetListenerTarget)
        .Method("GetDistanceFromListener", &A::GetDistanceFromListener)
        .Method(
            "PlayBGM", [](A& a, const std::string& path) { a.PlayBGM(path); },
            [](A& a, const std::string& path, bool loop) { a.PlayBGM(path, loop); },
            [](A& a, const std::string& path, bool loop, bool force) { a.PlayBGM(path, loop, force); },
            [](A& a, const std::string& path, bool loop, bool force, float base) {
                // PlayBGM accepts one to four arguments this way, so a script that wants to set
                // base must also give loop and force. A further C++ parameter stays out of reach
                // of scripts until a lambda for it is added.
                a.PlayBGM(path, loop, force, base);
            })
        .Method("StopBGM", &A::StopBGM)
        .Method("PauseBGM", &A::PauseBGM)
        .Method("ResumeBGM", &A::ResumeBGM)
        .Method("DuckingBGM", &A::DuckingBGM)
        .Method("UnduckingBGM", &A::UnduckingBGM)
        .Method("GetBGMClipLength", &A::GetBGMClipLength)
        .Method("SetBGMFadeTimeMax", &A::SetBGMFadeTimeMax)
        .Method("SetBGMStopFadeOutTotalTime", &A::SetBGMStopFadeOutTotalTime)
        .Method("SetBGMPauseOrResumeFadeTotalTime", &A::SetBGMPauseOrResumeFadeTotalTime)
        .Method("SetBGMDuckingTotalTime", &A::SetBGMDuckingTotalTime)
        .Method("SetBGMDuckingVolumeTarget", &A::SetBGMDuckingVolumeTarget)
        .Field("bgmLoadedDelegate", &A::bgmLoadedDelegate)
        .Method("PlayAmbMapCastle", &A::PlayAmbMapCastle)
        .Method("PlayAmbMapNear", &A::PlayAmbMapNear)
        .Method("PlayAmbMapMid", &A::PlayAmbMapMid)
        .Method("PlayAmbMapFar", &A::PlayAmbMapFar)
        .Method("SetAmbMapCastleFadeTimeMax", &A::SetAmbMapCastleFadeTimeMax)
        .Method("SetAmbMapNearFadeTimeMax", &A::SetAmbMapNearFadeTimeMax)
        .Method("PauseAmbMap", &A::PauseAmbMap)
        .Method("ResumeAmbMap", &A::ResumeAmbMap)
        .Method("SetAmbMapPauseOrResumeFadeTotalTime", &A::SetAmbMapPauseOrResumeFadeTotalTime);

    using L = LodAmbMap;
    // The ratios are reachable both as fields and through Set methods; writing a field stores the
    // value without running the setter. UpdateVolume hands its result back to the script, and
    // FadeOutCurve is called on the class, not on an instance.
    engine::LuaClass<L>(state, "LodAmbMap")
        .Inherits<LodBase>()
        .Field("dxfVolumeCurve", &L::dxfVolumeCurve)
        .Field("_baseVolumeRatio", &L::_baseVolumeRatio)
        .Field("_crossFadeVolumeRatio", &L::_crossFadeVolumeRatio)
        .Field("_withBgmVolumeRatio", &L::_withBgmVolumeRatio)
        .Field("_pauseOrResumeFadeTotalTime", &L::_pauseOrResumeFadeTotalTime)
        .Method("UpdateVolume", [](L& l) { return l.UpdateVolume(); })
        .Method("Pause", [](L& l) { l.Pause(); })
        .Method("Resume", [](L& l) { l.Resume(); })
        .Method("SetBaseVolumeRatio", [](L& l, float v) { l.SetBaseVolumeRatio(v); })
        .Method("SetCrossFadeVolumeRatio", [](L& l, float v) { l.SetCrossFadeVolumeRatio(v); })
        .Method("SetWithBgmVolumeRatio", [](L& l, float v) { l.SetWithBgmVolumeRatio(v); })
        .Method("SetPauseOrResumeFadeTotalTime", [](L& l, float v) { l.SetPauseOrResumeFadeTotalTime(v); })
        .Static("FadeOutCurve", &L::FadeOutCurve);
}

}  // namespace kez
