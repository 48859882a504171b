/*
 * Serves files from two directory roots on disk and from the package, by paths relative to those
 * roots. ResPlace and FilePlace pass a path through Under to get a resolved Place, and the disk
 * operations work on that Place, so the root check comes before the file is touched. AppName
 * prepares packaged names, which go to ApkUtils. A refused path is logged and becomes none, which
 * the methods turn into false, an empty result or no action. Several filesystem calls here have no
 * error code argument and throw when they fail.
 */
#include "core/FileUtils.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ApkUtils.h"
#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "platform/io/AtomicFile.h"
#include "platform/io/SafePath.h"

namespace kez {
namespace {

namespace fs = std::filesystem;

// A data-directory path as the facade reaches it: the resolved root of its
// kind and the resolved path, which lies inside that root.
struct Place {
    // Kept beside the path because a directory walk must check the links it meets against the root
    // again.
    std::string root;
    std::string path;
};

// What a path names: the file or directory that opening it reaches (through
// every link), or the entry itself, so that deleting a link removes the link.
enum class Reach { Target, Entry };

// root + "/" + path, joined as the scripts' paths are: a leading "/" or "\",
// a drive-like name and the empty path stay below the root. Symbolic links
// are resolved, and a path that reaches outside the resolved root is refused
// with an error line.
std::optional<Place> Under(std::string_view root, std::string_view path, Reach reach) {
    std::string error;
    std::optional<std::string> rel = engine::SafePath::NormalizeJoined(path, &error);
    std::optional<Place> place;
    // A path that fails normalisation keeps the reason given by NormalizeJoined; the later reasons
    // are set only once that step has passed.
    if (rel && root.empty()) error = "no data directory";
    if (rel && !root.empty()) {
        if (std::optional<std::string> base = engine::SafePath::Resolve(root)) {
            std::optional<std::string> full;
            const size_t slash = rel->rfind('/');
            if (rel->empty()) {
                full = *base;
            } else if (reach == Reach::Target) {
                full = engine::SafePath::ResolveBelow(*base, *rel);
            } else if (slash == std::string::npos) {
                // The entry lies directly in the root, which is resolved already. Its own name is
                // left unresolved so that a link stays a link.
                full = *base + "/" + *rel;
            } else if (auto parent = engine::SafePath::ResolveBelow(*base, rel->substr(0, slash))) {
                // Only the parent is resolved. For "a/b/c", "a/b" is followed through its links
                // and "/c" is appended as it stands, the slash coming from substr.
                full = *parent + rel->substr(slash);
            }
            if (full && engine::SafePath::IsInside(*base, *full)) place = Place{*base, *full};
        }
        if (!place) error = "it reaches outside its root directory";
    }
    if (!place) KEZLog::Error("FileUtils", "refused path \"{0}\": {1}", path, error);
    return place;
}

// The default follows links to the real file, as reading, writing and copying need; the delete
// methods pass Entry instead.
std::optional<Place> ResPlace(std::string_view path, Reach reach = Reach::Target) {
    return Under(KEZDef::DataResPathNoFileProtocol(), path, reach);
}

std::optional<Place> FilePlace(std::string_view path, Reach reach = Reach::Target) {
    return Under(KEZDef::DataPath(), path, reach);
}

// The packaged name of a path (prefix + path, normalised); none when it
// leaves the asset root or names nothing.
std::optional<std::string> AppName(std::string_view prefix, std::string_view path) {
    std::string error;
    auto norm = engine::SafePath::NormalizeJoined(path, &error);
    if (!norm) {
        KEZLog::Error("FileUtils", "refused path \"{0}\": {1}", path, error);
        return std::nullopt;
    }
    // An empty name is the asset root itself and no file, so it gives none without an error line.
    if (norm->empty()) return std::nullopt;
    return std::string(prefix) + *norm;
}

bool IsFile(const std::string& p) {
    std::error_code ec;
    // The error code form turns a failed look-up into false instead of an exception. Links are
    // followed, so a link to a regular file counts as one.
    return fs::is_regular_file(p, ec);
}

bool IsDir(const std::string& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::optional<Bytes> ReadAll(const std::string& path) {
    // A missing file gives none, while an existing one that cannot be opened throws, so callers
    // can tell the two apart. An empty file gives an empty but present result.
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
        // Cuts the buffer to the bytes really read, in case the file became shorter after its size
        // was taken.
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    return bytes;
}

// Replaces the file in one step: a failed write logs the path and the reason
// and leaves the old file whole.
bool WriteAll(const std::string& path, const void* data, size_t size) {
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data), size);
    auto r = engine::AtomicFile::Replace(path, bytes);
    // The directory is made only when missing, sparing a look-up per write.
    if (!r) {
        const fs::path parent = fs::path(path).parent_path();
        std::error_code ec;
        // create_directories returns true only when it made a directory, so a write that failed
        // for another reason is not tried again and its first error is the one logged.
        if (!parent.empty() && !IsDir(parent.string()) && fs::create_directories(parent, ec))
            r = engine::AtomicFile::Replace(path, bytes);
    }
    if (!r) {
        KEZLog::Error("FileUtils", "cannot write {0}: {1}", path, r.error);
        return false;
    }
    return true;
}

bool CopyOne(const std::optional<Place>& src, const std::optional<Place>& dst) {
    if (!src || !dst) return false;
    if (!IsFile(src->path)) return false;
    fs::path d(dst->path);
    // This and the copy below throw on failure; false from this method means a refused path or a
    // source that is not a regular file.
    if (d.has_parent_path()) fs::create_directories(d.parent_path());
    fs::copy_file(src->path, dst->path, fs::copy_options::overwrite_existing);
    return true;
}

// The file that a directory entry stands for while walking: a regular file,
// or a link to a regular file inside the root. A link to a directory is never
// followed, and nothing outside the root is read.
std::optional<std::string> WalkedFile(const fs::directory_entry& entry, const std::string& root) {
    std::error_code ec;
    // Looks at the entry itself without following it, so that links can be told from files and get
    // the extra checks below.
    const fs::file_status st = entry.symlink_status(ec);
    if (ec) return std::nullopt;
    if (fs::is_regular_file(st)) return entry.path().string();
    if (!fs::is_symlink(st)) return std::nullopt;
    std::optional<std::string> target = engine::SafePath::Resolve(entry.path().string());
    if (!target || !engine::SafePath::IsInside(root, *target) || !IsFile(*target)) return std::nullopt;
    // Gives the link's target, so a copy holds the target's content as a regular file. CopyTree
    // still takes the name from the entry.
    return target;
}

// The place of `name` inside a destination directory, resolved; none when a
// link there leads out of the destination's root.
std::optional<std::string> InsideDestination(const std::string& dir, const std::string& name, const Place& dst) {
    std::optional<std::string> full = engine::SafePath::Resolve(dir + "/" + name);
    // Checked against the root and not the copied directory, so a link to another place under the
    // same root is accepted.
    if (!full || !engine::SafePath::IsInside(dst.root, *full)) return std::nullopt;
    return full;
}

// Copies the tree without recursion, never following a directory link.
void CopyTree(const Place& src, const Place& dst) {
    // Pairs of source and destination directories still to copy. Keeping them here instead of on
    // the call stack means that a deep tree cannot exhaust it.
    std::vector<std::pair<std::string, std::string>> dirs{{src.path, dst.path}};
    while (!dirs.empty()) {
        // The pair is moved out before pop_back, which destroys the element.
        auto [from, to] = std::move(dirs.back());
        dirs.pop_back();
        // Made before the entries are read, so files have a directory to go to and empty
        // directories are copied too.
        fs::create_directories(to);
        for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
            const std::string name = entry.path().filename().string();
            std::error_code ec;
            // A link to a directory is not a directory here and goes on to WalkedFile, which
            // rejects it. An entry whose status cannot be read is skipped the same way.
            if (fs::is_directory(entry.symlink_status(ec))) {
                // A refused target leaves out just this subtree; the rest is still copied and
                // CopyDir still returns true.
                if (auto target = InsideDestination(to, name, dst)) dirs.emplace_back(entry.path().string(), *target);
            } else if (auto file = WalkedFile(entry, src.root)) {
                if (auto target = InsideDestination(to, name, dst)) {
                    fs::copy_file(*file, *target, fs::copy_options::overwrite_existing);
                }
            }
        }
    }
}

