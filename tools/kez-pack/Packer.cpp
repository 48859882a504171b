/*
 * Turns a JSON description into binary bundle files and one manifest bundle named after the
 * platform. Pack first reads every bundle, included ones too, into descriptors, then replaces
 * asset references by table indices, encodes each bundle in memory, builds the manifest from the
 * final dependency lists, and writes the files last. The helpers report trouble by throwing, and
 * Pack turns that into the result's error text. Asset ids and dependency numbers are positions in
 * vectors, so the order in which these are filled is part of the output format.
 */
#include "tools/kez-pack/Packer.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "platform/assets/Asset.h"
#include "platform/assets/AssetBundleManifest.h"
#include "platform/assets/BundleFormat.h"
#include "platform/assets/ImageCodec.h"

namespace kezpack {

namespace fs = std::filesystem;
namespace bf = engine::bundle_format;
using nlohmann::json;

namespace {

// Thrown by fail() and caught in Pack. It does not derive from std::exception, so its text reaches
// the result unchanged, while library exceptions get a "bad description: " prefix.
struct Failure {
    std::string text;
};

[[noreturn]] void fail(std::string text) { throw Failure{std::move(text)}; }

struct AssetDesc {
    std::string path;
    std::string name;
    std::string type;
    json fields = json::object();
    bf::Bytes blob;
};

// byPath maps an asset's path to its index in assets. That index is the id other entries refer to,
// so assets must not be reordered or erased once it is filled.
struct BundleDesc {
    std::string name;
    // When false the bundle is still built, written and checked for cycles, but gets no record in
    // the manifest.
    bool inManifest = true;
    std::vector<std::string> dependencies;  // direct, in order
    std::vector<AssetDesc> assets;
    std::map<std::string, std::uint32_t> byPath;
};

bf::Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) fail("cannot read " + p.string());
    return bf::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Compares sizes before contents, so a file of another length is rewritten without being read.
void writeFile(const fs::path& p, const bf::Bytes& bytes) {
    fs::create_directories(p.parent_path());
    // Leave an unchanged file alone so that its time stamp stays.
    if (fs::exists(p) && fs::file_size(p) == bytes.size() && readFile(p) == bytes) return;
    // The new bytes go to a neighbour of the target and are renamed over it, so the target's name
    // does not stand for a half-written file. The inner scope matters: it closes the stream, which
    // flushes it, before the rename.
    const fs::path tmp = p.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) fail("cannot write " + tmp.string());
    }
    fs::rename(tmp, p);
}

// A bundle name is a relative, lower-case path ending ".bytes" that stays
// inside the output directory.
void checkBundleName(const std::string& name) {
    // The length test also keeps size() - 6 from wrapping round. The bare name ".bytes" is
    // refused; "a.bytes" is the shortest form that passes.
    if (name.size() <= 6 || name.compare(name.size() - 6, 6, ".bytes") != 0)
        fail("bundle name must end with .bytes: " + name);
    if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return std::isupper(c) || c == '\\'; }))
        fail("bundle name must be lower case with '/' separators: " + name);
    const fs::path p(name);
    if (p.is_absolute() || name.front() == '/') fail("bundle name must be relative: " + name);
    // Compares whole path components, so "a..b.bytes" passes while "a/../b.bytes" is refused.
    for (const auto& part : p)
        if (part == ".." || part == ".") fail("bundle name must not contain . or ..: " + name);
}

// The fallback stands in for an absent key only. A key that is present with an empty string yields
// the empty string, and one holding null or a number fails.
std::string str(const json& j, const char* key, const std::string& fallback = "") {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_string()) fail(std::string("\"") + key + "\" must be a string");
    return it->get<std::string>();
}

