#include "startup/KEZCoreSteps.h"

#include <string>

#include "core/KEZCore.h"
#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "core/StartupStages.h"
#include "platform/app/Application.h"
#include "platform/app/Screen.h"
#include "resources/AssetBundleLoader.h"

namespace kez {

void KEZCoreSteps::Reset() {
    ReportStage(Stage::KEZCoreReset, "KEZCore Reset");
    KEZCore::SetFrameRate(KEZDef::FrameRate);
    KEZCore::GameLang.clear();
    engine::Application::SetBackgroundLoadingPriority(engine::ThreadPriority::Low);
    engine::Screen::SetSleepTimeout(engine::SleepTimeout::NeverSleep);
    // Scene fog off and flat ambient light with sky colour (0.6, 0.6, 0.6, 1)
    // go to the render settings once the engine stand-in has them.
}

void KEZCoreSteps::ReloadManifest() {
    ReportStage(Stage::KEZCoreReloadManifest, "KEZCore ReloadManifest");
    const std::string line = "=============================== RELOAD {0} MANIFEST ===============================";
    KEZLog::Info("Core", line, KEZDef::GetBuildPlatformName());
    AssetBundleLoader::ReloadManifest();
    KEZLog::Info("Core", line, KEZDef::GetBuildPlatformName());
}

void KEZCoreSteps::Run() {
    ReportStage(Stage::KEZCoreRun, "KEZCore Run");
    KEZCore* core = KEZCore::Instance();
    if (core == nullptr) return;
    // The package-update check comes first, added here with the part of the
    // client that does it.
    ReloadManifest();
    core->InitEngineConfig();
    // Then the resource collection settings, the render pipeline settings
    // reload and the font warm-up, likewise.
    const std::string lang = KEZCore::ResolveGameLang();
    core->CheckArabic(lang);
    KEZLog::Info("Core", "Run App On Platform: {0}, Game Language: {1}, IsLoadAssetBundle: {2}",
                 KEZDef::GetBuildPlatformName(), lang, true);
    KEZLog::Info("Core", "[Resource AppRawPath]: {0}", KEZDef::AppRawPath());
    KEZLog::Info("Core", "[Resource AppResPath]: {0}", KEZDef::AppResPath());
    KEZLog::Info("Core", "[Resource AppResPathNoFileProtocol]: {0}", KEZDef::AppResPathNoFileProtocol());
    KEZLog::Info("Core", "[Resource DataResPath]: {0}", KEZDef::DataResPath());
    KEZLog::Info("Core", std::string(80, '='));
    // Then the device information record.
}

}  // namespace kez
