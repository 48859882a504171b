#pragma once

#include <functional>

#include "platform/scene/Behaviour.h"

namespace engine {
class GameObject;
}

namespace kez {

// Tells a script callback once, with its own object, when the object's
// particle system has played for its duration (at once when there is none).
// Disabling disarms it and forgets the callback, which suits pooled effects.
class LuaParticleEvent : public engine::Behaviour {
public:
    ENGINE_COMPONENT(LuaParticleEvent)
    using GameObjectDelegate = std::function<void(engine::GameObject* go)>;

    // Stores the callback and re-arms the timer; the time counted so far stays.
    void SetComplete(GameObjectDelegate complete);
    // Forgets the callback and disarms: timer 0, not completed.
    void Reset();
    void Pause(bool value) { mPause = value; }

    bool didComplete = false;
    bool mPause = false;
    float mTimer = 0;
    float mTotalTime = 0;

protected:
    void Start() override;
    void Update() override;
    void OnDisable() override { Reset(); }

private:
    GameObjectDelegate mComplete;
};

}  // namespace kez
