/*
 * Provides the core manager's runtime state: its instance, the frame rate, the configuration load,
 * the right-to-left flag and the cached loading interface. CheckArabic decides the flag, and the
 * toolkit reads it through a hook installed during static initialization. The same phase registers
 * the reset that clears the language and the flag.
 */
#include "core/KEZCore.h"

#include <cctype>

#include "core/KEZConf.h"
#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "core/KEZUtils.h"
#include "core/StartupStages.h"
#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/loop/ResetList.h"
#include "ui/toolkit/ToolkitHooks.h"

namespace kez {

void KEZCore::Awake() { sInstance = engine::Ref<KEZCore>(this); }

std::string KEZCore::ResolveGameLang() { return KEZUtils::GetGameLang(); }

int KEZCore::FrameRate() { return engine::Application::targetFrameRate(); }
void KEZCore::SetFrameRate(int rate) { engine::Application::SetTargetFrameRate(rate); }

void KEZCore::InitEngineConfig() {
    ReportStage(Stage::KEZCoreInitEngineConfig, "KEZCore InitEngineConfig");
    KEZConf::LoadConfigFile();
}

void KEZCore::CheckArabic(const std::string& /*lang: not consulted*/) {
    ReportStage(Stage::KEZCoreCheckArabic, "KEZCore CheckArabic");
    // A stored value above 0 turns the flag on whatever the language is.
    if (engine::Preferences::GetInt("__is_arabic__", 0) > 0) {
        IsArabic = true;
        return;
    }
    const std::string lang = ResolveGameLang();
    // The size test guards both index reads. "ar_ae" and "AR" match, "en_us" does not; the casts
    // are needed because tolower is undefined for negative char values.
    IsArabic = lang.size() >= 2 && std::tolower(static_cast<unsigned char>(lang[0])) == 'a' &&
               std::tolower(static_cast<unsigned char>(lang[1])) == 'r';
}

engine::GameObject* KEZCore::loadingInterfaceRootObject() {
    if (!loadingRoot_) loadingRoot_ = engine::Ref<engine::GameObject>(engine::GameObject::FindWithTag("LUi"));
    return loadingRoot_.get();
}

UIRoot* KEZCore::loadingInterfaceRoot() {
    if (!loadingUIRoot_) {
        engine::GameObject* go = engine::GameObject::FindWithTag("LUi");
        UIRoot* root = go ? go->GetComponent<UIRoot>() : nullptr;
        // With no object or no component, null is stored and the next call searches again.
        if (root) root->ignoreScaleResize = false;
        loadingUIRoot_ = root;
    }
    return loadingUIRoot_.get();
}

namespace {

// The toolkit's labels read the right-to-left flag here.
const bool kToolkitFlagInstalled = [] {
    // The constant exists so that its initializer runs this call; the value true has no other use.
    ToolkitHooks::Get().IsArabic.Install(&KEZCore::IsArabic, [] { return KEZCore::IsArabic; });
    return true;
}();

const bool kResetRegistered = engine::ResetList::Add("KEZCore", [] {
    KEZCore::GameLang.clear();
    KEZCore::IsArabic = false;
});

}  // namespace

}  // namespace kez
