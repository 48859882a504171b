/*
 * Switching day and night walks the registered night objects, tells each live one and drops
 * entries whose handle has cleared, then stores the flag and sets the shader keyword. Objects are
 * held twice, as handles and as raw pointers at matching indexes, and the raw copy is read only
 * while the engine's count of cleared handles has not moved. Light transitions take another path:
 * the start and target values are written into the handler, whose own update carries them on.
 */
#include "rendering/lighting/LightingManager.h"

#include <algorithm>

#include "platform/assets/Shader.h"
#include "platform/loop/ResetList.h"
#include "platform/render/Light.h"
#include "rendering/lighting/LightingHandler.h"
#include "rendering/lighting/NightObject.h"

namespace kez {

LightingManager LightingManager::INSTANCE;

namespace {
const bool kResetRegistered = engine::ResetList::Add("LightingManager", &LightingManager::Reset);
}

void LightingManager::Reset() {
    (void)kResetRegistered;
    INSTANCE = LightingManager();
}

LightingHandler* LightingManager::lightingHandler() const { return lightingHandler_.get(); }

void LightingManager::SetLightingHandler(LightingHandler* handler) { lightingHandler_ = handler; }

bool LightingManager::UpdateLighting(engine::Color originalDirectionColor, float originalDirectionIntensity,
                                     engine::Color newDirectionColor, float newDirectionIntensity, float updateTime,
                                     float passedTime, std::string* error) {
    LightingHandler* handler = lightingHandler_.get();
    const char* reason = !handler ? "LightingManager.UpdateLighting: no lighting handler is set"
                         : !handler->directionLight
                             ? "LightingManager.UpdateLighting: the lighting handler has no light"
                             : nullptr;
    if (reason) {
        if (error) *error = reason;
        return false;
    }
    handler->originalDirectionColor = originalDirectionColor;
    handler->originalDirectionIntensity = originalDirectionIntensity;
    handler->newDirectionColor = newDirectionColor;
    handler->newDirectionIntensity = newDirectionIntensity;
    handler->updateTime = updateTime;
    handler->updateTimer = passedTime;
    // The light takes the starting values at once, even when passedTime is above 0.
    handler->directionLight->intensity = originalDirectionIntensity;
    handler->directionLight->color = originalDirectionColor;
    handler->isUpdatingLight = true;
    return true;
}

void LightingManager::RegisterNightObject(NightObject* obj) {
    const bool listed = std::any_of(nightObjectList_.begin(), nightObjectList_.end(),
                                    [obj](const engine::Ref<NightObject>& r) { return r.get() == obj; });
    if (listed) return;
    nightObjectList_.emplace_back(obj);
    // Both lists grow together, since SetIsNight uses one index for either. objectsAt_ needs no
    // change, as adding an object clears no handle.
    objects_.push_back(obj);
}

void LightingManager::SetIsNight(bool isNight) {
    if (isNight != isNight_) {
        pruned_.clear();
        // By index: an object told of the switch may register another one.
        for (std::size_t i = 0; i < nightObjectList_.size(); ++i) {
            // While no handle was cleared the object is still the one listed.
            NightObject* obj = objectsAt_ == engine::ObjectLife::clears() ? objects_[i] : nightObjectList_[i].get();
            if (obj) obj->SetLightOn(isNight);
            else pruned_.push_back(i);
        }
        // Erasing from the back keeps the remaining indexes valid: with 1 and 3 to drop, removing
        // 1 first would move entry 3 to 2.
        for (auto it = pruned_.rbegin(); it != pruned_.rend(); ++it) {
            nightObjectList_.erase(nightObjectList_.begin() + std::ptrdiff_t(*it));
            objects_.erase(objects_.begin() + std::ptrdiff_t(*it));
        }
        // Rebuilding the raw pointers from the handles lets later switches skip the handle lookup
        // until another handle is cleared.
        if (objectsAt_ != engine::ObjectLife::clears()) {
            objects_.clear();
            for (const auto& r : nightObjectList_) objects_.push_back(r.get());
            objectsAt_ = engine::ObjectLife::clears();
        }
    }
    // Stored after the walk, so an object asking isNight() during it still gets the old value; one
    // that registers meanwhile is reached by the loop itself.
    isNight_ = isNight;
    if (isNight) engine::Shader::EnableKeyword("_TIME_NIGHT");
    else engine::Shader::DisableKeyword("_TIME_NIGHT");
}

}  // namespace kez
