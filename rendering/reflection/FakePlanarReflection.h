#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/assets/Material.h"
#include "platform/assets/Texture.h"
#include "platform/math/Matrix4x4.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderPipeline.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"

namespace kez {

// A reflection camera that follows a source camera mirrored in a
// horizontal plane and renders into a half-screen texture, which a material
// receives as "_ReflectImage"; it can also publish a baked reflection probe.
// The two switches, the height and the mirrored object are read when it
// starts. While the source camera draws, the mirrored object's materials
// cull back faces; while this camera draws, front faces (a "_CullMode" of 0
// stays 0).
class FakePlanarReflection : public engine::Behaviour {
public:
    ENGINE_COMPONENT(FakePlanarReflection)

    bool enableStaticPlanarReflection = true;
    bool enableDynamicPlanarReflection = true;
    engine::Ref<engine::Camera> srcCamera;
    std::shared_ptr<engine::Material> srcMat;
    engine::Ref<engine::GameObject> renderObject;
    float height = 0;
    engine::Ref<engine::GameObject> bakedProbe;
    std::shared_ptr<engine::Texture> bakedCubemap;

    std::vector<std::shared_ptr<engine::Material>> reflMats;
    engine::Ref<engine::Camera> currCamera;
    std::shared_ptr<engine::RenderTexture> reflectTexture;
    engine::Matrix4x4 trans;

    // Stored fields: the switches, height, srcMat and bakedCubemap ({"$ref"}),
    // srcCamera, renderObject and bakedProbe ({"$node": path}, the camera
    // with "component": "Camera").
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void SetCullMode(float mode);
    bool dynamic_ = false;  // the dynamic switch as it was at start
    bool subscribed_ = false;
    engine::RenderCallbackId beginCamera_ = 0;
};

// Publishes the baked reflection probe on its object to the reflecting
// shaders when it starts.
class PassPlanarReflectionParameters : public engine::Behaviour {
public:
    ENGINE_COMPONENT(PassPlanarReflectionParameters)

    bool enableStaticPlanarReflection = true;
    std::shared_ptr<engine::Texture> bakedCubemap;
    engine::Ref<engine::ReflectionProbe> probe;

    // Stored fields: enableStaticPlanarReflection, bakedCubemap ({"$ref"}).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override;
};

}  // namespace kez
