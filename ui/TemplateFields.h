#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/ObjectTemplate.h"
#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector2Int.h"
#include "platform/math/Vector3.h"
#include "platform/scene/Ref.h"

namespace kez::template_fields {

// Readers of the fields that templates store for the interface components:
// a field that is missing or of the wrong kind leaves the value as it was.

inline const nlohmann::json* Find(const nlohmann::json& f, const char* key) {
    auto it = f.find(key);
    return it == f.end() ? nullptr : &*it;
}

inline void Read(const nlohmann::json& f, const char* key, bool& out) {
    if (const auto* v = Find(f, key); v && v->is_boolean()) out = v->get<bool>();
}

inline void Read(const nlohmann::json& f, const char* key, int& out) {
    if (const auto* v = Find(f, key); v && v->is_number_integer()) out = v->get<int>();
}

inline void Read(const nlohmann::json& f, const char* key, float& out) {
    if (const auto* v = Find(f, key); v && v->is_number()) out = v->get<float>();
}

inline void Read(const nlohmann::json& f, const char* key, std::string& out) {
    if (const auto* v = Find(f, key); v && v->is_string()) out = v->get<std::string>();
}

// An array of numbers of exactly n entries.
inline bool Numbers(const nlohmann::json& f, const char* key, std::size_t n, bool integers) {
    const auto* v = Find(f, key);
    if (!v || !v->is_array() || v->size() != n) return false;
    for (const auto& e : *v)
        if (integers ? !e.is_number_integer() : !e.is_number()) return false;
    return true;
}

inline void Read(const nlohmann::json& f, const char* key, engine::Vector2& out) {
    if (Numbers(f, key, 2, false)) out = {f[key][0].get<float>(), f[key][1].get<float>()};
}

inline void Read(const nlohmann::json& f, const char* key, engine::Vector2Int& out) {
    if (Numbers(f, key, 2, true)) out = {f[key][0].get<int>(), f[key][1].get<int>()};
}

inline void Read(const nlohmann::json& f, const char* key, engine::Vector3& out) {
    if (Numbers(f, key, 3, false)) out = {f[key][0].get<float>(), f[key][1].get<float>(), f[key][2].get<float>()};
}

inline void Read(const nlohmann::json& f, const char* key, engine::Color& out) {
    if (Numbers(f, key, 4, false))
        out = {f[key][0].get<float>(), f[key][1].get<float>(), f[key][2].get<float>(), f[key][3].get<float>()};
}

inline void Read(const nlohmann::json& f, const char* key, std::vector<std::string>& out) {
    const auto* v = Find(f, key);
    if (!v || !v->is_array()) return;
    std::vector<std::string> texts;
    for (const auto& e : *v) {
        if (!e.is_string()) return;
        texts.push_back(e.get<std::string>());
    }
    out = std::move(texts);
}

// An enumeration stored as its number, within 0..last.
template <class E>
void ReadEnum(const nlohmann::json& f, const char* key, E& out, int last) {
    int n = -1;
    Read(f, key, n);
    if (n >= 0 && n <= last) out = static_cast<E>(n);
}

// A {"$node": path, "component": type} reference into the same template
// build; it stays unset when it names nothing of class T.
template <class T>
void ReadReference(const nlohmann::json& f, const char* key, engine::Ref<T>& out) {
    if (const auto* v = Find(f, key)) engine::ObjectTemplate::ResolveObjectReference(*v, out);
}

}  // namespace kez::template_fields
