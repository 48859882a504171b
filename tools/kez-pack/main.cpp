// kez-pack: builds resource bundles and the platform manifest from a JSON
// description.
//
//   kez-pack <description.json> <output dir> [--stamp <file>] [--depfile <file>]
#include <filesystem>
#include <fstream>
#include <iostream>

#include "characters/skinning/VosselAnimation.h"
#include "platform/render/ForwardRenderer.h"
#include "platform/render/PostProcessing.h"
#include "tools/kez-pack/Packer.h"

namespace fs = std::filesystem;

namespace {

std::string depfilePath(const fs::path& p) {
    std::string out;
    for (char c : fs::absolute(p).lexically_normal().string()) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // The system's own asset types, beside the engine's.
    kez::VosselAnimation::RegisterAssetType();
    // The render library's asset types register when their files are linked.
    (void)engine::ForwardRendererData::StaticType();
    (void)engine::VolumeProfile::StaticType();
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string stamp, depfile;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // An option that ends the command line has no value and counts as positional: "a.json out
        // --stamp" gives three and ends in the usage message.
        if ((args[i] == "--stamp" || args[i] == "--depfile") && i + 1 < args.size()) {
            (args[i] == "--stamp" ? stamp : depfile) = args[i + 1];
            ++i;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) {
        std::cerr << "usage: kez-pack <description.json> <output dir> [--stamp <file>] [--depfile <file>]\n";
        return 2;
    }
    // Made absolute first, since a bare file name has an empty parent path and the parent is the
    // base for the sources.
    const fs::path descPath = fs::absolute(positional[0]);
    std::ifstream in(descPath);
    if (!in) {
        std::cerr << "kez-pack: cannot read " << descPath << "\n";
        return 1;
    }
    // With exceptions off, bad JSON comes back as a discarded value instead of throwing.
    const auto description = nlohmann::json::parse(in, nullptr, false);
    if (description.is_discarded()) {
        std::cerr << "kez-pack: " << descPath << " is not valid JSON\n";
        return 1;
    }
    auto result = kezpack::Pack(description, descPath.parent_path(), fs::absolute(positional[1]));
    if (!result.ok) {
        std::cerr << "kez-pack: " << descPath.string() << ": " << result.error << "\n";
        return 1;
    }
    if (!depfile.empty()) {
        std::ofstream d(depfile);
        // The rule's target is the stamp when there is one, otherwise the output directory.
        d << depfilePath(stamp.empty() ? positional[1] : stamp) << ":";
        d << " " << depfilePath(descPath);
        for (const auto& p : result.inputs) d << " \\\n  " << depfilePath(p);
        d << "\n";
    }
    // Written last: a failed pack has returned by now and leaves the old stamp untouched.
    if (!stamp.empty()) std::ofstream(stamp) << result.outputs.size() << " files\n";
    return 0;
}
