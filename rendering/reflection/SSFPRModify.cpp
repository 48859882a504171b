#include "rendering/reflection/SSFPRModify.h"

#include "rendering/GraphicsSettingManager.h"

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

}  // namespace kez
