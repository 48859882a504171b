#pragma once

// Bundles of the loader fixtures turned into web bundles: taken out of the
// package, served by a local content server under "/cdn/<res>.<md5>", and
// given lazy download records, with the configuration pointing at the server.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/KEZConf.h"
#include "core/KEZUtils.h"
#include "platform/app/Preferences.h"
#include "tests/resources/LoaderEnvironment.h"
#include "tests/support/HttpTestServer.h"

namespace loader_env {

class WebBundles {
public:
    struct Entry {
        std::string url;    // the bundle url
        std::string bytes;  // the file
        std::string md5;
        std::string route;  // the content server's path
        std::string key;    // the lazy download record
    };

    // The configuration with the content server ("cdn_url", "res_domain"),
    // and more of it in `extra` (", \"key\": value").
    void Configure(const std::string& extra = {}) {
        kez::KEZConf::InitConfig(R"({"ab_dirs": ["Pack"], "cdn_url": ")" + server.Url("/cdn/") +
                                 R"(", "res_domain": "127.0.0.1:)" + std::to_string(server.Port()) + "\"" + extra +
                                 "}");
    }

    // Moves the bundle out of the package and records it as a web bundle
    // announcing `size` bytes (its real size when negative); served unless
    // `serve` is false (the test routes it itself).
    Entry Make(const std::filesystem::path& pkgRes, const std::string& url, std::int64_t size = -1, bool serve = true) {
        Entry e;
        e.url = url;
        e.bytes = ReadBytes(pkgRes / url);
        std::filesystem::remove(pkgRes / url);
        e.md5 = kez::KEZUtils::CalcMD5(std::vector<std::uint8_t>(e.bytes.begin(), e.bytes.end()));
        const std::string res = "web/" + std::filesystem::path(url).stem().string();
        e.route = "/cdn/" + res + "." + e.md5;
        e.key = "__lazy_web_download__" + url;
        const std::int64_t announced = size < 0 ? static_cast<std::int64_t>(e.bytes.size()) : size;
        engine::Preferences::SetString(e.key, R"({"res": ")" + res + R"(", "md5": ")" + e.md5 + R"(", "size": )" +
                                                  std::to_string(announced) + "}");
        if (serve) server.Serve(e.route, e.bytes);
        return e;
    }

    kez::test::HttpTestServer server;
};

}  // namespace loader_env
