#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/math/Color.h"

namespace engine {

struct GradientColorKey {
    Color color;  // its alpha is not used
    float time = 0;
};

struct GradientAlphaKey {
    float alpha = 1;
    float time = 0;
};

enum class GradientMode { Blend = 0, Fixed = 1 };

// A colour ramp over 0..1: colour and alpha keys, each kept in time order and
// read on their own. Blend interpolates linearly between neighbouring keys;
// Fixed takes the first key at or after the time. Outside the keys the
// nearest end key holds. A new gradient is opaque white.
class Gradient {
public:
    Gradient();

    Color Evaluate(float time) const;
    // Keys are sorted by time; an empty list keeps its channel at white or 1.
    void SetKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys);
    const std::vector<GradientColorKey>& colorKeys() const { return colorKeys_; }
    const std::vector<GradientAlphaKey>& alphaKeys() const { return alphaKeys_; }
    GradientMode mode = GradientMode::Blend;

    // {"mode": "Blend"|"Fixed", "colorKeys": [{"color": [r, g, b(, a)], "time"}],
    //  "alphaKeys": [{"alpha", "time"}]}; null (reason in *error) when malformed.
    static std::optional<Gradient> FromJson(const nlohmann::json& data, std::string* error = nullptr);

private:
    std::vector<GradientColorKey> colorKeys_;
    std::vector<GradientAlphaKey> alphaKeys_;
};

}  // namespace engine
