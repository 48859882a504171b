/*
 * Opens bundle files, builds their assets on first request and serves built-in resources by path.
 * Bytes go through the parser into an AssetBundle, which a registry keyed by bundle name keeps
 * open until Unload. Lookups by name or type come down to table indices, and LoadAssetAt turns an
 * index into an asset, first resolving what it refers to, also across open bundles. A bundle holds
 * its assets only weakly, while AssetDatabase holds the strong reference. Resources runs the same
 * loading code over one separately held bundle that never enters the registry.
 */
#include "platform/assets/AssetBundle.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_map>

#include "platform/assets/AssetDatabase.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/io/BoundedJson.h"
#include "platform/log/Debug.h"
#include "platform/scene/Scene.h"

namespace engine {

namespace bf = bundle_format;

namespace {

// Lower-cases byte by byte. The cast matters because tolower is undefined for negative values,
// which a signed char gives for bytes above 127.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Open bundles by bundle name; a bundle stays open until unloaded.
std::unordered_map<std::string, std::shared_ptr<AssetBundle>>& openBundles() {
    // The map holds a strong reference, so a bundle stays open even when the caller drops the
    // pointer it got from loading.
    static std::unordered_map<std::string, std::shared_ptr<AssetBundle>> bundles;
    return bundles;
}

// Takes the size by seeking to the end, then reads everything in one call. A failed seek or tell
// becomes a size of -1 and so an error. An empty file counts as read, with zero bytes, and is left
// for the parser to judge.
bool readFile(const std::string& path, bf::Bytes& out, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open file";
        return false;
    }
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(std::size_t(size));
        ok = size == 0 || std::fread(out.data(), 1, out.size(), f) == out.size();
    }
    std::fclose(f);
    if (!ok) error = "cannot read file";
    return ok;
}

// "jar:file://<archive>!/<entry>" (the file protocol may have a third slash
// before a drive letter): read through the package-file reader. A jar url
// without an entry names a plain file.
bool readArchiveEntry(const std::string& url, bf::Bytes& out, std::string& error) {
    // Drops the four characters of "jar:", which LoadFromFile has already matched.
    std::string_view rest = std::string_view(url).substr(4);
    for (std::string_view protocol : {"file:///", "file://"}) {
        if (rest.rfind(protocol, 0) != 0) continue;
        const bool drive = protocol.size() == 8 && rest.size() > 9 && rest[9] == ':';
        rest.remove_prefix(drive ? protocol.size() : std::string_view("file://").size());
        break;
    }
    const std::size_t bang = rest.find("!/");
    if (bang == std::string_view::npos) return readFile(std::string(rest), out, error);
    // Both halves must be non-empty: "!/x" has no archive and "a.zip!/" has no entry.
    if (bang == 0 || bang + 2 >= rest.size()) {
        error = "not a package archive url";
        return false;
    }
    if (!AssetBundle::PackageFileReader()(std::string(rest.substr(0, bang)), std::string(rest.substr(bang + 2)), out)) {
        error = "cannot open file";
        return false;
    }
    return true;
}

// Reports a failed open in one place: fills the optional error, logs, and returns null so that a
// loader can return the call itself.
std::shared_ptr<AssetBundle> fail(const std::string& origin, const std::string& reason, std::string* error) {
    if (error) *error = reason;
    Debug::LogError("Unable to open archive file: " + origin + " (" + reason + ")");
    return nullptr;
}

}  // namespace

// storage_ is set from the member parsed_, not from the moved-from parameter. This relies on
// parsed_ being declared before storage_ in the class.
AssetBundle::AssetBundle(bf::Parsed parsed, std::string origin)
    : parsed_(std::move(parsed)), origin_(std::move(origin)), storage_(parsed_.bytes) {
    const auto& entries = parsed_.toc.entries;
    types_.reserve(entries.size());
    factories_.reserve(entries.size());
    loaded_.resize(entries.size());
    building_.assign(entries.size(), false);
    // Entries of one type usually come together: resolve each run once.
    std::string_view lastName;
    const ObjectType* lastType = nullptr;
    const AssetFactory* lastFactory = nullptr;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        // The test for the first entry forces a lookup even if its type name equals the still
        // empty lastName. An unknown type is stored as null, so the bundle still opens and only
        // the loading of that entry fails.
        if (i == 0 || entries[i].type != lastName) {
            lastName = entries[i].type;
            lastType = AssetTypes::Find(lastName);
            lastFactory = AssetTypes::Factory(lastName);
        }
        types_.push_back(lastType);
        factories_.push_back(lastFactory);
    }
}

