/*
 * Serves size, existence and content of files below the package directory through a C interface.
 * Names go through Resolve, which turns a caller's name into the path of an existing regular file
 * or nothing, and SizeOf then reads its length. A size call and the content call after it are tied
 * together by a per-thread record, so both have to run on the same thread for the reported size to
 * hold.
 */
#include "platform/host/pelorand.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/app/Application.h"
#include "platform/io/SafePath.h"

namespace {

namespace fs = std::filesystem;

std::string PackageRoot() { return engine::Application::packageDirectory(); }

std::optional<fs::path> Resolve(const char* fileName, std::int32_t isLua) {
    if (!fileName) return std::nullopt;
    std::optional<std::string> name = engine::SafePath::Normalize(fileName);
    if (!name || name->empty()) return std::nullopt;
    // The prefix is tested on the normalized name, so "src/../a.lua" has already become "a.lua"
    // and is refused as a script.
    if (isLua && name->rfind("src/", 0) != 0) return std::nullopt;
    const std::string root = PackageRoot();
    if (root.empty()) return std::nullopt;
    fs::path path = fs::path(root) / *name;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    return path;
}

std::optional<std::uint32_t> SizeOf(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    // Sizes travel as 32-bit values, so a larger file counts as absent instead of being reported
    // with a truncated length.
    if (ec || size > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(size);
}

// The size last reported on this thread: the content call writes exactly
// that many bytes even when the file changed in between.
struct LastSize {
    std::string name;
    std::int32_t isLua = 0;
    std::uint32_t size = 0;
    bool valid = false;
};
thread_local LastSize lastSize;

int instanceToken;

}  // namespace

extern "C" {

char* DllAUGetLuaStatus(void) {
    const std::string root = PackageRoot();
    std::string text = root.empty() ? "pelorand: no package directory" : "pelorand: package directory " + root;
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

std::int32_t DllAUIsFileExist(const char* fileName, std::int32_t isLua) {
    auto path = Resolve(fileName, isLua);
    return path && SizeOf(*path) ? 1 : 0;
}

// Returns 0 for an unknown name as well as for an empty file; DllAUIsFileExist tells the two
// apart.
std::uint32_t DllAUGetFileSize(const char* fileName, std::int32_t isLua) {
    std::uint32_t size = 0;
    if (auto path = Resolve(fileName, isLua)) size = SizeOf(*path).value_or(0);
    lastSize = {fileName ? fileName : "", isLua, size, true};
    return size;
}

void DllAUGetFileContent(const char* fileName, unsigned char* buffer, std::int32_t isLua) {
    if (!buffer) return;
    std::uint32_t size = 0;
    const bool asked = lastSize.valid && fileName && lastSize.name == fileName && lastSize.isLua == isLua;
    auto path = Resolve(fileName, isLua);
    if (asked) size = lastSize.size;
    else if (path) size = SizeOf(*path).value_or(0);
    // The record serves one content call; a second one without a new size call measures the file
    // afresh.
    lastSize.valid = false;
    if (size == 0) return;
    size_t got = 0;
    if (path) {
        if (std::FILE* f = std::fopen(path->c_str(), "rb")) {
            got = std::fread(buffer, 1, size, f);
            std::fclose(f);
        }
    }
    // If 10 bytes were reported and the file now holds 6, the last 4 become zeros, so the caller
    // never reads uninitialized memory.
    if (got < size) std::memset(buffer + got, 0, size - got);
}

void* DllAUCreateInstance(void) { return &instanceToken; }

void DllAUDestroyInstance(void) {}
}
