#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace engine {

// Layer names (0..31). The engine's built-in names are set; the others are
// empty until the project (or a test) names them.
class LayerMask {
public:
    static int NameToLayer(std::string_view name);  // -1 when unknown
    static std::string LayerToName(int layer);      // "" when unnamed or out of range
    static void SetLayerName(int layer, std::string name);
    static int GetMask(std::initializer_list<std::string_view> names);
    static void Reset();
};

}  // namespace engine
