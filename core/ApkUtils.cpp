/*
 * Wraps the C calls of the package-file reader in C++ types. Names are copied into a std::string
 * because a string_view need not end in a null character. A content read asks for the size first,
 * allocates that many bytes and then lets the reader fill them.
 */
#include "core/ApkUtils.h"

#include <cstdlib>
#include <new>

#include "core/KEZLog.h"
#include "platform/host/pelorand.h"

namespace kez {

std::string ApkUtils::GetLuaStatus() {
    char* text = DllAUGetLuaStatus();
    // Null gives an empty string; otherwise the text is copied before free releases it.
    if (!text) return {};
    std::string out(text);
    std::free(text);
    return out;
}

bool ApkUtils::IsFileExist(std::string_view name, bool isLua) {
    const std::string n(name);
    return DllAUIsFileExist(n.c_str(), isLua ? 1 : 0) != 0;
}

std::uint32_t ApkUtils::GetFileSize(std::string_view name, bool isLua) {
    const std::string n(name);
    return DllAUGetFileSize(n.c_str(), isLua ? 1 : 0);
}

std::vector<std::uint8_t> ApkUtils::GetFileContent(std::string_view name, bool isLua) {
    const std::string n(name);
    const std::uint32_t size = DllAUGetFileSize(n.c_str(), isLua ? 1 : 0);
    if (size == 0) return {};
    if (size > MAX_CONTENT_SIZE) {
        KEZLog::Error("ApkUtils", "packaged file {0} reports {1} bytes, more than the limit of {2}", n, size,
                      MAX_CONTENT_SIZE);
        return {};
    }
    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        KEZLog::Error("ApkUtils", "cannot allocate {0} bytes for packaged file {1}", size, n);
        return {};
    }
    // The call takes no length, so the buffer must already have the size reported for the same
    // name and flag.
    DllAUGetFileContent(n.c_str(), buffer.data(), isLua ? 1 : 0);
    return buffer;
}

void* ApkUtils::CreateInstance() { return DllAUCreateInstance(); }
void ApkUtils::DestroyInstance() { DllAUDestroyInstance(); }

}  // namespace kez
