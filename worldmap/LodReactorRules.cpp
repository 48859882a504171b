/*
 * Gives the reactors common rules for layers, hiding by scale and facing the camera, and typed
 * readers for their JSON fields. The readers share one contract: a missing or null field leaves
 * the output alone, so the member's default stands, and a value of the wrong kind throws an error
 * naming the owner and the field. Each output is assigned only after its value has been checked,
 * so a failed read does not leave it half written.
 */
#include "worldmap/LodReactorRules.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "characters/HideRecord.h"
#include "platform/math/Quaternion.h"
#include "platform/scene/Transform.h"
#include "worldmap/CSWorldCamera.h"
#include "worldmap/LodScaleManager.h"

namespace kez {

namespace {
// The comparison is strict and made per axis, so a scale of exactly 0.01 still shows, while a
// negative one hides.
constexpr float kHiddenScale = 0.01f;
}

// The recursion passes true, so with children set the layer reaches all descendants. The earlier
// layers are overwritten and not recorded.
void LodReactorRules::SetLayer(engine::GameObject& go, int layer, bool children) {
    go.SetLayer(layer);
    if (!children) return;
    for (engine::Transform* child : go.transform()->children())
        if (child) SetLayer(*child->gameObject(), layer, true);
}

void LodReactorRules::ApplyHideRule(engine::GameObject& go, engine::Vector3 scale, const engine::Object& reactor,
                                    int hideLayer, int showLayer, bool children) {
    // One small axis is enough: (1, 0.005, 1) hides the object.
    if (scale.x < kHiddenScale || scale.y < kHiddenScale || scale.z < kHiddenScale) {
        HideRecord::Hide(go, reactor, hideLayer, children);
    } else if (HideRecord::IsHeldBy(go, reactor)) {
        // Reached only when this reactor holds the object hidden, so a normal scale does not touch
        // the layer of an object it never hid.
        HideRecord::Show(go, reactor, showLayer, children);
    }
}

// Without a camera, angle stays unchanged and the result is false. With apply false the angle is
// still computed, so a caller can use it without turning the object.
bool LodReactorRules::ApplyBillboard(engine::GameObject& go, engine::Vector3& angle, bool apply) {
    engine::Camera* camera = CSWorldCamera::camera();
    if (!camera) return false;
    // Only the pitch follows the camera: a camera pitch of 30 and an incoming z of 10 give (30,
    // 45, 10).
    angle = engine::Vector3(camera->transform()->eulerAngles().x, 45, angle.z);
    if (apply) go.transform()->SetRotation(engine::Quaternion::Euler(angle));
    return true;
}

namespace {

// The returned pointer refers into the given JSON and must not outlive it.
const nlohmann::json* field(const nlohmann::json& fields, const char* name) {
    auto it = fields.find(name);
    return it == fields.end() || it->is_null() ? nullptr : &*it;
}

[[noreturn]] void wrongKind(const char* owner, const char* name, const char* kind) {
    throw std::runtime_error(std::string(owner) + ": " + name + " is not " + kind);
}

}  // namespace

void LodFields::Curve(const char* name, engine::AnimationCurve& out) const {
    const nlohmann::json* v = field(fields, name);
    if (!v) return;
    std::string error;
    std::optional<engine::AnimationCurve> curve = engine::AnimationCurve::FromJson(*v, &error);
    if (!curve) throw std::runtime_error(std::string(owner) + ": " + name + ": " + error);
    out = std::move(*curve);
}

void LodFields::Float(const char* name, float& out) const {
    if (const nlohmann::json* v = field(fields, name)) {
        // Integers pass as well, so 7 is read as 7.0.
        if (!v->is_number()) wrongKind(owner, name, "a number");
        out = v->get<float>();
    }
}

void LodFields::Int(const char* name, int& out) const {
    if (const nlohmann::json* v = field(fields, name)) {
        // Stricter than Float: 2 is accepted, but 2.0 is stored as a floating-point number and
        // throws.
        if (!v->is_number_integer()) wrongKind(owner, name, "an integer");
        out = v->get<int>();
    }
}

void LodFields::Bool(const char* name, bool& out) const {
    if (const nlohmann::json* v = field(fields, name)) {
        if (!v->is_boolean()) wrongKind(owner, name, "true or false");
        out = v->get<bool>();
    }
}

void LodFields::Text(const char* name, std::string& out) const {
    if (const nlohmann::json* v = field(fields, name)) {
        if (!v->is_string()) wrongKind(owner, name, "a text");
        out = v->get<std::string>();
    }
}

void LodFields::Vector(const char* name, engine::Vector3& out) const {
    if (const nlohmann::json* v = field(fields, name)) {
        // The array and size tests come first, because indexing past the end of a const JSON array
        // is undefined.
        if (!v->is_array() || v->size() != 3 || !(*v)[0].is_number() || !(*v)[1].is_number() || !(*v)[2].is_number())
            wrongKind(owner, name, "three numbers");
        out = engine::Vector3((*v)[0].get<float>(), (*v)[1].get<float>(), (*v)[2].get<float>());
    }
}

void LodFields::Ints(const char* name, std::vector<int>& out) const {
    if (const nlohmann::json* v = field(fields, name)) {
        if (!v->is_array()) wrongKind(owner, name, "a list of integers");
        // Collected aside and moved at the end: for [1, 2, "x"] the third element throws and out
        // keeps its old items. An empty list is valid and empties out.
        std::vector<int> read;
        for (const auto& e : *v) {
            if (!e.is_number_integer()) wrongKind(owner, name, "a list of integers");
            read.push_back(e.get<int>());
        }
        out = std::move(read);
    }
}

void LodFields::Bools(const char* name, std::vector<bool>& out) const {
    if (const nlohmann::json* v = field(fields, name)) {
        if (!v->is_array()) wrongKind(owner, name, "a list of true or false");
        std::vector<bool> read;
        for (const auto& e : *v) {
            // Numbers do not pass as flags, so [1, 0] throws.
            if (!e.is_boolean()) wrongKind(owner, name, "a list of true or false");
            read.push_back(e.get<bool>());
        }
        out = std::move(read);
    }
}

}  // namespace kez
