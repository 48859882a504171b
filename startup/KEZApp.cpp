/*
 * Drives the client from launch to the start of the Lua host, then handles restarts and per-frame
 * checks. Start applies the one-time settings and calls StartApp, which resets and runs the
 * managers and leaves the rest to a chain of window callbacks: splash, a regional notice where it
 * applies, loading window, StartLua. RestartApp repeats the reset and run but goes straight to the
 * loading window. Both paths call Reset before Run, and the two visit the managers in the same
 * order.
 */
#include "startup/KEZApp.h"

#include <string>

#include "core/KEZBeakpad.h"
#include "core/KEZCo.h"
#include "core/KEZCore.h"
#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "core/KEZNotification.h"
#include "core/KEZScheduler.h"
#include "core/KEZUtils.h"
#include "core/LuaManager.h"
#include "core/SceneUtils.h"
#include "core/StartupStages.h"
#include "platform/app/Application.h"
#include "platform/app/Input.h"
#include "platform/app/Screen.h"
#include "platform/log/Debug.h"
#include "platform/loop/ResetList.h"
#include "platform/render/BlobShadowProjectorManager.h"
#include "platform/render/Camera.h"
#include "resources/ResModule.h"
#include "resources/ShaderCache.h"
#include "services/AudioManager.h"
#include "services/KEZSDK.h"
#include "startup/KEZCoreSteps.h"
#include "startup/UIManager.h"

