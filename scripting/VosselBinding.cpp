/*
 * Exposes the skinned animation player to Lua: clip and frame records, shared resources and
 * materials, the player itself and its scene components. Script callbacks are wrapped in small
 * function objects that call the Lua function and log a warning if it fails, so a script error
 * does not spread into the player's update. Because those wrappers are named types, the event
 * properties can later find the script function inside a std::function and give it back. Where C++
 * needs a reference, the bindings test the script's value for null first or leave the call out.
 */
#include "scripting/VosselBinding.h"

#include <memory>
#include <string>
#include <vector>

#include "characters/skinning/VosselPlayerJoint.h"
#include "characters/skinning/VosselPlayerMono.h"
#include "core/KEZLog.h"
#include "platform/lua/Lua.h"
#include "platform/render/Camera.h"
#include "platform/scene/Behaviour.h"
#include "scripting/EngineValues.h"
#include "scripting/EnumTable.h"

namespace kez {
namespace {

using engine::LuaClass;
using engine::LuaFunction;
using Res = std::shared_ptr<VosselPlayerResources>;

constexpr const char* kTag = "Vossel";

// The player reaches the scripts as a shared object, so that a script that
// keeps it from a callback never holds a freed one.
std::shared_ptr<VosselPlayer> Shared(VosselPlayer* p) { return p ? p->weak_from_this().lock() : nullptr; }

// This is a named type and not a lambda so that the finishEvent getter can recognise it with
// target<ScriptFinish>() and recover fn.
struct ScriptFinish {
    LuaFunction fn;
    void operator()(VosselPlayer* p, const std::string& clip) const {
        // A failed script call is logged with the clip name and then dropped. Shared yields null
        // when p is null or no shared_ptr owns the player, so the script function may receive nil
        // as its first argument.
        if (!fn.Invoke(Shared(p), clip)) KEZLog::Warning(kTag, "finishEvent of {0} raised an error", {FormatArg(clip)});
    }
};
// Works as ScriptFinish does, but sits in a list of listeners, where its type marks the entry that
// came from a script.
struct ScriptAnimEvent {
    LuaFunction fn;
    void operator()(VosselPlayer* p, int id) const {
        if (!fn.Invoke(Shared(p), id))
            KEZLog::Warning(kTag, "onAnimEvent {0} raised an error", {FormatArg(static_cast<long long>(id))});
    }
};
// Has no arguments to pass on, so its warning cannot say which player or dissolve was concerned.
struct ScriptDissolve {
    LuaFunction fn;
    void operator()() const {
        if (!fn.Invoke()) KEZLog::Warning(kTag, "a dissolve callback raised an error");
    }
};

// Builds a fresh list of the players that are still there. It is a snapshot: changing it does not
// register or remove a player, and the plain pointers in it own nothing.
std::vector<VosselPlayerMono*> Players(const VosselPlayerResources& r) {
    std::vector<VosselPlayerMono*> out;
    // Empty entries are skipped, so positions may shift: of three entries with the middle one
    // gone, the third becomes the second in the result.
    for (const auto& p : r.players)
        if (p) out.push_back(p.get());
    return out;
}

void BindRecords(engine::LuaState& state) {
    LuaClass<VosselAnimEvent>(state, "VosselAnimEvent", engine::LuaClassKind::Value)
        .Constructors<VosselAnimEvent()>()
        .Field("frameIndex", &VosselAnimEvent::frameIndex)
        .Field("eventId", &VosselAnimEvent::eventId)
        .Method("CompareTo", &VosselAnimEvent::CompareTo);
    LuaClass<VosselFrame>(state, "VosselFrame", engine::LuaClassKind::Value)
        .Constructors<VosselFrame()>()
        .Field("matrices_float", &VosselFrame::matrices_float)
        .Field("rootMotionDeltaPositionQ", &VosselFrame::rootMotionDeltaPositionQ)
        .Field("rootMotionDeltaPositionL", &VosselFrame::rootMotionDeltaPositionL)
        .Field("rootMotionDeltaRotation", &VosselFrame::rootMotionDeltaRotation);
    using C = VosselClip;
    // Clips can be created and edited by scripts, frames and events included.
    LuaClass<C>(state, "VosselClip")
        .Constructors<C()>()
        .Field("name", &C::name)
        .Field("length", &C::length)
        .Field("fps", &C::fps)
        .Field("wrapMode", &C::wrapMode)
        .Field("frames", &C::frames)
        .Field("pixelSegmentation", &C::pixelSegmentation)
        .Field("rootMotionEnabled", &C::rootMotionEnabled)
        .Field("individualDifferenceEnabled", &C::individualDifferenceEnabled)
        .Field("events", &C::events);
    using A = VosselAnimation;
    // No constructor is bound and each field is read-only, so a script can inspect an animation
    // asset but cannot make one or swap its members.
    LuaClass<A>(state, "VosselAnimation")
        .Inherits<engine::Object>()
        .ReadOnlyField("guid", &A::guid)
        .ReadOnlyField("lowQuality", &A::lowQuality)
        .ReadOnlyField("clips", &A::clips)
        .ReadOnlyField("bonesChainLength", &A::bonesChainLength)
        .ReadOnlyField("textureWidth", &A::textureWidth)
        .ReadOnlyField("textureHeight", &A::textureHeight);
}

// Binds the materials first, then the resources that list them, then the manager that players
// register with.
void BindResources(engine::LuaState& state) {
    LuaClass<engine::MaterialPropertyBlock>(state, "MaterialPropertyBlock")
        .Constructors<engine::MaterialPropertyBlock()>()
        .Method("GetFloat", [](const engine::MaterialPropertyBlock& b, const std::string& n) { return b.GetFloat(n); })
        .Method("GetVector",
                [](const engine::MaterialPropertyBlock& b, const std::string& n) { return b.GetVector(n); })
        .Property("isEmpty", &engine::MaterialPropertyBlock::isEmpty);
    using E = VosselExecuteOncePerFrame;
    LuaClass<E>(state, "VosselExecuteOncePerFrame", engine::LuaClassKind::Value)
        .Constructors<E()>()
        .Field("frameCount", &E::frameCount)
        .Method("CanBeExecute", &E::CanBeExecute)
        .Method("MarkAsExecuted", &E::MarkAsExecuted);
    LuaClass<VosselMaterial>(state, "VosselMaterial")
        .Constructors<VosselMaterial()>()
        .Method("Destroy", &VosselMaterial::Destroy)
        .Field("material", &VosselMaterial::material)
        .Field("executeOncePerFrame", &VosselMaterial::executeOncePerFrame);

    using R = VosselPlayerResources;
    LuaClass<R>(state, "VosselPlayerResources")
        .Constructors<R()>()
        .Method("Destroy", &R::Destroy)
        .Method("AddCullingBounds", &R::AddCullingBounds)
        .Method("RemoveCullingBounds", &R::RemoveCullingBounds)
        .Method(
            "UpdateCurrentCullingCamera", [](R& r, engine::Camera* camera) { r.UpdateCurrentCullingCamera(camera); },
            [](R& r) { r.UpdateCurrentCullingCamera(nullptr); })
        .Method("LODSettingChanged", [](R& r, std::shared_ptr<VosselPlayer> p) { r.LODSettingChanged(p.get()); })
        .Method(
            "Update",
            [](R& r, float dt, std::shared_ptr<VosselMaterial> m, std::shared_ptr<engine::Material> special) {
                // The C++ method takes the material by reference, so a nil one skips the update
                // without an error. The special material is passed as a pointer and may be null.
                if (m) r.Update(dt, *m, special.get());
            },
            [](R& r, float dt, std::shared_ptr<VosselMaterial> m) {
                // The shorter form stands for a call without a special material.
                if (m) r.Update(dt, *m, nullptr);
            })
        .Method("UpdatePlayingData",
                [](R& r, engine::MaterialPropertyBlock& mpb, std::shared_ptr<VosselClip> clip, float frameIndex,
                   VosselFrame& frame, bool rootMotion, std::shared_ptr<VosselClip> last, float frameIndexCrossFade,
                   float crossFadeTime, float crossFadeProgress) {
                    // The current clip is dereferenced, so nil makes the call do nothing. The
                    // previous clip goes on as a pointer, and nil reaches the resources as null.
                    if (clip)
                        r.UpdatePlayingData(mpb, *clip, frameIndex, frame, rootMotion, last.get(), frameIndexCrossFade,
                                            crossFadeTime, crossFadeProgress);
                })
        .Static("CrossFadeBlendFactor", &R::CrossFadeBlendFactor)
        .Static("IsCrossFadeBlending",
                [](std::shared_ptr<VosselClip> last, float time, float progress) {
                    // Here too a missing previous clip is passed on as null, and the answer is
                    // left to the C++ function.
                    return R::IsCrossFadeBlending(last.get(), time, progress);
                })
        .Method("GetMaterial",
                [](R& r, int state) -> std::shared_ptr<VosselMaterial> {
                    // An index outside the list gives null instead of reading past its end. With
                    // four materials, 3 returns the last one, while 4 and -1 return null. The sign
                    // is tested before the cast to an unsigned type.
                    return state >= 0 && std::size_t(state) < r.mtrls.size() ? r.mtrls[std::size_t(state)] : nullptr;
                })
        .Method(
            "InitMaterial", [](R& r, engine::Material& m) { r.InitMaterial(m); },
            [](R& r, engine::Material& m, int hideFlags) { r.InitMaterial(m, engine::HideFlags(hideFlags)); })
        .Field("anim", &R::anim)
        .Field("mesh", &R::mesh)
        .Field("texture", &R::texture)
        .Property("players", &Players)
        .ReadOnlyField("mtrls", &R::mtrls)
        .StaticProperty("queue", [] { return R::queue; })
        .StaticField("lowQualityKeyword", &R::lowQualityKeyword)
        .StaticProperty("shaderPropID_Vossel_DissolveColor", [] { return R::shaderPropID_Vossel_DissolveColor; })
        .StaticProperty("shaderPropID_Vossel_DissolveGlowRange",
                        [] { return R::shaderPropID_Vossel_DissolveGlowRange; })
        .StaticProperty("shaderPropID_Vossel_HeightFactor", [] { return R::shaderPropID_Vossel_HeightFactor; })
        .Property("Time", &R::Time, &R::SetTime);

    using M = VosselPlayerMonoManager;
    // UpdateCullingCamera called with no argument passes a null camera, as
    // UpdateCurrentCullingCamera of the resources does.
    LuaClass<M>(state, "VosselPlayerMonoManager")
        .Constructors<M()>()
        .Method("Register", [](M& m, std::shared_ptr<VosselAnimation> anim, std::shared_ptr<engine::Mesh> mesh,
                               std::shared_ptr<engine::Material> mtrl, std::shared_ptr<engine::Texture> texture,
                               VosselPlayerMono* player) { return m.Register(anim, mesh, mtrl, texture, player); })
        .Method("Unregister", &M::Unregister)
        .Method(
            "UpdateCullingCamera", [](M& m, engine::Camera* camera) { m.UpdateCullingCamera(camera); },
            [](M& m) { m.UpdateCullingCamera(nullptr); });
}

// Binds the player, then the joint and player components that put it in a scene. Callbacks given
// by scripts go through the wrapper types defined above.
void BindPlayer(engine::LuaState& state) {
    using P = VosselPlayer;
    LuaClass<P>(state, "VosselPlayer")
        .Constructors<P(engine::GameObject*, Res)>()
        .Method("Play", &P::Play)
        .Method("CrossFade", &P::CrossFade)
        .Method("Stop", &P::Stop)
        .Method("Resume", &P::Resume)
        .Method("Update", &P::Update)
        .Method("Update_Editor", &P::Update_Editor)
        .Method("GetCurrentMaterial",
                [](P& p) -> std::shared_ptr<VosselMaterial> {
                    // The player returns a plain pointer, which must not be wrapped in a new
                    // shared_ptr: that would create a second owner and free the material twice.
                    // The code looks up the existing owner instead, by address, in the list of the
                    // resources.
                    const VosselMaterial* m = p.GetCurrentMaterial();
                    // Without resources there is no list to search, so the script gets null even
                    // if the player has a material.
                    if (!m || !p.res) return nullptr;
                    for (const auto& c : p.res->mtrls)
                        if (c.get() == m) return c;
                    // A current material that is not in the list is also reported as null, since
                    // no shared owner for it is known here.
                    return nullptr;
                })
        .Method("DoDissolveAnimation",
                [](P& p, float from, float to, float time, float height, engine::Color color, float range,
                   LuaFunction callback) {
                    // A nil callback becomes an empty delegate, so the dissolve can be started
                    // without one.
                    p.DoDissolveAnimation(from, to, time, height, color, range,
                                          ScriptDissolveDelegate(std::move(callback)));
                })
        .Method("CloseDissolveAnimation", &P::CloseDissolveAnimation)
        .Method("OnDissolve", &P::OnDissolve)
        .Method("SetPropertyColor", &P::SetPropertyColor)
        .Method("SetPropertyFloat", &P::SetPropertyFloat)
        .Method("SetupSpecialMaterial", &P::SetupSpecialMaterial)
        .Method("clearSpecialMaterial", &P::clearSpecialMaterial)
        .Method("SetLODMesh", &P::SetLODMesh)
        .Property("RootMotionEnabled", &P::RootMotionEnabled, &P::SetRootMotionEnabled)
        .Property("CullingMode", &P::CullingMode, &P::SetCullingMode)
        .Property("Visible", &P::Visible, &P::SetVisible)
        .Property("LODEnabled", &P::LODEnabled, &P::SetLODEnabled)
        .Property("JointsEnabled", &P::JointsEnabled, &P::SetJointsEnabled)
        .Property("IsPlaying", &P::IsPlaying)
        .Property("PlayingClipName", &P::PlayingClipName)
        .Property("Position", &P::Position)
        .Property("LocalPosition", &P::LocalPosition)
        .Property("Joints", &P::Joints)
        .Property("WrapMode", &P::WrapMode)
        .Property("IsTimeAtTheEndOfLoop", &P::IsTimeAtTheEndOfLoop)
        .Property("NormalizedTime", &P::NormalizedTime, &P::SetNormalizedTime)
        .Field("res", &P::res)
        .Field("speed", &P::speed)
        .Property(
            "finishEvent",
            [](const P& p) -> LuaFunction {
                // target returns null both for an empty event and for a handler set from C++, and
                // in either case the script reads an empty function.
                const auto* s = p.finishEvent.target<ScriptFinish>();
                return s ? s->fn : LuaFunction();
            },
            [](P& p, LuaFunction fn) {
                // The event holds one handler, so an assignment replaces the earlier one, even one
                // set from C++. Nil empties it.
                p.finishEvent = fn.IsAlive() ? OnClipFinish(ScriptFinish{std::move(fn)}) : nullptr;
            })
        .Property(
            "onAnimEvent",
            [](const P& p) -> LuaFunction {
                // The list may mix C++ and script listeners; the first script one is returned and
                // the others are passed over.
                for (const auto& l : p.onAnimEvent.listeners())
                    if (const auto* s = l.target<ScriptAnimEvent>()) return s->fn;
                return LuaFunction();
            },
            [](P& p, LuaFunction fn) {
                // Makes the list behave as a single slot for scripts: after assigning f and then
                // g, only g is left. Listeners added from C++ are removed as well, and assigning
                // nil leaves the list empty.
                p.onAnimEvent.Clear();
                if (fn.IsAlive()) p.onAnimEvent.Add(ScriptAnimEvent{std::move(fn)});
            });

    using J = VosselPlayerJoint;
    // The properties have no setter here; a script hands over the bone index and GUID together
    // through Init.
    LuaClass<J>(state, "VosselPlayerJoint")
        .Inherits<engine::Behaviour>()
        .Method("Init", [](J& j, int boneIndex, std::string guid) { j.Init(boneIndex, std::move(guid)); })
        .Property("BoneIndex", &J::BoneIndex)
        .Property("BoneGUID", &J::BoneGUID)
        .Property("Transform", &J::Transform);

    using V = VosselPlayerMono;
    // PlayerManager takes the address of the object the static function returns, so scripts work
    // on that same manager and not on a copy.
    LuaClass<V>(state, "VosselPlayerMono")
        .Inherits<engine::Behaviour>()
        .Method(
            "Init", [](V& v) { v.Init(); },
            [](V& v, std::shared_ptr<VosselAnimation> anim, std::shared_ptr<engine::Mesh> mesh,
               std::shared_ptr<engine::Material> mtrl,
               std::shared_ptr<engine::Texture> texture) { v.Init(anim, mesh, mtrl, texture); })
        .Method("DeletePlayer", &V::DeletePlayer)
        .Method("Update_Editor", &V::Update_Editor)
        .Method("SetPropertyColor", &V::SetPropertyColor)
        .Method("SetPropertyFloat", &V::SetPropertyFloat)
        .Method("AddCullingCamera", &V::AddCullingCamera)
        .Method("PlayAnimation", &V::PlayAnimation)
        .Method("PlayAnimationFroceWrap", &V::PlayAnimationFroceWrap)
        .Method("SetAnimationSpeed", &V::SetAnimationSpeed)
        .Method("IsPlaying", &V::IsPlaying)
        .Method("DoDissolve",
                [](V& v, float from, float to, float time, float height, engine::Color color, float range,
                   LuaFunction callback) {
                    // Follows the same path as DoDissolveAnimation of the player, with nil giving
                    // an empty delegate.
                    v.DoDissolve(from, to, time, height, color, range, ScriptDissolveDelegate(std::move(callback)));
                })
        .Method("StopDissolve", &V::StopDissolve)
        .Property("Player", [](const V& v) { return v.player; })
        .Property("JointsEnabled", &V::JointsEnabled, &V::SetJointsEnabled)
        .StaticProperty("PlayerManager", [] { return &V::PlayerManager(); });
}

}  // namespace

// A function that is not alive yields a null delegate and not a wrapper, so the code holding it
// can test for "no callback" and no warning is logged for a call that could not succeed.
DissolveDelegate ScriptDissolveDelegate(engine::LuaFunction fn) {
    return fn.IsAlive() ? DissolveDelegate(ScriptDissolve{std::move(fn)}) : nullptr;
}

void RegisterVossel(engine::LuaState& state) {
    SetEnumTable(state, "VosselWrapMode", {{"Once", 0}, {"Loop", 1}});
    // Scripts find this table under exactly this spelling, with the capital O, so changing it
    // would break their lookups.
    SetEnumTable(state, "VOsselCullingMode",
                 {{"AlwaysAnimate", 0}, {"CullUpdateTransforms", 1}, {"CullCompletely", 2}});
    // The values combine as bits: BlendOn 1 and DissolveOn 2 give 3 for both. Count is the number
    // of states and not a state; with four materials, GetMaterial(4) returns null.
    SetEnumTable(state, "MaterialState",
                 {{"Normal", 0}, {"BlendOn", 1}, {"DissolveOn", 2}, {"BlendOn_DissolveOn", 3}, {"Count", 4}});
    SetEnumTable(state, "AppearanceState", {{"None", 0}, {"Dissolve", 1}, {"Count", 2}});
    // The records are bound ahead of the resources and the player, whose members carry them.
    BindRecords(state);
    BindResources(state);
    BindPlayer(state);
}

}  // namespace kez
