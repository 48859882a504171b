#include "scripting/KEZUtilsBinding.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "core/FileUtils.h"
#include "core/KEZUtils.h"
#include "platform/lua/Lua.h"

namespace kez {

namespace {

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::optional<std::string> AsText(const std::optional<Bytes>& b) {
    if (!b) return std::nullopt;
    return AsText(*b);
}

// Byte arrays reach the scripts as Lua strings, so a string is the digest's
// file when it names something on the file system (a directory or device
// then fails as the file digest does), and its own bytes otherwise.
std::string CalcMD5OfString(std::string_view text) {
    std::error_code ec;
    if (!text.empty() && text.find('\0') == std::string_view::npos &&
        std::filesystem::exists(std::filesystem::path(std::string(text)), ec)) {
        return KEZUtils::CalcMD5(text);
    }
    return KEZUtils::CalcMD5(std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace

void RegisterFileUtils(engine::LuaState& state) {
    using F = FileUtils;
    using S = std::string;
    engine::LuaClass<FileUtils>(state, "FileUtils")
        .Static("GetLuaStatus", [] { return F::GetLuaStatus(); })
        .Static("IsResInApp", [](S p) { return F::IsResInApp(p); })
        .Static("IsResInData", [](S p) { return F::IsResInData(p); })
        .Static("IsFileInApp", [](S p) { return F::IsFileInApp(p); })
        .Static("IsFileInData", [](S p) { return F::IsFileInData(p); })
        .Static("ReadResBytesInApp", [](S p) { return AsText(F::ReadResBytesInApp(p)); })
        .Static("ReadResStringInApp", [](S p) { return F::ReadResStringInApp(p); })
        .Static("ReadResBytesInData", [](S p) { return AsText(F::ReadResBytesInData(p)); })
        .Static("ReadResStringInData", [](S p) { return F::ReadResStringInData(p); })
        .Static("ReadResBytes", [](S p) { return AsText(F::ReadResBytes(p)); })
        .Static("ReadResString", [](S p) { return F::ReadResString(p); })
        .Static("ReadFileBytesInApp", [](S p) { return AsText(F::ReadFileBytesInApp(p)); })
        .Static("ReadFileStringInApp", [](S p) { return F::ReadFileStringInApp(p); })
        .Static("ReadFileBytesInData", [](S p) { return AsText(F::ReadFileBytesInData(p)); })
        .Static("ReadFileStringInData", [](S p) { return F::ReadFileStringInData(p); })
        .Static("ReadShareFileBytesInData", [](S p) { return AsText(F::ReadShareFileBytesInData(p)); })
        .Static("ReadShareFileStringInData", [](S p) { return F::ReadShareFileStringInData(p); })
        .Static("DeleteRes", [](S p) { return F::DeleteRes(p); })
        .Static("DeleteFile", [](S p) { return F::DeleteFile(p); })
        .Static("CopyRes", [](S a, S b) { return F::CopyRes(a, b); })
        .Static("CopyFile", [](S a, S b) { return F::CopyFile(a, b); })
        .Static("CopyRes2File", [](S a, S b) { return F::CopyRes2File(a, b); })
        .Static("CopyFile2Res", [](S a, S b) { return F::CopyFile2Res(a, b); })
        // Bytes and text are both Lua strings; the text form writes them unchanged.
        .Static("WriteRes", [](S p, S text) { F::WriteRes(p, std::string_view(text)); })
        .Static("WriteFile", [](S p, S text) { F::WriteFile(p, std::string_view(text)); })
        .Static("CreateResDirectory", [](S p) { F::CreateResDirectory(p); })
        .Static("CreateFileDirectory", [](S p) { F::CreateFileDirectory(p); })
        .Static("DeleteResDirectory", [](S p) { return F::DeleteResDirectory(p); })
        .Static("DeleteFileDirectory", [](S p) { return F::DeleteFileDirectory(p); })
        .Static("CopyResDirectory", [](S a, S b) { return F::CopyResDirectory(a, b); })
        .Static("CopyFileDirectory", [](S a, S b) { return F::CopyFileDirectory(a, b); })
        .Static("CopyRes2FileDirectory", [](S a, S b) { return F::CopyRes2FileDirectory(a, b); })
        .Static("CopyFile2ResDirectory", [](S a, S b) { return F::CopyFile2ResDirectory(a, b); })
        .Static("ListFiles", [](S p) { return F::ListFiles(p); });
}

void RegisterKEZUtils(engine::LuaState& state) {
    using U = KEZUtils;
    using S = std::string;
    engine::LuaClass<KEZUtils>(state, "KEZUtils")
        .Static(
            "CalcMD5", [](std::string_view text) { return CalcMD5OfString(text); },
            [](std::vector<std::uint8_t> bytes) { return U::CalcMD5(bytes); })
        .Static("CompVersion", [](S a, S b) { return U::CompVersion(a, b); })
        .Static("EscapeDataString", [](S s) { return U::EscapeDataString(s); })
        .Static("Str2Byte", [](S s) { return AsText(U::Str2Byte(s)); })
        .Static("FormatAssetPath", [](S p) { return U::FormatAssetPath(p); })
        .Static("TimeStamp", [] { return U::TimeStamp(); })
        .Static("GetNowTicks", [] { return U::GetNowTicks(); })
        .StaticProperty("MaxInt", [] { return U::MaxInt(); })
        .Static("GetGameLang", [] { return U::GetGameLang(); })
        .Static("IsSupportLang", [](S lang) { return U::IsSupportLang(lang); })
        .Static("IsSupportDeviceLang", [] { return U::IsSupportDeviceLang(); })
        .Static("IsArabicLang", [] { return U::IsArabicLang(); })
        .Static("IsKo", [] { return U::IsKo(); })
        .Static("GetSetLang", [] { return U::GetSetLang(); })
        .Static("GetGameLangCode", [] { return U::GetGameLangCode(); })
        .Static("GetTransLangCode", [] { return U::GetTransLangCode(); })
        .Static("BackDomain", [] { return U::BackDomain(); })
        .Static("ResDomain", [] { return U::ResDomain(); })
        .Static("UploadDomain", [] { return U::UploadDomain(); })
        .Static("VersionCheckUrl", [] { return U::VersionCheckUrl(); })
        .Static("CdnUrl", [] { return U::CdnUrl(); })
        .Static("AvatarUrl", [] { return U::AvatarUrl(); })
        .Static("ChatResUrl", [] { return U::ChatResUrl(); })
        .Static("UploadUrl", [] { return U::UploadUrl(); })
        .Static("Is32Bit", [] { return U::Is32Bit(); })
        .Static("Is64Bit", [] { return U::Is64Bit(); })
        .Static("IsIPhoneX", [] { return U::IsIPhoneX(); })
        .Static("IsPad", [] { return U::IsPad(); })
        .Static("QuitGame", [] { U::QuitGame(); })
        .Static("GetThreadPoolMinNum",
                [] {
                    auto [worker, io] = U::GetThreadPoolMinNum();
                    return std::make_tuple(worker, io);
                })
        .Static("GetThreadPoolMaxNum",
                [] {
                    auto [worker, io] = U::GetThreadPoolMaxNum();
                    return std::make_tuple(worker, io);
                })
        .Static("SetThreadPoolMinNum", [](int worker, int io) { return U::SetThreadPoolMinNum(worker, io); })
        .Static("SetThreadPoolMaxNum", [](int worker, int io) { return U::SetThreadPoolMaxNum(worker, io); })
        .StaticProperty(
            "DeviceInfo", [] { return U::DeviceInfo(); },
            [](std::optional<std::string> info) { U::SetDeviceInfo(std::move(info)); })
        .StaticProperty("IsFirstStart", [] { return U::IsFirstStart(); })
        .Static(
            "LogGameLoginEvent", [](S desc, std::int32_t stageId) { U::LogGameLoginEvent(desc, stageId); },
            [](S desc, std::int32_t stageId, bool verbose) { U::LogGameLoginEvent(desc, stageId, verbose); })
        .Static("OpenCSVFile", [] { return U::OpenCSVFile(); })
        .Static(
            "SaveCSVFile", [](S text, S file) { return U::SaveCSVFile(text, file); },
            [](S text, S path, S file) { return U::SaveCSVFile(text, path, file); })
        .Static("GetSavePath", [] { return U::GetSavePath(); })
        .Static("GetBattleSimulateLog", [] { return U::GetBattleSimulateLog(); });
}

}  // namespace kez
