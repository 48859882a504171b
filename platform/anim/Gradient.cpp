/*
 * Evaluates a colour ramp from two independent key lists and builds one from JSON. Evaluate runs
 * the same sample routine over the colour keys and the alpha keys, then joins the results. That
 * routine relies on both lists being non-empty and in time order, which the constructor and
 * SetKeys establish. FromJson checks every key before handing the lists to SetKeys, so a malformed
 * entry yields no gradient at all.
 */
#include "platform/anim/Gradient.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace engine {
namespace {

// Index of the first key at or after t, or keys.size().
template <class Key>
size_t firstAtOrAfter(const std::vector<Key>& keys, float t) {
    // Of keys with equal times this finds the first. With keys at 0, 0.5, 0.5 and 1, t = 0.5 reads
    // the first of the pair while t = 0.51 blends from the second, which gives a hard step.
    size_t i = 0;
    while (i < keys.size() && keys[i].time < t) ++i;
    return i;
}

// The two keys around t and the blend between them, for Blend mode.
template <class Key, class Read, class Mix>
auto sample(const std::vector<Key>& keys, float t, GradientMode mode, Read read, Mix mix) {
    const size_t i = firstAtOrAfter(keys, t);
    // Past the last key its value holds. back() needs at least one key.
    if (i == keys.size()) return read(keys.back());
    if (i == 0 || mode == GradientMode::Fixed) return read(keys[i]);
    const Key& a = keys[i - 1];
    const Key& b = keys[i];
    const float span = b.time - a.time;
    // u is the share of the gap already covered: keys at 0.2 and 0.6 with t = 0.3 give 0.25.
    const float u = span > 0 ? (t - a.time) / span : 1.0f;
    return mix(read(a), read(b), u);
}

// False for a missing, non-numeric or non-finite value. A NaN time would break the ordering that
// the sort and the key search depend on. out may already be overwritten on failure, so callers
// drop the key.
bool number(const nlohmann::json& o, const char* name, float& out) {
    auto it = o.find(name);
    if (it == o.end() || !it->is_number()) return false;
    out = it->get<float>();
    return std::isfinite(out);
}

}  // namespace

Gradient::Gradient() {
    colorKeys_ = {{Color::white(), 0}, {Color::white(), 1}};
    alphaKeys_ = {{1, 0}, {1, 1}};
}

void Gradient::SetKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys) {
    // One key is enough to hold a channel constant, and sample cannot read an empty list.
    if (colorKeys.empty()) colorKeys.push_back({Color::white(), 0});
    if (alphaKeys.empty()) alphaKeys.push_back({1, 0});
    auto byTime = [](const auto& a, const auto& b) { return a.time < b.time; };
    // Stable, because the order given for keys of equal time decides which side of a hard step
    // each one colours.
    std::stable_sort(colorKeys.begin(), colorKeys.end(), byTime);
    std::stable_sort(alphaKeys.begin(), alphaKeys.end(), byTime);
    colorKeys_ = std::move(colorKeys);
    alphaKeys_ = std::move(alphaKeys);
}

Color Gradient::Evaluate(float time) const {
    Color c = sample(
        colorKeys_, time, mode, [](const GradientColorKey& k) { return k.color; },
        [](Color a, Color b, float u) { return Color::Lerp(a, b, u); });
    // Overwrites whatever alpha the colour keys produced.
    c.a = sample(
        alphaKeys_, time, mode, [](const GradientAlphaKey& k) { return k.alpha; },
        [](float a, float b, float u) { return a + (b - a) * u; });
    return c;
}

std::optional<Gradient> Gradient::FromJson(const nlohmann::json& data, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<Gradient> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!data.is_object()) return fail("gradient is not an object");
    Gradient g;
    if (auto m = data.find("mode"); m != data.end()) {
        if (*m == "Blend" || *m == 0) g.mode = GradientMode::Blend;
        else if (*m == "Fixed" || *m == 1) g.mode = GradientMode::Fixed;
        else return fail("unknown gradient mode");
    }
    std::vector<GradientColorKey> colors;
    std::vector<GradientAlphaKey> alphas;
    if (auto it = data.find("colorKeys"); it != data.end()) {
        if (!it->is_array()) return fail("gradient colour keys are not a list");
        for (const auto& k : *it) {
            GradientColorKey key;
            // A k that is not an object yields end(), so the test below stops before number()
            // looks up a field in it.
            auto c = k.is_object() ? k.find("color") : k.end();
            if (c == k.end() || !c->is_array() || c->size() < 3 || c->size() > 4 || !number(k, "time", key.time))
                return fail("bad gradient colour key");
            // Alpha stays 1 when the list has three numbers.
            float rgba[4] = {0, 0, 0, 1};
            for (size_t i = 0; i < c->size(); ++i) {
                if (!(*c)[i].is_number()) return fail("bad gradient colour key");
                rgba[i] = (*c)[i].get<float>();
            }
            key.color = Color(rgba[0], rgba[1], rgba[2], rgba[3]);
            colors.push_back(key);
        }
    }
    if (auto it = data.find("alphaKeys"); it != data.end()) {
        if (!it->is_array()) return fail("gradient alpha keys are not a list");
        for (const auto& k : *it) {
            GradientAlphaKey key;
            if (!k.is_object() || !number(k, "alpha", key.alpha) || !number(k, "time", key.time))
                return fail("bad gradient alpha key");
            alphas.push_back(key);
        }
    }
    // A channel without keys in the data gets the constructor's keys again; with neither list
    // present, g is left as constructed.
    if (!colors.empty() || !alphas.empty())
        g.SetKeys(colors.empty() ? g.colorKeys_ : std::move(colors), alphas.empty() ? g.alphaKeys_ : std::move(alphas));
    return g;
}

}  // namespace engine