// Turns a texture source (PNG or JPEG) into RGBA32 pixels.
void packTexture(AssetDesc& a, const json& src, const fs::path& baseDir, Result& result) {
    const std::string source = str(src, "source");
    if (source.empty()) {
        // Without a source the texture is one solid colour of the size given in its fields.
        if (!a.fields.contains("width") || !a.fields.contains("height"))
            fail("texture " + a.path + " needs a source or a width and height");
        // Read as 64-bit so that large values reach the range check intact. At the limit, 16384 x
        // 16384 pixels of 4 bytes make a blob of 1 GiB.
        const auto w = a.fields["width"].get<std::int64_t>(), h = a.fields["height"].get<std::int64_t>();
        if (w <= 0 || h <= 0 || w > 16384 || h > 16384) fail("bad texture size for " + a.path);
        a.fields["format"] = "RGBA32";
        // Channels missing from "color" keep 255: [255, 0, 0] gives opaque red, and no colour at
        // all gives opaque white.
        std::array<std::uint8_t, 4> fill{255, 255, 255, 255};
        if (auto c = src.find("color"); c != src.end())
            for (std::size_t i = 0; i < 4 && i < c->size(); ++i) fill[i] = (*c)[i].get<std::uint8_t>();
        for (std::int64_t i = 0; i < w * h; ++i) a.blob.insert(a.blob.end(), fill.begin(), fill.end());
        return;
    }
    const fs::path file = baseDir / source;
    // Recorded before the read, so a source that is missing or cannot be decoded is still among
    // the inputs of a failed result.
    result.inputs.push_back(file);
    bf::Bytes encoded = readFile(file);
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    std::string error;
    if (!engine::DecodeImage(encoded, w, h, rgba, error)) fail(file.string() + ": " + error);
    a.fields["format"] = "RGBA32";
    a.blob.assign(rgba.begin(), rgba.end());
    // The decoded size replaces any width and height the description gave, so the fields agree
    // with the pixels.
    a.fields["width"] = w;
    a.fields["height"] = h;
}

AssetDesc readAsset(const json& j, const fs::path& baseDir, Result& result) {
    if (!j.is_object()) fail("an asset must be an object");
    AssetDesc a;
    a.path = str(j, "path");
    if (a.path.empty()) fail("an asset needs a \"path\"");
    a.type = str(j, "type");
    // The type must already be known to AssetTypes when Pack runs, or the whole description is
    // refused.
    if (engine::AssetTypes::Factory(a.type) == nullptr)
        fail("asset " + a.path + " has an unknown type \"" + a.type + "\"");
    a.name = str(j, "name", bf::LookupName(a.path));
    if (auto f = j.find("fields"); f != j.end()) {
        if (!f->is_object()) fail("\"fields\" of " + a.path + " must be an object");
        a.fields = *f;
    }
    // The first match decides the blob: a texture is converted to pixels, then "text" wins over
    // "source". An asset with none of these keeps an empty blob and consists of its fields alone.
    if (a.type == "Texture2D") {
        packTexture(a, j, baseDir, result);
    } else if (j.contains("text")) {
        const std::string t = str(j, "text");
        a.blob.assign(t.begin(), t.end());
    } else if (const std::string source = str(j, "source"); !source.empty()) {
        const fs::path file = baseDir / source;
        result.inputs.push_back(file);
        a.blob = readFile(file);
    }
    return a;
}

// Replaces every {"$ref": path[, "bundle": url]} in `fields` by {"$ref": k},
// k indexing the entry's reference table.
void resolveRefs(json& fields, const BundleDesc& self, const std::vector<BundleDesc>& all,
                 std::vector<bf::Reference>& refs, std::vector<std::string>& deps, const std::string& owner) {
    // Walks objects and arrays depth first. An object holding "$ref" is replaced as a whole, so
    // its other keys are dropped and not searched.
    std::function<void(json&)> walk = [&](json& j) {
        if (j.is_object()) {
            auto it = j.find("$ref");
            if (it != j.end()) {
                if (!it->is_string()) fail("a $ref in " + owner + " must name an asset path");
                const std::string path = it->get<std::string>();
                const std::string bundle = str(j, "bundle");
                const BundleDesc* target = nullptr;
                // With no bundle named, the asset's own bundle wins even if others hold the same
                // path. Only when it lacks the path are all bundles searched, and then a second
                // match is an error that naming the bundle resolves.
                if (bundle.empty() && self.byPath.count(path)) {
                    target = &self;
                } else {
                    for (const auto& b : all)
                        if ((bundle.empty() || b.name == bundle) && b.byPath.count(path)) {
                            if (target != nullptr && bundle.empty())
                                fail("reference " + path + " in " + owner + " is in several bundles");
                            target = &b;
                        }
                }
                if (target == nullptr) fail("reference " + path + " in " + owner + " names no asset");
                bf::Reference r;
                r.id = target->byPath.at(path);
                // Compares addresses, which works because self is itself an element of all. A
                // reference that names its own bundle explicitly therefore adds no dependency.
                if (target != &self) {
                    auto d = std::find(deps.begin(), deps.end(), target->name);
                    if (d == deps.end()) d = deps.insert(deps.end(), target->name);
                    // Numbers count from one: with deps {"a.bytes", "b.bytes"} a target in b.bytes
                    // gets 2. Since deps is only appended to, numbers handed out earlier stay
                    // valid.
                    r.bundle = std::uint32_t(d - deps.begin()) + 1;
                }
                // Equal references share one slot, so two fields naming the same asset get the
                // same k.
                auto known = std::find(refs.begin(), refs.end(), r);
                const auto k = std::size_t(known - refs.begin());
                if (known == refs.end()) refs.push_back(r);
                j = json{{"$ref", k}};
                return;
            }
            for (auto& [key, value] : j.items()) walk(value);
        } else if (j.is_array()) {
            for (auto& v : j) walk(v);
        }
    };
    walk(fields);
}

