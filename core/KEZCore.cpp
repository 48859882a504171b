#include "core/KEZCore.h"

#include <cctype>

#include "core/AppManagers.h"
#include "core/KEZDef.h"
#include "core/StartupStages.h"
#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/app/Screen.h"

namespace kez {

namespace {

std::function<std::string()>& Resolver() {
    static std::function<std::string()> resolver;
    return resolver;
}

// The built-in resolution until the utility API's language resolution is
// wired in here: the default language.
std::string BuiltInGameLang() { return KEZDef::GetDefaultLang(); }

}  // namespace

KEZCore::~KEZCore() { AppManagers::Unregister(AppRole::KEZCore, this); }

void KEZCore::Awake() {
    sInstance = engine::Ref<KEZCore>(this);
    engine::Ref<KEZCore> self(this);
    AppManagers::Register(AppRole::KEZCore, this,
                          {[self] {
                               if (self) self->Reset();
                           },
                           [self] {
                               if (self) self->Run();
                           }});
}

void KEZCore::OnDestroy() { AppManagers::Unregister(AppRole::KEZCore, this); }

std::string KEZCore::ResolveGameLang() {
    if (!GameLang.empty()) return GameLang;
    std::string lang = Resolver() ? Resolver()() : BuiltInGameLang();
    GameLang = lang;
    return lang;
}

void KEZCore::SetGameLangResolver(std::function<std::string()> resolver) { Resolver() = std::move(resolver); }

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
    // Before the language, in this order: the package-update check, the
    // bundle manifest reload, "config.json", the resource collection settings,
    // the render pipeline settings reload and the font warm-up, each in its
    // own part of the client as it is built.
    const std::string lang = ResolveGameLang();
    CheckArabic(lang);
    // Then the device information record.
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
