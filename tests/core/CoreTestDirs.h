/*
 * Gives a test its own throwaway package and data directories under /tmp, with helpers that put
 * files there and read them back. Constructing TempDirs points the engine's two paths at the new
 * directories before KEZDef sets itself up, and destroying it removes the whole tree.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/KEZDef.h"
#include "platform/app/Application.h"

namespace kez::testing_dirs {

// A fresh package directory and data directory for one test.
struct TempDirs {
    std::filesystem::path root, package, data;

    TempDirs() {
        // mkdtemp writes the chosen name over the six X's, so this has to be a writable array.
        char tmpl[] = "/tmp/kez_corelog_XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        root = tmpl;
        package = root / "pkg";
        data = root / "data";
        std::filesystem::create_directories(package);
        std::filesystem::create_directories(data);
        engine::Application::SetPackagePath(package.string());
        engine::Application::SetPersistentDataPath(data.string());
        KEZDef::InitResSetting();
    }
    ~TempDirs() {
        // With an error code a failed removal is ignored; an exception leaving a destructor would
        // end the process.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // The writable bundle root and the packaged one.
    std::filesystem::path DataRes() const { return std::filesystem::path(KEZDef::DataResPathNoFileProtocol()); }
    std::filesystem::path PackageRes() const { return package / KEZDef::RelativeResPath(); }
};

inline void Put(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A missing file reads as "", the same as an empty one.
inline std::string Get(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace kez::testing_dirs