// Fills byName_ once, on the first lookup. Indices are appended in table order, so entries sharing
// a name are later tried in that order.
void AssetBundle::IndexNames() const {
    if (indexed_) return;
    indexed_ = true;
    const auto& entries = parsed_.toc.entries;
    byName_.reserve(entries.size() * 2);
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        std::string name = lower(entries[i].name);
        std::string path = lower(entries[i].path);
        if (!name.empty()) byName_[name].push_back(i);
        // An entry whose name and path are equal in lower case is listed once. Otherwise its index
        // would appear twice under one key and LoadAssetWithSubAssets would return the asset
        // twice.
        if (!path.empty() && path != name) byName_[std::move(path)].push_back(i);
    }
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path, std::string* error) {
    bf::Bytes bytes;
    std::string reason;
    const bool read =
        path.rfind("jar:", 0) == 0 ? readArchiveEntry(path, bytes, reason) : readFile(path, bytes, reason);
    if (!read) return fail(path, reason, error);
    return LoadFromMemory(std::move(bytes), error, path);
}

Seam<AssetBundle::PackageReader>& AssetBundle::PackageFileReader() {
    // The default reader finds nothing, so a jar url with an entry fails with "cannot open file"
    // until another reader is installed.
    static Seam<PackageReader> reader{[](const std::string&, const std::string&, bf::Bytes&) { return false; }};
    return reader;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(bf::Bytes bytes, std::string* error,
                                                         const std::string& origin) {
    std::string reason;
    auto parsed = bf::Parse(std::make_shared<const bf::Bytes>(std::move(bytes)), reason);
    if (!parsed) return fail(origin, reason, error);
    auto& open = openBundles();
    // The name is known only after parsing, so the clash is checked here, before the bundle is
    // built. The bundle already open stays untouched.
    if (open.count(parsed->toc.bundleName) != 0) {
        reason = "another AssetBundle with the same files is already loaded";
        if (error) *error = reason;
        Debug::LogError("The AssetBundle '" + origin + "' can't be loaded because " + reason + ".");
        return nullptr;
    }
    // The bundle must be owned by a shared_ptr from the start, because async loading calls
    // shared_from_this and built assets store weak_from_this.
    auto bundle = std::make_shared<AssetBundle>(std::move(*parsed), origin);
    open.emplace(bundle->bundleName(), bundle);
    // Scenes in open bundles load by name through the scene manager.
    if (std::find(bundle->types_.begin(), bundle->types_.end(), &SceneAsset::StaticType()) != bundle->types_.end())
        SceneManager::SetSceneSource(&SceneAsset::BuildFromOpenBundles);
    return bundle;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path) {
    return AssetBundleCreateRequest::Start(path);
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
    std::vector<std::shared_ptr<AssetBundle>> out;
    for (auto& [name, b] : openBundles()) out.push_back(b);
    // The map has no defined order; sorting by name makes the result repeatable.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->bundleName() < b->bundleName(); });
    return out;
}

std::shared_ptr<AssetBundle> AssetBundle::FindLoaded(std::string_view bundleName) {
    auto& open = openBundles();
    auto it = open.find(std::string(bundleName));
    return it == open.end() ? nullptr : it->second;
}

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
    // Walks a copied list, since Unload erases from the registry and would invalidate an iterator
    // over it.
    for (auto& b : GetAllLoadedAssetBundles()) b->Unload(unloadAllObjects);
}

// Position i of the result is table index i. Resources passes such positions to LoadAssetAt, so no
// entry may be skipped or reordered here.
std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> out;
    if (unloaded_) return out;
    out.reserve(toc().entries.size());
    for (const auto& e : toc().entries) out.emplace_back(e.path);
    return out;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
    std::vector<std::string> out;
    if (unloaded_) return out;
    for (std::uint32_t i = 0; i < types_.size(); ++i)
        if (types_[i] == &SceneAsset::StaticType()) out.emplace_back(toc().entries[i].path);
    return out;
}

