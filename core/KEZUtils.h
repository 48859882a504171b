#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kez {

// The flat static helpers shared by the client code and the scripts:
// digests, versions, escaping, time, languages, server addresses and device
// queries.
class KEZUtils {
public:
    // "00".."FF", index = byte value.
    static const std::array<std::string, 256>& hexStringTable();

    // MD5 as 32 lower-case hexadecimal digits.
    static std::string CalcMD5(const std::vector<std::uint8_t>& bytes);
    // MD5 of a regular file's content; a missing file, or anything but a
    // regular file (a directory, a FIFO, a device), raises
    // std::filesystem::filesystem_error.
    static std::string CalcMD5(std::string_view path);
    // MD5 of a file as 32 upper-case digits, for worker threads: the digest
    // is computed outside the lock, the text built under it.
    static std::string CalcMD5InThread(std::string_view path, std::mutex& lock);

    // -1, 0 or 1 for dotted versions; parts that do not parse count as 0, and
    // with equal shared parts the one with more parts is greater.
    static int CompVersion(std::string_view a, std::string_view b);
    // Percent-encoding of the UTF-8 bytes outside the RFC 3986 unreserved set.
    static std::string EscapeDataString(std::string_view text);
    // ASCII bytes; every character outside ASCII becomes "?".
    static std::vector<std::uint8_t> Str2Byte(std::string_view text);
    static std::string FormatAssetPath(std::string_view path);
    // Seconds since 1970-01-01 UTC, rounded half to even. Raises
    // std::overflow_error once the value no longer fits 32 bits.
    static std::int32_t TimeStamp();
    // Milliseconds since 1970-01-01 UTC as decimal text.
    static std::string GetNowTicks();
    static constexpr std::int32_t MaxInt() { return 2147483647; }

    // Languages. The resolved game language is cached in KEZCore::GameLang.
    static std::string GetGameLang();
    static bool IsSupportLang(std::string_view lang);
    static bool IsSupportDeviceLang();
    static bool IsArabicLang();
    static bool IsKo();
    static std::string GetSetLang();
    static std::string GetGameLangCode();
    static std::string GetTransLangCode();
    // The host's language, lower-cased, from the SDK bridge (SdkHooks).
    static std::string GetDeviceLang();

    // Server addresses of the configuration.
    static std::string BackDomain();
    static std::string ResDomain();
    static std::string UploadDomain();
    static std::string VersionCheckUrl();
    static std::string CdnUrl();
    static std::string AvatarUrl();
    static std::string ChatResUrl();
    static std::string UploadUrl();

    // Device and process.
    static bool Is32Bit();
    static bool Is64Bit();
    static bool IsIPhoneX() { return false; }
    static bool IsPad();
    // Asks the host to end the application, through the SDK bridge (SdkHooks).
    static void QuitGame();
    // (worker threads, I/O completion threads)
    static std::pair<int, int> GetThreadPoolMinNum();
    static std::pair<int, int> GetThreadPoolMaxNum();
    static bool SetThreadPoolMinNum(int workerThreads, int ioThreads);
    static bool SetThreadPoolMaxNum(int workerThreads, int ioThreads);

    static const std::optional<std::string>& DeviceInfo();
    static void SetDeviceInfo(std::optional<std::string> info);

    // Whether the preference "__version__" was empty at the first query of
    // this process; restarts keep the answer.
    static bool IsFirstStart();
    // A start-up stage event for the host, sent only on a first start; a
    // verbose one sends the device summary with "stageDesc" set to desc.
    static void LogGameLoginEvent(std::string_view desc, int stageId, bool verbose = false);

    // Empty in this build.
    static std::string OpenCSVFile() { return {}; }
    static std::string SaveCSVFile(std::string_view, std::string_view) { return {}; }
    static std::string SaveCSVFile(std::string_view, std::string_view, std::string_view) { return {}; }
    static std::string GetSavePath() { return {}; }
    static std::string GetBattleSimulateLog() { return {}; }
};

}  // namespace kez
