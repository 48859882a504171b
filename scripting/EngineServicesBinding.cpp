/*
 * Publishes the platform's time, screen, input, application, device and log services to Lua as
 * static class tables, beside number tables for their enumerations. RegisterEngineServices runs
 * one binder per service, and a script's later read or call then reaches the service's own static
 * functions, so the binding keeps no copy of their state. Device properties go through
 * DeviceValue, whose LuaStack specialisation pushes whichever type the variant holds at that
 * moment. The log functions are the exception to typed binding: they are raw Lua functions that
 * turn an argument of any type into text themselves.
 */
#include "scripting/EngineServicesBinding.h"

#include <string>
#include <string_view>
#include <variant>

#include "platform/app/Application.h"
#include "platform/app/Input.h"
#include "platform/app/Screen.h"
#include "platform/app/SystemInfo.h"
#include "platform/log/Debug.h"
#include "platform/loop/Time.h"
#include "scripting/EngineValues.h"
#include "scripting/EnumTable.h"

namespace kez {
namespace {

using namespace engine;

// A device property of whatever type it has.
struct DeviceValue {
    // A variant: the alternative it holds decides which Lua type the script receives.
    SystemInfo::Value value;
};

}  // namespace
}  // namespace kez

namespace engine {
// The specialisation has to stand in the engine namespace and be declared before BindSystemInfo
// instantiates a property returning DeviceValue. That is why the kez namespace is closed here and
// opened again below.
template <>
struct LuaStack<kez::DeviceValue> {
    static constexpr bool kNative = true;
    static int Push(lua_State* L, const kez::DeviceValue& v) {
        // The generic lambda is compiled for each alternative, so a type added to
        // SystemInfo::Value needs a matching LuaPush or this stops compiling.
        std::visit([L](const auto& x) { LuaPush(L, x); }, v.value);
        // A fixed count of one, so an alternative must push exactly one Lua value; one that
        // spreads over several would need its own count returned here.
        return 1;
    }
};
}  // namespace engine

