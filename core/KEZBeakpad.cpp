/*
 * Connects the crash-dump library to the log and the reporter: Setup registers CallBack with the
 * dump directory, and CallBack passes the dump's path on to both.
 */
#include "core/KEZBeakpad.h"

#include <filesystem>
#include <string>

#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "core/KEZReporter.h"
#include "platform/host/CrashDump.h"

namespace kez {

void KEZBeakpad::Setup() {
    if (sSetUp) return;
    // Set before the attempt, so a failed set-up is not retried by later calls.
    sSetUp = true;
    const std::string directory = KEZDef::CrashPath();
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (!InitBreakpad(directory.c_str(), &KEZBeakpad::CallBack)) {
        KEZLog::Error("Beakpad", "cannot set up crash dumps in {0}", directory);
    }
}

bool KEZBeakpad::InitBreakpad(const char* directory, CrashCallBack callback) {
    return engine::InitBreakpad(directory, callback);
}

void KEZBeakpad::Crash() { engine::Crash(); }

void KEZBeakpad::CallBack(void* context, std::int32_t success, const char* path) {
    (void)context;
    // Building a std::string from a null pointer is undefined, so a missing path becomes empty
    // text.
    const std::string dump = path != nullptr ? path : "";
    KEZLog::Error("Beakpad", "crash -- path: {0}, success:{1}", dump, static_cast<int>(success));
    KEZReporter::CRASH(dump);
}

void KEZBeakpad::ResetForTests() {
    engine::ShutdownBreakpad();
    sSetUp = false;
}

}  // namespace kez
