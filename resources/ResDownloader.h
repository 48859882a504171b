#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "resources/AbstractDownloader.h"

namespace kez {

// The content downloader of resource bundles and of the scripts' files.
class ResDownloader : public AbstractDownloader {
public:
    const char* ClassName() const override { return "ResDownloader"; }

    // The pooled downloader for url and filePath, or a new one (not started).
    // None for an empty url or a target outside the data directory.
    static std::shared_ptr<ResDownloader> Loader(const std::string& url, const std::string& serverUrl,
                                                 const std::string& md5, const std::string& path,
                                                 const std::string& filePath, const std::string& abUrl,
                                                 const std::string& progressKey);

    // The content-server URL of a resource: base + res + "." + md5, with res
    // and md5 percent-escaped ("/" kept between path segments). Empty when
    // res is empty or names "." or ".." segments.
    static std::string WebResUrl(const std::string& base, const std::string& res, const std::string& md5);

    // The "res", "md5" and "size" (bytes; 0 when missing or not a count)
    // of a bundle url's lazy download record; none without a record or for
    // one that is not readable (with a warning).
    struct LazyWebRecord {
        std::string res;
        std::string md5;
        std::int64_t size = 0;
    };
    static bool HasLazyWebRecord(const std::string& bundleUrl);
    static std::optional<LazyWebRecord> ReadLazyWebRecord(const std::string& bundleUrl);
    static void DeleteLazyWebRecord(const std::string& bundleUrl);

    // Downloader for a bundle url with a lazy download record ("res", "md5"):
    // the URL from WebResUrl, the server address resDomain, the target below
    // bundleRoot. abUrl is handed on only when giveAbUrl is set (the record is
    // then deleted on success). None without a readable record or for a
    // bundle url that leaves the bundle root.
    static std::shared_ptr<ResDownloader> LoaderForWebBundle(const std::string& bundleUrl, bool giveAbUrl,
                                                             const std::string& cdnUrl, const std::string& resDomain,
                                                             const std::string& bundleRoot);

    // The same with the configured content base ("cdn_url"), resource domain
    // ("res_domain") and the writable bundle root.
    static std::shared_ptr<ResDownloader> LoaderForWebBundle(const std::string& bundleUrl, bool giveAbUrl);

    void Init(const std::string& url, const std::string& md5, const std::string& path, const std::string& filePath,
              const std::string& abUrl, const std::string& progressKey, const std::string& serverUrl) override {
        AbstractDownloader::Init(url, md5, path, filePath, abUrl, progressKey, serverUrl);
    }
    void DoDispose() override { AbstractDownloader::DoDispose(); }
};

}  // namespace kez
