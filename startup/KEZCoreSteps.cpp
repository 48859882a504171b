/*
 * Applies the engine-wide defaults on a reset and carries out the core manager's run sequence.
 * Reset works through static settings and calls only, whereas Run needs the KEZCore instance and
 * stops early without one. Run calls the three smaller steps itself, placed between the core's own
 * calls, so their order is decided there. Each step reports its stage before doing any work, which
 * means the latest report names the step that was entered last.
 */
#include "startup/KEZCoreSteps.h"

#include <string>

#include "core/KEZConf.h"
#include "core/KEZCore.h"
#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "core/StartupStages.h"
#include "platform/app/Application.h"
#include "platform/app/Screen.h"
#include "platform/assets/Font.h"
#include "platform/render/Lighting.h"
#include "rendering/GraphicsSettingManager.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ResManager.h"
#include "resources/ResModule.h"

namespace kez {

void KEZCoreSteps::Reset() {
    ReportStage(Stage::KEZCoreReset, "KEZCore Reset");
    KEZCore::SetFrameRate(KEZDef::FrameRate);
    // Left empty here; Run asks for the language again through ResolveGameLang.
    KEZCore::GameLang.clear();
    engine::Application::SetBackgroundLoadingPriority(engine::ThreadPriority::Low);
    engine::Screen::SetSleepTimeout(engine::SleepTimeout::NeverSleep);
    engine::RenderSettings::fog = false;
    engine::RenderSettings::ambientMode = engine::AmbientMode::Flat;
    engine::RenderSettings::ambientSkyColor = engine::Color{0.6f, 0.6f, 0.6f, 1};
}

void KEZCoreSteps::ReloadManifest() {
    ReportStage(Stage::KEZCoreReloadManifest, "KEZCore ReloadManifest");
    // Logged before and after the reload, so whatever the reload itself logs stands between two
    // equal lines.
    const std::string line = "=============================== RELOAD {0} MANIFEST ===============================";
    KEZLog::Info("Core", line, KEZDef::GetBuildPlatformName());
    AssetBundleLoader::ReloadManifest();
    KEZLog::Info("Core", line, KEZDef::GetBuildPlatformName());
}

void KEZCoreSteps::InitResGCSetting() {
    ReportStage(Stage::KEZCoreInitResGCSetting, "KEZCore InitResGCSetting");
    ResModule::SetAutoGCTime(KEZConf::AutoResGCTime());
    ResModule::SetAutoUnloadUnusedThreshold(KEZConf::AutoResUnloadSchedule());
}

void KEZCoreSteps::InitFontTexture() {
    ReportStage(Stage::KEZCoreInitFontTexture, "KEZCore InitFontTexture");
    std::shared_ptr<engine::Font> font = ResManager::LoadAsset<engine::Font>(kWarmUpFont);
    // A missing font ends only this step: Run still goes on to the language and the device record.
    if (!font) {
        KEZLog::Error("Core", "font {0} for the glyph warm-up is missing", kWarmUpFont);
        return;
    }
    font->RequestCharactersInTexture(kWarmUpCharacters);
}

void KEZCoreSteps::Run() {
    ReportStage(Stage::KEZCoreRun, "KEZCore Run");
    KEZCore* core = KEZCore::Instance();
    // Without an instance the run ends after its stage report: no package check, no manifest
    // reload and no log line.
    if (core == nullptr) return;
    KEZCore::CheckPkgUpdate();
    // The manifest comes after the package check and ahead of InitFontTexture, which loads its
    // font through ResManager.
    ReloadManifest();
    core->InitEngineConfig();
    InitResGCSetting();
    GraphicsSettingManager::ReloadAsset();
    InitFontTexture();
    // Kept in a local so that CheckArabic and the log line below work with the same value.
    const std::string lang = KEZCore::ResolveGameLang();
    core->CheckArabic(lang);
    KEZLog::Info("Core", "Run App On Platform: {0}, Game Language: {1}, IsLoadAssetBundle: {2}",
                 KEZDef::GetBuildPlatformName(), lang, true);
    KEZLog::Info("Core", "[Resource AppRawPath]: {0}", KEZDef::AppRawPath());
    KEZLog::Info("Core", "[Resource AppResPath]: {0}", KEZDef::AppResPath());
    KEZLog::Info("Core", "[Resource AppResPathNoFileProtocol]: {0}", KEZDef::AppResPathNoFileProtocol());
    KEZLog::Info("Core", "[Resource DataResPath]: {0}", KEZDef::DataResPath());
    KEZLog::Info("Core", std::string(80, '='));
    KEZCore::RecordDeviceInfo();
}

}  // namespace kez
