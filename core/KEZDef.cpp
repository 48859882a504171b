/*
 * Works out the platform-dependent names and locations: the platform folder, the file URL prefix,
 * the SDK language code and the resource paths in the package and the data directory.
 * InitResSetting computes the resource paths once into a shared struct, and the path getters at
 * the end only read it. They return empty texts until it has run. The data, log and database paths
 * are built on each call and do not depend on it.
 */
#include "core/KEZDef.h"

#include <filesystem>

#include "core/KEZCore.h"
#include "platform/app/Application.h"

namespace kez {

namespace {

using engine::Application;
using engine::RuntimePlatform;

struct PackagePaths {
    std::string relativeResPath;
    std::string dataResPath;
    std::string appResPath;
    std::string appResPathNoFileProtocol;
    std::string appRawPath;
};

// A function-local static is built on first use, so it is ready even for callers that run during
// static initialization.
PackagePaths& Paths() {
    static PackagePaths paths;
    return paths;
}

bool IsEditor(RuntimePlatform p) { return p == RuntimePlatform::OSXEditor || p == RuntimePlatform::WindowsEditor; }

// Resolves against the current working directory and returns forward slashes on Windows too, so
// the parts joined with "/" stay uniform.
std::string FullPath(std::string_view relative) {
    return std::filesystem::absolute(std::filesystem::path(relative)).generic_string();
}

// "{0}/{1}/" with D and the sub-directory name; created when missing.
std::string DataSubDir(std::string_view name) {
    std::string dir = Application::persistentDataPath() + "/" + std::string(name) + "/";
    // An existing directory is no error here, but a failure to create one throws.
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

std::string KEZDef::GetBuildPlatformName() {
    switch (Application::platform()) {
        case RuntimePlatform::OSXPlayer: return "OSX";
        case RuntimePlatform::WindowsPlayer: return "Windows";
        case RuntimePlatform::IPhonePlayer: return "iOS";
        case RuntimePlatform::Android: return "Android";
        // Both editors end up here, so the editor on macOS also works with the "Windows" folder.
        default: return "Windows";
    }
}

std::string KEZDef::GetFileProtocol() {
    RuntimePlatform p = Application::platform();
    if (p == RuntimePlatform::WindowsEditor || p == RuntimePlatform::WindowsPlayer) return "file:///";
    return "file://";
}

std::string KEZDef::GetDefaultLang() { return "en_us"; }

std::string KEZDef::GetSdkLang() { return GetSdkLang(KEZCore::ResolveGameLang()); }

// The match is exact and case-sensitive. A table is used because changing case is not enough:
// "pt_pt" becomes "pt_BR" and "ar_ae" becomes "ar_SA". Other codes, "en_us" among them, give
// "en_EN".
std::string KEZDef::GetSdkLang(std::string_view lang) {
    static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
        {"zh_cn", "zh_CN"}, {"zh_tw", "zh_TW"}, {"fr_fr", "fr_FR"}, {"de_de", "de_DE"},
        {"ja_jp", "ja_JP"}, {"ko_kr", "ko_KR"}, {"ru_ru", "ru_RU"}, {"es_es", "es_ES"},
        {"tr_tr", "tr_TR"}, {"it_it", "it_IT"}, {"pt_pt", "pt_BR"}, {"ar_ae", "ar_SA"},
    };
    for (const auto& [game, sdk] : kTable) {
        if (lang == game) return std::string(sdk);
    }
    return "en_EN";
}

void KEZDef::InitResSetting() {
    PackagePaths& paths = Paths();
    const std::string platformName = GetBuildPlatformName();
    const std::string protocol = GetFileProtocol();
    const std::string resDir(ResDir);

    paths.relativeResPath = resDir + "/" + platformName + "/";
    paths.dataResPath = protocol + DataResPathNoFileProtocol();

    RuntimePlatform p = Application::platform();
    // The editor reads straight from the build directory, so its paths have no ResDir part. A
    // platform that matches none of the branches leaves the package paths as they were.
    if (IsEditor(p)) {
        const std::string er = FullPath(ResBuildDir);
        const std::string ew = FullPath(ProductDir);
        paths.appRawPath = ew + "/";
        paths.appResPath = protocol + er + "/" + platformName + "/";
        paths.appResPathNoFileProtocol = er + "/" + platformName + "/";
    } else if (p == RuntimePlatform::OSXPlayer || p == RuntimePlatform::WindowsPlayer ||
               p == RuntimePlatform::IPhonePlayer) {
        const std::string s = StrPath();
        paths.appRawPath = s + "/";
        paths.appResPath = protocol + s + "/" + resDir + "/" + platformName + "/";
        paths.appResPathNoFileProtocol = s + "/" + resDir + "/" + platformName + "/";
    } else if (p == RuntimePlatform::Android) {
        // The package file path is followed directly by "!/assets": the
        // package-file reader takes this jar-url form.
        const std::string a = AppPath();
        paths.appRawPath = a + "!/assets/";
        paths.appResPath = "jar:" + protocol + a + "!/assets/" + resDir + "/" + platformName + "/";
        paths.appResPathNoFileProtocol = a + "!/assets/" + resDir + "/" + platformName + "/";
    }
}

std::string KEZDef::PkgName() { return Application::identifier(); }
std::string KEZDef::AppPath() { return Application::dataPath(); }
std::string KEZDef::StrPath() { return Application::streamingAssetsPath(); }
std::string KEZDef::DataPath() { return Application::persistentDataPath(); }

std::string KEZDef::DataResPathNoFileProtocol() {
    return DataPath() + "/" + std::string(ResDir) + "/" + GetBuildPlatformName() + "/";
}

// Asking for one of these four paths also creates its directory, unlike DataPath.
std::string KEZDef::DatabasePath() { return DataSubDir(DatabaseDir); }
std::string KEZDef::LogPath() { return DataSubDir(LogDir); }
std::string KEZDef::CrashPath() { return DataSubDir(CrashDir); }
std::string KEZDef::BattleLogPath() { return DataSubDir(BattleLogDir); }

const std::string& KEZDef::DataResPath() { return Paths().dataResPath; }
const std::string& KEZDef::RelativeResPath() { return Paths().relativeResPath; }
const std::string& KEZDef::AppResPath() { return Paths().appResPath; }
const std::string& KEZDef::AppResPathNoFileProtocol() { return Paths().appResPathNoFileProtocol; }
const std::string& KEZDef::AppRawPath() { return Paths().appRawPath; }

// Has no value on any platform, so callers must handle the empty case; the flag set at run time is
// KEZCore::IsArabic.
std::optional<std::string> KEZDef::IsArabic() { return std::nullopt; }

}  // namespace kez
