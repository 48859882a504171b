// kez-client: the game client, headless.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ClientOptions.h"
#include "app/ClientRunner.h"

#ifndef KEZ_SAMPLE_PACKAGE_DIR
#define KEZ_SAMPLE_PACKAGE_DIR "sample-package"
#endif

namespace {

// A new empty directory for this run's data.
std::string freshDataDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    // mkdtemp replaces the six X's in place with a unique suffix, so it needs this writable
    // string, which then holds the created path.
    std::string tmpl = (base / "kez-client-data-XXXXXX").string();
    // An empty string signals failure; main tests for it before running the client.
    if (!mkdtemp(tmpl.data())) return std::string();
    return tmpl;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = kez::ParseClientOptions(args, &error);
    if (!options) {
        std::fprintf(stderr, "kez-client: %s\n%s", error.c_str(), kez::ClientUsage());
        return 2;
    }
    // Help is answered before the data directory is made, so asking for it leaves nothing behind
    // in the temporary directory.
    if (options->help) {
        std::fputs(kez::ClientUsage(), stdout);
        return 0;
    }
    if (options->packageDir.empty()) options->packageDir = KEZ_SAMPLE_PACKAGE_DIR;
    if (options->dataDir.empty()) {
        options->dataDir = freshDataDir();
        options->freshDataDir = true;
        if (options->dataDir.empty()) {
            std::fprintf(stderr, "kez-client: cannot create a data directory\n");
            return 2;
        }
        // The directory's name is generated, so this line tells the user where the run keeps its
        // data.
        std::fprintf(stderr, "kez-client: data directory %s\n", options->dataDir.c_str());
    }
    return kez::RunClient(*options);
}
