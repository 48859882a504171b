/*
 * Keeps one table of 32 layer names, translates between names and numbers, and builds bit masks
 * from lists of names. The table is filled with the built-in names on first use, and Reset, which
 * is handed to ResetList during static initialization, restores them.
 */
#include "platform/scene/LayerMask.h"

#include <array>

#include "platform/loop/ResetList.h"

namespace engine {
namespace {

std::array<std::string, 32> defaults() {
    std::array<std::string, 32> n;
    n[0] = "Default";
    n[1] = "TransparentFX";
    n[2] = "Ignore Raycast";
    n[4] = "Water";
    n[5] = "UI";
    return n;
}

std::array<std::string, 32>& names() {
    static std::array<std::string, 32> n = defaults();
    return n;
}

}  // namespace

int LayerMask::NameToLayer(std::string_view name) {
    // Unnamed slots hold empty strings, so an empty name would otherwise match the first of them,
    // initially layer 3.
    if (name.empty()) return -1;
    for (int i = 0; i < 32; ++i)
        if (names()[static_cast<size_t>(i)] == name) return i;
    return -1;
}

std::string LayerMask::LayerToName(int layer) {
    if (layer < 0 || layer > 31) return std::string();
    return names()[static_cast<size_t>(layer)];
}

void LayerMask::SetLayerName(int layer, std::string name) {
    if (layer >= 0 && layer <= 31) names()[static_cast<size_t>(layer)] = std::move(name);
}

int LayerMask::GetMask(std::initializer_list<std::string_view> list) {
    unsigned mask = 0;
    for (std::string_view n : list) {
        int l = NameToLayer(n);
        // "Default" and "Water" give 1 | 16 = 17; unknown names add nothing.
        if (l >= 0) mask |= 1u << l;
    }
    return static_cast<int>(mask);
}

void LayerMask::Reset() { names() = defaults(); }

namespace {

const bool kResetRegistered = ResetList::Add("engine.LayerMask", &LayerMask::Reset);

}  // namespace

}  // namespace engine
