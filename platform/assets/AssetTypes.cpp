/*
 * Turns the JSON fields and raw bytes of a stored asset into a live object, and holds the shared
 * unload and reference code of the asset classes. AssetTypes::Build looks up a factory by type
 * name in one mutex-guarded table, runs it on the load context, checks the result's type, then
 * hands over the context's references, path and name. The factories read fields through small
 * helpers that leave a default alone when a key is missing and report false when its value is
 * malformed. A factory refuses a payload by returning null with a reason in the context.
 * References resolve through the context during a build and through the asset afterwards.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/assets/AnimationClip.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/AssetBundleManifest.h"
#include "platform/assets/AssetDatabase.h"
#include "platform/assets/AudioClip.h"
#include "platform/assets/DataAsset.h"
#include "platform/assets/Font.h"
#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/assets/ShaderVariantCollection.h"
#include "platform/assets/Sprite.h"
#include "platform/assets/TextAsset.h"
#include "platform/assets/VideoClip.h"

namespace engine {

using nlohmann::json;

// The root of the type tree, so its parent is null. As a function-local static it is built on
// first use, which lets types in other translation units name it as their parent whatever the
// order of static initialization.
const ObjectType& Asset::StaticType() {
    static const ObjectType type("Object", nullptr);
    return type;
}
// The second argument gives the parent type. SceneData and its siblings further down name
// DataAsset instead of the root, so IsA has a middle level to match for them.
KEZ_OBJECT_TYPE_DEF(AudioClip, &Asset::StaticType())
KEZ_OBJECT_TYPE_DEF(TextAsset, &Asset::StaticType())
KEZ_OBJECT_TYPE_DEF(AnimationClip, &Asset::StaticType())
KEZ_OBJECT_TYPE_DEF(RuntimeAnimatorController, &Asset::StaticType())
KEZ_OBJECT_TYPE_DEF(VideoClip, &Asset::StaticType())
KEZ_OBJECT_TYPE_DEF(ShaderVariantCollection, &Asset::StaticType())
KEZ_OBJECT_TYPE_DEF(Font, &Asset::StaticType())
KEZ_OBJECT_TYPE_DEF(AssetBundleManifest, &Asset::StaticType())
KEZ_OBJECT_TYPE_DEF(DataAsset, &Asset::StaticType())
KEZ_OBJECT_TYPE_DEF(SceneData, &DataAsset::StaticType())
KEZ_OBJECT_TYPE_DEF(TerrainLayerList, &DataAsset::StaticType())
KEZ_OBJECT_TYPE_DEF(RenderPipelineSettings, &DataAsset::StaticType())
KEZ_OBJECT_TYPE_DEF(PostProcessData, &DataAsset::StaticType())
KEZ_OBJECT_TYPE_DEF(TimelineAsset, &DataAsset::StaticType())

const ObjectType& AssetBundle::StaticType() {
    static const ObjectType type("AssetBundle", &Asset::StaticType());
    return type;
}

// ---------------------------------------------------------------- Asset

Asset::~Asset() = default;

// Resolves a field of the form {"$ref": k} against the references this asset took over from its
// load context. With three references, k = 2 gives the last one, while k = 3, a negative k, 2.0 or
// a field that is not an object gives null.
AssetPtr Asset::Reference(const json& field) const {
    if (!field.is_object()) return nullptr;
    auto it = field.find("$ref");
    if (it == field.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) return nullptr;
    // The sign was checked above, so the cast keeps the value and the bounds test below can
    // compare unsigned with unsigned.
    const auto k = std::uint64_t(it->get<std::int64_t>());
    return k < references_.size() ? references_[k] : nullptr;
}

// The path comes from the bundle's own table while the bundle is alive and loaded, which spares a
// copy per asset. Once the bundle is gone or unloaded, the answer is the stored assetPath_, which
// Build fills unless the context says the path comes from the origin.
std::string Asset::AssetPath() const {
    if (auto bundle = origin_.lock(); bundle && !bundle->isUnloaded())
        return std::string(bundle->EntryPath(originIndex_));
    return assetPath_;
}

// Releases the content once; later calls return at once. The object itself lives on for as long as
// someone holds it.
void Asset::Unload() {
    if (unloaded_) return;
    // Set before OnUnload so that a call coming back into Unload from there ends at the check
    // above instead of releasing twice.
    unloaded_ = true;
    // The engine's own hold is dropped by its next unused-asset pass, never
    // here: the caller may be reaching this asset through a plain pointer.
    OnUnload();
    // Dropped after OnUnload, so the type's own cleanup can still resolve references.
    references_.clear();
    MarkDestroyed();
}

void Asset::DestroyNow() { Unload(); }

// Follows the same rules as Asset::Reference but reads the context's list. Factories must use this
// one, because the asset has no references of its own until Build moves the list into it after the
// factory returns.
AssetPtr AssetLoadContext::Ref(const json& field) const {
    if (!field.is_object()) return nullptr;
    auto it = field.find("$ref");
    if (it == field.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) return nullptr;
    const auto k = std::uint64_t(it->get<std::int64_t>());
    return k < references.size() ? references[k] : nullptr;
}

// ---------------------------------------------------------------- concrete assets

int ShaderVariantCollection::variantCount() const {
    // Counts keyword sets, not shaders: two entries with 2 and 3 variants give 5.
    int n = 0;
    for (const auto& e : entries) n += int(e.variants.size());
    return n;
}

// Records each character under its size and style, for dynamic fonts only. A size of zero or less
// means the font's own size: with fontSize 16, a request for size 0 is stored as 16.
void Font::RequestCharactersInTexture(std::u32string_view text, int size, FontStyle style) {
    if (!dynamic) return;
    if (size <= 0) size = fontSize;
    for (char32_t c : text) texture_.emplace(c, size, style);
}

bool Font::IsInTexture(char32_t c, int size, FontStyle style) const {
    // Must make the same substitution as RequestCharactersInTexture, or a character requested with
    // size 0 would not be found when asked for with size 0.
    if (size <= 0) size = fontSize;
    return texture_.count({c, size, style}) != 0;
}

// Called from Asset::Unload. Besides freeing the glyph data it gives up the font's hold on its
// material, which would otherwise keep that material in use for as long as someone keeps the dead
// font.
void Font::OnUnload() {
    texture_.clear();
    characters.clear();
    material.reset();
    fontData.clear();
}

// Keeps one record per bundle name. A second record with the same name replaces the first in
// place, so the order and the positions kept in index_ stay valid.
void AssetBundleManifest::Add(Record record) {
    auto it = index_.find(record.name);
    if (it != index_.end()) {
        records_[it->second] = std::move(record);
        return;
    }
    // The size before the push is the position the new record will get. This must come first,
    // since the next line moves the record and its name away.
    index_.emplace(record.name, records_.size());
    records_.push_back(std::move(record));
}
std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> out;
    out.reserve(records_.size());
    for (const auto& r : records_) out.push_back(r.name);
    return out;
}
// Returns a copy. An unknown bundle gives an empty list, which looks the same as a bundle with no
// dependencies.
std::vector<std::string> AssetBundleManifest::GetDirectDependencies(const std::string& bundle) const {
    auto it = index_.find(bundle);
    return it == index_.end() ? std::vector<std::string>{} : records_[it->second].dependencies;
}
// Reads the stored list as it is; nothing here walks the direct dependencies to work it out, so
// the manifest has to carry the full set.
std::vector<std::string> AssetBundleManifest::GetAllDependencies(const std::string& bundle) const {
    auto it = index_.find(bundle);
    return it == index_.end() ? std::vector<std::string>{} : records_[it->second].allDependencies;
}

// ---------------------------------------------------------------- payload decoding

namespace {

// Narrows a number the caller has already checked to be one. Values beyond the float range are
// clamped, since converting them directly is undefined: 1e300 becomes the largest float. This
// differs from number below, which refuses such a value.
float toFloat(const json& j) {
    const double v = j.get<double>();
    if (!std::isfinite(v)) return 0.f;
    return float(std::clamp(v, -double(std::numeric_limits<float>::max()), double(std::numeric_limits<float>::max())));
}

// Reads an optional number, refusing values the target type cannot hold.
template <class T>
bool number(const json& j, const char* key, T& out) {
    auto it = j.find(key);
    // A missing key is success and leaves out untouched, so callers put the default there first.
    // The other keyed helpers share this rule. Find on a JSON value that is not an object also
    // reports a miss, so a payload without fields takes the defaults.
    if (it == j.end()) return true;
    if (!it->is_number()) return false;
    const double v = it->get<double>();
    if (!std::isfinite(v)) return false;
    if constexpr (std::is_integral_v<T>) {
        // The range is tested on the double, before the conversion, because an out-of-range
        // conversion to an integer is undefined. For an int, 3e9 is refused, while 2.7 passes and
        // is cut to 2.
        if (v < double(std::numeric_limits<T>::min()) || v > double(std::numeric_limits<T>::max())) return false;
    } else {
        if (std::abs(v) > double(std::numeric_limits<T>::max())) return false;
    }
    out = T(v);
    return true;
}

bool text(const json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Needs exactly N numbers. On failure the leading elements may already be overwritten, so callers
// give up the whole asset on false.
template <std::size_t N>
bool floats(const json& j, std::array<float, N>& out) {
    if (!j.is_array() || j.size() != N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (!j[i].is_number()) return false;
        out[i] = toFloat(j[i]);
    }
    return true;
}

template <std::size_t N>
bool floatsAt(const json& j, const char* key, std::array<float, N>& out) {
    auto it = j.find(key);
    return it == j.end() || floats(*it, out);
}

// A flat number array read as groups of N.
template <std::size_t N>
bool groups(const json& j, const char* key, std::vector<std::array<float, N>>& out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    // A length that is not a multiple of N is refused instead of dropping the tail: 7 numbers
    // cannot be read as groups of 3.
    if (!it->is_array() || it->size() % N != 0) return false;
    out.resize(it->size() / N);
    for (std::size_t i = 0; i < it->size(); ++i) {
        if (!(*it)[i].is_number()) return false;
        // Element i goes to group i / N, slot i % N. With N = 3, element 4 lands in out[1][1].
        out[i / N][i % N] = toFloat((*it)[i]);
    }
    return true;
}

// Shared by the three texture factories. Only a mode that is not a string is an error; an unknown
// name falls back to Repeat or Bilinear, the same as a missing key.
bool wrapFilter(const json& f, Texture& t) {
    std::string wrap = "Repeat", filter = "Bilinear";
    if (!text(f, "wrapMode", wrap) || !text(f, "filterMode", filter)) return false;
    t.wrapMode = wrap == "Clamp"    ? TextureWrapMode::Clamp
                 : wrap == "Mirror" ? TextureWrapMode::Mirror
                                    : TextureWrapMode::Repeat;
    t.filterMode = filter == "Point"       ? FilterMode::Point
                   : filter == "Trilinear" ? FilterMode::Trilinear
                                           : FilterMode::Bilinear;
    return true;
}

bool flag(const json& j, const char* key, bool& out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

bool validSize(int w, int h) { return Texture::ValidSize(w, h); }

std::string tooLarge(std::string_view kind, std::size_t bytes) {
    // Shifting by 20 divides by 1,048,576 and rounds down, so 100,663,296 bytes read as 96 MiB.
    // The figure is meant for the message alone; the callers compare exact byte counts.
    return std::string(kind) + " needs " + std::to_string(bytes >> 20) + " MiB of pixels, more than the " +
           std::to_string(Texture::kMaxPixelBytes >> 20) + " MiB a texture may take";
}

AssetPtr makeTexture2D(AssetLoadContext& ctx) {
    const json& f = ctx.fields;
    std::string formatName = "RGBA32";
    int w = 0, h = 0;
    bool mips = false, linear = false, readable = true;
    if (!text(f, "format", formatName) || !number(f, "width", w) || !number(f, "height", h) ||
        !flag(f, "mipChain", mips) || !flag(f, "linear", linear) || !flag(f, "readable", readable))
        return ctx.Fail("bad texture fields"), nullptr;
    // Only raw texels are accepted: images are decoded when the bundle is
    // built, so bytes from a bundle file never reach the image decoder.
    const auto format = TextureFormatFromName(formatName);
    if (!format) return ctx.Fail("unsupported texture format " + formatName), nullptr;
    // Comes before the level count and byte size are worked out, so those see only dimensions that
    // passed.
    if (!validSize(w, h)) return ctx.Fail("bad texture size"), nullptr;
    const int levels = mips ? MipChainLength(w, h) : 1;
    // The blob must match exactly, neither shorter nor longer, and this is settled before the
    // texture is created. Without mips just one level is expected.
    if (ctx.blob.size() != RawTextureSize(w, h, *format, levels))
        return ctx.Fail("texture pixels do not match its size"), nullptr;
    auto t = std::make_shared<Texture2D>(w, h, *format, mips, linear);
    if (!t->LoadRawTextureData(ctx.blob) || !wrapFilter(f, *t)) return ctx.Fail("bad texture"), nullptr;
    if (!number(f, "anisoLevel", t->anisoLevel)) return ctx.Fail("bad texture fields"), nullptr;
    // Left until the pixels are loaded and every field has passed, so a texture marked as not
    // readable still gets its contents.
    if (!readable) t->Apply(false, true);
    return t;
}

// One size serves both width and height of a face. A cubemap without any bytes is accepted, in
// which case no pixels are copied and RawPixels is not touched here.
AssetPtr makeCubemap(AssetLoadContext& ctx) {
    int size = 0;
    if (!number(ctx.fields, "size", size) || !validSize(size, size)) return ctx.Fail("bad cubemap size"), nullptr;
    auto c = std::make_shared<Cubemap>(size);
    if (c->ByteSize() > Texture::kMaxPixelBytes) return ctx.Fail(tooLarge("cubemap", c->ByteSize())), nullptr;
    // The declared size is checked against the bytes present before any
    // pixel memory is taken.
    if (!ctx.blob.empty()) {
        if (ctx.blob.size() != c->ByteSize()) return ctx.Fail("cubemap pixels do not match its size"), nullptr;
        std::copy(ctx.blob.begin(), ctx.blob.end(), c->RawPixels().begin());
    }
    if (!wrapFilter(ctx.fields, *c)) return ctx.Fail("bad cubemap fields"), nullptr;
    return c;
}

// Compares the name with that of each listed format, so the spelling is defined in
// RenderTextureFormatName alone. A format has to be in this list to be loadable; any other name
// gives nullopt.
std::optional<RenderTextureFormat> renderFormat(std::string_view name) {
    for (auto f : {RenderTextureFormat::ARGB32, RenderTextureFormat::Depth, RenderTextureFormat::ARGBHalf,
                   RenderTextureFormat::Shadowmap, RenderTextureFormat::Default, RenderTextureFormat::ARGB2101010,
                   RenderTextureFormat::DefaultHDR, RenderTextureFormat::R8, RenderTextureFormat::RGB111110Float})
        if (RenderTextureFormatName(f) == name) return f;
    return std::nullopt;
}

// Has no pixels to load, so the blob is ignored. The descriptor is filled and checked in full
// before a texture is built from it, and keys left out keep the descriptor's own defaults.
AssetPtr makeRenderTexture(AssetLoadContext& ctx) {
    const json& f = ctx.fields;
    RenderTextureDescriptor d;
    std::string formatName = "Default";
    if (!number(f, "width", d.width) || !number(f, "height", d.height) || !number(f, "depth", d.depthBufferBits) ||
        !number(f, "antiAliasing", d.msaaSamples) || !text(f, "format", formatName) ||
        !flag(f, "useMipMap", d.useMipMap) || !flag(f, "sRGB", d.sRGB) || !validSize(d.width, d.height))
        return ctx.Fail("bad render texture size"), nullptr;
    const auto format = renderFormat(formatName);
    if (!format) return ctx.Fail("unsupported render texture format " + formatName), nullptr;
    // Set from the checked name; a payload without a format gets the one named Default.
    d.colorFormat = *format;
    if (!RenderTexture::ValidDepthBits(d.depthBufferBits) ||
        (d.msaaSamples != 1 && d.msaaSamples != 2 && d.msaaSamples != 4 && d.msaaSamples != 8))
        return ctx.Fail("bad render texture fields"), nullptr;
    auto t = std::make_shared<RenderTexture>(d);
    // The width and height checks do not cover the total, which also depends on the format, so the
    // byte size is compared with the limit as well.
    if (t->ColorByteSize() > Texture::kMaxPixelBytes)
        return ctx.Fail(tooLarge("render texture", t->ColorByteSize())), nullptr;
    if (!wrapFilter(f, *t)) return ctx.Fail("bad render texture fields"), nullptr;
    return t;
}

// A flat number array read as vectors of N components.
template <class V, std::size_t N>
bool vectors(const json& j, const char* key, std::vector<V>& out) {
    std::vector<std::array<float, N>> g;
    if (!groups<N>(j, key, g)) return false;
    out.clear();
    for (const auto& a : g) {
        if constexpr (N == 2) out.emplace_back(a[0], a[1]);
        else if constexpr (N == 3) out.emplace_back(a[0], a[1], a[2]);
        else out.emplace_back(a[0], a[1], a[2], a[3]);
    }
    return true;
}

AssetPtr makeSprite(AssetLoadContext& ctx) {
    auto s = std::make_shared<Sprite>();
    const json& f = ctx.fields;
    // Resolved first, because the default rect below needs the texture's size.
    if (f.contains("texture")) s->texture = ctx.RefAs<Texture>(f["texture"]);
    if (!floatsAt(f, "rect", s->rect) || !floatsAt(f, "pivot", s->pivot) || !floatsAt(f, "border", s->border) ||
        !number(f, "pixelsPerUnit", s->pixelsPerUnit))
        return ctx.Fail("bad sprite fields"), nullptr;
    // A sprite without a rect covers its whole texture: one of 64 by 32 gives {0, 0, 64, 32}.
    // Without a texture either, the rect keeps the class default.
    if (!f.contains("rect") && s->texture) s->rect = {0, 0, float(s->texture->width()), float(s->texture->height())};
    // Either key alone announces custom geometry, and a triangle array is then required. With
    // neither, the sprite keeps the geometry it has by default.
    if (f.contains("vertices") || f.contains("triangles")) {
        std::vector<Vector2> px;
        std::vector<std::uint16_t> tris;
        auto it = f.find("triangles");
        if (!vectors<Vector2, 2>(f, "vertices", px) || it == f.end() || !it->is_array())
            return ctx.Fail("bad sprite geometry"), nullptr;
        for (const auto& v : *it) {
            // Indices are stored in 16 bits, so 65535 is the highest accepted. Larger ones are
            // refused because the cast would wrap them: 65536 would become 0. Negative and
            // fractional numbers fail the unsigned test.
            if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 0xFFFF)
                return ctx.Fail("bad sprite geometry"), nullptr;
            tris.push_back(std::uint16_t(v.get<std::uint64_t>()));
        }
        if (!s->OverrideGeometry(std::move(px), std::move(tris))) return ctx.Fail("bad sprite geometry"), nullptr;
    }
    return s;
}

// Appends to out, and a failure may leave part of the list behind, which is harmless only because
// callers discard the object on false.
bool names(const json& j, const char* key, std::vector<std::string>& out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_array()) return false;
    for (const auto& v : *it) {
        if (!v.is_string()) return false;
        out.push_back(v.get<std::string>());
    }
    return true;
}

bool tagMap(const json& j, const char* key, std::map<std::string, std::string>& out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_object()) return false;
    for (auto t = it->begin(); t != it->end(); ++t) {
        if (!t->is_string()) return false;
        out[t.key()] = t->get<std::string>();
    }
    return true;
}

AssetPtr makeShader(AssetLoadContext& ctx) {
    auto s = std::make_shared<Shader>();
    const json& f = ctx.fields;
    if (!text(f, "name", s->shaderName) || !number(f, "renderQueue", s->renderQueue) ||
        !names(f, "properties", s->properties) || !names(f, "keywords", s->keywords) || !tagMap(f, "tags", s->tags) ||
        !flag(f, "isSupported", s->isSupported))
        return ctx.Fail("bad shader fields"), nullptr;
    if (auto it = f.find("passes"); it != f.end()) {
        if (!it->is_array()) return ctx.Fail("bad shader passes"), nullptr;
        for (const auto& p : *it) {
            ShaderPass pass;
            if (!p.is_object() || !text(p, "name", pass.name) || !tagMap(p, "tags", pass.tags))
                return ctx.Fail("bad shader pass"), nullptr;
            s->passes.push_back(std::move(pass));
        }
    }
    // The name from the payload wins, with the stored asset name as fallback. It is also set as
    // the asset's name, so Build finds a name already there and leaves it.
    if (s->shaderName.empty()) s->shaderName = std::string(ctx.name);
    s->SetName(s->shaderName);
    // Stays after the last check, so a shader whose payload is rejected is not registered.
    Shader::Register(s);
    return s;
}

AssetPtr makeMaterial(AssetLoadContext& ctx) {
    auto m = std::make_shared<Material>();
    const json& f = ctx.fields;
    if (f.contains("shader")) m->shader = ctx.RefAs<Shader>(f["shader"]);
    // The queue is read into a local so that the range -1 to 5000 is enforced before the material
    // sees it. A missing key passes -1 on.
    int queue = -1;
    if (!number(f, "renderQueue", queue) || queue < -1 || queue > 5000 ||
        !flag(f, "enableInstancing", m->enableInstancing))
        return ctx.Fail("bad material fields"), nullptr;
    m->SetRenderQueue(queue);
    // Returns null for a missing section, which the blocks below skip; an empty section is not
    // null and still has its type checked.
    auto section = [&](const char* key) -> const json* {
        auto it = f.find(key);
        return it == f.end() ? nullptr : &*it;
    };
    if (auto* s = section("floats")) {
        if (!s->is_object()) return ctx.Fail("bad material floats"), nullptr;
        for (auto it = s->begin(); it != s->end(); ++it) {
            if (!it->is_number()) return ctx.Fail("bad material floats"), nullptr;
            m->SetFloat(it.key(), toFloat(*it));
        }
    }
    // Both sections end in SetVector under the same kind of key, so a name found in both keeps the
    // value from "vectors", which is read last.
    for (const char* key : {"colors", "vectors"}) {
        if (auto* s = section(key)) {
            if (!s->is_object()) return ctx.Fail("bad material vectors"), nullptr;
            for (auto it = s->begin(); it != s->end(); ++it) {
                std::array<float, 4> v{};
                // Exactly four components are needed, so a color without alpha is refused.
                if (!floats(*it, v)) return ctx.Fail("bad material vectors"), nullptr;
                m->SetVector(it.key(), Vector4(v[0], v[1], v[2], v[3]));
            }
        }
    }
    if (auto* s = section("textures")) {
        if (!s->is_object()) return ctx.Fail("bad material textures"), nullptr;
        for (auto it = s->begin(); it != s->end(); ++it) m->SetTexture(it.key(), ctx.RefAs<Texture>(*it));
    }
    if (auto* s = section("keywords")) {
        if (!s->is_array()) return ctx.Fail("bad material keywords"), nullptr;
        for (const auto& k : *s) {
            if (!k.is_string()) return ctx.Fail("bad material keywords"), nullptr;
            m->EnableKeyword(k.get<std::string>());
        }
    }
    return m;
}

AssetPtr makeMesh(AssetLoadContext& ctx) {
    auto m = std::make_shared<Mesh>();
    const json& f = ctx.fields;
    std::vector<Vector3> vertices, normals;
    std::vector<Vector2> uv, uv2, uv3;
    std::vector<Vector4> colors;
    if (!vectors<Vector3, 3>(f, "vertices", vertices) || !vectors<Vector3, 3>(f, "normals", normals) ||
        !vectors<Vector2, 2>(f, "uv", uv) || !vectors<Vector2, 2>(f, "uv2", uv2) ||
        !vectors<Vector2, 2>(f, "uv3", uv3) || !vectors<Vector4, 4>(f, "colors", colors))
        return ctx.Fail("bad mesh arrays"), nullptr;
    std::vector<Color> c;
    for (const auto& v : colors) c.emplace_back(v.x, v.y, v.z, v.w);
    // With 65536 vertices or more the mesh is switched to 32-bit indices. The format is set before
    // the vertices and triangles go in.
    if (vertices.size() > 65535 && !m->SetIndexFormat(IndexFormat::UInt32)) return ctx.Fail("bad mesh arrays"), nullptr;
    if (!m->SetVertices(std::move(vertices)) || !m->SetNormals(std::move(normals)) || !m->SetUV(std::move(uv)) ||
        !m->SetUV2(std::move(uv2)) || !m->SetUV3(std::move(uv3)) || !m->SetColors(std::move(c)))
        return ctx.Fail("mesh arrays differ in length"), nullptr;
    auto it = f.find("triangles");
    if (it != f.end()) {
        if (!it->is_array() || it->size() % 3 != 0) return ctx.Fail("bad mesh triangles"), nullptr;
        std::vector<int> tris;
        for (const auto& v : *it) {
            // The highest valid index is the vertex count minus one: with 4 vertices, 3 passes and
            // 4 fails. The count comes from the mesh, so the vertices must already be set.
            if (!v.is_number_unsigned() || v.get<std::uint64_t>() >= std::uint64_t(m->vertexCount()))
                return ctx.Fail("mesh index out of range"), nullptr;
            tris.push_back(int(v.get<std::uint64_t>()));
        }
        if (!m->SetTriangles(std::move(tris))) return ctx.Fail("bad mesh triangles"), nullptr;
    } else {
        // No call to SetTriangles is made on this path, so the bounds are computed from here
        // explicitly.
        m->RecalculateBounds();
    }
    return m;
}

AssetPtr makeAudioClip(AssetLoadContext& ctx) {
    auto a = std::make_shared<AudioClip>();
    double length = -1;
    if (!number(ctx.fields, "frequency", a->frequency) || !number(ctx.fields, "channels", a->channels) ||
        !number(ctx.fields, "samples", a->samples) || !number(ctx.fields, "length", length) || a->frequency <= 0 ||
        a->channels <= 0 || a->samples < 0)
        return ctx.Fail("bad audio clip fields"), nullptr;
    // An explicit sample count wins and length is then ignored. Otherwise the count is duration
    // times frequency, rounded to nearest: 0.5 s at 44100 gives 22050.5, cut to 22050.
    if (!ctx.fields.contains("samples") && length > 0 && length < 1e6) a->samples = int(length * a->frequency + 0.5);
    return a;
}

// Small assets come and go by the thousand with their bundles: each thread
// keeps the blocks of freed ones for the next, instead of a trip through the
// general heap per asset. Sanitizer builds use the heap, so that a use after
// free is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCacheBlocks = false;
#else
constexpr bool kCacheBlocks = true;
#endif
constexpr std::size_t kBlockSize = 256;
// Caps what an idle thread can hold on to: 2048 blocks of 256 bytes are 512 KiB.
constexpr std::size_t kMaxCachedBlocks = 2048;

// The link is written into the freed block itself, so the list needs no memory of its own. The old
// contents are gone at that point.
struct FreeBlock {
    FreeBlock* next;
};
// Trivially destructible, so it stays usable while the thread's other
// objects are torn down; `closed` then sends blocks back to the heap.
struct BlockCache {
    FreeBlock* head = nullptr;
    std::size_t count = 0;
    bool registered = false;
    bool closed = false;
};
thread_local BlockCache t_blocks;

// Its destructor runs at thread exit and empties that thread's cache.
struct BlockCacheRelease {
    ~BlockCacheRelease() {
        // Must be set before the list is emptied: objects destroyed later in the thread's teardown
        // may still free blocks, and nothing would release those if they were cached again.
        t_blocks.closed = true;
        while (FreeBlock* b = t_blocks.head) {
            t_blocks.head = b->next;
            ::operator delete(static_cast<void*>(b), kBlockSize);
        }
        t_blocks.count = 0;
    }
};

// Hands out the block freed last, or a new one of the full kBlockSize when the list is empty.
// Every block has that size whatever is put in it, so any of them can serve any fitting type.
void* takeBlock() {
    if (FreeBlock* b = t_blocks.head) {
        t_blocks.head = b->next;
        --t_blocks.count;
        return b;
    }
    return ::operator new(kBlockSize);
}

// Puts the block in the cache of the freeing thread, which need not be the one that took it. That
// works because each block comes from the same operator new with the same size, and no block
// belongs to a thread.
void giveBlock(void* p) {
    auto& c = t_blocks;
    if (c.closed || c.count >= kMaxCachedBlocks) {
        ::operator delete(p, kBlockSize);
        return;
    }
    // The release object is created at the first cached block, so a thread that caches nothing has
    // no cleanup to run. Without it, the blocks left in the list would leak when the thread ends.
    if (!c.registered) {
        c.registered = true;
        thread_local BlockCacheRelease release;  // frees the cache when the thread ends
        (void)release;
    }
    auto* b = static_cast<FreeBlock*>(p);
    b->next = c.head;
    c.head = b;
    ++c.count;
}

// Meant for std::allocate_shared, which rebinds it to an internal type holding the object together
// with its reference counts. It is the size of that type which decides kFits, so a TextAsset a
// little under 256 bytes may still go to the general heap.
template <class T>
struct BlockAllocator {
    using value_type = T;
    static constexpr bool kFits = kCacheBlocks && sizeof(T) <= kBlockSize && alignof(T) <= alignof(std::max_align_t);
    BlockAllocator() = default;
    template <class U>
    BlockAllocator(const BlockAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (kFits && n == 1) return static_cast<T*>(takeBlock());
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        // Has to repeat the test in allocate exactly, since a block must go back to the source it
        // came from.
        if (kFits && n == 1) return giveBlock(p);
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const BlockAllocator<U>&) const noexcept {
        // The allocator has no state, so memory taken through one instance may be returned through
        // another.
        return true;
    }
};

AssetPtr makeTextAsset(AssetLoadContext& ctx) {
    // Views the bundle's bytes in place rather than copying them.
    if (ctx.storage) return std::allocate_shared<TextAsset>(BlockAllocator<TextAsset>(), *ctx.storage, ctx.blob);
    // Without shared storage to keep the bytes alive, the asset needs its own copy of the blob.
    return std::make_shared<TextAsset>(std::vector<std::uint8_t>(ctx.blob.begin(), ctx.blob.end()));
}

AssetPtr makeAnimationClip(AssetLoadContext& ctx) {
    auto c = std::make_shared<AnimationClip>();
    const json& f = ctx.fields;
    if (!number(f, "length", c->length) || !number(f, "frameRate", c->frameRate) || !text(f, "wrapMode", c->wrapMode))
        return ctx.Fail("bad animation clip fields"), nullptr;
    if (auto it = f.find("legacy"); it != f.end()) {
        if (!it->is_boolean()) return ctx.Fail("bad animation clip fields"), nullptr;
        c->legacy = it->get<bool>();
    }
    // Kept as raw JSON without a look at its shape, so code that reads the curves has to check
    // them itself.
    if (auto it = f.find("curves"); it != f.end()) c->curves = *it;
    if (auto it = f.find("events"); it != f.end()) {
        if (!it->is_array()) return ctx.Fail("bad animation events"), nullptr;
        for (const auto& e : *it) {
            AnimationEventRecord r;
            if (!e.is_object() || !number(e, "time", r.time) || !text(e, "functionName", r.functionName) ||
                !text(e, "stringParameter", r.stringParameter) || !number(e, "floatParameter", r.floatParameter) ||
                !number(e, "intParameter", r.intParameter))
                return ctx.Fail("bad animation event"), nullptr;
            c->events.push_back(std::move(r));
        }
    }
    return c;
}

AssetPtr makeController(AssetLoadContext& ctx) {
    auto c = std::make_shared<RuntimeAnimatorController>();
    // The whole field object is kept, including "clips", which is also resolved into pointers
    // below.
    if (ctx.fields.is_object()) c->definition = ctx.fields;
    if (auto it = ctx.fields.find("clips"); it != ctx.fields.end()) {
        if (!it->is_array()) return ctx.Fail("bad controller clips"), nullptr;
        for (const auto& clip : *it)
            if (auto a = ctx.RefAs<AnimationClip>(clip)) c->animationClips.push_back(a);
    }
    return c;
}

AssetPtr makeVideoClip(AssetLoadContext& ctx) {
    auto v = std::make_shared<VideoClip>();
    if (!number(ctx.fields, "length", v->length) || !number(ctx.fields, "width", v->width) ||
        !number(ctx.fields, "height", v->height) || !number(ctx.fields, "frameRate", v->frameRate))
        return ctx.Fail("bad video clip fields"), nullptr;
    return v;
}

AssetPtr makeVariantCollection(AssetLoadContext& ctx) {
    auto c = std::make_shared<ShaderVariantCollection>();
    auto it = ctx.fields.find("shaders");
    // A collection without shaders is valid and empty, not a failure.
    if (it == ctx.fields.end()) return c;
    if (!it->is_array()) return ctx.Fail("bad variant collection"), nullptr;
    for (const auto& s : *it) {
        if (!s.is_object()) return ctx.Fail("bad variant collection"), nullptr;
        ShaderVariantCollection::Entry e;
        // The entry is kept even when its shader does not resolve, so its variants still count in
        // variantCount and readers must allow for an empty shader.
        if (s.contains("shader")) e.shader = ctx.RefAs<Shader>(s["shader"]);
        if (auto v = s.find("variants"); v != s.end()) {
            if (!v->is_array()) return ctx.Fail("bad variant collection"), nullptr;
            for (const auto& set : *v) {
                if (!set.is_array()) return ctx.Fail("bad variant collection"), nullptr;
                std::vector<std::string> keywords;
                for (const auto& k : set) {
                    if (!k.is_string()) return ctx.Fail("bad variant collection"), nullptr;
                    keywords.push_back(k.get<std::string>());
                }
                e.variants.push_back(std::move(keywords));
            }
        }
        c->entries.push_back(std::move(e));
    }
    return c;
}

AssetPtr makeFont(AssetLoadContext& ctx) {
    auto font = std::make_shared<Font>();
    const json& f = ctx.fields;
    if (!number(f, "fontSize", font->fontSize) || !number(f, "lineHeight", font->lineHeight) ||
        !number(f, "ascent", font->ascent))
        return ctx.Fail("bad font fields"), nullptr;
    if (f.contains("material")) font->material = ctx.RefAs<Material>(f["material"]);
    if (auto it = f.find("characters"); it != f.end()) {
        if (!it->is_array()) return ctx.Fail("bad font characters"), nullptr;
        for (const auto& c : *it) {
            CharacterInfo info;
            std::array<float, 4> rect{};
            if (!c.is_object() || !number(c, "index", info.index) || !number(c, "advance", info.advance) ||
                !floatsAt(c, "rect", rect))
                return ctx.Fail("bad font character"), nullptr;
            // The rect is read as floats and cut toward zero to whole units: 12.8 becomes 12.
            for (int i = 0; i < 4; ++i) info.rect[i] = int(rect[i]);
            // Keyed by character index, so a repeated index keeps the last record.
            font->characters[info.index] = info;
        }
    }
    font->fontData.assign(ctx.blob.begin(), ctx.blob.end());
    // Derived from the blob, not read from the fields: a font that carries font bytes is dynamic
    // and accepts RequestCharactersInTexture, while one with only a character table ignores it.
    font->dynamic = !font->fontData.empty();
    return font;
}

AssetPtr makeManifest(AssetLoadContext& ctx) {
    auto m = std::make_shared<AssetBundleManifest>();
    auto it = ctx.fields.find("bundles");
    if (it == ctx.fields.end()) return m;
    if (!it->is_array()) return ctx.Fail("bad manifest"), nullptr;
    for (const auto& b : *it) {
        AssetBundleManifest::Record r;
        // The name is the key in the manifest's index, so a record without one is refused along
        // with the whole manifest. Missing dependency lists just stay empty.
        if (!b.is_object() || !text(b, "name", r.name) || r.name.empty() || !names(b, "dependencies", r.dependencies) ||
            !names(b, "allDependencies", r.allDependencies))
            return ctx.Fail("bad manifest record"), nullptr;
        m->Add(std::move(r));
    }
    return m;
}

// Serves the data asset types, which differ only in their type identity. The fields are stored
// undecoded, and anything but an object leaves them at their default.
template <class T>
AssetPtr makeData(AssetLoadContext& ctx) {
    auto d = std::make_shared<T>();
    if (ctx.fields.is_object()) d->fields = ctx.fields;
    return d;
}

// The mutex guards byName, which can be read and extended from several threads. Each entry pairs a
// type with its factory, and the factory may be empty.
struct FactoryTable {
    std::mutex mutex;
    std::unordered_map<std::string, std::pair<const ObjectType*, AssetFactory>> byName;
};

FactoryTable& factories() {
    static FactoryTable* table = [] {
        // Allocated once and never deleted, so lookups keep working while other static objects are
        // destroyed at exit. No lock is needed while filling it, since the static's initialization
        // finishes before any caller gets the table.
        auto* t = new FactoryTable;
        auto add = [t](const ObjectType& type, AssetFactory f) { t->byName[type.Name()] = {&type, std::move(f)}; };
        // These four have no factory. Find still knows them by name, but Factory returns null, so
        // Build reports that the type cannot be stored.
        add(Asset::StaticType(), nullptr);
        add(Texture::StaticType(), nullptr);
        add(Texture2DArray::StaticType(), nullptr);
        add(AssetBundle::StaticType(), nullptr);
        add(Texture2D::StaticType(), makeTexture2D);
        add(Cubemap::StaticType(), makeCubemap);
        add(RenderTexture::StaticType(), makeRenderTexture);
        add(Sprite::StaticType(), makeSprite);
        add(Material::StaticType(), makeMaterial);
        add(Mesh::StaticType(), makeMesh);
        add(Shader::StaticType(), makeShader);
        add(AudioClip::StaticType(), makeAudioClip);
        add(TextAsset::StaticType(), makeTextAsset);
        add(AnimationClip::StaticType(), makeAnimationClip);
        add(RuntimeAnimatorController::StaticType(), makeController);
        add(VideoClip::StaticType(), makeVideoClip);
        add(ShaderVariantCollection::StaticType(), makeVariantCollection);
        add(Font::StaticType(), makeFont);
        add(AssetBundleManifest::StaticType(), makeManifest);
        add(DataAsset::StaticType(), makeData<DataAsset>);
        add(SceneData::StaticType(), makeData<SceneData>);
        add(TerrainLayerList::StaticType(), makeData<TerrainLayerList>);
        add(RenderPipelineSettings::StaticType(), makeData<RenderPipelineSettings>);
        add(PostProcessData::StaticType(), makeData<PostProcessData>);
        add(TimelineAsset::StaticType(), makeData<TimelineAsset>);
        add(ObjectTemplate::StaticType(), ObjectTemplate::FromPayload);
        add(SceneAsset::StaticType(), SceneAsset::FromPayload);
        return t;
    }();
    return *table;
}

}  // namespace

// Adds a type or replaces the entry of the same name, built-in ones included. The table keeps the
// address of the type, so the type must live as long as the program uses the table.
void AssetTypes::Register(const ObjectType& type, AssetFactory factory) {
    auto& t = factories();
    std::lock_guard lock(t.mutex);
    t.byName[type.Name()] = {&type, std::move(factory)};
}

const AssetFactory* AssetTypes::Factory(std::string_view typeName) {
    auto& t = factories();
    std::lock_guard lock(t.mutex);
    auto it = t.byName.find(std::string(typeName));
    if (it == t.byName.end() || !it->second.second) return nullptr;
    // The pointer leads into the map and is used after the lock is gone. Adding other types does
    // not move it, because unordered_map keeps its elements in place when it grows.
    return &it->second.second;
}

// Unlike Factory, this also answers for types that cannot be built; null means the name is not
// registered at all.
const ObjectType* AssetTypes::Find(std::string_view typeName) {
    auto& t = factories();
    std::lock_guard lock(t.mutex);
    auto it = t.byName.find(std::string(typeName));
    return it == t.byName.end() ? nullptr : it->second.first;
}

// A missing type is passed on as a null factory, and the overload below turns it into an error.
// Calling that overload directly with a factory already looked up avoids the locked search for
// each asset.
AssetPtr AssetTypes::Build(AssetLoadContext& ctx) { return Build(ctx, ctx.type ? Factory(ctx.type->Name()) : nullptr); }

AssetPtr AssetTypes::Build(AssetLoadContext& ctx, const AssetFactory* factory) {
    if (ctx.type == nullptr) {
        ctx.error = "unknown asset type";
        return nullptr;
    }
    if (factory == nullptr) {
        ctx.error = "asset type " + ctx.type->Name() + " cannot be stored";
        return nullptr;
    }
    AssetPtr asset;
    try {
        asset = (*factory)(ctx);
    } catch (const std::exception& e) {
        ctx.error = e.what();
        asset = nullptr;
    }
    if (!asset) {
        // Makes sure a caller has a message even when the factory returned null without giving a
        // reason.
        if (ctx.error.empty()) ctx.error = "payload rejected";
        return nullptr;
    }
    // Factories can come from Register, so the result is checked here. A type derived from the
    // requested one is accepted.
    if (!asset->IsA(*ctx.type)) {
        ctx.error = "asset built with the wrong type";
        return nullptr;
    }
    if (!ctx.pathFromOrigin) asset->assetPath_ = std::string(ctx.path);
    // Moved only after success, since the factory resolves its fields through this list.
    // Afterwards the context can no longer resolve references, and the asset keeps what it refers
    // to alive until it is unloaded.
    asset->references_ = std::move(ctx.references);
    // Fills in the stored name only where the factory set none, so a shader keeps the name from
    // its payload.
    if (asset->name().empty()) asset->SetName(std::string(ctx.name));
    return asset;
}

}  // namespace engine
