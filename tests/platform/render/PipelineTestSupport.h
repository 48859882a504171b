/*
 * Lets a test state its render passes as lambdas and put them into a real frame. There are two
 * ways in: PassesFeature hands its passes to a renderer through the feature hook, while
 * TestRenderer enqueues the list that TestRendererData copied into it. The PipelineTest fixture
 * supplies the scene, makes an asset with one of these set-ups current, and Frame runs a step and
 * returns the camera's record. PassesFeature owns its passes, but the test renderer only borrows
 * them, so the caller must keep them alive while frames are rendered.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/Screen.h"
#include "platform/assets/Shader.h"
#include "platform/render/ForwardRenderer.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderPipeline.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/render/RenderRecorder.h"
#include "platform/scene/GameObject.h"
#include "tests/platform/render/RenderTestSupport.h"

namespace render_test {

// A pass whose work is a function, so that each test says what it records.
class LambdaPass : public engine::ScriptableRenderPass {
public:
    using Step = std::function<void(engine::ScriptableRenderContext&, engine::RenderingData&)>;
    using CmdStep = std::function<void(engine::CommandBuffer&)>;
    // `execute` may be left out for a pass that only takes part in ordering, set-up or clean-up.
    LambdaPass(std::string name, engine::RenderPassEvent evt, Step execute = {})
        : ScriptableRenderPass(std::move(name)) {
        renderPassEvent = evt;
        execute_ = std::move(execute);
    }
    // Assigned after construction and optional. Each is tested before the call, since calling an
    // empty std::function throws.
    CmdStep setup, cleanup;
    void OnCameraSetup(engine::CommandBuffer& cmd, engine::RenderingData&) override {
        if (setup) setup(cmd);
    }
    void Execute(engine::ScriptableRenderContext& context, engine::RenderingData& data) override {
        if (execute_) execute_(context, data);
    }
    void FrameCleanup(engine::CommandBuffer& cmd) override {
        if (cleanup) cleanup(cmd);
    }

private:
    Step execute_;
};

// Enqueues its passes for every camera.
class PassesFeature : public engine::ScriptableRendererFeature {
public:
    // Owned here; the renderer receives bare pointers, so the feature must live as long as frames
    // use them.
    std::vector<std::unique_ptr<LambdaPass>> passes;
    int created = 0;
    void Create() override { ++created; }
    void AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData&) override {
        // Enqueues in list order, which decides between passes with the same event.
        for (auto& p : passes) renderer.EnqueuePass(p.get());
    }
};

// A renderer that enqueues only the passes it is given.
class TestRenderer : public engine::ScriptableRenderer {
public:
    using ScriptableRenderer::ScriptableRenderer;
    std::string_view TypeName() const override { return "TestRenderer"; }
    std::vector<engine::ScriptableRenderPass*> passes;
    void Setup(engine::ScriptableRenderContext&, engine::RenderingData& data) override {
        // The given passes go in before those of the features, so they come first where events are
        // equal.
        for (auto* p : passes) EnqueuePass(p);
        AddRenderPasses(data);
    }
};

class TestRendererData : public engine::ScriptableRendererData {
public:
    std::vector<engine::ScriptableRenderPass*> passes;
    // The list is copied into the new renderer; changing `passes` on the data afterwards does not
    // reach a renderer already made.
    std::unique_ptr<engine::ScriptableRenderer> Create() override {
        auto r = std::make_unique<TestRenderer>(*this);
        r->passes = passes;
        return r;
    }
};

// A fresh engine with the recorder on, a 1920 x 1080 screen and helpers to
// build a scene.
class PipelineTest : public RenderTest {
protected:
    void SetUp() override {
        // The base set-up comes first, so that the screen, recorder and assets below are set on
        // the fresh engine.
        RenderTest::SetUp();
        engine::Screen::SetResolution(1920, 1080, true);
        engine::RenderRecorder::Enable(true, 2);
        // The order fixes the pass indices that tests expect in the draw texts: UniversalForward
        // is pass 0 and ShadowCaster is pass 1.
        lit = engine::Shader::Create("Test/Lit", {{"Forward", {{"LightMode", "UniversalForward"}}},
                                                  {"ShadowCaster", {{"LightMode", "ShadowCaster"}}},
                                                  {"DepthOnly", {{"LightMode", "DepthOnly"}}}});
        opaque = Mat("Opaque", lit);
        transparent = Mat("Glass", lit);
        // Both materials share the shader; only the queue makes this one transparent, as 3000 lies
        // beyond the opaque range.
        transparent->SetRenderQueue(3000);
        cube = std::make_shared<engine::Mesh>();
        // A single triangle whose corners reach from -0.5 to 0.5 on each axis, so its bounds are
        // those of a unit cube, which is enough for culling.
        cube->SetVertices({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}});
        cube->SetTriangles({0, 1, 2});
    }
    void TearDown() override {
        // Drops what is registered under this fixture's address before the object goes away.
        engine::UniversalRenderPipelineAsset::CreateRenderer.Remove(this);
        RenderTest::TearDown();
    }
    static std::shared_ptr<engine::Material> Mat(const std::string& name, std::shared_ptr<engine::Shader> shader) {
        auto m = std::make_shared<engine::Material>(std::move(shader));
        m->SetName(name);
        return m;
    }
    engine::Camera* MakeCamera(const std::string& name, float depth, engine::Vector3 position = {0, 0, 0}) {
        auto* go = engine::GameObject::Create(name);
        go->transform()->SetPosition(position);
        auto* c = go->AddComponent<engine::Camera>();
        c->depth = depth;
        // With a solid colour clear, the background colour a test sets is what fills the target.
        c->clearFlags = engine::CameraClearFlags::SolidColor;
        return c;
    }
    engine::MeshRenderer* MakeRenderer(const std::string& name, engine::Vector3 position,
                                       std::shared_ptr<engine::Material> material, int layer = 0) {
        auto* go = engine::GameObject::Create(name);
        // The layer is the bit number tested against a camera's culling mask and a pass's layer
        // filter: layer 5 needs 1 << 5.
        go->SetLayer(layer);
        go->transform()->SetPosition(position);
        go->AddComponent<engine::MeshFilter>()->SetSharedMesh(cube);
        auto* r = go->AddComponent<engine::MeshRenderer>();
        r->SetSharedMaterial(std::move(material));
        return r;
    }
    // An active asset whose renderer 0 is the forward renderer over `data`.
    std::shared_ptr<engine::UniversalRenderPipelineAsset> UseForward(
        std::shared_ptr<engine::ForwardRendererData> data = nullptr) {
        // Callers that need no features can pass nothing and get default data.
        if (!data) data = std::make_shared<engine::ForwardRendererData>();
        forwardData = data;
        auto asset = std::make_shared<engine::UniversalRenderPipelineAsset>();
        asset->rendererDataList.push_back(data);
        engine::GraphicsSettings::SetRenderPipelineAsset(asset);
        return asset;
    }
    std::shared_ptr<engine::UniversalRenderPipelineAsset> UseTestRenderer(
        std::vector<engine::ScriptableRenderPass*> p) {
        auto data = std::make_shared<TestRendererData>();
        // Only the pointers are moved in; ownership of the passes stays with the caller.
        data->passes = std::move(p);
        testData = data;
        auto asset = std::make_shared<engine::UniversalRenderPipelineAsset>();
        asset->rendererDataList.push_back(data);
        engine::GraphicsSettings::SetRenderPipelineAsset(asset);
        return asset;
    }
    // Returns a reference into the recorder's own record, so it should be read before further
    // frames are rendered.
    const engine::CameraRecord& Frame(const std::string& camera) {
        engine::PlayerLoop::Step(0.02);
        const engine::FrameRecord* f = engine::RenderRecorder::last();
        // Static, so that the reference returned after a failure stays valid and the caller can go
        // on with an empty record.
        static const engine::CameraRecord none;
        if (!f || !f->Camera(camera)) {
            // The ASSERT macros need a function returning void, so the failure is added by hand
            // and an empty record is returned.
            ADD_FAILURE() << "no record of camera " << camera;
            return none;
        }
        return *f->Camera(camera);
    }
    std::shared_ptr<engine::Shader> lit;
    std::shared_ptr<engine::Material> opaque, transparent;
    std::shared_ptr<engine::Mesh> cube;
    std::shared_ptr<engine::ForwardRendererData> forwardData;
    std::shared_ptr<TestRendererData> testData;
};

}  // namespace render_test
