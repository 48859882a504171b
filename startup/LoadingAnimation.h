#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"

namespace engine {
class GameObject;
}

namespace kez {

// Moves the loading art sideways with the device's tilt: every frame the
// background, the figure and the pendants cover a tenth of the way to where
// the tilt puts them. A device lying flat leaves them where they are.
class LoadingAnimation : public engine::Behaviour {
public:
    ENGINE_COMPONENT(LoadingAnimation)
    static constexpr float kMaxTilt = 0.2f;
    static constexpr float kBackRange = 256;
    static constexpr float kManRange = 128;

    engine::Ref<engine::GameObject> BackGround;
    engine::Ref<engine::GameObject> LoadingMan;
    std::vector<engine::Ref<engine::GameObject>> Pendants;
    engine::Vector3 _finalBackPosition;
    engine::Vector3 _finalManPosition;

    engine::Vector3 BackPosition() const;
    void SetBackPosition(engine::Vector3 position);
    engine::Vector3 ManPosition() const;
    void SetManPosition(engine::Vector3 position);
    void AddPendant(engine::GameObject* obj);

    // Fields from data: BackGround, LoadingMan ({"$node": path}), Pendants
    // (an array of them).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Update() override;
};

}  // namespace kez
