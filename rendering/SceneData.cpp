/*
 * Turns the stored JSON of a scene lighting asset into typed fields. A static initializer
 * registers FromPayload as the loader, which creates the object, keeps a copy of the raw fields
 * and passes them to Read. Read works through a FieldReader that checks each value before it
 * assigns it and adds a line to the asset's problem list for what it rejects, so one bad field
 * does not stop the rest from loading. LightmapBehaviour logs those lines when it applies the
 * asset.
 */
#include "rendering/SceneData.h"

#include <cmath>
#include <cstdint>

namespace kez {

KEZ_OBJECT_TYPE_DEF(SceneData, &engine::SceneData::StaticType())

namespace {

// Scene lighting from bundles loads as the typed asset. The engine's own
// types are registered before any other, so this one stays.
const bool kRegistered = [] {
    engine::AssetTypes::Register(engine::SceneData::StaticType(), &SceneData::FromPayload);
    return true;
}();

using nlohmann::json;

// Reads the fields of one asset, noting what it cannot take.
class FieldReader {
public:
    FieldReader(const json& fields, const std::vector<engine::AssetPtr>& refs, std::vector<std::string>& problems)
        : f_(fields), refs_(refs), problems_(problems) {}

    // A missing key and an explicit null look the same to callers: no problem is noted and the
    // field keeps its value.
    const json* Find(const char* key) const {
        auto it = f_.find(key);
        return it == f_.end() || it->is_null() ? nullptr : &*it;
    }
    void Bad(const std::string& key, const char* what) { problems_.push_back(key + ": " + what); }

