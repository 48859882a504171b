#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "characters/skinning/VosselAnimation.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"

namespace kez {

// Stands in for a GPU-skinned model: loads the model template below its own
// object (at start with `m_auto_load`, on each layer change of the formation
// unit on its object, or when the scripts ask), then plays `actionName` on
// it. Nothing loads while the object is on the layer "Hide".
//
// Only the newest request counts: an older load that arrives later is given
// back unseen. A reload gives back exactly the instances this placeholder
// loaded before and leaves other children alone.
class AsyncVosselModel : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AsyncVosselModel)
    using UpdateDelegate = std::function<void(bool success, engine::GameObject* model)>;

    AsyncVosselModel() = default;
    // A copy has loaded nothing.
    AsyncVosselModel(const AsyncVosselModel& other);

    // Called once per assignment, when the newest load ends (also on failure).
    UpdateDelegate onLoadFinish;
    std::string Url;
    std::string modelName;  // carried, not read
    std::string actionName;
    VosselWrapMode wrapMode = VosselWrapMode::Loop;
    bool m_auto_load = false;
    bool m_loaded = false;  // the model is requested or there; a failed load clears it

    void initiativeLoad();
    void setLoaded(bool loaded) { m_loaded = loaded; }
    bool getLoaded() const { return m_loaded; }
    void Execute() {}
    void Recover() {}
    // The formation unit's layer-change callback.
    void layerChange();

    // Fields: Url, modelName, actionName, wrapMode (0 Once, 1 Loop), m_auto_load.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override;

private:
    void Loaded(int request, bool ok, engine::GameObject* model);

    int request_ = 0;  // the newest request
    std::vector<engine::Ref<engine::GameObject>> models_;
};

}  // namespace kez
