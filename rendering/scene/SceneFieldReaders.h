/*
 * Overloaded readers that copy one JSON value into a typed variable when its shape matches and
 * otherwise leave the variable untouched. The vector and colour overloads go through Numbers,
 * which checks the whole array first, so a value is replaced completely or not at all.
 */
#pragma once

// Reading the scene components' serialized fields: a field that is absent
// or of another shape keeps the constructor's default.

#include <string>

#include <nlohmann/json.hpp>

#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"

namespace kez::scene_fields {

// The returned pointer refers into f, so it is good only while f lives unchanged. An array of 3
// numbers asked for with count 4 gives null.
inline const nlohmann::json* Numbers(const nlohmann::json& f, const char* key, std::size_t count) {
    auto it = f.find(key);
    if (it == f.end() || !it->is_array() || it->size() != count) return nullptr;
    for (const auto& v : *it)
        if (!v.is_number()) return nullptr;
    return &*it;
}

inline void Read(const nlohmann::json& f, const char* key, float& out) {
    if (auto it = f.find(key); it != f.end() && it->is_number()) out = it->get<float>();
}
inline void Read(const nlohmann::json& f, const char* key, int& out) {
    // Floating-point numbers are refused rather than truncated: 3 is taken, 3.0 leaves out
    // unchanged.
    if (auto it = f.find(key); it != f.end() && it->is_number_integer()) out = it->get<int>();
}
inline void Read(const nlohmann::json& f, const char* key, bool& out) {
    if (auto it = f.find(key); it != f.end() && it->is_boolean()) out = it->get<bool>();
}
inline void Read(const nlohmann::json& f, const char* key, engine::Color& out) {
    if (const auto* a = Numbers(f, key, 4))
        out = {(*a)[0].get<float>(), (*a)[1].get<float>(), (*a)[2].get<float>(), (*a)[3].get<float>()};
}
inline void Read(const nlohmann::json& f, const char* key, engine::Vector3& out) {
    if (const auto* a = Numbers(f, key, 3)) out = {(*a)[0].get<float>(), (*a)[1].get<float>(), (*a)[2].get<float>()};
}
inline void Read(const nlohmann::json& f, const char* key, engine::Vector2& out) {
    if (const auto* a = Numbers(f, key, 2)) out = {(*a)[0].get<float>(), (*a)[1].get<float>()};
}

}  // namespace kez::scene_fields
