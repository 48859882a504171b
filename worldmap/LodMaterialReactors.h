#pragma once

#include <memory>
#include <vector>

#include "platform/anim/AnimationCurve.h"
#include "platform/assets/Material.h"
#include "platform/render/Renderer.h"
#include "worldmap/LodBase.h"

namespace kez {

// Reactors that write a value into shared materials, so every object that
// uses the material follows.

// The alpha of "_BaseColor" of its renderer's shared material.
class LodAlpha : public LodBase {
public:
    ENGINE_COMPONENT(LodAlpha)
    engine::AnimationCurve mAlphaCurve;
    std::shared_ptr<engine::Material> material;
    void UpdateLod() override;
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

// "_ControlVis" of its renderer's shared material, with a world camera.
class LodFog : public LodBase {
public:
    ENGINE_COMPONENT(LodFog)
    engine::AnimationCurve m_ctrl_vis;
    engine::Ref<engine::Renderer> m_renderer;
    std::shared_ptr<engine::Material> m_material;
    void UpdateLod() override;
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);
};

// "_Alpha" on the shared materials of every renderer below it, and the
// hierarchy on "Hide" when the alpha is 0.001 or less, else "SceneNoLight".
class LodHighMap : public LodBase {
public:
    ENGINE_COMPONENT(LodHighMap)
    engine::AnimationCurve m_alpha_curve;
    std::vector<std::shared_ptr<engine::Material>> materials;
    int m_hide_layer = -1;
    int m_show_layer = -1;
    // The layer set last; none at first.
    int m_current_layer = -1;
    void UpdateLod() override;
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    // Registers and collects the materials; no update.
    void Start() override;
};

}  // namespace kez
