/*
 * Resolves resource urls to file locations and asset paths to bundle names. GetResInfo tries the
 * data directory and then the package, and each probe returns the full path together with a type
 * that says whether the file was found. The bundle functions work on the path text and the
 * configuration alone and never look at the disk. The two case checks list real directories, from
 * the entry upwards, to find names that match only when case is ignored. No function keeps state
 * between calls.
 */
#include "core/ResLocations.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "core/ApkUtils.h"
#include "core/FileUtils.h"
#include "core/KEZConf.h"
#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "core/KEZUtils.h"
#include "platform/io/SafePath.h"

namespace kez {

namespace {

namespace fs = std::filesystem;

// Only A to Z change, independent of the locale, so the bytes of UTF-8 names pass through
// untouched.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) { return a.size() == b.size() && Lower(a) == Lower(b); }

std::string Slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The part after the last separator.
std::string_view FileName(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The directory part of a path ("" when it has none).
std::string_view DirectoryName(std::string_view path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// How the entry at `path` is spelt in its directory. On a case-sensitive file
// system several spellings can exist: the exact one wins.
enum class EntryCase { Missing, Same, Different };

// An exact spelling ends the search at once, while a differing one is only remembered, because the
// exact one may still follow in the listing. A directory that cannot be listed gives Missing, not
// an error.
EntryCase CaseOfEntry(const fs::path& path, bool directory) {
    const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const std::string name = path.filename().string();
    EntryCase found = EntryCase::Missing;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        const bool kind = directory ? it->is_directory(typeEc) : it->is_regular_file(typeEc);
        // Entries of the other kind are passed over, so a directory named like the wanted file
        // does not count. The same goes for entries whose type cannot be read.
        if (!kind) continue;
        const std::string entry = it->path().filename().string();
        if (entry == name) return EntryCase::Same;
        if (SameIgnoringCase(entry, name)) found = EntryCase::Different;
    }
    return found;
}

}  // namespace

ResInfo ResLocations::GetInDataResInfo(std::string_view url, bool withFileProtocol) {
    std::string full =
        (withFileProtocol ? KEZDef::DataResPath() : KEZDef::DataResPathNoFileProtocol()) + std::string(url);
    // A url leaving the bundle root is refused (with an error line) rather
    // than probed.
    const bool exists = FileUtils::IsResInData(url);
    return ResInfo(std::move(full), exists ? PathType::InData : PathType::Invalid);
}

ResInfo ResLocations::GetInAppResInfo(std::string_view url, bool withFileProtocol, bool isLua) {
    std::string full =
        (withFileProtocol ? KEZDef::AppResPath() : KEZDef::AppResPathNoFileProtocol()) + std::string(url);
    bool exists = false;
    if (isLua) {
        // A script url has to be in normalised form already; one that Normalize would change
        // counts as missing and the package reader is not asked.
        auto name = engine::SafePath::Normalize(url);
        exists = name && *name == url && ApkUtils::IsFileExist(*name, true);
    } else {
        exists = FileUtils::IsResInApp(url);
    }
    return ResInfo(std::move(full), exists ? PathType::InApp : PathType::Invalid);
}

std::optional<ResInfo> ResLocations::GetResInfo(std::string_view url, bool withFileProtocol, bool isLua) {
    if (url.empty()) {
        KEZLog::Error("ResModule", "GetResInfo Url is Null.");
        return std::nullopt;
    }
    ResInfo data = GetInDataResInfo(url, withFileProtocol);
    if (data.PathType == PathType::InData) return data;
    ResInfo app = GetInAppResInfo(url, withFileProtocol, isLua);
    if (app.PathType == PathType::InApp) return app;
    return std::nullopt;
}

std::string ResLocations::GetABUrl(std::string_view url, bool isAB) {
    if (isAB) return std::string(url);
    const std::string_view name = FileName(url);
    std::string_view candidate = url;
    // There must be a separator and at least one character before it. For a bare file name the
    // length computed below would wrap around, as it is unsigned.
    if (url.size() >= name.size() + 2) {
        const std::string_view dir = url.substr(0, url.size() - name.size() - 1);
        const std::string_view parent = DirectoryName(dir);
        // The first segment of the parent decides, at any depth. With "UI" in ab_dirs,
        // "UI/Atlas/Icon.png" has top "UI" and gives "ui/atlas.bytes"; otherwise the result is
        // "ui/atlas/icon.png.bytes". Without a separator the min turns npos into the whole parent.
        const std::string_view top = parent.substr(0, std::min(parent.find_first_of("/\\"), parent.size()));
        if (KEZConf::ABDirs().Contains(top)) candidate = dir;
        // Formatting the directory is costly; most configurations list none.
        const TextSet& singles = KEZConf::SpecialSingleABDirs();
        if (!singles.empty() && singles.Contains(KEZUtils::FormatAssetPath(dir))) candidate = url;
    }
    return Lower(candidate) + ".bytes";
}

std::vector<std::string> ResLocations::GetABUrls(const std::vector<std::string>& urls, bool isAB) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const std::string& url : urls) {
        std::string ab = GetABUrl(url, isAB);
        // Two assets of one shared bundle give the same url, and only the first is kept. The set
        // takes a copy, so the string can still be moved into the result.
        if (seen.insert(ab).second) out.push_back(std::move(ab));
    }
    return out;
}

std::string ResLocations::GetResName(std::string_view url) {
    std::string_view name = FileName(url);
    // Only the last dot counts: "UI/Icon.Big.png" gives "icon.big". A name without a dot is kept
    // whole.
    size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return Lower(name);
}

bool ResLocations::IsFileExistsWithDifferentCase(std::string_view filePath) {
    const fs::path p(Slashes(std::string(filePath)));
    if (CaseOfEntry(p, false) == EntryCase::Different) return true;
    return IsDirExistsWithDifferentCase(p.parent_path().generic_string());
}

bool ResLocations::IsDirExistsWithDifferentCase(std::string_view dirPath) {
    std::string text = Slashes(std::string(dirPath));
    // "UI/Atlas/" names the directory UI/Atlas, not an empty last segment.
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    fs::path current(text);
    while (!current.empty() && current.has_filename()) {
        const std::string name = current.filename().string();
        // These two names, in exactly this spelling, end the climb, so directories above them are
        // not judged. A directory that is missing does not end it; its parents are still checked.
        if (name == "Lua" || name == "HotRes") return false;
        if (CaseOfEntry(current, true) == EntryCase::Different) return true;
        const fs::path parent = current.parent_path();
        if (parent == current) break;
        current = parent;
    }
    return false;
}

}  // namespace kez
