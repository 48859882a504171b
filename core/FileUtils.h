#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kez {

using Bytes = std::vector<std::uint8_t>;

// Files of the client in two places: the application package (read through
// the package-file reader) and the writable data directory. A Res path is
// relative to the bundle root, a File path to the data directory (or the
// package's asset root). Reads that take both places prefer the data copy.
// Writes, copies and deletions act on the data directory only.
//
// A path is joined to its root as root + "/" + path, so a leading "/" or
// "\", a drive-like name ("C:x") and the empty path (the root itself) stay
// inside; "\" separates like "/", and "." and ".." are resolved. Symbolic
// links are resolved too, and what a path reaches must lie inside the
// resolved root: a path that reaches outside gives an error line and the
// failure value (false, none or ""), and no file is touched. Walking a tree
// (copy, list) never follows a directory link and reads no file outside the
// root; deleting a link removes the link. Missing files give the failure
// value without a message; other file-system errors raise
// std::filesystem::filesystem_error.
class FileUtils {
public:
    static std::string GetLuaStatus();

    static bool IsResInApp(std::string_view path);
    static bool IsResInData(std::string_view path);
    static bool IsFileInApp(std::string_view path);
    static bool IsFileInData(std::string_view path);

    static Bytes ReadResBytesInApp(std::string_view path);
    static std::string ReadResStringInApp(std::string_view path);
    static std::optional<Bytes> ReadResBytesInData(std::string_view path);
    static std::string ReadResStringInData(std::string_view path);
    static std::optional<Bytes> ReadResBytes(std::string_view path);
    static std::string ReadResString(std::string_view path);

    static Bytes ReadFileBytesInApp(std::string_view path);
    static std::string ReadFileStringInApp(std::string_view path);
    static std::optional<Bytes> ReadFileBytesInData(std::string_view path);
    static std::string ReadFileStringInData(std::string_view path);
    // Reads a file that another writer may keep open (the log file).
    static std::optional<Bytes> ReadShareFileBytesInData(std::string_view path);
    static std::string ReadShareFileStringInData(std::string_view path);

    static bool DeleteRes(std::string_view path);
    static bool DeleteFile(std::string_view path);
    static bool CopyRes(std::string_view src, std::string_view dst);
    static bool CopyFile(std::string_view src, std::string_view dst);
    static bool CopyRes2File(std::string_view src, std::string_view dst);
    static bool CopyFile2Res(std::string_view src, std::string_view dst);

    static void WriteRes(std::string_view path, const Bytes& bytes);
    static void WriteRes(std::string_view path, std::string_view text);
    // False (with an error line) when the path leaves the data directory or
    // the write fails.
    static bool WriteFile(std::string_view path, const Bytes& bytes);
    static bool WriteFile(std::string_view path, std::string_view text);

    static void CreateResDirectory(std::string_view path);
    static void CreateFileDirectory(std::string_view path);
    static bool DeleteResDirectory(std::string_view path);
    static bool DeleteFileDirectory(std::string_view path);
    static bool CopyResDirectory(std::string_view src, std::string_view dst);
    static bool CopyFileDirectory(std::string_view src, std::string_view dst);
    static bool CopyRes2FileDirectory(std::string_view src, std::string_view dst);
    static bool CopyFile2ResDirectory(std::string_view src, std::string_view dst);

    // The names of the files directly in a data File directory as a JSON
    // array of strings; "[]" when the directory is missing.
    static std::string ListFiles(std::string_view path);

    // Full data-directory paths of the two kinds, links resolved; none (with
    // an error line) for a path that reaches outside its root.
    static std::optional<std::string> ResDataPath(std::string_view path);
    static std::optional<std::string> FileDataPath(std::string_view path);

    // Text of data files: UTF-8, with a byte-order mark (UTF-8 or UTF-16)
    // honoured and dropped.
    static std::string DecodeText(const Bytes& bytes);
};

}  // namespace kez