namespace kez {

namespace {

// Each step of the orders, for the test hook.
void Step(std::string_view text) {
    // The test is needed because calling an empty std::function throws.
    if (KEZApp::OnStep) KEZApp::OnStep(text);
}

// One step of the reset or run order on a manager of the application root.
// A missing manager is an error, and the order goes on.
template <class Manager, class Op>
void OnManager(std::string_view order, std::string_view name, Op op) {
    // Reported before the lookup, so a text such as "Reset: ResModule" appears even when that
    // manager is missing. The lookup also guards the operations that ignore their argument and
    // call static functions: without an instance they are skipped too.
    Step(std::string(order) + ": " + std::string(name));
    Manager* manager = Manager::Instance();
    if (manager == nullptr) {
        engine::Debug::LogError("[KEZApp] missing manager " + std::string(name));
        return;
    }
    op(*manager);
}

// Enables or disables the first camera of the tagged object and its active
// descendants; nothing when either is missing.
void SetChildCameraActive(std::string_view tag, bool on) {
    engine::GameObject* go = engine::GameObject::FindWithTag(tag);
    if (go == nullptr) return;
    if (auto* cam = go->GetComponentInChildren<engine::Camera>(false)) cam->SetEnabled(on);
}

constexpr const char* kLuaStartWait = "___LUA_START___";
constexpr int kSplashCloseDelayFrames = 1;

}  // namespace

// KEZApp inherits this, so an Awake added there would have to call this one or the root would be
// lost at the next scene load.
void DontDestroyOnLoad::Awake() { engine::Object::DontDestroyOnLoad(gameObject()); }

int KEZApp::FrameRate() { return engine::Application::targetFrameRate(); }
void KEZApp::SetFrameRate(int rate) { engine::Application::SetTargetFrameRate(rate); }

void KEZApp::Start() {
    ReportStage(Stage::KEZAppStart, "KEZApp Start");
    Step("Start");
    Step("Start: full screen");
    engine::Screen::SetFullScreen(true);
    Step("Start: frame-rate display off");
    ShowFps = false;
    Step("Start: path layout");
    KEZDef::InitResSetting();
    Step("Start: daily log file on");
    KEZLog::SetIsLogFile(true);
    // Comes last so that the display, path and log settings above are in place before any manager
    // is reset or run.
    StartApp();
}

void KEZApp::StartApp() {
    ReportStage(Stage::KEZAppStartApp, "KEZApp StartApp");
    Step("StartApp");
    Step("StartApp: crash-dump handler");
    KEZBeakpad::Setup();
    Reset();
    Run();
    Step("StartApp: splash window");
    // The callback runs after StartApp has returned, so it holds a reference it can test rather
    // than a bare `this`; if the object is gone by then, the chain simply ends.
    engine::Ref<KEZApp> self(this);
    UIManager::ShowSplash(
        [self] {
            if (self) self->ContinuationA();
        },
        kSplashCloseDelayFrames);
}

void KEZApp::ContinuationA() {
    if (KEZUtils::IsKo()) {
        Step("Splash done: regional notice");
        engine::Ref<KEZApp> self(this);
        UIManager::ShowKoInform([self] {
            if (self) self->ContinuationB();
        });
        // Without this return ContinuationB would run at once and again when the notice closes,
        // starting Lua twice.
        return;
    }
    Step("Splash done: no regional notice");
    ContinuationB();
}

void KEZApp::ContinuationB() {
    Step("Loading window");
    UIManager::ShowLoading();
    StartLua();
}

// Takes the managers from the resource module to the Lua host, then clears the helpers that are
// not looked up as managers. It also runs on the first start, before anything has been run, so
// each step has to work on a manager that was never started.
void KEZApp::Reset() {
    ReportStage(Stage::KEZAppReset, "KEZApp Reset");
    Step("Reset");
    OnManager<ResModule>("Reset", "ResModule", [](ResModule&) { ResModule::Reset(); });
    OnManager<KEZScheduler>("Reset", "KEZScheduler", [](KEZScheduler& scheduler) { scheduler.Reset(); });
    // After the scheduler has stopped the routines, so that no stopped wait
    // can later remove a name that a new wait has taken.
    Step("Reset: KEZCo");
    KEZCo::Reset();
    OnManager<KEZCore>("Reset", "KEZCore", [](KEZCore&) { KEZCoreSteps::Reset(); });
    OnManager<KEZSDK>("Reset", "KEZSDK", [](KEZSDK& sdk) { sdk.Reset(); });
    OnManager<KEZNotification>("Reset", "KEZNotification", [](KEZNotification& n) { n.Reset(); });
    OnManager<LuaManager>("Reset", "LuaManager", [](LuaManager& lua) { lua.Reset(); });
    Step("Reset: BlobShadow");
    engine::BlobShadowProjectorManager::Reset();
    Step("Reset: SceneUtils");
    SceneUtils::Reset();
}

void KEZApp::Run() {
    ReportStage(Stage::KEZAppRun, "KEZApp Run");
    Step("Run");
    Step("Run: LoadingCamera");
    // Done on every Run, so a restart switches this camera back on as well.
    SetChildCameraActive("LUi", true);
    OnManager<ResModule>("Run", "ResModule", [](ResModule&) { ResModule::Run(); });
    OnManager<KEZScheduler>("Run", "KEZScheduler", [](KEZScheduler& scheduler) { scheduler.Run(); });
    OnManager<KEZCore>("Run", "KEZCore", [](KEZCore&) { KEZCoreSteps::Run(); });
    OnManager<KEZSDK>("Run", "KEZSDK", [](KEZSDK& sdk) { sdk.Run(); });
    OnManager<KEZNotification>("Run", "KEZNotification", [](KEZNotification& n) { n.Run(); });
    OnManager<LuaManager>("Run", "LuaManager", [](LuaManager& lua) { lua.Run(); });
    Step("Run: AudioVoices");
    AudioManager::Instance()->LoadSFXObj();
    Step("Run: ShaderCache");
    ShaderCache::Initialize();
}

void KEZApp::RestartApp() {
    ReportStage(Stage::KEZAppRestartApp, "KEZApp RestartApp");
    Step("RestartApp");
    Reset();
    Run();
    Step("RestartApp: close all windows");
    // Must come before ShowLoading, or the loading window would be closed along with the rest.
    UIManager::CloseAll();
    Step("Loading window");
    UIManager::ShowLoading();
    StartLua();
}

void KEZApp::StartLua() {
    ReportStage(Stage::KEZAppStartLua, "KEZApp StartLua");
    Step("StartLua");
    // StartLua returns before the host starts: the callback fires two frames later. It captures
    // nothing and looks the manager up at that moment, so it does not depend on this object or on
    // an earlier pointer. The fixed name identifies the wait to KEZCo, whose names are cleared in
    // Reset.
    KEZCo::WaitForFrame(
        2,
        [] {
            Step("StartLua: Lua host start");
            if (LuaManager* lua = LuaManager::Instance()) {
                lua->StartInit();
            } else {
                engine::Debug::LogError("[KEZApp] missing manager LuaManager");
            }
        },
        kLuaStartWait);
}

void KEZApp::ToggleFPS() {
    ShowFps = !ShowFps;
    Step(ShowFps ? "ToggleFPS: on" : "ToggleFPS: off");
    // The flag flips even when no label is set in the scene; only the visible part is skipped.
    if (FPSCounter) FPSCounter->gameObject()->SetActive(ShowFps);
}

void KEZApp::Update() {
    if (NeedRestart) {
        // Cleared before the restart, so a request raised while RestartApp is running survives and
        // is served on the next frame. The return below leaves out the gesture and Lua collection
        // checks for the frame that restarted.
        NeedRestart = false;
        RestartApp();
        return;
    }
    CheckGesture();
    if (LuaManager* lua = LuaManager::Instance()) {
        lua->AutoGC();
        lua->CheckGCCollect();
    }
}

// Lifting a fifth finger toggles the frame-rate display. Index 4 is the fifth touch, so the count
// check also keeps GetTouch within range.
void KEZApp::CheckGesture() {
    if (engine::Input::touchCount() != 5) return;
    const engine::Touch touch = engine::Input::GetTouch(4);
    if (touch.phase == engine::TouchPhase::Began) {
        // A recorded origin marks the gesture as armed; (-1, -1) means idle. A touch that began at
        // (300, 200) passes the x >= 0 test when it ends, whereas an end with no recorded
        // beginning does nothing. Restoring (-1, -1) before toggling makes each beginning count
        // once.
        _touchOrigin = touch.position;
    } else if (touch.phase == engine::TouchPhase::Ended && _touchOrigin.x >= 0.0f) {
        _touchOrigin = engine::Vector2(-1.0f, -1.0f);
        ToggleFPS();
    }
}

namespace {

// Initialising this constant registers the callback during static initialisation, before any
// KEZApp has to exist. The static members outlive each instance, so they need this explicit reset,
// while _touchOrigin starts afresh with every new object.
const bool kResetRegistered = engine::ResetList::Add("KEZApp", [] {
    KEZApp::NeedRestart = false;
    KEZApp::ShowFps = false;
    KEZApp::OnStep = nullptr;
});

}  // namespace

}  // namespace kez
