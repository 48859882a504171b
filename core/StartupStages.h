#pragma once

#include <string_view>

namespace kez {

// Start-up stage ids with their fixed descriptions, reported at the points of
// the start order (1 to 20).
namespace Stage {
inline constexpr int KEZSDKAwake = 1;
inline constexpr int KEZAppStart = 2;
inline constexpr int KEZAppStartApp = 3;
inline constexpr int KEZAppReset = 4;
inline constexpr int KEZCoreReset = 5;
inline constexpr int KEZSDKReset = 6;
inline constexpr int KEZAppRun = 7;
inline constexpr int KEZCoreRun = 8;
inline constexpr int KEZCoreCheckPkgUpdate = 9;
inline constexpr int KEZCoreReloadManifest = 10;
inline constexpr int KEZCoreInitEngineConfig = 11;
inline constexpr int KEZCoreInitResGCSetting = 12;
inline constexpr int GraphicsSettingManagerReloadAsset = 13;
inline constexpr int KEZCoreInitFontTexture = 14;
inline constexpr int KEZCoreCheckArabic = 15;
inline constexpr int KEZCoreRecordDeviceInfo = 16;
inline constexpr int KEZSDKRun = 17;
inline constexpr int KEZSDKSetSDKLanguage = 18;
inline constexpr int KEZAppStartLua = 19;
inline constexpr int KEZAppRestartApp = 20;
}  // namespace Stage

// The one entry through which the managers report a start-up stage:
// KEZUtils::LogGameLoginEvent, which sends it to the native SDK during a
// first start.
void ReportStage(int stageId, std::string_view desc, bool verbose = false);

}  // namespace kez
