#pragma once

#include <string>

#include "platform/loop/Seam.h"

namespace kez {

// What the core needs of the SDK bridge (services' KEZSDK), in one table of
// seams (platform/loop/Seam.h). The bridge installs them when it is created
// and removes them when it is destroyed; without a bridge the core runs
// headless: no device language, no stored file, no quit request, no
// display cut-out, no stage report.
struct SdkHooks {
    static SdkHooks& Get();

    // The host's language, lower-cased (KEZSDK::GetDeviceLang). Default: "".
    engine::Seam<std::string()> GetDeviceLang{[] { return std::string(); }};
    // The text of a file on shared storage (KEZSDK::ReadSDCardFile). Default: "".
    engine::Seam<std::string(const std::string& path)> ReadSDCardFile{[](const std::string&) { return std::string(); }};
    // Asks the host to end the application (KEZSDK::QuitGame). Default: nothing.
    engine::Seam<void()> QuitGame{[] {}};
    // The height of the display cut-out in pixels (KEZSDK::GetNotchHeight).
    // Default: 0, no cut-out.
    engine::Seam<int()> GetNotchHeight{[] { return 0; }};
    // A start-up stage event for the host (KEZSDK::LogGameLoginEvent); a
    // failing host call is logged, so a report never stops the start-up.
    // Default: nothing sent.
    engine::Seam<void(const std::string& info, int stageId, const std::string& appVersion)> LogGameLoginEvent{
        [](const std::string&, int, const std::string&) {}};
};

}  // namespace kez
