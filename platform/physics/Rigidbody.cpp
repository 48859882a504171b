/*
 * Loads the settings of 3D and 2D bodies from JSON into existing components. Input that is not an
 * object changes nothing, and missing fields keep their values.
 */
#include "platform/physics/Rigidbody.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace engine {

void Rigidbody::ReadFields(Component& component, const nlohmann::json& f) {
    auto& b = dynamic_cast<Rigidbody&>(component);
    if (!f.is_object()) return;
    b.isKinematic = f.value("isKinematic", b.isKinematic);
    b.useGravity = f.value("useGravity", b.useGravity);
}

void Rigidbody2D::ReadFields(Component& component, const nlohmann::json& f) {
    auto& b = dynamic_cast<Rigidbody2D&>(component);
    if (!f.is_object()) return;
    // Clamping keeps the cast inside the enum: 7 becomes 2, Static.
    if (auto it = f.find("bodyType"); it != f.end() && it->is_number_integer())
        b.bodyType = static_cast<RigidbodyType2D>(std::clamp(it->get<int>(), 0, 2));
    // Read after bodyType, so it decides when both are present: bodyType 2 with isKinematic true
    // ends as Kinematic.
    if (auto it = f.find("isKinematic"); it != f.end() && it->is_boolean()) b.SetIsKinematic(it->get<bool>());
}

}  // namespace engine
