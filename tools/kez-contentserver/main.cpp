// kez-contentserver: a content server for the sample and for manual tests.
// Serves the files below a root directory over HTTP on 127.0.0.1, and
// "/index.json": a JSON array with one object per file, {"res": its path
// below the root, "md5": its MD5 in hexadecimal, "size": its size in bytes},
// taken when the server starts.
//
//   kez-contentserver --root DIR [--port N] [--port-file PATH]
//
// --port 0 (the default) takes a free port; the port is printed on stdout
// and, with --port-file, written to that file. SIGINT or SIGTERM stops it.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/KEZUtils.h"

namespace {

namespace fs = std::filesystem;

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop.store(true); }

int Usage(const std::string& error) {
    std::fprintf(stderr, "kez-contentserver: %s\nusage: kez-contentserver --root DIR [--port N] [--port-file PATH]\n",
                 error.c_str());
    return 2;
}

// Every regular file below the root, by its path below it.
nlohmann::json Index(const fs::path& root) {
    nlohmann::json index = nlohmann::json::array();
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        index.push_back({{"res", fs::relative(entry.path(), root).generic_string()},
                         {"md5", kez::KEZUtils::CalcMD5(std::string_view(path))},
                         {"size", entry.file_size()}});
    }
    return index;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root, portFile;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage("missing value for " + arg);
        const std::string value = argv[++i];
        if (arg == "--root") root = value;
        else if (arg == "--port-file") portFile = value;
        else if (arg == "--port") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != '\0' || n < 0 || n > 65535) return Usage("bad port: " + value);
            port = static_cast<int>(n);
        } else {
            return Usage("unknown argument: " + arg);
        }
    }
    std::error_code ec;
    if (root.empty() || !fs::is_directory(root, ec)) return Usage("no root directory: " + root);

    httplib::Server server;
    const std::string index = Index(root).dump();
    server.Get("/index.json", [&index](const httplib::Request&, httplib::Response& res) {
        res.set_content(index, "application/json");
    });
    // The mount refuses paths that climb out of the root.
    if (!server.set_mount_point("/", root)) return Usage("cannot serve " + root);

    const int bound = port == 0                                ? server.bind_to_any_port("127.0.0.1")
                      : server.bind_to_port("127.0.0.1", port) ? port
                                                               : -1;
    if (bound <= 0) {
        std::fprintf(stderr, "kez-contentserver: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("%d\n", bound);
    std::fflush(stdout);
    if (!portFile.empty()) std::ofstream(portFile) << bound << "\n";

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::thread watcher([&server] {
        while (!g_stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server.stop();
    });
    server.listen_after_bind();
    g_stop.store(true);
    watcher.join();
    return 0;
}
