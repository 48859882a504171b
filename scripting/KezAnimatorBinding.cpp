/*
 * Gives scripts the base animator class with checks between a script's value and the C++ field. An
 * unusable value is logged through Refuse and the old one stays, while a failed CopyTo or Reverse
 * raises a script error because the call as a whole could not be done. Script functions set as
 * handlers are wrapped in two small function objects, which log a failed call and let ScriptView
 * recognise them when the property is read. The class is bound before its nested wrapper and enum
 * tables, as those are placed inside its table.
 */
#include "scripting/KezAnimatorBinding.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Format.h"
#include "core/KEZLog.h"
#include "platform/lua/Lua.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "scripting/EnumTable.h"
#include "scripting/SpringManagerBinding.h"
#include "ui/anim/EaseManager.h"
#include "ui/anim/KezAnimator.h"

namespace kez {
namespace {

using KezAnimation::EaseManager;
using KezAnimation::KezAnimator;
using EState = KezAnimator::EState;
using EaseType = EaseManager::EaseType;

constexpr const char* kTag = "KezAnimator";

// Only writes the warning; the caller has to leave the old value in place itself. Setting LoopMode
// to 7 logs "refused: 7 is not a loop mode" after the property and the animator's name.
void Refuse(const KezAnimator& a, const char* what, const std::string& why) {
    KEZLog::Warning(kTag, "{0} of {1} refused: {2}", {FormatArg(what), FormatArg(a.name()), FormatArg(why)});
}

// Words a count mismatch for SetCurves and EaseTypes: 5 given for 3 channels reads "5 entries for
// 3 channels".
std::string Entries(size_t given, int channels) {
    return FormatText("{0} entries for {1} channels", static_cast<long long>(given), static_cast<long long>(channels));
}

// Accepts a null animator, printing "?" for its name, so that reporting a failure cannot itself
// fail.
void HandlerFailed(const char* what, const KezAnimator* a) {
    KEZLog::Warning(kTag, "{0} of {1} raised an error; the animator goes on",
                    {FormatArg(what), FormatArg(a != nullptr ? a->name() : std::string("?"))});
}

// Script handlers: a raising one is reported (by the script layer) and
// logged here; the state change it was told of stands.
struct ScriptStateHandler {
    // The wrapper is a named type and not a lambda because ScriptView has to ask the stored
    // handler for exactly this type.
    engine::LuaFunction fn;
    void operator()(KezAnimator* a, EState from, EState to) const {
        // A false result from Invoke is turned into a log line and goes no further, so the code
        // that changed the state carries on.
        if (!fn.Invoke(a, from, to)) HandlerFailed("OnStateChanged", a);
    }
};
// The finish counterpart passes only the animator, and is a separate type because OnFinish has a
// different signature.
struct ScriptFinishHandler {
    engine::LuaFunction fn;
    void operator()(KezAnimator* a) const {
        if (!fn.Invoke(a)) HandlerFailed("OnFinish", a);
    }
};

// A handler as the scripts read it back: their own function, or the C++
// handler (an animator group's) as a callable.
template <class Handler, class Script, class... A>
Handler ScriptView(const Handler& h) {
    // target gives null unless the handler holds exactly the Script type. After a script sets
    // OnFinish, the lookup succeeds and the function's own cell is handed back without the logging
    // wrapper; a C++ handler or an empty one fails the lookup and is returned unchanged.
    if (const auto* s = h.template target<Script>()) return engine::lua_detail::LuaDelegate<void, A...>{s->fn.Cell()};
    return h;
}

// A time in seconds: finite and not negative.
void SecondsProperty(engine::LuaClass<KezAnimator>& cls, const char* name, float KezAnimator::*field) {
    // The lambdas are kept by the class, so the field pointer and the name are copied into them.
    // The name is copied only as a pointer and must stay valid, which the string literals passed
    // below do.
    cls.Property(
        name, [field](const KezAnimator& a) { return a.*field; },
        [field, name](KezAnimator& a, float value) {
            // The finite test is needed beside the sign test: NaN < 0 is false, so NaN would
            // otherwise be stored, as would positive infinity. Exactly 0 is accepted.
            if (!std::isfinite(value) || value < 0) {
                Refuse(a, name, FormatText("{0} is not a time of 0 s or more", static_cast<double>(value)));
                return;
            }
            a.*field = value;
        });
}

}  // namespace

void RegisterKezAnimator(engine::LuaState& state) {
    // Runs before the CurveWrapper binding further down, whose Curve field hands curves to
    // scripts.
    RegisterAnimationCurve(state);
    using A = KezAnimator;
    using W = A::CurveWrapper;
    engine::LuaClass<A> cls(state, "KezAnimation.KezAnimator");
    cls.Inherits<engine::Behaviour>()
        .Method("SetCurves",
                [](A& a, std::vector<std::shared_ptr<W>> curves) {
                    // Counted before the move, since the vector's size can no longer be relied on
                    // afterwards and the warning needs it.
                    const size_t n = curves.size();
                    if (!a.SetCurves(std::move(curves))) Refuse(a, "SetCurves", Entries(n, a.ChannelCount()));
                })
        .Method("DupCurve",
                [](A& a, int index) {
                    // A failed DupCurve is only logged, so the script continues after the call.
                    if (!a.DupCurve(index))
                        Refuse(a, "DupCurve", FormatText("no channel {0}", static_cast<long long>(index)));
                })
        .Method("IsPlaying", &A::IsPlaying)
        .Method("Play", &A::Play)
        .Method("Finish", [](A& a) { a.Finish(); })
        .Method("Stop", [](A& a) { a.Stop(); })
        .Method(
            "ResetToInitialState", [](A& a) { a.ResetToInitialState(); },
            [](A& a, bool force) { a.ResetToInitialState(force); })
        .Method("CopyTo",
                [](A& a, A& other) {
                    // The bool says nothing about the cause, so it is worked out afterwards,
                    // channels first. Copying from 3 channels to an animator with 2 reports "has 2
                    // channels, fewer than 3".
                    if (a.CopyTo(other)) return;
                    if (other.ChannelCount() < a.ChannelCount())
                        throw engine::LuaError(FormatText("KezAnimator.CopyTo: {0} has {1} channels, fewer than {2}",
                                                          other.name(), static_cast<long long>(other.ChannelCount()),
                                                          static_cast<long long>(a.ChannelCount())));
                    // Reached only when the other animator has enough channels, which leaves its
                    // type as the reported cause.
                    throw engine::LuaError(
                        FormatText("KezAnimator.CopyTo: {0} is not a {1}", other.name(), std::string(a.GetTypeName())));
                })
        .Method("Reverse",
                [](A& a, A& other) {
                    if (!a.Reverse(other))
                        throw engine::LuaError(FormatText("KezAnimator.Reverse: {0} is not a {1}", other.name(),
                                                          std::string(a.GetTypeName())));
                })
        .Method("UpdateSelf", &A::UpdateSelf)
        .Method("OnUpdate", [](A& a) { a.OnUpdate(); })
        .Method("Animate", [](A& a, float timeArg) { a.Animate(timeArg); })
        .Property(
            "LoopMode", [](const A& a) { return a.LoopMode; },
            [](A& a, int mode) {
                // The mode arrives as a plain int so that it can be checked before it becomes an
                // enum. PINGPONG is the highest mode, 2, so 0 to 2 pass while -1 and 3 are
                // refused; a mode added after it would need this bound raised.
                if (mode < 0 || mode > static_cast<int>(A::ELoopMode::PINGPONG)) {
                    Refuse(a, "LoopMode", FormatText("{0} is not a loop mode", static_cast<long long>(mode)));
                    return;
                }
                a.LoopMode = static_cast<A::ELoopMode>(mode);
            })
        .Field("InterpolateMode", &A::InterpolateMode)
        .Property(
            "EaseTypes", [](const A& a) { return a.EaseTypes; },
            [](A& a, std::vector<EaseType> types) {
                // The size is again taken before the vector is moved away.
                const size_t n = types.size();
                if (!a.SetEaseTypes(std::move(types))) Refuse(a, "EaseTypes", Entries(n, a.ChannelCount()));
            })
        .Property(
            "OnStateChanged",
            [](const A& a) {
                return ScriptView<A::StateChangedHandler, ScriptStateHandler, A*, EState, EState>(a.OnStateChanged);
            },
            [](A& a, engine::LuaFunction fn) {
                // A function that is not alive stores an empty handler instead of a wrapper around
                // it, which is how a script removes its handler.
                a.OnStateChanged = fn.IsAlive() ? A::StateChangedHandler(ScriptStateHandler{std::move(fn)}) : nullptr;
            })
        .Property(
            "OnFinish", [](const A& a) { return ScriptView<A::FinishHandler, ScriptFinishHandler, A*>(a.OnFinish); },
            [](A& a, engine::LuaFunction fn) {
                a.OnFinish = fn.IsAlive() ? A::FinishHandler(ScriptFinishHandler{std::move(fn)}) : nullptr;
            })
        .Property(
            "Target", [](const A& a) { return const_cast<A&>(a).Target(); },
            [](A& a, engine::GameObject* object) { a.SetTarget(object); })
        .Property("realTarget", &A::realTarget)
        .Property("State", &A::State);
    // The three times share one checked setter. Binding them as plain fields would let negative
    // and non-finite values through.
    SecondsProperty(cls, "AnimationDelay", &A::AnimationDelay);
    SecondsProperty(cls, "AnimationLength", &A::AnimationLength);
    SecondsProperty(cls, "LoopInterval", &A::LoopInterval);
    // Nested in the class table, so bound after it.
    engine::LuaClass<W>(state, "KezAnimation.KezAnimator.CurveWrapper").Constructors<W()>().Field("Curve", &W::Curve);

    // These are the numbers the LoopMode setter accepts, so table and range check have to change
    // together.
    SetEnumTable(state, "KezAnimation.KezAnimator.ELoopMode", {{"ONCE", 0}, {"LOOP", 1}, {"PINGPONG", 2}});
    SetEnumTable(state, "KezAnimation.KezAnimator.EInterpolateMode",
                 {{"Ease", 0}, {"IndependentEase", 1}, {"Curve", 2}});
    // PINGPONG is 4 here but 2 in ELoopMode, so the two tables cannot stand in for each other.
    SetEnumTable(state, "KezAnimation.KezAnimator.EState",
                 {{"STOP", 0}, {"DELAY", 1}, {"PLAY", 2}, {"INTERVAL", 3}, {"PINGPONG", 4}});
    // After Linear, the easings come in threes of In, Out and InOut. The ninth family, Back,
    // therefore starts at 1 + 8 * 3 = 25.
    SetEnumTable(state, "KezAnimation.EaseManager.EaseType",
                 {{"Linear", 0},      {"InSine", 1},     {"OutSine", 2},     {"InOutSine", 3},   {"InQuad", 4},
                  {"OutQuad", 5},     {"InOutQuad", 6},  {"InCubic", 7},     {"OutCubic", 8},    {"InOutCubic", 9},
                  {"InQuart", 10},    {"OutQuart", 11},  {"InOutQuart", 12}, {"InQuint", 13},    {"OutQuint", 14},
                  {"InOutQuint", 15}, {"InExpo", 16},    {"OutExpo", 17},    {"InOutExpo", 18},  {"InCirc", 19},
                  {"OutCirc", 20},    {"InOutCirc", 21}, {"InElastic", 22},  {"OutElastic", 23}, {"InOutElastic", 24},
                  {"InBack", 25},     {"OutBack", 26},   {"InOutBack", 27},  {"InBounce", 28},   {"OutBounce", 29},
                  {"InOutBounce", 30}});
}

}  // namespace kez
