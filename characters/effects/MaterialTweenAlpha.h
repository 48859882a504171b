#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "platform/anim/Ease.h"
#include "platform/anim/Tween.h"
#include "platform/render/Renderer.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace kez {

// Fades the alpha of its renderer's own material from `from` to `to` each
// time its object is enabled; disabling stops the fade where it is.
class MaterialTweenAlpha : public engine::Behaviour {
public:
    ENGINE_COMPONENT(MaterialTweenAlpha)
    MaterialTweenAlpha() = default;
    // A copy finds its own renderer and runs no tween yet.
    MaterialTweenAlpha(const MaterialTweenAlpha& other)
        : engine::Behaviour(other), ease(other.ease), from(other.from), to(other.to), duration(other.duration) {}

    engine::Ref<engine::Renderer> _renderer;
    std::shared_ptr<engine::Tweener> _tweener;
    engine::Ease ease = engine::Ease::Linear;
    float from = 0;
    float to = 1;
    float duration = 1;

    // Fields: ease (the ease's number), from, to, duration.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
};

// The fades for templates.
void RegisterFadeComponents();

}  // namespace kez
