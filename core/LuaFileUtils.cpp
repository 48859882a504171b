/*
 * Finds script files by filling a name into an ordered list of search templates and taking the
 * first candidate that resolves, so the order of the templates decides which file wins. Lookup is
 * the entry point for the script binding: it asks the shared instance's ReadFile for the bytes
 * and, when there are none, has FindFileError list the paths that were tried. The lookups drop a
 * trailing ".lua" from the name before filling it in.
 */
#include "core/LuaFileUtils.h"

#include <algorithm>

#include "core/ApkUtils.h"
#include "core/KEZLog.h"
#include "core/ResLocations.h"

namespace kez {

LuaFileUtils* LuaFileUtils::Instance() {
    if (!sInstance) sInstance = std::make_unique<LuaFileUtils>();
    return sInstance.get();
}

void LuaFileUtils::Release() {
    if (!sInstance) return;
    sInstance->Dispose();
    sInstance.reset();
}

void LuaFileUtils::Dispose() { searchPaths.clear(); }

bool LuaFileUtils::AddSearchPath(std::string searchPath, bool front) {
    // A template already in the list keeps its place, even when front asks for the head.
    if (std::find(searchPaths.begin(), searchPaths.end(), searchPath) != searchPaths.end()) return false;
    if (front) searchPaths.insert(searchPaths.begin(), std::move(searchPath));
    else searchPaths.push_back(std::move(searchPath));
    return true;
}

bool LuaFileUtils::RemoveSearchPath(const std::string& searchPath) {
    auto it = std::find(searchPaths.begin(), searchPaths.end(), searchPath);
    if (it == searchPaths.end()) return false;
    searchPaths.erase(it);
    return true;
}

std::string_view LuaFileUtils::StripLuaExt(std::string_view name) {
    constexpr std::string_view ext = ".lua";
    // With the template "?.lua", the name "main.lua" would otherwise become "main.lua.lua". At
    // most one suffix is removed.
    if (name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext) {
        name.remove_suffix(ext.size());
    }
    return name;
}

std::string LuaFileUtils::Candidate(const std::string& searchPath, std::string_view name) {
    std::string out;
    out.reserve(searchPath.size() + name.size());
    for (char c : searchPath) {
        // Each "?" is replaced, so "lua/?.lua" with "ui/main" gives "lua/ui/main.lua"; a template
        // without one yields itself whatever the name.
        if (c == '?') out.append(name);
        else out.push_back(c);
    }
    return out;
}

std::optional<std::string> LuaFileUtils::FindFile(std::string_view name) {
    if (name.empty()) return std::string();
    name = StripLuaExt(name);
    for (const std::string& searchPath : searchPaths) {
        std::string candidate = Candidate(searchPath, name);
        if (ResLocations::GetResInfo(candidate, false, true)) return candidate;
    }
    KEZLog::Error("LuaFileUtils", "Can't find lua file [{0}].", std::string(name));
    return std::nullopt;
}

std::optional<Bytes> LuaFileUtils::ReadFile(std::string_view name) {
    name = StripLuaExt(name);
    for (const std::string& searchPath : searchPaths) {
        const std::string candidate = Candidate(searchPath, name);
        std::optional<ResInfo> info = ResLocations::GetResInfo(candidate, false, true);
        if (!info) continue;
        if (info->PathType == PathType::InApp) return ApkUtils::GetFileContent(candidate, true);
        // The data copy: read through the facade, which keeps the path inside
        // the bundle root.
        if (auto bytes = FileUtils::ReadResBytesInData(candidate)) return bytes;
        // A candidate that resolved but gave no bytes ends the search with an empty result, not
        // nullopt, so later templates are not tried and Lookup counts the file as found.
        return Bytes{};
    }
    KEZLog::Error("LuaFileUtils", "Can't find lua file [{0}].", std::string(name));
    return std::nullopt;
}

std::string LuaFileUtils::FindFileError(std::string_view name) {
    name = StripLuaExt(name);
    std::string out;
    for (const std::string& searchPath : searchPaths) {
        out += "\n\tno file '";
        out += Candidate(searchPath, name);
        out += "'";
    }
    return out;
}

std::optional<engine::LuaScriptFile> LuaFileUtils::Lookup(const std::string& name, engine::LuaLookupKind kind,
                                                          std::string& notFound) {
    (void)kind;  // the binding layer has turned a module's dots into "/" already
    LuaFileUtils* self = Instance();
    std::optional<Bytes> bytes = self->ReadFile(name);
    if (!bytes) {
        // Written on failure only; on success the caller's string is left alone.
        notFound = self->FindFileError(name);
        return std::nullopt;
    }
    engine::LuaScriptFile file;
    file.bytes.assign(bytes->begin(), bytes->end());
    // Chunk names: "@" + the module path or the name given (the binding
    // layer's default).
    return file;
}

}  // namespace kez
