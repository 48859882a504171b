#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Ref.h"

namespace kez {

struct CustomRootInfo {
    std::string key;
    engine::Ref<engine::GameObject> go;
};

// Attachment points by text key, filled when the engine creates the component.
class AnimRootController : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AnimRootController)
    AnimRootController() = default;
    AnimRootController(const AnimRootController& other) : engine::Behaviour(other), rootArray(other.rootArray) {}
    // Out of line, so that every user of the class links the registration.
    ~AnimRootController() override;

    std::vector<CustomRootInfo> rootArray;
    std::map<std::string, engine::Ref<engine::GameObject>, std::less<>> rootDic;

    // The object under the key, or null (no log: callers probe for optional points).
    engine::GameObject* GetBone(std::string_view rootType) const;
    int GetBoneCount() const { return static_cast<int>(rootArray.size()); }
    // A later entry of an equal key wins.
    void BuildRootDic();

    // Field: rootArray [{key, go: {"$node": path}}].
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override { BuildRootDic(); }
};

}  // namespace kez
