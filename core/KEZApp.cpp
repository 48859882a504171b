/*
 * Drives the application's start-up, restart and per-frame work. Start prepares screen, paths and
 * log, then StartApp resets and runs the managers and shows the splash window. From there
 * callbacks carry control through ContinuationA, which may put a regional notice in between, to
 * ContinuationB, which opens the loading window and schedules the Lua start. RestartApp repeats
 * the reset, the run and the Lua start without the splash. Update polls for a restart request, the
 * touch gesture and Lua's garbage collection.
 */
#include "core/KEZApp.h"

#include <string>

#include "core/AppManagers.h"
#include "core/KEZBeakpad.h"
#include "core/KEZCo.h"
#include "core/KEZCore.h"
#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "core/KEZUtils.h"
#include "core/LuaManager.h"
#include "core/StartupStages.h"
#include "core/UIManager.h"
#include "platform/app/Application.h"
#include "platform/app/Input.h"
#include "platform/app/Screen.h"
#include "platform/log/Debug.h"
#include "platform/scene/Camera.h"

namespace kez {

namespace {

// One line per start-up step, so that the order shows in the log.
void Step(std::string_view text) { engine::Debug::Log(std::string("[KEZApp] ") + std::string(text)); }

// The manager components that must sit on the application root.
bool IsManagerRole(AppRole role) {
    // A manager newly added to the Reset or Run order must be listed here as well, or its absence
    // is not logged as an error.
    switch (role) {
        case AppRole::ResModule:
        case AppRole::KEZScheduler:
        case AppRole::KEZCore:
        case AppRole::KEZSDK:
        case AppRole::KEZNotification:
        case AppRole::LuaManager: return true;
        default: return false;
    }
}

// One step of the reset or run order; a missing manager is an error, a
// missing optional part is skipped.
void CallRole(std::string_view order, AppRole role, bool (*call)(AppRole)) {
    Step(std::string(order) + ": " + std::string(AppRoleName(role)));
    // This stops missing managers; an unregistered optional part still goes on to call(role),
    // whose result is ignored.
    if (!AppManagers::IsRegistered(role) && IsManagerRole(role)) {
        engine::Debug::LogError("[KEZApp] missing manager " + std::string(AppRoleName(role)));
        return;
    }
    call(role);
}

void ResetRole(AppRole role) { CallRole("Reset", role, &AppManagers::Reset); }
void RunRole(AppRole role) { CallRole("Run", role, &AppManagers::Run); }

// Enables or disables the first camera of the tagged object and its active
// descendants; nothing when either is missing.
void SetChildCameraActive(std::string_view tag, bool on) {
    engine::GameObject* go = engine::GameObject::FindWithTag(tag);
    if (go == nullptr) return;
    if (auto* cam = go->GetComponentInChildren<engine::Camera>(false)) cam->SetEnabled(on);
}

// A fixed name makes a second StartLua cancel a wait still pending, so that overlapping requests
// start the Lua host once.
constexpr const char* kLuaStartWait = "___LUA_START___";
constexpr int kSplashCloseDelayFrames = 1;

}  // namespace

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
    // Runs before StartApp, where the crash-dump set-up asks KEZDef for its directory.
    KEZDef::InitResSetting();
    Step("Start: daily log file on");
    KEZLog::SetIsLogFile(true);
    StartApp();
}

void KEZApp::StartApp() {
    ReportStage(Stage::KEZAppStartApp, "KEZApp StartApp");
    Step("StartApp");
    Step("StartApp: crash-dump handler");
    // Comes before the managers are reset and run, so that a crash in one of them can already be
    // reported.
    KEZBeakpad::Setup();
    Reset();
    Run();
    Step("StartApp: splash window");
    // The splash callback runs later, so it holds a reference it can test before use; a bare this
    // would offer no such test.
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

// Both StartApp and RestartApp call this before Run. The two lists differ in their optional parts:
// BlobShadow and SceneUtils are only reset, AudioVoices and ShaderCache only run.
void KEZApp::Reset() {
    ReportStage(Stage::KEZAppReset, "KEZApp Reset");
    Step("Reset");
    ResetRole(AppRole::ResModule);
    ResetRole(AppRole::KEZScheduler);
    // After the scheduler has stopped the routines, so that no stopped wait
    // can later remove a name that a new wait has taken.
    Step("Reset: KEZCo");
    KEZCo::Reset();
    ResetRole(AppRole::KEZCore);
    ResetRole(AppRole::KEZSDK);
    ResetRole(AppRole::KEZNotification);
    ResetRole(AppRole::LuaManager);
    ResetRole(AppRole::BlobShadow);
    ResetRole(AppRole::SceneUtils);
}

void KEZApp::Run() {
    ReportStage(Stage::KEZAppRun, "KEZApp Run");
    Step("Run");
    Step("Run: LoadingCamera");
    SetChildCameraActive("LUi", true);
    RunRole(AppRole::ResModule);
    RunRole(AppRole::KEZScheduler);
    RunRole(AppRole::KEZCore);
    RunRole(AppRole::KEZSDK);
    RunRole(AppRole::KEZNotification);
    RunRole(AppRole::LuaManager);
    RunRole(AppRole::AudioVoices);
    RunRole(AppRole::ShaderCache);
}

void KEZApp::RestartApp() {
    ReportStage(Stage::KEZAppRestartApp, "KEZApp RestartApp");
    Step("RestartApp");
    Reset();
    Run();
    Step("RestartApp: close all windows");
    // Must come before ShowLoading, or it could close the new loading window too.
    UIManager::CloseAll();
    Step("Loading window");
    UIManager::ShowLoading();
    StartLua();
}

void KEZApp::StartLua() {
    ReportStage(Stage::KEZAppStartLua, "KEZApp StartLua");
    Step("StartLua");
    // The wait runs on KEZScheduler, so Run must have come first; with no scheduler instance the
    // action is dropped. The action looks LuaManager up when the wait ends and holds no pointer
    // across the two frames.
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
    if (FPSCounter) FPSCounter->gameObject()->SetActive(ShowFps);
}

void KEZApp::Update() {
    if (NeedRestart) {
        // Cleared before the restart, so that a request raised during RestartApp survives and is
        // served by a later Update.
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

void KEZApp::CheckGesture() {
    if (engine::Input::touchCount() != 5) return;
    // Index 4 is the fifth touch, and the gesture follows that one alone while exactly five are
    // down.
    const engine::Touch touch = engine::Input::GetTouch(4);
    if (touch.phase == engine::TouchPhase::Began) {
        _touchOrigin = touch.position;
    } else if (touch.phase == engine::TouchPhase::Ended && _touchOrigin.x >= 0.0f) {
        // A negative x means that no gesture is open, so one touch-down gives at most one toggle.
        // A fifth touch beginning at x = 300 passes the test when it ends, then resets the origin
        // to -1.
        _touchOrigin = engine::Vector2(-1.0f, -1.0f);
        ToggleFPS();
    }
}

}  // namespace kez