// Looks at names only, not types: it can be true for an entry whose type is unknown and which
// therefore cannot be loaded.
bool AssetBundle::Contains(std::string_view name) const {
    if (unloaded_) return false;
    IndexNames();
    return byName_.count(lower(name)) != 0;
}

// Returns table indices in table order. Derived types pass through IsA, and entries of unknown
// type are left out.
std::vector<std::uint32_t> AssetBundle::Matches(std::string_view name, const ObjectType& type) const {
    std::vector<std::uint32_t> out;
    IndexNames();
    auto it = byName_.find(lower(name));
    if (it == byName_.end()) return out;
    for (auto i : it->second)
        if (types_[i] != nullptr && types_[i]->IsA(&type)) out.push_back(i);
    return out;
}

AssetPtr AssetBundle::LoadAsset(std::string_view name, const ObjectType& type) {
    if (unloaded_) return nullptr;
    auto matches = Matches(name, type);
    // A match that fails to build does not end the search: if two entries are called "hero" and
    // the first has a bad payload, the second is returned.
    for (auto i : matches)
        if (auto a = LoadAssetAt(i)) return a;
    return nullptr;
}

std::vector<AssetPtr> AssetBundle::LoadAssetWithSubAssets(std::string_view name, const ObjectType& type) {
    std::vector<AssetPtr> out;
    if (unloaded_) return out;
    for (auto i : Matches(name, type))
        if (auto a = LoadAssetAt(i)) out.push_back(std::move(a));
    return out;
}

