#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/loop/Coroutine.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"

namespace kez {

// Stands in for a template: when created (after `m_delay` seconds of game
// time when above 0), loads it under `target` and puts the instance in its
// own place (pose, scale, layer).
class AsyncGameObject : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AsyncGameObject)

    std::string Url;
    float m_delay = 0;
    engine::Ref<engine::GameObject> target;  // none: the placeholder's parent object

    // Kept for the pooling callers; they do nothing.
    void DealPrefab() {}
    void DealPrefab(engine::GameObject*) {}
    void ReturnPrefab() {}
    void ReturnPrefab(AsyncGameObject*) {}

    // Fields: Url, m_delay, target (an object of the template).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;

private:
    void Load();
    engine::Routine LoadAfterDelay();
};

}  // namespace kez
