#pragma once

// Reading the world map's components from object templates: a value of the
// wrong type throws, which the registry reports as the component's error.

#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/anim/AnimationCurve.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/math/Vector2.h"
#include "platform/scene/Object.h"

namespace kez::fields {

template <class T>
void Read(const nlohmann::json& f, const char* key, T& out) {
    out = f.value(key, out);
}

inline void ReadVector2(const nlohmann::json& f, const char* key, engine::Vector2& out, const char* owner) {
    auto it = f.find(key);
    if (it == f.end() || it->is_null()) return;
    if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
        throw std::runtime_error(std::string(owner) + ": " + key + " is not [x, y]");
    out = engine::Vector2((*it)[0].get<float>(), (*it)[1].get<float>());
}

inline void ReadCurve(const nlohmann::json& f, const char* key, engine::AnimationCurve& out, const char* owner) {
    auto it = f.find(key);
    if (it == f.end() || it->is_null()) return;
    std::string error;
    std::optional<engine::AnimationCurve> curve = engine::AnimationCurve::FromJson(*it, &error);
    if (!curve) throw std::runtime_error(std::string(owner) + ": " + key + ": " + error);
    out = std::move(*curve);
}

// A {"$node": path, "component": type} field into a handle of the same build.
template <class T>
void ReadNode(const nlohmann::json& f, const char* key, engine::Ref<T>& out) {
    auto it = f.find(key);
    if (it == f.end() || it->is_null()) return;
    engine::ObjectTemplate::ResolveObjectReference(
        *it, [&out](engine::Object* o) { out = engine::Ref<T>(dynamic_cast<T*>(o)); });
}

}  // namespace kez::fields
