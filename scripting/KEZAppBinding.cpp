/*
 * Gives Lua scripts the application's run-time switches and the fixed names, paths and language
 * queries of KEZDef. The values are bound as getter functions that run when a script reads the
 * property, so nothing is computed and stored at registration. Only the KEZApp properties also
 * have setters; those of KEZDef are read-only.
 */
#include "scripting/KEZAppBinding.h"

#include <optional>
#include <string>

#include "core/KEZDef.h"
#include "platform/lua/Lua.h"
#include "startup/KEZApp.h"

namespace kez {

// NeedRestart and ShowFps are read and written directly as variables. FrameRate goes through
// SetFrameRate instead, so a script's write has the same effect as a call from C++.
void RegisterKEZApp(engine::LuaState& state) {
    // Setting ShowFps changes only the flag; the display follows the gesture.
    engine::LuaClass<KEZApp>(state, "KEZApp")
        .StaticProperty(
            "NeedRestart", [] { return KEZApp::NeedRestart; }, [](bool v) { KEZApp::NeedRestart = v; })
        .StaticProperty(
            "ShowFps", [] { return KEZApp::ShowFps; }, [](bool v) { KEZApp::ShowFps = v; })
        .StaticProperty(
            "FrameRate", [] { return KEZApp::FrameRate(); }, [](int v) { KEZApp::SetFrameRate(v); });
}

void RegisterKEZDef(engine::LuaState& state) {
    using D = KEZDef;
    // Turns a constant into a getter that builds a new string on each read. The closure copies
    // only the view, not the characters, so the text behind it must outlive the script state; a
    // view of a temporary string would dangle.
    auto text = [](std::string_view v) { return [v] { return std::string(v); }; };
    // The text constants are wrapped by the helper above, while the paths call their function on
    // every read, so a path that changes after registration is seen by the scripts.
    engine::LuaClass<KEZDef>(state, "KEZDef")
        .Static("GetBuildPlatformName", [] { return D::GetBuildPlatformName(); })
        .Static("GetDefaultLang", [] { return D::GetDefaultLang(); })
        .Static("GetSdkLang", [] { return D::GetSdkLang(); })
        .StaticProperty("ABExt", text(D::ABExt))
        .StaticProperty("LazyWebDownloadPrefix", text(D::LazyWebDownloadPrefix))
        .StaticProperty("LazyLz4DownloadPrefix", text(D::LazyLz4DownloadPrefix))
        .StaticProperty("LazyLuaDownloadPrefix", text(D::LazyLuaDownloadPrefix))
        .StaticProperty("LuaExt", text(D::LuaExt))
        .StaticProperty("LangFormat", text(D::LangFormat))
        .StaticProperty("PrefLangKey", text(D::PrefLangKey))
        .StaticProperty("LangUS", text(D::LangUS))
        .StaticProperty("LangTW", text(D::LangTW))
        .StaticProperty("LangCN", text(D::LangCN))
        .StaticProperty("PkgName", [] { return D::PkgName(); })
        .StaticProperty("AppPath", [] { return D::AppPath(); })
        .StaticProperty("StrPath", [] { return D::StrPath(); })
        .StaticProperty("DataPath", [] { return D::DataPath(); })
        .StaticProperty("DatabasePath", [] { return D::DatabasePath(); })
        .StaticProperty("CrashPath", [] { return D::CrashPath(); })
        .StaticProperty("LogPath", [] { return D::LogPath(); })
        .StaticProperty("BattleLogPath", [] { return D::BattleLogPath(); })
        .StaticProperty("RelativeResPath", [] { return D::RelativeResPath(); })
        .StaticProperty("DataResPathNoFileProtocol", [] { return D::DataResPathNoFileProtocol(); })
        .StaticProperty("DataResPath", [] { return D::DataResPath(); })
        .StaticProperty("AppResPathNoFileProtocol", [] { return D::AppResPathNoFileProtocol(); })
        .StaticProperty("AppRawPath", [] { return D::AppRawPath(); })
        .StaticProperty("AppResPath", [] { return D::AppResPath(); })
        .StaticProperty("IsArabic", [] { return D::IsArabic(); });
}

}  // namespace kez
