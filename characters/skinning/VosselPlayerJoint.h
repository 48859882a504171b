#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/scene/Behaviour.h"

namespace kez {

// An attachment point of a GPU-skinned model: its transform follows one bone.
class VosselPlayerJoint : public engine::Behaviour {
public:
    ENGINE_COMPONENT(VosselPlayerJoint)

    void Init(int boneIndex, std::string boneGUID) {
        this->boneIndex = boneIndex;
        this->boneGUID = std::move(boneGUID);
    }
    int BoneIndex() const { return boneIndex; }
    const std::string& BoneGUID() const { return boneGUID; }
    engine::Transform* Transform() const { return transform(); }

    // Fields: boneIndex, boneGUID.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

private:
    int boneIndex = 0;
    std::string boneGUID;
};

}  // namespace kez