    // The range is tested at 64 bits before anyone narrows to int, so 3000000000 is rejected
    // instead of wrapping. A value written as 2.0 is a floating-point number in JSON terms and
    // fails too.
    static bool IsInt(const json& v) {
        return v.is_number_integer() && v.get<std::int64_t>() >= INT32_MIN && v.get<std::int64_t>() <= INT32_MAX;
    }
    static bool IsFinite(const json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

    void Bool(const char* key, bool& out) {
        // The void cast gives both branches of the conditional the same type, since Bad returns
        // nothing.
        if (const json* v = Find(key)) v->is_boolean() ? void(out = v->get<bool>()) : Bad(key, "not a bool");
    }
    void Float(const char* key, float& out) {
        if (const json* v = Find(key)) IsFinite(*v) ? void(out = v->get<float>()) : Bad(key, "not a number");
    }
    void Int(const char* key, int& out) {
        if (const json* v = Find(key)) IsInt(*v) ? void(out = v->get<int>()) : Bad(key, "not an integer");
    }
    template <class E>
    void Enum(const char* key, E& out, std::initializer_list<int> allowed) {
        // The cast happens only for a listed number, so the enum cannot take a value outside the
        // list. With 0, 1, 3 and 4 allowed, a stored 2 is noted and the old value stays.
        const json* v = Find(key);
        if (!v) return;
        if (IsInt(*v))
            for (int a : allowed)
                if (v->get<int>() == a) {
                    out = E(a);
                    return;
                }
        Bad(key, "not a known value");
    }
    // All parts are checked before the output is written, so a bad colour never leaves it half
    // changed. Three numbers get alpha 1: [0.5, 0.5, 0.5] becomes (0.5, 0.5, 0.5, 1).
    bool ColorAt(const json& v, engine::Color& out) {
        if (!v.is_array() || (v.size() != 3 && v.size() != 4)) return false;
        for (const auto& c : v)
            if (!IsFinite(c)) return false;
        out = engine::Color(v[0].get<float>(), v[1].get<float>(), v[2].get<float>(),
                            v.size() == 4 ? v[3].get<float>() : 1);
        return true;
    }
    void Colour(const char* key, engine::Color& out) {
        if (const json* v = Find(key); v && !ColorAt(*v, out)) Bad(key, "not a colour");
    }
    // An asset reference of the type; null for none or a wrong one.
    template <class T>
    std::shared_ptr<T> RefAt(const json& v, const std::string& key) {
        if (v.is_null()) return nullptr;
        if (v.is_object()) {
            auto k = v.find("$ref");
            // The unsigned test turns away negative and fractional indices, and the bound is
            // compared before the cast to size_t. With 3 references, 0 to 2 are accepted.
            if (k != v.end() && k->is_number_unsigned() && k->get<std::uint64_t>() < refs_.size()) {
                if (auto asset = engine::AssetCast<T>(refs_[std::size_t(k->get<std::uint64_t>())])) return asset;
                Bad(key, "not an asset of its kind");
                return nullptr;
            }
        }
        Bad(key, "not an asset reference");
        return nullptr;
    }
    template <class T>
    void Ref(const char* key, std::shared_ptr<T>& out) {
        if (const json* v = Find(key)) out = RefAt<T>(*v, key);
    }
    template <class T>
    void Refs(const char* key, std::vector<std::shared_ptr<T>>& out) {
        const json* v = Find(key);
        if (!v) return;
        if (!v->is_array()) return Bad(key, "not an array");
        out.clear();
        // An unreadable entry is kept as null instead of being dropped, because renderer records
        // and the parallel lists refer to lightmaps by position. The noted key carries that
        // position, such as "LightmapColors[2]".
        for (std::size_t i = 0; i < v->size(); ++i)
            out.push_back(RefAt<T>((*v)[i], std::string(key) + "[" + std::to_string(i) + "]"));
    }

private:
    // These are references, so a reader must not outlive the arguments of the Read call that made
    // it.
    const json& f_;
    const std::vector<engine::AssetPtr>& refs_;
    std::vector<std::string>& problems_;
};

// Loads all probes or none: one malformed probe gives null for the whole set, so positions and
// coefficients stay paired. The comma expressions note the problem and then return null.
std::shared_ptr<engine::LightProbes> readProbes(const json& v, FieldReader& r) {
    auto probes = std::make_shared<engine::LightProbes>();
    probes->SetName("LightProbes");
    if (!v.is_object()) return r.Bad("LightProbes", "not an object"), nullptr;
    auto positions = v.find("positions");
    auto baked = v.find("bakedProbes");
    const bool arrays = positions != v.end() && positions->is_array() && baked != v.end() && baked->is_array() &&
                        positions->size() == baked->size();
    if (!arrays) return r.Bad("LightProbes", "positions and bakedProbes are not arrays of one length"), nullptr;
    for (std::size_t i = 0; i < positions->size(); ++i) {
        const json& p = (*positions)[i];
        const json& sh = (*baked)[i];
        // The sizes are checked first, and the loops below run only while ok holds, so a short
        // array is never indexed past its end.
        bool ok = p.is_array() && p.size() == 3 && sh.is_array() && sh.size() == 27;
        for (std::size_t k = 0; ok && k < p.size(); ++k) ok = FieldReader::IsFinite(p[k]);
        for (std::size_t k = 0; ok && k < sh.size(); ++k) ok = FieldReader::IsFinite(sh[k]);
        if (!ok) return r.Bad("LightProbes", "a probe is not 3 and 27 numbers"), nullptr;
        probes->positions.emplace_back(p[0].get<float>(), p[1].get<float>(), p[2].get<float>());
        engine::SphericalHarmonicsL2 l2;
        // The 27 numbers are three runs of nine, one run after another: c = 2, k = 3 reads sh[21].
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t k = 0; k < 9; ++k) l2.coefficients[c][k] = sh[c * 9 + k].get<float>();
        probes->bakedProbes.push_back(l2);
    }
    return probes;
}

}  // namespace

// Once the colours are gone, SetupLightmap would install an empty lightmap list from this object,
// since the colour list sets its length.
void SceneData::Release() {
    (void)kRegistered;
    LightmapColors.clear();
    LightProbes.reset();
    RendererRefs.clear();
}

// FromPayload calls this on a fresh object, so a field that is absent or rejected shows its
// declared default. Data that is not an object changes nothing and notes nothing.
void SceneData::Read(const json& f, const std::vector<engine::AssetPtr>& refs) {
    if (!f.is_object()) return;
    FieldReader r(f, refs, problems);
    r.Ref("Skybox", Skybox);
    r.Enum("AmbientMode", AmbientMode, {0, 1, 3, 4});
    r.Colour("AmbientLight", AmbientLight);
    r.Colour("SkyColor", SkyColor);
    r.Colour("EquatorColor", EquatorColor);
    r.Colour("GroundColor", GroundColor);
    r.Enum("ReflectionMode", ReflectionMode, {0, 1});
    r.Ref("Cubemap", Cubemap);
    r.Float("ReflectionIntensity", ReflectionIntensity);
    r.Int("ReflectionBounces", ReflectionBounces);
    r.Bool("Fog", Fog);
    r.Colour("FogColor", FogColor);
    r.Enum("FogMode", FogMode, {1, 2, 3});
    r.Float("FogStartDistance", FogStartDistance);
    r.Float("FogEndDistance", FogEndDistance);
    r.Float("FogDensity", FogDensity);
    if (const json* v = r.Find("LightProbes")) {
        // Probes come either as a reference to a separate asset or written inline. A value that is
        // not an object has no "$ref", so it reaches readProbes, which notes it.
        LightProbes = v->contains("$ref") ? r.RefAt<engine::LightProbes>(*v, "LightProbes") : readProbes(*v, r);
    }
    r.Refs("LightmapColors", LightmapColors);
    r.Refs("LightmapDirs", LightmapDirs);
    r.Refs("ShadowMasks", ShadowMasks);
    if (const json* v = r.Find("RendererRefs")) {
        if (!v->is_array()) {
            r.Bad("RendererRefs", "not an array");
        } else {
            for (std::size_t i = 0; i < v->size(); ++i) {
                const json& e = (*v)[i];
                RendererRef ref;
                const auto scale = e.is_object() ? e.find("LightmapOffsetScale") : e.end();
                // The order of these tests matters: the object test guards the lookups, contains
                // guards the const operator[], which needs an existing key, and the iterator is
                // dereferenced only after the end check.
                bool ok = e.is_object() && e.contains("RendererIndex") && FieldReader::IsInt(e["RendererIndex"]) &&
                          e.contains("LightmapIndex") && FieldReader::IsInt(e["LightmapIndex"]) && scale != e.end() &&
                          scale->is_array() && scale->size() == 4;
                for (std::size_t k = 0; ok && k < 4; ++k) ok = FieldReader::IsFinite((*scale)[k]);
                if (!ok) {
                    r.Bad("RendererRefs[" + std::to_string(i) + "]", "not a renderer record");
                    // Dropping a record is harmless to the others, because each one carries its
                    // own renderer index.
                    continue;
                }
                // Only the type is checked here. Whether the indices name a real renderer and
                // lightmap is tested in LightmapBehaviour::ResetLightmap, where both counts are
                // known.
                ref.RendererIndex = e["RendererIndex"].get<int>();
                ref.LightmapIndex = e["LightmapIndex"].get<int>();
                ref.LightmapOffsetScale = {(*scale)[0].get<float>(), (*scale)[1].get<float>(), (*scale)[2].get<float>(),
                                           (*scale)[3].get<float>()};
                RendererRefs.push_back(ref);
            }
        }
    }
    r.Enum("LightmapsMode", LightmapsMode, {0, 1});
}

engine::AssetPtr SceneData::FromPayload(engine::AssetLoadContext& ctx) {
    auto data = std::make_shared<SceneData>();
    if (ctx.fields.is_object()) data->fields = ctx.fields;
    data->Read(data->fields, ctx.references);
    return data;
}

}  // namespace kez