bool CopyDir(const std::optional<Place>& src, const std::optional<Place>& dst) {
    if (!src || !dst) return false;
    if (!IsDir(src->path)) return false;
    // A destination inside the source would copy itself without end.
    if (engine::SafePath::IsInside(src->path, dst->path)) {
        KEZLog::Error("FileUtils", "refused to copy directory {0} into itself ({1})", src->path, dst->path);
        return false;
    }
    CopyTree(*src, *dst);
    return true;
}

bool DeleteOne(const std::optional<Place>& p) {
    // IsFile follows links but remove does not, so a link to a file is deleted and its target
    // stays. A link whose target is missing gives false and is left alone.
    if (!p || !IsFile(p->path)) return false;
    fs::remove(p->path);
    return true;
}

bool DeleteDir(const std::optional<Place>& p) {
    if (!p || !IsDir(p->path)) return false;
    // Links inside the tree are removed, not followed.
    fs::remove_all(p->path);
    return true;
}

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Writes one code point as one to four bytes. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 |
// 0x02 and 0x80 | 0x2C give E2 82 AC. Surrogates are not checked here, so the caller must have
// replaced them.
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
    // Stops when fewer than two bytes are left, so an odd last byte is dropped and unit can read
    // b[i + 1].
    for (size_t i = start; i + 1 < b.size(); i += 2) {
        char32_t u = unit(i);
        // A high surrogate needs a whole second unit after it. D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600, and the extra step of two skips the low half.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
            char32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner becomes the replacement character. The unit after it is
        // not consumed and is decoded in the next round.
        if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;
        AppendUtf8(out, u);
    }
    return out;
}

}  // namespace

