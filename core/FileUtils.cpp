#include "core/FileUtils.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/ApkUtils.h"
#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "platform/io/SafePath.h"

namespace kez {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> Under(std::string_view root, std::string_view path, bool allowRoot) {
    std::string error;
    auto full = engine::SafePath::Join(root, path, &error, allowRoot);
    if (!full) KEZLog::Error("FileUtils", "refused path \"{0}\": {1}", path, error);
    return full;
}

// The packaged name of a path, normalised; none when it leaves the asset root.
std::optional<std::string> AppName(std::string_view prefix, std::string_view path) {
    std::string error;
    auto norm = engine::SafePath::Normalize(path, &error);
    if (!norm || norm->empty()) {
        if (!norm) KEZLog::Error("FileUtils", "refused path \"{0}\": {1}", path, error);
        return std::nullopt;
    }
    return std::string(prefix) + *norm;
}

bool IsFile(const std::string& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool IsDir(const std::string& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::optional<Bytes> ReadAll(const std::string& path) {
    if (!IsFile(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw fs::filesystem_error("cannot open", path, std::make_error_code(std::errc::permission_denied));
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    Bytes bytes;
    if (size > 0) {
        bytes.resize(static_cast<size_t>(size));
        in.read(reinterpret_cast<char*>(bytes.data()), size);
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    return bytes;
}

void WriteAll(const std::string& path, const void* data, size_t size) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw fs::filesystem_error("cannot write", path, std::make_error_code(std::errc::permission_denied));
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.flush();
    if (!out) throw fs::filesystem_error("write failed", path, std::make_error_code(std::errc::io_error));
}

bool CopyOne(const std::optional<std::string>& src, const std::optional<std::string>& dst) {
    if (!src || !dst) return false;
    if (!IsFile(*src)) return false;
    fs::path d(*dst);
    if (d.has_parent_path()) fs::create_directories(d.parent_path());
    fs::copy_file(*src, *dst, fs::copy_options::overwrite_existing);
    return true;
}

void CopyTree(const fs::path& src, const fs::path& dst) {
    fs::create_directories(dst);
    for (const fs::directory_entry& entry : fs::directory_iterator(src)) {
        const fs::file_status link = entry.symlink_status();
        const fs::path target = dst / entry.path().filename();
        if (fs::is_directory(link)) {
            CopyTree(entry.path(), target);
        } else if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
        }
    }
}

bool CopyDir(const std::optional<std::string>& src, const std::optional<std::string>& dst) {
    if (!src || !dst) return false;
    if (!IsDir(*src)) return false;
    // A destination inside the source would copy itself without end.
    if (engine::SafePath::IsInside(*src, *dst)) {
        KEZLog::Error("FileUtils", "refused to copy directory {0} into itself ({1})", *src, *dst);
        return false;
    }
    CopyTree(*src, *dst);
    return true;
}

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string FromUtf16(const Bytes& b, size_t start, bool little) {
    std::string out;
    out.reserve(b.size());
    auto unit = [&](size_t i) -> char32_t {
        return little ? static_cast<char32_t>(b[i] | (b[i + 1] << 8)) : static_cast<char32_t>((b[i] << 8) | b[i + 1]);
    };
    for (size_t i = start; i + 1 < b.size(); i += 2) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
            char32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;
        AppendUtf8(out, u);
    }
    return out;
}

}  // namespace

std::string FileUtils::DecodeText(const Bytes& b) {
    if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return std::string(b.begin() + 3, b.end());
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) return FromUtf16(b, 2, true);
    if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return FromUtf16(b, 2, false);
    return AsText(b);
}

std::optional<std::string> FileUtils::ResDataPath(std::string_view path, bool allowRoot) {
    return Under(KEZDef::DataResPathNoFileProtocol(), path, allowRoot);
}

std::optional<std::string> FileUtils::FileDataPath(std::string_view path, bool allowRoot) {
    return Under(KEZDef::DataPath(), path, allowRoot);
}

std::string FileUtils::GetLuaStatus() { return ApkUtils::GetLuaStatus(); }

bool FileUtils::IsResInApp(std::string_view path) {
    auto name = AppName(KEZDef::RelativeResPath(), path);
    return name && ApkUtils::IsFileExist(*name, false);
}

bool FileUtils::IsResInData(std::string_view path) {
    auto p = ResDataPath(path);
    return p && IsFile(*p);
}

bool FileUtils::IsFileInApp(std::string_view path) {
    auto name = AppName("", path);
    return name && ApkUtils::IsFileExist(*name, false);
}

bool FileUtils::IsFileInData(std::string_view path) {
    auto p = FileDataPath(path);
    return p && IsFile(*p);
}

Bytes FileUtils::ReadResBytesInApp(std::string_view path) {
    auto name = AppName(KEZDef::RelativeResPath(), path);
    return name ? ApkUtils::GetFileContent(*name, false) : Bytes{};
}

std::string FileUtils::ReadResStringInApp(std::string_view path) { return AsText(ReadResBytesInApp(path)); }

std::optional<Bytes> FileUtils::ReadResBytesInData(std::string_view path) {
    auto p = ResDataPath(path);
    return p ? ReadAll(*p) : std::nullopt;
}

std::string FileUtils::ReadResStringInData(std::string_view path) {
    auto b = ReadResBytesInData(path);
    return b ? DecodeText(*b) : std::string();
}

std::optional<Bytes> FileUtils::ReadResBytes(std::string_view path) {
    if (auto b = ReadResBytesInData(path)) return b;
    if (IsResInApp(path)) return ReadResBytesInApp(path);
    return std::nullopt;
}

std::string FileUtils::ReadResString(std::string_view path) {
    if (IsResInData(path)) return ReadResStringInData(path);
    if (IsResInApp(path)) return ReadResStringInApp(path);
    return {};
}

Bytes FileUtils::ReadFileBytesInApp(std::string_view path) {
    auto name = AppName("", path);
    return name ? ApkUtils::GetFileContent(*name, false) : Bytes{};
}

std::string FileUtils::ReadFileStringInApp(std::string_view path) { return AsText(ReadFileBytesInApp(path)); }

std::optional<Bytes> FileUtils::ReadFileBytesInData(std::string_view path) {
    auto p = FileDataPath(path);
    return p ? ReadAll(*p) : std::nullopt;
}

std::string FileUtils::ReadFileStringInData(std::string_view path) {
    auto b = ReadFileBytesInData(path);
    return b ? DecodeText(*b) : std::string();
}

std::optional<Bytes> FileUtils::ReadShareFileBytesInData(std::string_view path) {
    auto p = FileDataPath(path);
    if (!p || !IsFile(*p)) return std::nullopt;
    std::error_code ec;
    const auto size = fs::file_size(*p, ec);
    if (!ec && size >= (1ull << 31)) {
        KEZLog::Error("FileUtils", "{0} is too large to read ({1} bytes)", *p, static_cast<unsigned long long>(size));
        return std::nullopt;
    }
    return ReadAll(*p);
}

std::string FileUtils::ReadShareFileStringInData(std::string_view path) {
    auto b = ReadShareFileBytesInData(path);
    return b ? AsText(*b) : std::string();
}

bool FileUtils::DeleteRes(std::string_view path) {
    auto p = ResDataPath(path);
    if (!p || !IsFile(*p)) return false;
    fs::remove(*p);
    return true;
}

bool FileUtils::DeleteFile(std::string_view path) {
    auto p = FileDataPath(path);
    if (!p || !IsFile(*p)) return false;
    fs::remove(*p);
    return true;
}

bool FileUtils::CopyRes(std::string_view src, std::string_view dst) {
    auto s = ResDataPath(src);
    auto d = s ? ResDataPath(dst) : std::nullopt;
    return CopyOne(s, d);
}

bool FileUtils::CopyFile(std::string_view src, std::string_view dst) {
    auto s = FileDataPath(src);
    auto d = s ? FileDataPath(dst) : std::nullopt;
    return CopyOne(s, d);
}

bool FileUtils::CopyRes2File(std::string_view src, std::string_view dst) {
    auto s = ResDataPath(src);
    auto d = s ? FileDataPath(dst) : std::nullopt;
    return CopyOne(s, d);
}

bool FileUtils::CopyFile2Res(std::string_view src, std::string_view dst) {
    auto s = FileDataPath(src);
    auto d = s ? ResDataPath(dst) : std::nullopt;
    return CopyOne(s, d);
}

void FileUtils::WriteRes(std::string_view path, const Bytes& bytes) {
    if (auto p = ResDataPath(path)) WriteAll(*p, bytes.data(), bytes.size());
}

void FileUtils::WriteRes(std::string_view path, std::string_view text) {
    if (auto p = ResDataPath(path)) WriteAll(*p, text.data(), text.size());
}

void FileUtils::WriteFile(std::string_view path, const Bytes& bytes) {
    if (auto p = FileDataPath(path)) WriteAll(*p, bytes.data(), bytes.size());
}

void FileUtils::WriteFile(std::string_view path, std::string_view text) {
    if (auto p = FileDataPath(path)) WriteAll(*p, text.data(), text.size());
}

void FileUtils::CreateResDirectory(std::string_view path) {
    if (auto p = ResDataPath(path, true)) fs::create_directories(*p);
}

void FileUtils::CreateFileDirectory(std::string_view path) {
    if (auto p = FileDataPath(path, true)) fs::create_directories(*p);
}

bool FileUtils::DeleteResDirectory(std::string_view path) {
    auto p = ResDataPath(path);
    if (!p || !IsDir(*p)) return false;
    fs::remove_all(*p);
    return true;
}

bool FileUtils::DeleteFileDirectory(std::string_view path) {
    auto p = FileDataPath(path);
    if (!p || !IsDir(*p)) return false;
    fs::remove_all(*p);
    return true;
}

bool FileUtils::CopyResDirectory(std::string_view src, std::string_view dst) {
    auto s = ResDataPath(src, true);
    auto d = s ? ResDataPath(dst, true) : std::nullopt;
    return CopyDir(s, d);
}

bool FileUtils::CopyFileDirectory(std::string_view src, std::string_view dst) {
    auto s = FileDataPath(src, true);
    auto d = s ? FileDataPath(dst, true) : std::nullopt;
    return CopyDir(s, d);
}

bool FileUtils::CopyRes2FileDirectory(std::string_view src, std::string_view dst) {
    auto s = ResDataPath(src, true);
    auto d = s ? FileDataPath(dst, true) : std::nullopt;
    return CopyDir(s, d);
}

bool FileUtils::CopyFile2ResDirectory(std::string_view src, std::string_view dst) {
    auto s = FileDataPath(src, true);
    auto d = s ? ResDataPath(dst, true) : std::nullopt;
    return CopyDir(s, d);
}

std::string FileUtils::ListFiles(std::string_view path) {
    auto p = FileDataPath(path, true);
    if (!p || !IsDir(*p)) return "[]";
    std::string out = "[";
    bool first = true;
    for (const fs::directory_entry& entry : fs::directory_iterator(*p)) {
        if (!entry.is_regular_file()) continue;
        if (!first) out += ',';
        first = false;
        out += '"';
        out += entry.path().filename().string();
        out += '"';
    }
    out += ']';
    return out;
}

}  // namespace kez
