/*
 * Compares two scene switches with the values last sent and, when either differs, sends both to
 * GraphicsSettingManager. The cur_ fields start equal to the switches, so a component left at its
 * defaults sends nothing on its first frame.
 */
#include "rendering/reflection/SSFPRModify.h"

#include <nlohmann/json.hpp>

#include "rendering/GraphicsSettingManager.h"
#include "rendering/scene/SceneFieldReaders.h"

namespace kez {

void SSFPRModify::Update() {
    if (enableSSFPR == cur_enableSSFPR && enableSpecialEffect == cur_enableSpecialEffect) return;
    cur_enableSSFPR = enableSSFPR;
    cur_enableSpecialEffect = enableSpecialEffect;
    GraphicsSettingManager::SetSSFPREnable(enableSSFPR);
    GraphicsSettingManager::SetSSFPREffectEnable(enableSpecialEffect);
}

void SSFPRModify::OnDestroy() {
    GraphicsSettingManager::SetSSFPREnable(false);
    GraphicsSettingManager::SetSSFPREffectEnable(false);
}

void SSFPRModify::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& m = dynamic_cast<SSFPRModify&>(component);
    if (!f.is_object()) return;
    scene_fields::Read(f, "enableSSFPR", m.enableSSFPR);
    scene_fields::Read(f, "enableSpecialEffect", m.enableSpecialEffect);
    // Loading the last-sent values as well lets scene data make them differ from the switches,
    // which forces a send on the next Update.
    scene_fields::Read(f, "cur_enableSSFPR", m.cur_enableSSFPR);
    scene_fields::Read(f, "cur_enableSpecialEffect", m.cur_enableSpecialEffect);
}

}  // namespace kez
