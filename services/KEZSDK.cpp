#include "services/KEZSDK.h"

#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "core/StartupStages.h"
#include "platform/host/HostBridge.h"

namespace kez {

void KEZSDK::Awake() {
    sInstance = engine::Ref<KEZSDK>(this);
    // The "ChatTexture" and the host activity binding come with the host bridge.
    ReportStage(Stage::KEZSDKAwake, "KEZSDK Awake", true);
}

void KEZSDK::Reset() {
    ReportStage(Stage::KEZSDKReset, "KEZSDK Reset");
    // Binding the host activity again and dropping the scripts' SDK callbacks
    // come with the host bridge and its callbacks.
}

void KEZSDK::Run() {
    ReportStage(Stage::KEZSDKRun, "KEZSDK Run");
    SetSDKLanguage();
}

void KEZSDK::SetSDKLanguage() {
    ReportStage(Stage::KEZSDKSetSDKLanguage, "KEZSDK SetSDKLanguage");
    const std::string code = KEZDef::GetSdkLang();
    if (code.empty()) return;
    KEZLog::Info("KEZSDK", "Set SDK Language {0}.", code);
    engine::HostBridge::CallVoid("setLanguage", {code});
}

}  // namespace kez
