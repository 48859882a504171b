#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kezpack {

struct Result {
    bool ok = false;
    std::string error;
    std::vector<std::filesystem::path> inputs;   // description and every source read
    std::vector<std::filesystem::path> outputs;  // bundle files and the manifest
};

// Builds every bundle of a description, and the platform manifest, under outDir.
// Sources are relative to baseDir.
Result Pack(const nlohmann::json& description, const std::filesystem::path& baseDir,
            const std::filesystem::path& outDir);

}  // namespace kezpack