std::string FileUtils::DecodeText(const Bytes& b) {
    // A byte order mark chooses the decoding and is left out of the result: FF FE 41 00 gives "A".
    // Without a mark the bytes are returned unchanged.
    if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return std::string(b.begin() + 3, b.end());
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) return FromUtf16(b, 2, true);
    if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return FromUtf16(b, 2, false);
    return AsText(b);
}

std::optional<std::string> FileUtils::ResDataPath(std::string_view path) {
    // Existence is not checked, so this also serves for a file about to be written.
    auto p = ResPlace(path);
    return p ? std::optional<std::string>(p->path) : std::nullopt;
}

std::optional<std::string> FileUtils::FileDataPath(std::string_view path) {
    auto p = FilePlace(path);
    return p ? std::optional<std::string>(p->path) : std::nullopt;
}

std::string FileUtils::GetLuaStatus() { return ApkUtils::GetLuaStatus(); }

bool FileUtils::IsResInApp(std::string_view path) {
    auto name = AppName(KEZDef::RelativeResPath(), path);
    return name && ApkUtils::IsFileExist(*name, false);
}

bool FileUtils::IsResInData(std::string_view path) {
    auto p = ResPlace(path);
    return p && IsFile(p->path);
}

bool FileUtils::IsFileInApp(std::string_view path) {
    auto name = AppName("", path);
    return name && ApkUtils::IsFileExist(*name, false);
}

bool FileUtils::IsFileInData(std::string_view path) {
    auto p = FilePlace(path);
    return p && IsFile(p->path);
}

Bytes FileUtils::ReadResBytesInApp(std::string_view path) {
    auto name = AppName(KEZDef::RelativeResPath(), path);
    // Empty bytes can mean a refused name, a size of zero, or content that ApkUtils would not or
    // could not allocate.
    return name ? ApkUtils::GetFileContent(*name, false) : Bytes{};
}

// Packaged text is taken byte for byte, so a byte order mark stays in it, unlike text read from
// the data directory.
std::string FileUtils::ReadResStringInApp(std::string_view path) { return AsText(ReadResBytesInApp(path)); }

std::optional<Bytes> FileUtils::ReadResBytesInData(std::string_view path) {
    auto p = ResPlace(path);
    return p ? ReadAll(p->path) : std::nullopt;
}

std::string FileUtils::ReadResStringInData(std::string_view path) {
    auto b = ReadResBytesInData(path);
    return b ? DecodeText(*b) : std::string();
}

std::optional<Bytes> FileUtils::ReadResBytes(std::string_view path) {
    // The data directory wins over the package. An empty file there is still a present result and
    // hides the packaged one, and one that cannot be opened throws instead of falling back.
    if (auto b = ReadResBytesInData(path)) return b;
    if (IsResInApp(path)) return ReadResBytesInApp(path);
    return std::nullopt;
}

std::string FileUtils::ReadResString(std::string_view path) {
    // Tests for the file and not for empty text, so an empty file in the data directory is
    // returned as it is.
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
    auto p = FilePlace(path);
    return p ? ReadAll(p->path) : std::nullopt;
}

std::string FileUtils::ReadFileStringInData(std::string_view path) {
    auto b = ReadFileBytesInData(path);
    return b ? DecodeText(*b) : std::string();
}

std::optional<Bytes> FileUtils::ReadShareFileBytesInData(std::string_view path) {
    auto p = FilePlace(path);
    if (!p || !IsFile(p->path)) return std::nullopt;
    std::error_code ec;
    const auto size = fs::file_size(p->path, ec);
    // 2147483648 bytes or more are refused before allocation; one byte less is read. If the size
    // cannot be found, the limit is passed over and ReadAll decides.
    if (!ec && size >= (1ull << 31)) {
        KEZLog::Error("FileUtils", "{0} is too large to read ({1} bytes)", p->path,
                      static_cast<unsigned long long>(size));
        return std::nullopt;
    }
    return ReadAll(p->path);
}

