#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/math/Color.h"
#include "platform/scene/Ref.h"

namespace kez {

class LightingHandler;
class NightObject;

// The client's day/night state: the flag, the night objects told of each
// switch, the handler that light transitions go to and the global keyword
// "_TIME_NIGHT". One shared instance lives for the whole process (client
// restarts keep it); the scripts may make more, but night objects only ever
// use the shared one. Main thread only.
class LightingManager {
public:
    static LightingManager INSTANCE;
    static LightingManager& GetInstance() { return INSTANCE; }

    LightingHandler* lightingHandler() const;
    void SetLightingHandler(LightingHandler* handler);
    // Plain accessors: writing the flag tells nobody and leaves the keyword.
    bool isNight() const { return isNight_; }
    void SetIsNightFlag(bool isNight) { isNight_ = isNight; }

    // Starts a transition of the handler's light; false, with the reason in
    // *error, without a handler or without a light on it.
    bool UpdateLighting(engine::Color originalDirectionColor, float originalDirectionIntensity,
                        engine::Color newDirectionColor, float newDirectionIntensity, float updateTime,
                        float passedTime, std::string* error = nullptr);
    // Appends the object unless it is listed already.
    void RegisterNightObject(NightObject* obj);
    // On a change, tells every live listed object in list order and drops the
    // destroyed ones; then stores the flag and sets the keyword either way.
    void SetIsNight(bool isNight);

    std::size_t NightObjectCount() const { return nightObjectList_.size(); }

    // The shared instance as at start-up (the engine's reset).
    static void Reset();

private:
    std::vector<engine::Ref<NightObject>> nightObjectList_;
    std::vector<std::size_t> pruned_;  // kept between switches: no allocation per switch
    // The listed objects themselves, index for index, good while the
    // engine's count of cleared handles is `objectsAt_` (none of them went).
    std::vector<NightObject*> objects_;
    std::uint64_t objectsAt_ = UINT64_MAX;
    engine::Ref<LightingHandler> lightingHandler_;
    bool isNight_ = false;
};

}  // namespace kez
