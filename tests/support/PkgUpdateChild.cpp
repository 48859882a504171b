// The package-update check as a process of its own, for the tests that kill
// it between steps: PkgUpdateChild PACKAGE DATA VERSION [STEP N]. With a
// step it kills itself (SIGKILL) once that step has been passed N times.
#include <signal.h>

#include <string>
#include <string_view>

#include "core/KEZCore.h"
#include "core/KEZDef.h"
#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/log/Debug.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    engine::Debug::SetConsoleOutput(false);
    engine::Application::SetPackagePath(argv[1]);
    engine::Application::SetPersistentDataPath(argv[2]);
    engine::Application::SetVersion(argv[3]);
    engine::Application::SetPointerSize(8);
    kez::KEZDef::InitResSetting();
    const std::string step = argc > 4 ? argv[4] : "";
    int left = argc > 5 ? std::stoi(argv[5]) : 0;
    kez::KEZCore::OnUpdateStep = [&](std::string_view done) {
        if (!step.empty() && done == step && --left <= 0) raise(SIGKILL);
    };
    kez::KEZCore::CheckPkgUpdate();
    engine::Preferences::Close();
    return 0;
}
