/*
 * Turns the lazy download record of a bundle url into a pooled downloader. The record is JSON text
 * in the preferences under a prefixed key; its "res" and "md5" make the URL, and the bundle url
 * joined to the bundle root makes the target file. A record, URL or target that fails its check
 * ends the way with an empty result before a downloader is asked for. A downloader that is
 * returned still has to be started by the caller.
 */
#include "resources/ResDownloader.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/KEZConf.h"
#include "core/KEZDef.h"
#include "core/KEZLog.h"
#include "core/KEZUtils.h"
#include "platform/app/Preferences.h"
#include "platform/io/BoundedJson.h"
#include "platform/io/SafePath.h"

namespace kez {

std::shared_ptr<ResDownloader> ResDownloader::Loader(const std::string& url, const std::string& serverUrl,
                                                     const std::string& md5, const std::string& path,
                                                     const std::string& filePath, const std::string& abUrl,
                                                     const std::string& progressKey) {
    auto d = LoaderOf(
        "ResDownloader", [] { return std::shared_ptr<AbstractDownloader>(new ResDownloader()); }, url, serverUrl, md5,
        path, filePath, abUrl, progressKey);
    // The cast is unchecked: it relies on what LoaderOf returns under this class name having come
    // from the factory above. A null result stays null.
    return std::static_pointer_cast<ResDownloader>(d);
}

std::string ResDownloader::WebResUrl(const std::string& base, const std::string& res, const std::string& md5) {
    if (res.empty()) return {};
    std::string path;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = res.find('/', start);
        const std::string segment = res.substr(start, slash == std::string::npos ? slash : slash - start);
        // Empty segments are refused as well, so "/a", "a//b" and "a/" each give an empty URL.
        if (segment.empty() || segment == "." || segment == "..") return {};
        if (!path.empty()) path += '/';
        path += KEZUtils::EscapeDataString(segment);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // For res "ui/main" and md5 "ab" the result is base + "ui/main.ab". No slash is put after
    // base, so base has to bring its own.
    return base + path + "." + KEZUtils::EscapeDataString(md5);
}

namespace {

std::string LazyWebKey(const std::string& bundleUrl) { return std::string(KEZDef::LazyWebDownloadPrefix) + bundleUrl; }

}  // namespace

bool ResDownloader::HasLazyWebRecord(const std::string& bundleUrl) {
    return engine::Preferences::HasKey(LazyWebKey(bundleUrl));
}

std::optional<ResDownloader::LazyWebRecord> ResDownloader::ReadLazyWebRecord(const std::string& bundleUrl) {
    const std::string key = LazyWebKey(bundleUrl);
    // Tested apart from the parse so that a missing record stays silent, while an unreadable one
    // is logged.
    if (!engine::Preferences::HasKey(key)) return std::nullopt;
    const auto record = engine::BoundedJson::Parse(engine::Preferences::GetString(key));
    // The order matters: contains() comes before each [] because reading a missing key of a const
    // JSON object with [] is undefined.
    if (!record.is_object() || !record.contains("res") || !record["res"].is_string() || !record.contains("md5") ||
        !record["md5"].is_string()) {
        KEZLog::Warning("ResDownloader", "bad lazy download record: " + key);
        return std::nullopt;
    }
    LazyWebRecord out{record["res"].get<std::string>(), record["md5"].get<std::string>()};
    // Sizes past 2 GiB are real: the count is 64-bit.
    if (const auto size = record.find("size"); size != record.end() && size->is_number()) {
        const double bytes = size->get<double>();
        // An integer of -5 becomes 0. A number written as 1.5e3 takes the other branch and gives
        // 1500; its upper bound lies just under the 64-bit maximum, so the cast cannot overflow.
        if (size->is_number_integer()) out.size = std::max<std::int64_t>(0, size->get<std::int64_t>());
        else if (bytes > 0 && bytes < 9.2e18) out.size = static_cast<std::int64_t>(bytes);
    }
    return out;
}

void ResDownloader::DeleteLazyWebRecord(const std::string& bundleUrl) {
    engine::Preferences::DeleteKey(LazyWebKey(bundleUrl));
}

std::shared_ptr<ResDownloader> ResDownloader::LoaderForWebBundle(const std::string& bundleUrl, bool giveAbUrl,
                                                                 const std::string& cdnUrl,
                                                                 const std::string& resDomain,
                                                                 const std::string& bundleRoot) {
    const auto record = ReadLazyWebRecord(bundleUrl);
    if (!record) return nullptr;
    const std::string& res = record->res;
    const std::string& md5 = record->md5;
    const std::string key = LazyWebKey(bundleUrl);
    const std::string url = WebResUrl(cdnUrl, res, md5);
    if (url.empty()) {
        KEZLog::Warning("ResDownloader", "bad resource name in lazy download record: " + key);
        return nullptr;
    }
    std::string error;
    const auto target = engine::SafePath::Join(bundleRoot, bundleUrl, &error);
    if (!target) {
        KEZLog::Warning("ResDownloader", "bad bundle url " + bundleUrl + ": " + error);
        return nullptr;
    }
    // The bundle url is both path and progress key whatever giveAbUrl says; only abUrl depends on
    // the flag.
    return Loader(url, resDomain, md5, bundleUrl, *target, giveAbUrl ? bundleUrl : std::string(), bundleUrl);
}

std::shared_ptr<ResDownloader> ResDownloader::LoaderForWebBundle(const std::string& bundleUrl, bool giveAbUrl) {
    return LoaderForWebBundle(bundleUrl, giveAbUrl, KEZConf::CdnUrl(), KEZConf::ResDomain(),
                              KEZDef::DataResPathNoFileProtocol());
}

}  // namespace kez
