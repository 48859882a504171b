/*
 * Registers the joint type with a reader that copies its bone index and GUID out of JSON.
 */
#include "characters/skinning/VosselPlayerJoint.h"

#include "platform/scene/ComponentRegistry.h"

namespace kez {
namespace {

const bool registered = [] {
    engine::ComponentRegistry::Register<VosselPlayerJoint>(&VosselPlayerJoint::ReadFields);
    return true;
}();

}  // namespace

void VosselPlayerJoint::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    auto& j = dynamic_cast<VosselPlayerJoint&>(component);
    if (!fields.is_object()) return;
    // A missing or wrongly typed field leaves its member as it was: 2.0 counts as a float and is
    // skipped.
    if (auto it = fields.find("boneIndex"); it != fields.end() && it->is_number_integer()) j.boneIndex = it->get<int>();
    if (auto it = fields.find("boneGUID"); it != fields.end() && it->is_string()) j.boneGUID = it->get<std::string>();
}

}  // namespace kez