// Lists direct and indirect dependencies once each, a dependency before its own: if a needs b and
// c, and b needs d, the result for a is b, d, c.
std::vector<std::string> allDependencies(const std::string& bundle,
                                         const std::map<std::string, std::vector<std::string>>& direct) {
    std::vector<std::string> out;
    std::set<std::string> seen{bundle};
    std::vector<std::string> onPath{bundle};
    std::function<void(const std::string&)> visit = [&](const std::string& b) {
        auto it = direct.find(b);
        if (it == direct.end()) return;
        for (const auto& d : it->second) {
            // Must come before the seen test. Every bundle on the current path is also in seen, so
            // the other order would skip a cycle silently. A bundle reached by two separate
            // branches is no cycle and is merely skipped the second time.
            if (std::find(onPath.begin(), onPath.end(), d) != onPath.end()) fail("dependency cycle through " + d);
            if (!seen.insert(d).second) continue;
            out.push_back(d);
            onPath.push_back(d);
            visit(d);
            onPath.pop_back();
        }
    };
    visit(bundle);
    return out;
}

// The bundles of the description followed by those of the descriptions it
// names in "include" (paths relative to baseDir; their sources too), so that
// one set of bundles can go into several packages, each with one manifest.
json withIncludedBundles(const json& description, const json& own, const fs::path& baseDir, Result& result) {
    // Only one level is followed: an "include" inside an included description is ignored. Bundles
    // listed in two descriptions are appended twice here and refused by Pack's name check.
    json all = own;
    auto inc = description.find("include");
    if (inc == description.end()) return all;
    if (!inc->is_array()) fail("\"include\" must be an array of file names");
    for (const auto& name : *inc) {
        if (!name.is_string()) fail("\"include\" must be an array of file names");
        const fs::path path = baseDir / name.get<std::string>();
        std::ifstream in(path);
        if (!in) fail("cannot read the included description " + path.string());
        // Parsing runs with exceptions off, so a syntax error gives a discarded value and the
        // message can name the file.
        const json included = json::parse(in, nullptr, false);
        if (included.is_discarded() || !included.is_object()) fail(path.string() + " is not a JSON object");
        auto list = included.find("bundles");
        if (list == included.end() || !list->is_array()) fail("\"bundles\" of " + path.string() + " must be an array");
        for (const auto& b : *list) all.push_back(b);
        result.inputs.push_back(path);
    }
    return all;
}

}  // namespace