std::string FileUtils::ReadShareFileStringInData(std::string_view path) {
    auto b = ReadShareFileBytesInData(path);
    // Not decoded: a byte order mark or UTF-16 content reaches the caller as raw bytes.
    return b ? AsText(*b) : std::string();
}

bool FileUtils::DeleteRes(std::string_view path) { return DeleteOne(ResPlace(path, Reach::Entry)); }

bool FileUtils::DeleteFile(std::string_view path) { return DeleteOne(FilePlace(path, Reach::Entry)); }

bool FileUtils::CopyRes(std::string_view src, std::string_view dst) {
    auto s = ResPlace(src);
    // The destination is resolved only after the source was accepted, so a bad source gives one
    // error line, not two. The other copy methods do the same.
    auto d = s ? ResPlace(dst) : std::nullopt;
    return CopyOne(s, d);
}

bool FileUtils::CopyFile(std::string_view src, std::string_view dst) {
    auto s = FilePlace(src);
    auto d = s ? FilePlace(dst) : std::nullopt;
    return CopyOne(s, d);
}

bool FileUtils::CopyRes2File(std::string_view src, std::string_view dst) {
    auto s = ResPlace(src);
    auto d = s ? FilePlace(dst) : std::nullopt;
    return CopyOne(s, d);
}

bool FileUtils::CopyFile2Res(std::string_view src, std::string_view dst) {
    auto s = FilePlace(src);
    auto d = s ? ResPlace(dst) : std::nullopt;
    return CopyOne(s, d);
}

void FileUtils::WriteRes(std::string_view path, const Bytes& bytes) {
    // Nothing is returned, so a refused path or a failed write shows only in the log.
    if (auto p = ResPlace(path)) WriteAll(p->path, bytes.data(), bytes.size());
}

void FileUtils::WriteRes(std::string_view path, std::string_view text) {
    if (auto p = ResPlace(path)) WriteAll(p->path, text.data(), text.size());
}

bool FileUtils::WriteFile(std::string_view path, const Bytes& bytes) {
    auto p = FilePlace(path);
    return p && WriteAll(p->path, bytes.data(), bytes.size());
}

bool FileUtils::WriteFile(std::string_view path, std::string_view text) {
    auto p = FilePlace(path);
    // The text is written without a mark or conversion, so DecodeText gives it back unchanged
    // unless it starts with the bytes of a mark.
    return p && WriteAll(p->path, text.data(), text.size());
}

void FileUtils::CreateResDirectory(std::string_view path) {
    // Missing parents are made too, and a directory that already exists is no error.
    if (auto p = ResPlace(path)) fs::create_directories(p->path);
}

void FileUtils::CreateFileDirectory(std::string_view path) {
    if (auto p = FilePlace(path)) fs::create_directories(p->path);
}

bool FileUtils::DeleteResDirectory(std::string_view path) { return DeleteDir(ResPlace(path, Reach::Entry)); }

bool FileUtils::DeleteFileDirectory(std::string_view path) { return DeleteDir(FilePlace(path, Reach::Entry)); }

bool FileUtils::CopyResDirectory(std::string_view src, std::string_view dst) {
    auto s = ResPlace(src);
    auto d = s ? ResPlace(dst) : std::nullopt;
    return CopyDir(s, d);
}

bool FileUtils::CopyFileDirectory(std::string_view src, std::string_view dst) {
    auto s = FilePlace(src);
    auto d = s ? FilePlace(dst) : std::nullopt;
    return CopyDir(s, d);
}

bool FileUtils::CopyRes2FileDirectory(std::string_view src, std::string_view dst) {
    auto s = ResPlace(src);
    auto d = s ? FilePlace(dst) : std::nullopt;
    return CopyDir(s, d);
}

bool FileUtils::CopyFile2ResDirectory(std::string_view src, std::string_view dst) {
    auto s = FilePlace(src);
    auto d = s ? ResPlace(dst) : std::nullopt;
    return CopyDir(s, d);
}

std::string FileUtils::ListFiles(std::string_view path) {
    auto p = FilePlace(path);
    // A refused or missing directory gives an empty array, so the caller gets valid JSON in these
    // cases too.
    if (!p || !IsDir(p->path)) return "[]";
    nlohmann::json names = nlohmann::json::array();
    for (const fs::directory_entry& entry : fs::directory_iterator(p->path)) {
        // A link to a file inside the root is listed under its own name, not its target's.
        // Subdirectories are left out, and the order is whatever the iterator gives.
        if (WalkedFile(entry, p->root)) names.push_back(entry.path().filename().string());
    }
    // A name that is not UTF-8 is written with replacement characters.
    return names.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kez
