#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kez {

// The static path layout of the client: platform folder, bundle roots in the
// package and in the data directory, load-url prefixes, the data
// sub-directories, lazy download key prefixes and language constants.
class KEZDef {
public:
    // Compile-time constants.
    static constexpr std::string_view ResDir = "Bundles";
    static constexpr std::string_view ABExt = ".bytes";
    static constexpr std::string_view LuaExt = ".lua";
    static constexpr std::string_view LazyWebDownloadPrefix = "__lazy_web_download__";
    static constexpr std::string_view LazyLz4DownloadPrefix = "__lazy_lz4_download__";
    static constexpr std::string_view LazyLuaDownloadPrefix = "__lazy_lua_download__";
    static constexpr std::string_view HotResDir = "HotRes";
    static constexpr std::string_view ProductDir = "Product";
    static constexpr std::string_view ResBuildDir = "Product/Bundles";
    static constexpr int FrameRate = 30;
    static constexpr std::string_view LangFormat = "{0}.lang";
    static constexpr std::string_view PrefLangKey = "Zelk.Lang";
    static constexpr std::string_view LangUS = "en_us";
    static constexpr std::string_view LangTW = "zh_tw";
    static constexpr std::string_view LangCN = "zh_cn";

    // Data sub-directory names (below the data directory).
    static constexpr std::string_view DatabaseDir = "Databases";
    static constexpr std::string_view LogDir = "Logs";
    static constexpr std::string_view CrashDir = "Crashes";
    static constexpr std::string_view BattleLogDir = "BattleLogs";
    static constexpr std::string_view TmpResDir = "__tmp__res__";
    static constexpr std::string_view ScriptDir = "src";

    // "OSX", "Windows", "iOS" or "Android" from the engine's run-time platform;
    // the editors and unknown platforms read from "Windows".
    static std::string GetBuildPlatformName();
    // "file:///" on the Windows editor and player, else "file://".
    static std::string GetFileProtocol();
    static std::string GetDefaultLang();
    // The native SDK's code for the current game language.
    static std::string GetSdkLang();
    // The native SDK's code for a game language (exact, case-sensitive match).
    static std::string GetSdkLang(std::string_view gameLang);

    // Sets RelativeResPath, DataResPath and, by platform, AppRawPath,
    // AppResPath and AppResPathNoFileProtocol. Calling it again recomputes
    // the same values.
    static void InitResSetting();

    // Computed on each read.
    static std::string PkgName();
    static std::string AppPath();
    static std::string StrPath();
    static std::string DataPath();
    static std::string DataResPathNoFileProtocol();
    // Computed on each read; the directory is created when missing. A failure
    // to create it raises std::filesystem::filesystem_error.
    static std::string DatabasePath();
    static std::string LogPath();
    static std::string CrashPath();
    static std::string BattleLogPath();

    // Set by InitResSetting (empty before, and on platforms outside the layout).
    static const std::string& DataResPath();
    static const std::string& RelativeResPath();
    static const std::string& AppResPath();
    static const std::string& AppResPathNoFileProtocol();
    static const std::string& AppRawPath();

    // Script-visible text property that nothing sets; reads as null. The
    // right-to-left flag in use is KEZCore::IsArabic.
    static std::optional<std::string> IsArabic();
};

}  // namespace kez
