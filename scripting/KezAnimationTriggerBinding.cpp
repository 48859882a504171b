/*
 * Publishes the trigger component, the orderly list animation and the window animation manager to
 * scripts as classes under "KezAnimation". RegisterKezAnimationTriggers runs one binder for each
 * area, and each binder describes its classes through LuaClass. Plain operations are bound as
 * member pointers, while small lambdas adapt the rest: left-out arguments become shorter
 * overloads, a false result becomes a script error, and an output argument becomes a second
 * result. The lambdas keep no state besides copied names and member pointers. Enum values cross
 * the border as numbers, so the table built here has to agree with CommonTriggerType.
 */
#include "scripting/KezAnimationTriggerBinding.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/Format.h"
#include "platform/lua/Lua.h"
#include "scripting/EnumTable.h"
#include "ui/anim/KezAnimationCommonTrigger.h"
#include "ui/anim/KezAnimationManager.h"
#include "ui/anim/KezAnimationOrderlyExecute.h"

namespace kez {

namespace {

using namespace KezAnimation;
using engine::LuaClass;
using Type = CommonTriggerType;
using G = KezAnimatorTotalCommander;
using Callback = G::Callback;

// A groupId that names no entry is the caller's fault: a script error, and
// nothing changed.
void CheckGroupId(bool inRange, const char* method, int groupId) {
    // The C++ methods report a bad group through their bool result, which a script could easily
    // ignore; throwing makes it stop there. Group 7 refused by clearTriggerList gives
    // "KezAnimationCommonTrigger.clearTriggerList: groupId 7 is outside TriggerList".
    if (!inRange)
        throw engine::LuaError(FormatText("KezAnimationCommonTrigger.{0}: groupId {1} is outside TriggerList", method,
                                          static_cast<long long>(groupId)));
}

// Binds the outer component first, then the types nested in it, then the event numbers, since the
// nested names are paths through the component's own table.
void BindTrigger(engine::LuaState& state) {
    using T = KezAnimationCommonTrigger;
    using E = T::KezAnimTrigger;
    // Methods with optional arguments need one lambda for each form, because a member pointer
    // carries no default arguments. Those with a single form are bound by pointer directly.
    LuaClass<T>(state, "KezAnimation.KezAnimationCommonTrigger")
        .Inherits<engine::Behaviour>()
        .Method(
            "addKezAnimToTriggerType",
            [](T& t, Type type, G* group, float delay) {
                // The short form leaves the group to the C++ side and has no number of its own to
                // report, so a failure is worded with groupId 0.
                CheckGroupId(t.addKezAnimToTriggerType(type, group, delay), "addKezAnimToTriggerType", 0);
            },
            [](T& t, Type type, G* group, float delay, int groupId) {
                CheckGroupId(t.addKezAnimToTriggerType(type, group, delay, groupId), "addKezAnimToTriggerType",
                             groupId);
            })
        .Method(
            "addFxEffectToTriggerType",
            [](T& t, Type type, engine::GameObject* fx, float delay) {
                // Same pattern as for the animator groups: the call runs first, and its bool
                // result decides whether the script gets an error.
                CheckGroupId(t.addFxEffectToTriggerType(type, fx, delay), "addFxEffectToTriggerType", 0);
            },
            [](T& t, Type type, engine::GameObject* fx, float delay, int groupId) {
                CheckGroupId(t.addFxEffectToTriggerType(type, fx, delay, groupId), "addFxEffectToTriggerType", groupId);
            })
        .Method("clearTriggerList",
                [](T& t, int groupId) { CheckGroupId(t.clearTriggerList(groupId), "clearTriggerList", groupId); })
        .Method("clearOneType", &T::clearOneType)
        .Method("PlayAll", &T::PlayAll)
        .Method("ResetAll", &T::ResetAll)
        .Method("FinishAll", &T::FinishAll)
        .Method("StopAll", &T::StopAll)
        .Method("PlayOneTriggerEvent", &T::PlayOneTriggerEvent)
        .Method("ResetOneTriggerEvent", &T::ResetOneTriggerEvent)
        .Method("FinishOneTriggerEvent", &T::FinishOneTriggerEvent)
        .Method("StopOneTriggerEvent", &T::StopOneTriggerEvent)
        .Method(
            "isAnimationPlaying", [](T& t) { return t.isAnimationPlaying(); },
            [](T& t, bool exceptLoop) { return t.isAnimationPlaying(exceptLoop); })
        // The C# out parameter comes back as a second result.
        .Method("GetKezTotalCommanderListMaxLength",
                [](T& t) {
                    // Starts as null so that the second result is defined even if the call leaves
                    // it untouched.
                    G* critical = nullptr;
                    const float length = t.GetKezTotalCommanderListMaxLength(critical);
                    // The length comes first and the group second, so a script that wants only the
                    // length can take one result and drop the other.
                    return std::make_tuple(length, critical);
                })
        .Method("RegisterCallback", [](T& t, Callback callback) { return t.RegisterCallback(std::move(callback)); })
        .Field("ForceKezAnimTargetSelf", &T::ForceKezAnimTargetSelf)
        .Field("TriggerList", &T::TriggerList);

    // A trigger entry can be created by scripts as well as read from TriggerList. Its three lists
    // and three handlers are plain fields, so writes to them go through no check in this binding.
    LuaClass<E>(state, "KezAnimation.KezAnimationCommonTrigger.KezAnimTrigger")
        .Constructors<E()>()
        .Method("Preview", &E::Preview)
        .Method("Reset", &E::Reset)
        .Method("Finish", &E::Finish)
        .Field("triggerType", &E::triggerType)
        .Field("OnPreview", &E::OnPreview)
        .Field("OnReset", &E::OnReset)
        .Field("OnFinish", &E::OnFinish)
        .Field("kezTotalCommanderList", &E::kezTotalCommanderList)
        .Field("clipAnimationList", &E::clipAnimationList)
        .Field("fxObjectList", &E::fxObjectList);

    using KA = T::KezAnimTrigger_KezAnim;
    // The three item classes can be built empty by a script and then filled in. They share a delay
    // beside the object they carry; this one also has a name.
    LuaClass<KA>(state, "KezAnimation.KezAnimationCommonTrigger.KezAnimTrigger_KezAnim")
        .Constructors<KA()>()
        .Field("kezTotalCommander", &KA::kezTotalCommander)
        .Field("delay", &KA::delay)
        .Field("name", &KA::name);
    using CA = T::KezAnimTrigger_ClipAnim;
    LuaClass<CA>(state, "KezAnimation.KezAnimationCommonTrigger.KezAnimTrigger_ClipAnim")
        .Constructors<CA()>()
        .Field("animation", &CA::animation)
        .Field("delay", &CA::delay);
    using FA = T::KezAnimTrigger_FxObject;
    LuaClass<FA>(state, "KezAnimation.KezAnimationCommonTrigger.KezAnimTrigger_FxObject")
        .Constructors<FA()>()
        .Field("fxObject", &FA::fxObject)
        .Field("delay", &FA::delay);

    // Every number is written out, so the order of the lines has no effect: ListEvent is 103
    // although it stands after OnReverseCall, 104. The numbers jump from 2 to 100, so an event
    // cannot be found by counting positions.
    SetEnumTable(state, "KezAnimation.CommonTriggerType",
                 {{"OnEnable", 0},
                  {"OnClick", 1},
                  {"OnStart", 2},
                  {"OnInitiativeCall", 100},
                  {"CustomEvent1", 101},
                  {"CustomEvent2", 102},
                  {"OnReverseCall", 104},
                  {"ListEvent", 103}});
    // The conversion from an integer: the number itself, as the events are
    // numbers here; one that names no event plays nothing.
    lua_State* L = state.L();
    // Has to follow SetEnumTable: the lookups need the table it made, and indexing a nil value
    // here would raise a Lua error during registration.
    lua_getglobal(L, "KezAnimation");
    lua_getfield(L, -1, "CommonTriggerType");
    // The lambda captures nothing, which is what lets it become a plain C function for Lua. An
    // argument that is not an integer raises a script error; 101 comes back as 101, and so would
    // 55, which has no name in the table.
    lua_pushcfunction(L, [](lua_State* l) -> int {
        lua_pushinteger(l, static_cast<lua_Integer>(luaL_checkinteger(l, 1)));
        return 1;
    });
    // The function is on top of the stack and the enum table just below it, hence index -2. The
    // call pops the function.
    lua_setfield(L, -2, "IntToEnum");
    // Drops the enum table and the "KezAnimation" table, leaving the stack as it was before the
    // two lookups.
    lua_pop(L, 2);
}

void BindOrderly(engine::LuaState& state) {
    using O = KezAnimationOrderlyExecute;
    // initializeAll has two forms, and the one without a number leaves that choice to the C++
    // side. The settings are plain fields and take effect only as the C++ methods read them.
    LuaClass<O>(state, "KezAnimation.KezAnimationOrderlyExecute")
        .Inherits<engine::Behaviour>()
        .Method(
            "initializeAll", [](O& o) { o.initializeAll(); }, [](O& o, int num) { o.initializeAll(num); })
        .Method("initializeAllWithDelay", &O::initializeAllWithDelay)
        .Method("getAnimTrigger", &O::getAnimTrigger)
        .Field("delay", &O::delay)
        .Field("stackDepth", &O::stackDepth)
        .Field("sortY", &O::sortY)
        .Field("sortX", &O::sortX)
        .Field("reverse", &O::reverse)
        .Field("ignoreHide", &O::ignoreHide)
        .Field("animationCommonTrigger", &O::animationCommonTrigger);
}

// The manager's operations take the scripts' left-out arguments: the event
// CustomEvent1 and no callback.
void BindManager(engine::LuaState& state) {
    using M = KezAnimationManager;
    // A constexpr value, so the lambdas below can use it without capturing it as long as it is
    // passed by value.
    constexpr Type kDefault = M::kDefaultType;
    // Kept as a named object because the methods are added in several steps, partly from loops,
    // and they must all land in the same class.
    LuaClass<M> cls(state, "KezAnimation.KezAnimationManager");
    cls.Inherits<engine::Behaviour>();
    // Adds the reset, play and replay methods of one window list. It may hold cls by reference
    // because it is called only within this function; the bound lambdas outlive it and therefore
    // copy their member pointers.
    const auto windowList = [&cls](const char* reset, const char* play, const char* replay, void (M::*resetFn)(Type),
                                   void (M::*playFn)(Type, Callback), void (M::*replayFn)(Type, Callback)) {
        cls.Method(
            reset, [resetFn](M& m) { (m.*resetFn)(kDefault); }, [resetFn](M& m, Type type) { (m.*resetFn)(type); });
        // Play and replay share a signature, so one loop binds both with three forms.
        // PlayAllOnWindowOpen() calls the method with kDefault and an empty callback, and a single
        // argument replaces only the event.
        for (auto [name, fn] : {std::pair{play, playFn}, std::pair{replay, replayFn}})
            cls.Method(
                name, [fn](M& m) { (m.*fn)(kDefault, {}); }, [fn](M& m, Type type) { (m.*fn)(type, {}); },
                [fn](M& m, Type type, Callback callback) { (m.*fn)(type, std::move(callback)); });
    };
    // Names and member pointers are matched by position. Play and replay pointers have the same
    // type, so swapping them would still compile and bind the wrong operation.
    windowList("ResetAllOnWindowOpen", "PlayAllOnWindowOpen", "RePlayAllOnWindowOpen", &M::ResetAllOnWindowOpen,
               &M::PlayAllOnWindowOpen, &M::RePlayAllOnWindowOpen);
    windowList("ResetAllOnWindowClose", "PlayAllOnWindowClose", "RePlayAllOnWindowClose", &M::ResetAllOnWindowClose,
               &M::PlayAllOnWindowClose, &M::RePlayAllOnWindowClose);
    windowList("ResetAllOnWindowBack", "PlayAllOnWindowBack", "RePlayAllOnWindowBack", &M::ResetAllOnWindowBack,
               &M::PlayAllOnWindowBack, &M::RePlayAllOnWindowBack);
    // The toggle methods take the index first and no callback, so reset, play and replay have one
    // signature and fit in a single loop.
    for (auto [name, fn] : {std::pair{"ResetAllOnWindowToggle", &M::ResetAllOnWindowToggle},
                            std::pair{"PlayAllOnWindowToggle", &M::PlayAllOnWindowToggle},
                            std::pair{"RePlayAllOnWindowToggle", &M::RePlayAllOnWindowToggle}})
        cls.Method(
            name, [fn](M& m, int index) { (m.*fn)(index, kDefault); },
            [fn](M& m, int index, Type type) { (m.*fn)(index, type); });
    cls.Method(
        "ResetAllByKey", [](M& m, std::string key) { m.ResetAllByKey(key); },
        [](M& m, std::string key, Type type) { m.ResetAllByKey(key, type); });
    // Here the callback comes before the event, the reverse of the window lists. A script that
    // names an event must therefore also fill the callback's place.
    for (auto [name, fn] : {std::pair{"PlayAllByKey", &M::PlayAllByKey}, std::pair{"RePlayByKey", &M::RePlayByKey}})
        cls.Method(
            name, [fn](M& m, std::string key) { (m.*fn)(key, {}, kDefault); },
            [fn](M& m, std::string key, Callback callback) { (m.*fn)(key, std::move(callback), kDefault); },
            [fn](M& m, std::string key, Callback callback, Type type) { (m.*fn)(key, std::move(callback), type); });
    // The three callback targets have a getter and no setter, so this binding gives scripts no way
    // to replace them.
    cls.Method("WindowOpenAnimationIsPlaying", &M::WindowOpenAnimationIsPlaying)
        .Method("WindowCloseAnimationIsPlaying", &M::WindowCloseAnimationIsPlaying)
        .Method("WindowBackAnimationIsPlaying", &M::WindowBackAnimationIsPlaying)
        .Method("WindowToggleAnimationIsPlaying", &M::WindowToggleAnimationIsPlaying)
        .Method("CustomTimeAnimationIsPlaying", &M::CustomTimeAnimationIsPlaying)
        .Method("IsPlayingAnyAnimation", &M::IsPlayingAnyAnimation)
        .Property("OpenCallbackTarget", [](M& m) { return m.OpenCallbackTarget(); })
        .Property("CloseCallbackTarget", [](M& m) { return m.CloseCallbackTarget(); })
        .Property("MoveBackCallbackTarget", [](M& m) { return m.MoveBackCallbackTarget(); });
}

}  // namespace

void RegisterKezAnimationTriggers(engine::LuaState& state) {
    // The trigger methods take KezAnimatorTotalCommander objects, a class that
    // RegisterKezAnimatorKinds binds; this is one reason for the order the header asks for.
    BindTrigger(state);
    BindOrderly(state);
    BindManager(state);
}

}  // namespace kez
