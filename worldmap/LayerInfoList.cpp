/*
 * Builds terrain layer settings from a bundle's JSON fields. RegisterType hands FromPayload to the
 * asset type registry under the base list type; FromPayload then fills a fresh object through the
 * three field readers, which throw on a malformed value. It turns such a throw into a failed load,
 * so a half-filled object is never returned.
 */
#include "worldmap/LayerInfoList.h"

#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace kez {

KEZ_OBJECT_TYPE_DEF(LayerInfoList, &engine::TerrainLayerList::StaticType())

namespace {

using nlohmann::json;

void Float(const json& f, const char* key, float& out) {
    // A missing or null key leaves the member's default, so a payload may name just the settings
    // it changes.
    auto it = f.find(key);
    if (it == f.end() || it->is_null()) return;
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        throw std::runtime_error(std::string(key) + " is not a number");
    out = it->get<float>();
}

void Vectors(const json& f, const char* key, std::vector<engine::Vector4>& out) {
    auto it = f.find(key);
    if (it == f.end() || it->is_null()) return;
    if (!it->is_array()) throw std::runtime_error(std::string(key) + " is not an array of vectors");
    // The array is replaced, not extended. A bad element further on throws with the vector partly
    // filled, which is harmless because FromPayload then drops the whole object.
    out.clear();
    out.reserve(it->size());
    for (const json& v : *it) {
        // The size test comes first and stops the loop through `ok`, so v[k] is never read from a
        // value that isn't a four-element array.
        bool ok = v.is_array() && v.size() == 4;
        for (std::size_t k = 0; ok && k < 4; ++k) ok = v[k].is_number();
        if (!ok) throw std::runtime_error(std::string(key) + " holds a value that is not [x, y, z, w]");
        out.emplace_back(v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v[3].get<float>());
    }
}

template <class T>
void Texture(const engine::AssetLoadContext& ctx, const json& f, const char* key, std::shared_ptr<T>& out) {
    auto it = f.find(key);
    if (it == f.end() || it->is_null()) return;
    out = ctx.RefAs<T>(*it);
    if (!out) throw std::runtime_error(std::string(key) + " is not a reference to a texture of its kind");
}

}  // namespace

void LayerInfoList::RegisterType() {
    static const bool registered = [] {
        engine::AssetTypes::Register(engine::TerrainLayerList::StaticType(), &LayerInfoList::FromPayload);
        return true;
    }();
    (void)registered;
}

engine::AssetPtr LayerInfoList::FromPayload(engine::AssetLoadContext& ctx) {
    auto list = std::make_shared<LayerInfoList>();
    // No fields at all is a valid payload and gives the defaults.
    if (ctx.fields.is_null()) return list;
    if (!ctx.fields.is_object()) return ctx.Fail("LayerInfoList: the fields are not an object"), nullptr;
    const json& f = ctx.fields;
    try {
        Float(f, "tiling", list->tiling);
        Float(f, "gridSize", list->gridSize);
        Float(f, "scale", list->scale);
        Float(f, "variationTiling", list->variationTiling);
        Float(f, "variationIntensity", list->variationIntensity);
        Float(f, "stepSize", list->stepSize);
        Float(f, "tilingFadeRange", list->tilingFadeRange);
        Float(f, "interLayerBlendSoftness", list->interLayerBlendSoftness);
        Float(f, "sharpening", list->sharpening);
        Float(f, "blendRange", list->blendRange);
        Texture(ctx, f, "controlTex", list->controlTex);
        Texture(ctx, f, "texture2DArray", list->texture2DArray);
        Vectors(f, "invLutCoefficientArray9", list->invLutCoefficientArray9);
        Vectors(f, "SVDToColor", list->SVDToColor);
    } catch (const std::exception& e) {
        ctx.Fail(std::string("LayerInfoList: ") + e.what());
        return nullptr;
    }
    // The raw JSON is kept as well, once every typed field has been read without error.
    list->fields = f;
    return list;
}

}  // namespace kez
