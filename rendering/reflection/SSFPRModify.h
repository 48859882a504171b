#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/Behaviour.h"

namespace kez {

// Switches the screen-space reflection and its special-effect mode from a
// scene: a change of either field reaches the settings asset on the next
// frame; destroying the component switches both off.
class SSFPRModify : public engine::Behaviour {
public:
    ENGINE_COMPONENT(SSFPRModify)

    bool enableSSFPR = true;
    bool enableSpecialEffect = false;
    bool cur_enableSSFPR = true;
    bool cur_enableSpecialEffect = false;

    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Update() override;
    void OnDestroy() override;
};

}  // namespace kez
