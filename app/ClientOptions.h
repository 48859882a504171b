#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kez {

// Command line of kez-client.
struct ClientOptions {
    std::string packageDir;     // --package: the application package directory
    std::string dataDir;        // --data: the writable data directory
    std::string hostFile;       // --host: behaviour file of the in-process host
    std::string deviceFile;     // --device: JSON of device values (SystemInfo names, screen, pointer size)
    long long frames = -1;      // --frames: stop after this many frames (-1: no limit)
    double seconds = -1;        // --seconds: stop after this much real time (-1: no limit)
    bool freshDataDir = false;  // the data directory was made for this run
    bool help = false;
};

// Parses the arguments (without the program name). On a bad argument returns
// nothing and sets *error.
std::optional<ClientOptions> ParseClientOptions(const std::vector<std::string>& args, std::string* error);
const char* ClientUsage();

}  // namespace kez
