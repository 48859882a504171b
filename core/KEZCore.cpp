#include "core/KEZCore.h"

#include <cctype>

#include "core/AppManagers.h"
#include "core/KEZConf.h"
#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "core/KEZUtils.h"
#include "core/StartupStages.h"
#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/app/Screen.h"

namespace kez {

KEZCore::~KEZCore() { AppManagers::Unregister(AppRole::KEZCore, this); }

void KEZCore::Awake() {
    RegisterManager(AppRole::KEZCore, this, sInstance);
}

void KEZCore::OnDestroy() { AppManagers::Unregister(AppRole::KEZCore, this); }

std::string KEZCore::ResolveGameLang() { return KEZUtils::GetGameLang(); }

int KEZCore::FrameRate() { return engine::Application::targetFrameRate(); }
void KEZCore::SetFrameRate(int rate) { engine::Application::SetTargetFrameRate(rate); }

void KEZCore::Reset() {
    ReportStage(Stage::KEZCoreReset, "KEZCore Reset");
    SetFrameRate(KEZDef::FrameRate);
    GameLang.clear();
    engine::Application::SetBackgroundLoadingPriority(engine::ThreadPriority::Low);
    engine::Screen::SetSleepTimeout(engine::SleepTimeout::NeverSleep);
    // Scene fog off and flat ambient light with sky colour (0.6, 0.6, 0.6, 1)
    // go to the render settings once the engine stand-in has them.
}

void KEZCore::Run() {
    ReportStage(Stage::KEZCoreRun, "KEZCore Run");
    // The package-update check and the bundle manifest reload come first, each
    // added here with the part of the client that does it.
    InitEngineConfig();
    // Then the resource collection settings, the render pipeline settings
    // reload and the font warm-up, likewise.
    const std::string lang = ResolveGameLang();
    CheckArabic(lang);
    KEZLog::Info("Core", "Run App On Platform: {0}, Game Language: {1}, IsLoadAssetBundle: {2}",
                 KEZDef::GetBuildPlatformName(), lang, true);
    KEZLog::Info("Core", "[Resource AppRawPath]: {0}", KEZDef::AppRawPath());
    KEZLog::Info("Core", "[Resource AppResPath]: {0}", KEZDef::AppResPath());
    KEZLog::Info("Core", "[Resource AppResPathNoFileProtocol]: {0}", KEZDef::AppResPathNoFileProtocol());
    KEZLog::Info("Core", "[Resource DataResPath]: {0}", KEZDef::DataResPath());
    KEZLog::Info("Core", std::string(80, '='));
    // Then the device information record.
}

void KEZCore::InitEngineConfig() {
    ReportStage(11, "KEZCore InitEngineConfig");
    KEZConf::LoadConfigFile();
}

void KEZCore::CheckArabic(const std::string& /*lang: not consulted*/) {
    ReportStage(15, "KEZCore CheckArabic");
    if (engine::Preferences::GetInt("__is_arabic__", 0) > 0) {
        IsArabic = true;
        return;
    }
    const std::string lang = ResolveGameLang();
    IsArabic = lang.size() >= 2 && std::tolower(static_cast<unsigned char>(lang[0])) == 'a' &&
               std::tolower(static_cast<unsigned char>(lang[1])) == 'r';
}

engine::GameObject* KEZCore::loadingInterfaceRootObject() {
    if (!loadingRoot_) loadingRoot_ = engine::Ref<engine::GameObject>(engine::GameObject::FindWithTag("LUi"));
    return loadingRoot_.get();
}

}  // namespace kez