namespace kez {
namespace {

// A second accessor makes a property writable: fixedDeltaTime, timeScale and maximumDeltaTime have
// one, while the remaining entries are bound with a getter alone.
void BindTime(LuaState& state) {
    LuaClass<Time>(state, "Time")
        .StaticProperty("time", &Time::time)
        .StaticProperty("deltaTime", &Time::deltaTime)
        .StaticProperty("unscaledTime", &Time::unscaledTime)
        .StaticProperty("unscaledDeltaTime", &Time::unscaledDeltaTime)
        .StaticProperty("fixedTime", &Time::fixedTime)
        .StaticProperty("fixedUnscaledTime", &Time::fixedUnscaledTime)
        .StaticProperty("fixedDeltaTime", &Time::fixedDeltaTime, &Time::SetFixedDeltaTime)
        .StaticProperty("timeScale", &Time::timeScale, &Time::SetTimeScale)
        .StaticProperty("maximumDeltaTime", &Time::maximumDeltaTime, &Time::SetMaximumDeltaTime)
        .StaticProperty("frameCount", &Time::frameCount)
        .StaticProperty("realtimeSinceStartup", &Time::realtimeSinceStartup)
        .StaticProperty("inFixedTimeStep", &Time::inFixedTimeStep);
}

void BindScreen(LuaState& state) {
    // The SleepTimeout constants convert to int by themselves, unlike the enumerators below, which
    // need a cast.
    SetEnumTable(state, "SleepTimeout",
                 {{"NeverSleep", SleepTimeout::NeverSleep}, {"SystemSetting", SleepTimeout::SystemSetting}});
    // The numbers are taken from the C++ enumerators rather than written out, so renumbering the
    // enumeration changes the script table with it.
    SetEnumTable(state, "ScreenOrientation",
                 {{"Portrait", static_cast<int>(ScreenOrientation::Portrait)},
                  {"PortraitUpsideDown", static_cast<int>(ScreenOrientation::PortraitUpsideDown)},
                  {"LandscapeLeft", static_cast<int>(ScreenOrientation::LandscapeLeft)},
                  {"LandscapeRight", static_cast<int>(ScreenOrientation::LandscapeRight)},
                  {"AutoRotation", static_cast<int>(ScreenOrientation::AutoRotation)}});
    LuaClass<Screen>(state, "Screen")
        .StaticProperty("width", &Screen::width)
        .StaticProperty("height", &Screen::height)
        .StaticProperty("dpi", &Screen::dpi)
        .StaticProperty("safeArea", &Screen::safeArea)
        .StaticProperty("fullScreen", &Screen::fullScreen, &Screen::SetFullScreen)
        .StaticProperty("sleepTimeout", &Screen::sleepTimeout, &Screen::SetSleepTimeout)
        .StaticProperty("orientation", &Screen::orientation, &Screen::SetOrientation)
        .Static("SetResolution", &Screen::SetResolution);
}

void BindInput(LuaState& state) {
    SetEnumTable(state, "TouchPhase",
                 {{"Began", static_cast<int>(TouchPhase::Began)},
                  {"Moved", static_cast<int>(TouchPhase::Moved)},
                  {"Stationary", static_cast<int>(TouchPhase::Stationary)},
                  {"Ended", static_cast<int>(TouchPhase::Ended)},
                  {"Canceled", static_cast<int>(TouchPhase::Canceled)}});
    // A touch is a small copied record; it is read far less often than vectors.
    LuaClass<Touch>(state, "Touch", LuaClassKind::Value)
        .ReadOnlyField("fingerId", &Touch::fingerId)
        .ReadOnlyField("position", &Touch::position)
        .ReadOnlyField("rawPosition", &Touch::rawPosition)
        .ReadOnlyField("deltaPosition", &Touch::deltaPosition)
        .ReadOnlyField("deltaTime", &Touch::deltaTime)
        .ReadOnlyField("tapCount", &Touch::tapCount)
        .ReadOnlyField("phase", &Touch::phase)
        .ReadOnlyField("pressure", &Touch::pressure);
    // The lambda around touches has a deduced return type, which is by value, so the conversion to
    // Lua works on a copy even if the accessor returns a reference.
    LuaClass<Input>(state, "Input")
        .StaticProperty("touchCount", &Input::touchCount)
        .StaticProperty("touches", [] { return Input::touches(); })
        .Static("GetTouch", &Input::GetTouch)
        .StaticProperty("multiTouchEnabled", &Input::multiTouchEnabled, &Input::SetMultiTouchEnabled)
        .StaticProperty("acceleration", &Input::acceleration)
        .StaticProperty("mousePosition", &Input::mousePosition);
}

void BindApplication(LuaState& state) {
    SetEnumTable(state, "RuntimePlatform",
                 {{"OSXEditor", static_cast<int>(RuntimePlatform::OSXEditor)},
                  {"OSXPlayer", static_cast<int>(RuntimePlatform::OSXPlayer)},
                  {"WindowsPlayer", static_cast<int>(RuntimePlatform::WindowsPlayer)},
                  {"WindowsEditor", static_cast<int>(RuntimePlatform::WindowsEditor)},
                  {"IPhonePlayer", static_cast<int>(RuntimePlatform::IPhonePlayer)},
                  {"Android", static_cast<int>(RuntimePlatform::Android)},
                  {"LinuxPlayer", static_cast<int>(RuntimePlatform::LinuxPlayer)},
                  {"LinuxEditor", static_cast<int>(RuntimePlatform::LinuxEditor)}});
    SetEnumTable(
        state, "NetworkReachability",
        {{"NotReachable", static_cast<int>(NetworkReachability::NotReachable)},
         {"ReachableViaCarrierDataNetwork", static_cast<int>(NetworkReachability::ReachableViaCarrierDataNetwork)},
         {"ReachableViaLocalAreaNetwork", static_cast<int>(NetworkReachability::ReachableViaLocalAreaNetwork)}});
    SetEnumTable(state, "ThreadPriority",
                 {{"Low", static_cast<int>(ThreadPriority::Low)},
                  {"BelowNormal", static_cast<int>(ThreadPriority::BelowNormal)},
                  {"Normal", static_cast<int>(ThreadPriority::Normal)},
                  {"High", static_cast<int>(ThreadPriority::High)}});
    using A = Application;
    // The path and name getters wrapped in lambdas return by value, as touches does in BindInput.
    // Quit is a set of two call forms: Quit() runs the first lambda, and Quit(3) the second with
    // exitCode 3.
    LuaClass<Application>(state, "Application")
        .StaticProperty("platform", &A::platform)
        .StaticProperty("isEditor", &A::isEditor)
        .StaticProperty("isMobilePlatform", &A::isMobilePlatform)
        .StaticProperty("isPlaying", &A::isPlaying)
        .StaticProperty("isFocused", &A::isFocused)
        .StaticProperty("persistentDataPath", [] { return A::persistentDataPath(); })
        .StaticProperty("temporaryCachePath", &A::temporaryCachePath)
        .StaticProperty("dataPath", [] { return A::dataPath(); })
        .StaticProperty("streamingAssetsPath", &A::streamingAssetsPath)
        .StaticProperty("version", [] { return A::version(); })
        .StaticProperty("identifier", [] { return A::identifier(); })
        .StaticProperty("productName", [] { return A::productName(); })
        .StaticProperty("unityVersion", [] { return A::unityVersion(); })
        .StaticProperty("targetFrameRate", &A::targetFrameRate, &A::SetTargetFrameRate)
        .StaticProperty("runInBackground", &A::runInBackground, &A::SetRunInBackground)
        .StaticProperty("backgroundLoadingPriority", &A::backgroundLoadingPriority, &A::SetBackgroundLoadingPriority)
        .StaticProperty("internetReachability", &A::internetReachability)
        .Static(
            "Quit", [] { A::Quit(); }, [](int exitCode) { A::Quit(exitCode); })
        .Static("OpenURL", [](std::string url) { A::OpenURL(url); });
}

// Every device property by its engine name, with the value's own type.
void BindSystemInfo(LuaState& state) {
    // Kept in a named variable, because the properties are added one by one in the loop and the
    // fixed entries follow on the same object.
    LuaClass<SystemInfo> cls(state, "SystemInfo");
    for (const std::string& name : SystemInfo::Names()) {
        // The name is captured by copy because the getter outlives the loop and the string it
        // iterates over. Only the name is stored; SystemInfo::Get runs when the getter is called.
        cls.StaticProperty(name, [name] { return DeviceValue{SystemInfo::Get(name)}; });
    }
    // Building a std::string gives the getter a result that owns its characters.
    cls.StaticProperty("unsupportedIdentifier", [] { return std::string(SystemInfo::unsupportedIdentifier); })
        .Static("SupportsTextureFormat",
                [](std::string_view format) { return SystemInfo::SupportsTextureFormat(format); });
}

// Debug.Log(message [, context]) and its levels take any value, written as
// its text form; the context is ignored.
template <LogType Type>
int DebugWrite(lua_State* L) {
    // Checked before the string below is constructed, since luaL_error does not return and a
    // longjmp out of this function would not run its destructor. The guard matters because
    // tostring can enter script code, which can log again.
    if (LuaState::HostNestingFull()) return luaL_error(L, "%s", LuaState::kHostNestingError);
    std::string text;
    // Strings and numbers skip the tostring call. lua_tolstring turns a number into a string in
    // its stack slot, so 12 is written as "12", and assigning with the length keeps embedded zero
    // bytes.
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
        size_t n = 0;
        const char* s = lua_tolstring(L, 1, &n);
        text.assign(s, n);
    } else if (lua_isnoneornil(L, 1)) {
        // Covers both Log() and Log(nil).
        text = "Null";
    } else {
        // Looked up as a global at each call, so a script's replacement of tostring takes effect,
        // and the standard one honours __tostring.
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, 1);
        // The call is protected, so a failing __tostring does not turn logging into a script
        // error. On failure, or when the result is not a string, the type name is written instead,
        // such as "table".
        if (LuaState::BoundedPCall(L, 1, 1, 0) == 0 && lua_isstring(L, -1)) text = lua_tostring(L, -1);
        else text = luaL_typename(L, 1);
        lua_pop(L, 1);
    }
    Debug::Write(Type, text);
    return 0;
}

// The level is a template argument, so each entry is a separate C function and needs no upvalue to
// know its level. LogWarning(true), for example, writes "true" with LogType::Warning.
void BindDebug(LuaState& state) {
    LuaClass<Debug>(state, "Debug")
        .Raw("Log", &DebugWrite<LogType::Log>)
        .Raw("LogWarning", &DebugWrite<LogType::Warning>)
        .Raw("LogError", &DebugWrite<LogType::Error>)
        .Raw("LogAssertion", &DebugWrite<LogType::Assert>)
        .Raw("LogException", &DebugWrite<LogType::Exception>);
}

}  // namespace

void RegisterEngineServices(LuaState& state) {
    BindTime(state);
    BindScreen(state);
    BindInput(state);
    BindApplication(state);
    BindSystemInfo(state);
    BindDebug(state);
}

}  // namespace kez