std::vector<AssetPtr> AssetBundle::LoadAllAssets(const ObjectType& type) {
    std::vector<AssetPtr> out;
    if (unloaded_) return out;
    out.reserve(types_.size());
    for (std::uint32_t i = 0; i < types_.size(); ++i)
        if (types_[i] != nullptr && types_[i]->IsA(&type))
            if (auto a = LoadAssetAt(i)) out.push_back(std::move(a));
    return out;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string_view name, const ObjectType& type) {
    // The last argument separates the two kinds of request: false loads by name, true loads all
    // assets of the type.
    return AssetBundleRequest::Start(shared_from_this(), std::string(name), type, false);
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAllAssetsAsync(const ObjectType& type) {
    return AssetBundleRequest::Start(shared_from_this(), "", type, true);
}

// One asset being built while its references are resolved.
struct AssetBundle::Pending {
    AssetBundle* bundle = nullptr;
    std::shared_ptr<AssetBundle> keep;  // holds another bundle open while its asset is built
    std::uint32_t index = 0;
    AssetLoadContext ctx;
    std::size_t next = 0;  // the next reference to resolve
    bool refused = false;  // the payload was refused: nothing more is resolved for it
};

// A true result with a null `out` is final: the reference stays null. False means that the caller
// must build the entry with Begin and Finish. An asset that was unloaded but is still held
// somewhere counts as absent, so a new one is built.
bool AssetBundle::Resolved(std::uint32_t index, AssetPtr& out) const {
    out = nullptr;
    if (unloaded_ || index >= loaded_.size()) return true;
    if (auto a = loaded_[index].lock(); a && !a->IsUnloaded()) {
        out = std::move(a);
        return true;
    }
    // A reference cycle in the table resolves to null.
    return building_[index];
}

// If entry 0 refers to 1 and 2, and 2 refers to 1, then 0 is begun, 1 is built and appended to 0,
// 2 is begun, finds 1 already loaded, is finished, and 0 comes last.
AssetPtr AssetBundle::LoadAssetAt(std::uint32_t index) {
    AssetPtr asset;
    if (Resolved(index, asset)) return asset;
    // References are resolved depth first on a stack of their own, so that a
    // chain of assets, however long, never deepens the call stack.
    std::vector<Pending> stack(1);
    Begin(index, stack.back());
    for (;;) {
        // Fetched anew on each round, because pushing onto the vector may move its elements and
        // leave an older reference dangling.
        Pending& top = stack.back();
        const auto& references = top.bundle->toc().entries[top.index].references;
        if (!top.refused && top.next < references.size()) {
            // The position advances before the referenced asset is built, so this entry continues
            // with its next reference once that asset is done.
            const bf::Reference& r = references[top.next++];
            AssetBundle* target = top.bundle;
            std::shared_ptr<AssetBundle> other;
            // Values other than kLocalBundle count from one into the dependency list: 2 picks
            // dependencies[1].
            if (r.bundle != bf::kLocalBundle) {
                // Another bundle's asset resolves only while that bundle is open.
                other = FindLoaded(top.bundle->toc().dependencies[r.bundle - 1]);
                target = other && other.get() != top.bundle ? other.get() : nullptr;
            }
            AssetPtr found;
            if (target == nullptr || target->Resolved(r.id, found)) {
                // Unresolvable references are appended as null rather than skipped, so positions
                // in the context still match those in the table.
                top.ctx.references.push_back(std::move(found));
                continue;
            }
            Pending next;
            // Ownership moves into the stack entry, so the other bundle lives until that entry is
            // popped; `target` stays valid meanwhile.
            next.keep = std::move(other);
            target->Begin(r.id, next);
            stack.push_back(std::move(next));
            continue;
        }
        // Finish has to run before the pop, since `top` lives in the stack and may hold the last
        // reference to its bundle.
        AssetPtr built = top.bundle->Finish(top);
        stack.pop_back();
        if (stack.empty()) return built;
        stack.back().ctx.references.push_back(std::move(built));
    }
}

void AssetBundle::ReportLoadFailure(std::uint32_t index, const std::string& reason) const {
    Debug::LogError("Failed to load asset '" + std::string(toc().entries[index].path) + "' from AssetBundle '" +
                    bundleName() + "': " + reason);
}

// Each Begin needs a matching Finish, even after a refusal: the building_ mark set here is cleared
// only there, and a mark left behind would make the entry resolve to null from then on.
void AssetBundle::Begin(std::uint32_t index, Pending& p) {
    const bf::Entry& e = toc().entries[index];
    p.bundle = this;
    p.index = index;
    building_[index] = true;
    AssetLoadContext& ctx = p.ctx;
    ctx.path = e.path;
    ctx.name = e.name;
    ctx.pathFromOrigin = true;
    ctx.type = types_[index];
    auto refuse = [&](const std::string& reason) {
        ReportLoadFailure(index, reason);
        p.refused = true;
    };
    if (ctx.type == nullptr) return refuse("unknown asset type " + std::string(e.type));
    std::string error;
    auto payload = bf::SplitPayload(parsed_.Payload(index), error);
    if (!payload) return refuse(error);
    if (!payload->fields.empty()) {
        ctx.fields = BoundedJson::Parse(payload->fields, &error);
        // Text that does not parse is refused with the parser's message. Valid JSON that is not an
        // object, such as [1, 2], is refused as well.
        if (ctx.fields.is_discarded()) return refuse("bad fields JSON: " + error);
        if (!ctx.fields.is_object()) return refuse("bad fields JSON");
    }
    ctx.blob = payload->blob;
    ctx.storage = &storage_;
    ctx.references.reserve(e.references.size());
}

AssetPtr AssetBundle::Finish(Pending& p) {
    building_[p.index] = false;
    // The bundle may have been closed since Begin, so the flag is checked again before anything is
    // built or recorded.
    if (p.refused || unloaded_) return nullptr;
    AssetPtr asset = AssetTypes::Build(p.ctx, factories_[p.index]);
    if (!asset) {
        ReportLoadFailure(p.index, p.ctx.error);
        return nullptr;
    }
    // The link back is weak, so a living asset does not keep its bundle open.
    asset->origin_ = weak_from_this();
    asset->originIndex_ = p.index;
    // Only a weak entry is kept here; the strong one is added by AssetDatabase on the next line.
    // Later loads share this object as long as it lives.
    loaded_[p.index] = asset;
    AssetDatabase::Add(asset);
    return asset;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (unloaded_) return;
    unloaded_ = true;
    auto& open = openBundles();
    auto it = open.find(bundleName());
    std::shared_ptr<AssetBundle> keep;
    // Compares the object and not just the name: the built-in bundle is not registered, and an
    // open bundle of the same name must stay in the map. `keep` holds this bundle until the
    // function ends, as the map may have had the last reference.
    if (it != open.end() && it->second.get() == this) {
        keep = it->second;
        open.erase(it);
    }
    for (std::uint32_t i = 0; i < loaded_.size(); ++i) {
        auto a = loaded_[i].lock();
        if (!a) continue;
        if (unloadAllLoadedObjects) {
            AssetDatabase::Unload(a);
        } else {
            // Assets that survive get their own copy of the path before the link to the bundle is
            // cut.
            a->assetPath_ = std::string(toc().entries[i].path);
            a->origin_.reset();
        }
    }
    for (auto& w : loaded_) w.reset();
    byName_.clear();
    // Marks the emptied index as done, so that IndexNames does not fill it again for a closed
    // bundle.
    indexed_ = true;
    MarkDestroyed();
}

// ---------------------------------------------------------------- Resources

namespace {

std::shared_ptr<AssetBundle>& builtinBundle() {
    static std::shared_ptr<AssetBundle> bundle;
    return bundle;
}

// A dot counts only after the last slash: "UI/Icon.png" becomes "ui/icon", while "ui.v2/icon"
// stays whole.
std::string withoutExtension(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.rfind('.');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) path = path.substr(0, dot);
    return lower(path);
}

}  // namespace

