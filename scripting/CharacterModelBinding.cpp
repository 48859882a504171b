/*
 * Gives Lua control of a character model: animation playback, bone lookup, a curve holder and the
 * dissolve effect. Registration creates the enumeration tables and the curve type first, then
 * binds the component classes. Enumerations cross as plain integers, and script functions are
 * turned into dissolve callbacks on the way in.
 */
#include "scripting/CharacterModelBinding.h"

#include <string>
#include <vector>

#include "characters/model/AnimRootController.h"
#include "characters/model/AnimaController.h"
#include "characters/model/AnimationCurveCarrier.h"
#include "characters/model/CharaDissolveController.h"
#include "platform/lua/Lua.h"
#include "scripting/EngineValues.h"
#include "scripting/EnumTable.h"
#include "scripting/SpringManagerBinding.h"
#include "scripting/VosselBinding.h"

namespace kez {
namespace {

using engine::LuaClass;
using engine::LuaFunction;

// Member pointers are bound directly where the script types fit. Lambdas stand where they differ:
// an integer for WrapMode, and a Lua function for the dissolve callback.
void BindFacade(engine::LuaState& state) {
    using A = AnimaController;
    // The quoted names are what scripts look up, so a spelling such as PlayAnimationFroceWrap is
    // part of the script interface and cannot change on this side alone.
    LuaClass<A>(state, "AnimaController")
        .Inherits<engine::Behaviour>()
        .Method("SetMesh", &A::SetMesh)
        .Method("SetLoopStates", &A::SetLoopStates)
        .Method("resetBoneWrapMode",
                [](A& a, const std::string& state, int wrapMode) {
                    // Here state is the string parameter, which hides the LuaState of the
                    // enclosing function.
                    a.resetBoneWrapMode(state, static_cast<engine::WrapMode>(wrapMode));
                })
        .Method("PlayAnimation", &A::PlayAnimation)
        .Method("PlayAnimationFroceWrap", &A::PlayAnimationFroceWrap)
        .Method("SetAnimationSpeed", &A::SetAnimationSpeed)
        .Method("IsPlaying", &A::IsPlaying)
        .Method("DoDissolve",
                [](A& a, float time, engine::Color color, float heightFactor, LuaFunction callback) {
                    // callback is a local that ends with this lambda, so it is moved into the
                    // delegate and not referred to. It must not be used after the move.
                    a.DoDissolve(time, color, heightFactor, ScriptDissolveDelegate(std::move(callback)));
                })
        .Method("DoRedissolve",
                [](A& a, float time, engine::Color color, float heightFactor, LuaFunction callback) {
                    // Takes the same four arguments in the same order as DoDissolve, so one script
                    // function can serve as callback for both.
                    a.DoRedissolve(time, color, heightFactor, ScriptDissolveDelegate(std::move(callback)));
                })
        .Method("StopDissolve", &A::StopDissolve)
        .Method("GetBone", &A::GetBone)
        .Method("GetBonePosition", &A::GetBonePosition)
        .Method("GetBonePositionSafe", &A::GetBonePositionSafe)
        .Method("PlayBone", &A::PlayBone)
        .Method("SetBoneAnimationSpeed", &A::SetBoneAnimationSpeed)
        .Method("GetVosselClipTime", &A::GetVosselClipTime)
        .Method("SetAnimationNormalizedTime", &A::SetAnimationNormalizedTime);

    using R = AnimRootController;
    // The lambda fixes one parameter list for GetBone, a single string key.
    LuaClass<R>(state, "AnimRootController")
        .Inherits<engine::Behaviour>()
        .Method("GetBone", [](const R& r, const std::string& key) { return r.GetBone(key); })
        .Method("GetBoneCount", &R::GetBoneCount);

    // The curve is a field, so a script can replace the whole curve by assignment.
    LuaClass<AnimationCurveCarrier>(state, "AnimationCurveCarrier")
        .Inherits<engine::Behaviour>()
        .Field("curve", &AnimationCurveCarrier::curve);
}

void BindDissolve(engine::LuaState& state) {
    using C = CharaDissolveController;
    // Settings are plain fields: writing one stores the value and calls no method of the
    // component. UpdatePerRendererParams and UpdatePerFrameParams are bound as separate methods
    // that a script can call itself.
    LuaClass<C>(state, "CharaDissolveController")
        .Inherits<engine::Behaviour>()
        .Method("OnValidate", &C::OnValidate)
        .Method("SetupVosselMaterial", &C::SetupVosselMaterial)
        .Method("AutoMeasureExtend", &C::AutoMeasureExtend)
        .Method("EnableDebugHeight", &C::EnableDebugHeight)
        .Method("DisableDebugHeight", &C::DisableDebugHeight)
        .Method("UpdatePerRendererParams", &C::UpdatePerRendererParams)
        .Method("UpdatePerFrameParams", &C::UpdatePerFrameParams)
        .Field("modelType", &C::modelType)
        .Field("EnableDissolve", &C::EnableDissolve)
        .Field("Direction", &C::Direction)
        .Field("DissolveColor", &C::DissolveColor)
        .Field("DissolveTex", &C::DissolveTex)
        .Field("Tiling", &C::Tiling)
        .Field("DissolveRange", &C::DissolveRange)
        .Field("Alpha", &C::Alpha)
        .Field("HeightFactor", &C::HeightFactor)
        .Field("Center", &C::Center)
        .Field("Extend", &C::Extend)
        .Field("Distorn", &C::Distorn)
        .Field("DistornIntensity", &C::DistornIntensity)
        .Field("DistornLeading", &C::DistornLeading)
        .Field("DebugMode", &C::DebugMode);
}

}  // namespace

void RegisterCharacterModel(engine::LuaState& state) {
    // The numbers are written out here and not derived from a C++ enumeration, so renumbering on
    // one side has to be repeated on the other. A script reads RootType.Hand as 4; inserting an
    // entry in the middle would change the meaning of numbers that scripts have stored.
    SetEnumTable(state, "RootType",
                 {{"Root", 0},
                  {"Weapon", 1},
                  {"Foot", 2},
                  {"Waist", 3},
                  {"Hand", 4},
                  {"Hurt", 5},
                  {"SP1", 6},
                  {"SP2", 7},
                  {"SP3", 8},
                  {"SP4", 9}});
    SetEnumTable(state, "ModelType", {{"HighModel", 0}, {"LowModelCPUSkinned", 1}, {"LowModelGPUSkinned", 2}});
    // Runs before BindFacade, which declares the curve field of AnimationCurveCarrier, so the
    // curve type is already bound when that field is added.
    RegisterAnimationCurve(state);
    BindFacade(state);
    BindDissolve(state);
}

}  // namespace kez
