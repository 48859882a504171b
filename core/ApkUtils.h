#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kez {

// Thin binding to the package-file reader (pelorand).
class ApkUtils {
public:
    // Packaged files larger than this are refused instead of allocated.
    static constexpr std::uint32_t MAX_CONTENT_SIZE = 1u << 30;

    static std::string GetLuaStatus();
    static bool IsFileExist(std::string_view name, bool isLua);
    static std::uint32_t GetFileSize(std::string_view name, bool isLua);
    // The reader's content: a buffer of exactly the reported size. A size
    // over MAX_CONTENT_SIZE, or one that cannot be allocated, gives an empty
    // buffer and an error line.
    static std::vector<std::uint8_t> GetFileContent(std::string_view name, bool isLua);
    static void* CreateInstance();
    static void DestroyInstance();
};

}  // namespace kez