bool Resources::MountBuiltin(const std::string& bundlePath, std::string* error) {
    // The old bundle goes first, so a failed mount leaves no built-in resources at all.
    UnmountBuiltin();
    bf::Bytes bytes;
    std::string reason;
    if (!readFile(bundlePath, bytes, reason)) {
        fail(bundlePath, reason, error);
        return false;
    }
    auto parsed = bf::Parse(std::make_shared<const bf::Bytes>(std::move(bytes)), reason);
    if (!parsed) {
        fail(bundlePath, reason, error);
        return false;
    }
    // Built-in resources are not an open bundle: they never clash with one.
    builtinBundle() = std::make_shared<AssetBundle>(std::move(*parsed), bundlePath);
    return true;
}

void Resources::UnmountBuiltin() {
    if (auto& b = builtinBundle()) {
        // Passing false leaves assets already loaded usable by whoever holds them.
        b->Unload(false);
        b.reset();
    }
}

// The requested path is lower-cased but keeps any extension, so "ui/icon.png" does not find the
// resource "ui/icon". Entries differing only in extension share a path, and the first that builds
// with the right type wins. The type is checked after building, so entries of another type get
// loaded on the way.
AssetPtr Resources::Load(std::string_view path, const ObjectType& type) {
    auto& b = builtinBundle();
    if (!b) return nullptr;
    const std::string want = lower(path);
    const auto names = b->GetAllAssetNames();
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        if (withoutExtension(names[i]) != want) continue;
        auto a = b->LoadAssetAt(i);
        if (a && a->IsA(type)) return a;
    }
    return nullptr;
}

std::vector<AssetPtr> Resources::LoadAll(std::string_view path, const ObjectType& type) {
    std::vector<AssetPtr> out;
    auto& b = builtinBundle();
    if (!b) return out;
    std::string dir = lower(path);
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    const auto names = b->GetAllAssetNames();
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        const std::string p = withoutExtension(names[i]);
        // The slash check keeps to whole folder names: "ui" takes in "ui/icon" but not
        // "uikit/icon", where the character after the prefix is "k".
        const bool inside = dir.empty() || p == dir ||
                            (p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/');
        if (!inside) continue;
        auto a = b->LoadAssetAt(i);
        if (a && a->IsA(type)) out.push_back(std::move(a));
    }
    return out;
}

void Resources::UnloadAsset(const AssetPtr& asset) {
    if (!asset) return;
    if (asset->IsA(ObjectTemplate::StaticType())) {
        Debug::LogError("UnloadAsset may only be used on individual assets and can not be used on GameObject's");
        return;
    }
    AssetDatabase::Unload(asset);
}

// The weak entries in bundles do not count as holders, so an asset known only to its bundle and
// the database can be freed.
std::size_t Resources::UnloadUnusedAssets() { return AssetDatabase::UnloadUnused(); }

std::size_t Resources::LoadedAssetCount() { return AssetDatabase::Count(); }

}  // namespace engine
