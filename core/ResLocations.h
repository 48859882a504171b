#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kez {

// Where a resolved resource file lies.
enum class PathType : std::int32_t {
    Invalid = 0,  // not found
    InApp = 1,    // inside the application package
    InData = 2,   // in the writable data directory
};

// A resolved resource location: a root of the path layout followed by the
// relative url. An Invalid one still carries the url that was tried.
class ResInfo {
public:
    ResInfo(std::string url, kez::PathType pathType) : Url(std::move(url)), PathType(pathType) {}

    std::string Url;
    kez::PathType PathType;
};

// The resource location rules: bundle urls of asset paths and the data-before-
// package resolution of relative files. Kept in core so the script file lookup
// can use them; ResModule offers them under the same names.
class ResLocations {
public:
    // The data-directory copy first, then the package; none when neither has
    // the file (and, with an error line, for an empty url).
    static std::optional<ResInfo> GetResInfo(std::string_view url, bool withFileProtocol, bool isLua);
    static ResInfo GetInDataResInfo(std::string_view url, bool withFileProtocol);
    // Scripts (isLua) are asked of the package reader by their own name, other
    // files below the packaged bundle root.
    static ResInfo GetInAppResInfo(std::string_view url, bool withFileProtocol, bool isLua);

    // The bundle url of an asset path: lower case, ".bytes" appended; assets
    // two levels below a directory of "ab_dirs" share their directory's bundle
    // unless the directory is listed in "speical_single_dirs".
    static std::string GetABUrl(std::string_view url, bool isAB);
    // The distinct bundle urls, in order of first occurrence.
    static std::vector<std::string> GetABUrls(const std::vector<std::string>& urls, bool isAB);
    // The lower-case file name without its extension.
    static std::string GetResName(std::string_view url);

    // Development checks for file systems that match names regardless of case.
    static bool IsFileExistsWithDifferentCase(std::string_view filePath);
    static bool IsDirExistsWithDifferentCase(std::string_view dirPath);
};

}  // namespace kez
