#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/assets/Material.h"
#include "platform/assets/Texture.h"
#include "platform/math/Color.h"
#include "platform/math/Matrix4x4.h"
#include "platform/render/Camera.h"
#include "platform/render/MaterialPropertyBlock.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Turns the camera on its object into the shadow camera of cheap projected
// shadows: orthographic along the light, it renders the casters (objects
// tagged "ShadowProjector") with the replacement shader "Hidden/Shadow" into
// a 1024 × 1024 texture, and every frame each receiver (tagged
// "ShadowReciver") is drawn again on the layer "Scene" with the multiply
// material "Fast Shadow Projector/Multiply", which projects that texture
// through the receiver's own "_GlobalProjector" matrix. The camera renders
// exactly while a caster is registered.
class ShadowCameraCtrl : public engine::Behaviour {
public:
    ENGINE_COMPONENT(ShadowCameraCtrl)

    std::shared_ptr<engine::RenderTexture> _Tex;
    std::shared_ptr<engine::Material> _ProjectorMaterialShadow;
    // Byte channels, sent to the shaders unscaled (0 to 255).
    engine::Color32 _shadowColor;
    engine::Color32 _editorShaderColor;
    engine::Matrix4x4 _ProjectorMatrix;
    engine::Matrix4x4 _BiasMatrix;
    engine::Matrix4x4 _ViewMatrix;
    engine::Matrix4x4 _BPV;
    engine::Matrix4x4 _ModelMatrix;
    engine::Matrix4x4 _FinalMatrix;
    engine::MaterialPropertyBlock _MBP;
    engine::Ref<engine::Camera> _ProjectorCamera;
    std::vector<engine::Ref<engine::MeshFilter>> _ShadowProjectors;
    std::vector<engine::Ref<engine::MeshFilter>> _ShadowReceivers;

    void Initialize();
    void CreateProjectorEyeTexture();
    void RefreshMeshRender();
    void AddProjector(engine::MeshFilter* projector);
    void RemoveProjector(engine::MeshFilter* projector);
    void AddReceiver(engine::MeshFilter* receiver);
    void RemoveReceiver(engine::MeshFilter* receiver);
    // Rebuilds the matrices from the camera and queues the receivers' draws.
    // Draws nothing without casters or receivers, or for a camera whose
    // orthographic size is 0 or below or whose clip planes coincide.
    void RenderProjectors(engine::Camera* targetCamera, const std::vector<engine::Ref<engine::MeshFilter>>& projectors,
                          const std::shared_ptr<engine::Material>& material);
    // Queues one draw per receiver; empty and destroyed entries are skipped.
    void Render(const std::shared_ptr<engine::Material>& material);

    // Fields: _shadowColor and _editorShaderColor, [r, g, b, a] in bytes.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override { Initialize(); }
    void LateUpdate() override;
};

}  // namespace kez
