#pragma once

#include "platform/loop/Coroutine.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// A scene object that reacts to day/night switches: it registers with the
// shared lighting manager when enabled (and turns its night look on when
// enabled at night), and applies each switch after a random delay of 0 to
// 1 s while active, at once otherwise. The base class only registers.
class NightObject : public engine::Behaviour {
public:
    ENGINE_COMPONENT(NightObject)

    void SetLightOn(bool b);

    // Applies the state after the delay (scaled time).
    virtual engine::Routine DoSetLightOn(bool b, float delay);
    // Applies the state now.
    virtual void DoSetLightOnNow(bool b);

protected:
    void OnEnable() override;
};

}  // namespace kez