// Does not let description or I/O errors escape as exceptions; ok is set only after the last file
// is written. Files are written after everything is encoded, so a bad description leaves outDir
// untouched, whereas a failed write can leave earlier files in place, listed in outputs.
Result Pack(const json& description, const fs::path& baseDir, const fs::path& outDir) {
    Result result;
    try {
        if (!description.is_object()) fail("the description must be a JSON object");
        const std::string platform = str(description, "platform", "Android");
        // Barring dots also keeps the manifest's file name apart from the bundles', which end in
        // ".bytes".
        if (platform.empty() || platform.find_first_of("/\\.") != std::string::npos)
            fail("bad platform name " + platform);
        auto bundlesIt = description.find("bundles");
        if (bundlesIt == description.end() || !bundlesIt->is_array()) fail("\"bundles\" must be an array");
        const json bundleList = withIncludedBundles(description, *bundlesIt, baseDir, result);

        std::vector<BundleDesc> bundles;
        std::set<std::string> names;
        for (const auto& jb : bundleList) {
            if (!jb.is_object()) fail("a bundle must be an object");
            BundleDesc b;
            b.name = str(jb, "name");
            checkBundleName(b.name);
            if (!names.insert(b.name).second) fail("bundle " + b.name + " is listed twice");
            if (auto m = jb.find("manifest"); m != jb.end()) b.inManifest = m->get<bool>();
            if (auto d = jb.find("dependencies"); d != jb.end())
                for (const auto& dep : *d) b.dependencies.push_back(dep.get<std::string>());
            if (auto as = jb.find("assets"); as != jb.end()) {
                if (!as->is_array()) fail("\"assets\" of " + b.name + " must be an array");
                for (const auto& ja : *as) {
                    AssetDesc a = readAsset(ja, baseDir, result);
                    // The id is the vector's size before the push, that is, the position the asset
                    // is about to take.
                    if (!b.byPath.emplace(a.path, std::uint32_t(b.assets.size())).second)
                        fail("asset " + a.path + " is listed twice in " + b.name);
                    b.assets.push_back(std::move(a));
                }
            }
            bundles.push_back(std::move(b));
        }
        // Needs its own pass, since a bundle may depend on one listed after it.
        for (const auto& b : bundles)
            for (const auto& d : b.dependencies)
                if (!names.count(d)) fail("bundle " + b.name + " depends on unknown bundle " + d);

        std::map<std::string, std::vector<std::string>> direct;
        std::vector<std::pair<fs::path, bf::Bytes>> images;
        for (auto& b : bundles) {
            std::vector<std::string> deps = b.dependencies;
            // Entries are held back until all assets of the bundle are resolved, because resolving
            // can append to deps and the writer is given the dependencies first. The pointers stay
            // valid as long as b.assets does not change size.
            std::vector<std::pair<AssetDesc*, std::vector<bf::Reference>>> entries;
            for (auto& a : b.assets) {
                std::vector<bf::Reference> refs;
                resolveRefs(a.fields, b, bundles, refs, deps, a.path);
                entries.emplace_back(&a, std::move(refs));
            }
            bf::Writer writer(b.name);
            for (const auto& d : deps) writer.AddDependency(d);
            for (auto& [a, refs] : entries) {
                const std::string fields = a->fields.empty() ? std::string() : a->fields.dump();
                // Entries go in by their order in b.assets, which makes each one's position match
                // the id stored in byPath.
                writer.AddEntry(a->path, a->name, a->type, bf::MakePayload(fields, a->blob), refs);
            }
            // Includes the dependencies that references added, so those count for the manifest and
            // for cycles as well.
            direct[b.name] = deps;
            images.emplace_back(outDir / b.name, writer.Finish());
        }

        json records = json::array();
        for (const auto& b : bundles) {
            if (!b.inManifest) continue;
            records.push_back({{"name", b.name},
                               {"dependencies", direct[b.name]},
                               {"allDependencies", allDependencies(b.name, direct)}});
        }
        // The loop above skipped bundles kept out of the manifest; this one covers them too.
        for (const auto& b : bundles) allDependencies(b.name, direct);  // refuses cycles
        bf::Writer manifest(platform);
        manifest.AddEntry("AssetBundleManifest", "assetbundlemanifest", "AssetBundleManifest",
                          bf::MakePayload(json{{"bundles", records}}.dump(), {}));
        images.emplace_back(outDir / platform, manifest.Finish());

        for (const auto& [path, bytes] : images) {
            writeFile(path, bytes);
            // Lists unchanged files that writeFile left alone as well, with the manifest last.
            result.outputs.push_back(path);
        }
        result.ok = true;
    } catch (const Failure& f) {
        result.error = f.text;
    } catch (const std::exception& e) {
        result.error = std::string("bad description: ") + e.what();
    }
    return result;
}

}  // namespace kezpack
