/*
 * Brings the files in the data directory into line with a newly installed package. CheckPkgUpdate
 * decides from stored markers whether work is needed, and RunUpdate compares the package's update
 * list with the data copy of the list, entry by entry. Stale files are deleted and lazy download
 * records stored, then leftovers are cleared and the new list and version are saved. The order
 * carries the recovery: the list and the version are written after the work they vouch for, so a
 * run that stops early is repeated.
 */
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "core/FileUtils.h"
#include "core/KEZCore.h"
#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "core/KEZUtils.h"
#include "core/StartupStages.h"
#include "platform/app/Application.h"
#include "platform/app/Preferences.h"
#include "platform/io/AtomicFile.h"
#include "platform/io/BoundedJson.h"
#include "platform/io/SafePath.h"

namespace kez {
namespace {

using engine::Preferences;
using Json = nlohmann::ordered_json;

constexpr const char* kTag = "Core";

// The test is needed because calling an empty std::function throws.
void Step(std::string_view step) {
    if (KEZCore::OnUpdateStep) KEZCore::OnUpdateStep(step);
}

// Folds only the letters A to Z and ignores the locale. It compares MD5 texts and architecture
// names, so "AB12" equals "ab12".
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A missing member and one that is not a string both give an empty text, so callers cannot tell
// them apart.
std::string Text(const Json& entry, const char* member) {
    auto it = entry.find(member);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The "resources" array of an update list; none, with an error line, for text
// that is not a JSON object holding one.
std::optional<Json> Resources(const std::string& text, std::string_view which) {
    // Preset for the case that sets no message of its own: an object without the array. The parser
    // is handed the same string for its errors.
    std::string error = "no \"resources\" array";
    Json doc = engine::BoundedJson::ParseOrdered(text, &error);
    if (!doc.is_discarded() && doc.is_object()) {
        auto it = doc.find("resources");
        if (it != doc.end() && it->is_array()) return std::move(*it);
    } else if (!doc.is_discarded()) {
        error = "not a JSON object";
    }
    KEZLog::Error(kTag, "update list {0} is unusable ({1}): no package update made", which, error);
    return std::nullopt;
}

// An entry's path, or none (with an error line) when it would leave the
// bundle root.
std::optional<std::string> EntryPath(const Json& entry) {
    // An entry of the wrong shape is skipped without a log line; only a path that is refused gets
    // one.
    if (!entry.is_object()) return std::nullopt;
    auto it = entry.find("path");
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    std::string path = it->get<std::string>();
    std::string error;
    std::optional<std::string> inside = engine::SafePath::Normalize(path, &error);
    if (!inside || inside->empty()) {
        KEZLog::Error(kTag, "update list entry \"{0}\" refused: {1}", path, error.empty() ? "names no file" : error);
        return std::nullopt;
    }
    // Returns the list's own spelling, not the normalized one, because the path is looked up among
    // keys taken unchanged from the data copy.
    return path;
}

// 0 stands for "no usable type" and leads to no lazy record. An integer outside the int range also
// gives 0, since cutting it down could produce a real type: 4294967298 would become 2.
int EntryType(const Json& entry) {
    auto it = entry.find("type");
    if (it == entry.end() || !it->is_number()) return 0;
    if (it->is_number_float()) return static_cast<int>(it->get<double>());
    const long long n = it->get<long long>();
    return n < INT32_MIN || n > INT32_MAX ? 0 : static_cast<int>(n);
}

// The update itself; false (with an error line, nothing further changed)
// when an update list cannot be used.
bool RunUpdate(const std::string& appVersion, bool is32Bit) {
    // Path -> MD5 of the data copy; the first entry of a path counts.
    std::unordered_map<std::string, std::string> dataMd5;
    // Without a data copy the map stays empty, so each valid package entry counts as changed and
    // its data file is deleted.
    if (FileUtils::IsResInData(KEZCore::VERSION_FILE)) {
        auto data = Resources(FileUtils::ReadResStringInData(KEZCore::VERSION_FILE), "data copy \"version.json\"");
        if (!data) return false;
        for (const Json& entry : *data) {
            if (!entry.is_object()) continue;
            std::string path = Text(entry, "path");
            if (!path.empty()) dataMd5.emplace(std::move(path), Text(entry, "md5"));
        }
    }

    // A 32-bit process reads its own list from the package, but the list is stored in the data
    // directory under the common name VERSION_FILE, where the next run looks for it.
    const char* packageFile = is32Bit ? KEZCore::VERSION_FILE_32 : KEZCore::VERSION_FILE;
    if (!FileUtils::IsResInApp(packageFile)) {
        KEZLog::Error(kTag, "the package has no update list \"{0}\": no package update made", packageFile);
        return false;
    }
    const std::string packageText = FileUtils::ReadResStringInApp(packageFile);
    auto package = Resources(packageText, std::string("package \"") + packageFile + "\"");
    if (!package) return false;

    for (const Json& entry : *package) {
        std::optional<std::string> path = EntryPath(entry);
        if (!path) continue;
        const int type = EntryType(entry);
        auto known = dataMd5.find(*path);
        // An equal MD5 keeps the data file. Type 2 still gets its record rewritten with the new
        // version, while types 3 and 4 keep the record they have.
        if (known != dataMd5.end() && EqualsIgnoreCase(known->second, Text(entry, "md5"))) {
            if (type == 2) KEZCore::SetLazyDownload(appVersion, entry);
        } else {
            // Called for any type, as SetLazyDownload itself drops those outside 2 to 4; the
            // deletion applies to all types.
            KEZCore::SetLazyDownload(appVersion, entry);
            FileUtils::DeleteRes(*path);
        }
        Step("entry");
    }

    // From here on whole directories and fixed files are removed without comparing any MD5.
    FileUtils::DeleteResDirectory(KEZDef::ScriptDir);
    Step("src");
    FileUtils::DeleteFileDirectory(KEZDef::TmpResDir);
    Step("__tmp__res__");
    const std::string db = std::string(KEZDef::DatabaseDir) + "/";
    for (const char* name : {"download.db", "download_tmp.db", "download_tmp.db-journal"})
        FileUtils::DeleteFile(db + name);
    Step("Databases");
    Preferences::SetString("__tmp__version__", "");
    Preferences::SetInt("__IOS32__FIRST__UPDATED__", 0);
    Preferences::SetInt("__IS__UPDATING__", 0);
    Step("preferences");

    // Replaced in one step, so a kill while writing never leaves it truncated
    // (an unusable data copy would stop every later update).
    auto target = FileUtils::ResDataPath(KEZCore::VERSION_FILE);
    if (!target) return false;
    std::filesystem::create_directories(std::filesystem::path(*target).parent_path());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(packageText.data());
    const auto observe = [](engine::AtomicFile::Step done) {
        if (done == engine::AtomicFile::Step::TempWritten) Step("version.json written");
        return true;
    };
    // Writes the package text byte for byte, and only after the loop. Were the list saved first, a
    // run stopped midway would find all MD5s equal at the next start and keep the stale files.
    if (auto written = engine::AtomicFile::Replace(*target, {bytes, packageText.size()}, observe); !written) {
        KEZLog::Error(kTag, "package update: cannot write the update list: {0}", written.error);
        return false;
    }
    Step("version.json");

    Preferences::SetString("__version__", appVersion);
    Step("__version__");
    return true;
}

}  // namespace

void KEZCore::SetLazyDownload(const std::string& version, Json entry) {
    // An entry that is not an object has no type and returns at the default case.
    const int type = EntryType(entry);
    std::string_view prefix;
    switch (type) {
        case 2: prefix = KEZDef::LazyLuaDownloadPrefix; break;
        case 3: prefix = KEZDef::LazyLz4DownloadPrefix; break;
        case 4: prefix = KEZDef::LazyWebDownloadPrefix; break;
        default: return;
    }
    if (!entry.is_object()) return;
    // The entry was passed by value, so the package list keeps its content.
    entry["version"] = version;
    // One key for each prefix and path: a later record for the same file replaces the earlier one.
    const std::string key = std::string(prefix) + Text(entry, "path");
    Preferences::SetString(key, entry.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void KEZCore::CheckPkgUpdate() {
    ReportStage(Stage::KEZCoreCheckPkgUpdate, "KEZCore CheckPkgUpdate");
    const std::string stored = Preferences::GetString("__version__");
    const std::string appVersion = engine::Application::version();
    const std::string flag = Preferences::GetString("__aabflag__");
    const bool is32Bit = engine::Application::pointerSize() == 4;
    const std::string arch = is32Bit ? "arm" : "arm64";
    const std::string storedArch = Preferences::GetString("__currarch__");
    // An empty stored architecture means unknown, not changed, and does not start an update by
    // itself.
    const bool archChanged = !storedArch.empty() && !EqualsIgnoreCase(storedArch, arch);

    // A first start (no stored version) makes no update: the scripts store
    // the first version.
    const bool needed =
        !stored.empty() && (archChanged || KEZUtils::CompVersion(stored, appVersion) < 0 || flag.empty());
    // With equal versions the update still runs if the stored architecture is "arm" and the
    // process is now "arm64", or if the flag is empty.
    if (needed) {
        bool done = false;
        try {
            // File system calls such as create_directories can throw. The catch leaves done false,
            // so an exception ends like any other failed update and does not stop the start-up.
            done = RunUpdate(appVersion, is32Bit);
        } catch (const std::exception& e) {
            KEZLog::Error(kTag, "package update failed: {0}", std::string(e.what()));
        }
        // A failed update leaves the markers as they were, so that the next
        // start tries it again.
        if (!done) return;
    }
    // Also reached when no update was needed, so a first start sets both markers. The flag is
    // written only while empty and thus keeps the version that first set it.
    if (flag.empty()) Preferences::SetString("__aabflag__", appVersion);
    if (archChanged || storedArch.empty()) Preferences::SetString("__currarch__", arch);
}

}  // namespace kez
