#pragma once

// Reading template fields into components: a value of the wrong type keeps
// the constructor's default, and an object reference ({"$node": path,
// optionally "component": type}) is assigned once the instance's tree exists.

#include <string>

#include <nlohmann/json.hpp>

#include "platform/assets/ObjectTemplate.h"
#include "platform/scene/Ref.h"

namespace kez::template_fields {

inline void Read(const nlohmann::json& f, const char* key, std::string& out) {
    if (auto it = f.find(key); it != f.end() && it->is_string()) out = it->get<std::string>();
}
inline void Read(const nlohmann::json& f, const char* key, bool& out) {
    if (auto it = f.find(key); it != f.end() && it->is_boolean()) out = it->get<bool>();
}
inline void Read(const nlohmann::json& f, const char* key, int& out) {
    if (auto it = f.find(key); it != f.end() && it->is_number_integer()) out = it->get<int>();
}
inline void Read(const nlohmann::json& f, const char* key, float& out) {
    if (auto it = f.find(key); it != f.end() && it->is_number()) out = it->get<float>();
}
// An enumeration stored as its number, kept only when it lies in first..last.
template <class E>
void ReadEnum(const nlohmann::json& f, const char* key, E& out, int first, int last) {
    int v = first - 1;
    Read(f, key, v);
    if (v >= first && v <= last) out = static_cast<E>(v);
}
// `out` must live as long as the component being built (a field of it).
template <class T>
void ReadRef(const nlohmann::json& f, const char* key, engine::Ref<T>& out) {
    if (auto it = f.find(key); it != f.end())
        engine::ObjectTemplate::ResolveObjectReference(
            *it, [&out](engine::Object* o) { out = engine::Ref<T>(dynamic_cast<T*>(o)); });
}

}  // namespace kez::template_fields
