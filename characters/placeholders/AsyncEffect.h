#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "characters/effects/ParticleLayer.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {

// Stands in for an effect template: when it starts (or when asked), loads the
// effect under `parent` and hands it the layering settings it carries.
class AsyncEffect : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AsyncEffect)
    using OnLoadSuccess = std::function<void(engine::GameObject* placeholder)>;

    AsyncEffect() = default;
    // A copy has loaded nothing yet.
    AsyncEffect(const AsyncEffect& other);

    // Called with the placeholder's own object once the effect is placed.
    OnLoadSuccess onLoadSuccess;
    std::string url;
    engine::Ref<engine::GameObject> replaceTarget;  // carried, not read
    engine::Ref<engine::GameObject> parent;         // none: the placeholder's own object

    // The effect layering's settings (see ParticleLayer).
    engine::Ref<UIWidget> mTarget;
    ParticleLayer::RenderType mType = ParticleLayer::RenderType::NONE;
    bool useRenderQueue = true;
    int mDepth = 0;
    bool useSharedMatrl = false;
    int mOrder = 0;
    engine::Ref<engine::GameObject> root;
    bool baseOnWindow = false;

    bool _loaded = false;

    // Requests the effect; the start then loads nothing more, a later call
    // loads once again.
    void Load();

    // Fields: url, replaceTarget, parent, root (objects of the template),
    // mTarget (a widget of the template), mType (0 to 2), useRenderQueue,
    // mDepth, useSharedMatrl, mOrder, baseOnWindow.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override;

private:
    void Place(engine::GameObject* effect, engine::GameObject* under);
};

}  // namespace kez
