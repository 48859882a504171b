/*
 * Reports start-up stages to the log and the SDK hook, but only during a first start, which an
 * empty "__version__" preference signals. ReportStage forwards to KEZUtils::LogGameLoginEvent,
 * which asks IsFirstStart before it builds and sends any text. That decision and the system
 * information for verbose reports are cached in one shared state.
 */
#include "core/StartupStages.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/KEZUtils.h"
#include "core/SdkHooks.h"
#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/app/Screen.h"
#include "platform/app/SystemInfo.h"
#include "platform/log/Debug.h"
#include "platform/loop/ResetList.h"

namespace kez {
namespace {

// Process-wide: decided once, kept across restarts.
struct FirstStartState {
    std::optional<bool> isFirstStart_;
    // The ordered JSON type keeps insertion order, so a dump lists the fields as FillSystemInfo
    // adds them, with stageDesc last.
    nlohmann::ordered_json systemInfo_ = nlohmann::ordered_json::object();
    bool initSystemInfo_ = false;
};

FirstStartState& State() {
    static FirstStartState s;
    return s;
}

void FillSystemInfo(nlohmann::ordered_json& info) {
    using engine::SystemInfo;
    info["operatingSystem"] = SystemInfo::operatingSystem();
    info["processorCount"] = SystemInfo::processorCount();
    info["processorFrequency"] = SystemInfo::GetInt("processorFrequency");
    info["processorType"] = SystemInfo::processorType();
    info["systemMemorySize"] = SystemInfo::systemMemorySize();
    info["graphicsDeviceName"] = SystemInfo::graphicsDeviceName();
    info["graphicsDeviceVersion"] = SystemInfo::graphicsDeviceVersion();
    info["graphicsMemorySize"] = SystemInfo::graphicsMemorySize();
    info["maxTextureSize"] = SystemInfo::maxTextureSize();
    info["graphicsShaderLevel"] = SystemInfo::graphicsShaderLevel();
    info["supportsComputeShaders"] = SystemInfo::GetBool("supportsComputeShaders") ? 1 : 0;
    info["platform"] = engine::RuntimePlatformName(engine::Application::platform());
    info["dpi"] = engine::Screen::dpi();
}

// After this reset action has run, the next query reads the preference again and the next verbose
// report gathers the system information afresh.
const bool kResetRegistered = engine::ResetList::Add("StartupStages", [] { State() = FirstStartState{}; });

}  // namespace

bool KEZUtils::IsFirstStart() {
    FirstStartState& s = State();
    // An unset optional means not yet decided. Once set, the answer holds even if "__version__" is
    // written later in the same run, so the remaining stages are still reported.
    if (!s.isFirstStart_) s.isFirstStart_ = engine::Preferences::GetString("__version__", "").empty();
    return *s.isFirstStart_;
}

void KEZUtils::LogGameLoginEvent(std::string_view desc, int stageId, bool verbose) {
    if (!IsFirstStart()) return;
    FirstStartState& s = State();
    std::string text;
    if (verbose) {
        if (!s.initSystemInfo_) {
            FillSystemInfo(s.systemInfo_);
            s.initSystemInfo_ = true;
        }
        // Replaces the previous stage's description; the other fields keep the values gathered at
        // the first verbose report.
        s.systemInfo_["stageDesc"] = std::string(desc);
        text = s.systemInfo_.dump();
    } else {
        text = std::string(desc);
    }
    engine::Debug::Log(text);
    SdkHooks::Get().LogGameLoginEvent(text, stageId, engine::Application::version());
}

void ReportStage(int stageId, std::string_view desc, bool verbose) {
    KEZUtils::LogGameLoginEvent(desc, stageId, verbose);
}

}  // namespace kez
