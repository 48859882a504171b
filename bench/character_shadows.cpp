// Character shadows. A showcase camera's frame over 2,000 props with five
// characters (two skinned renderers each, their boxes fitted in late update),
// the atlas pass and a hair target, beside the bare forward frame of the same
// scene (goal: at most 1.5x); and the five late-update fits alone, with their
// allocations counted (goal: none once steady).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "platform/app/Screen.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/math/Quaternion.h"
#include "platform/physics/Collider.h"
#include "platform/render/Camera.h"
#include "platform/render/ForwardRenderer.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderRecorder.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/LayerMask.h"
#include "rendering/KezRenderPipelineAsset.h"
#include "rendering/shadows/HairRenderer.h"
#include "rendering/shadows/UCColliderAccess.h"

using namespace engine;

namespace {

constexpr int kProps = 2000;
// Sizes the layer name table in Build, so a new count needs a matching number of names there.
// Character c sits on layer 8 + c, here 8 to 12.
constexpr int kCharacters = 5;

struct Scene {
    // Borrowed pointers. The components belong to their game objects in the scene.
    std::vector<kez::UCColliderAccess*> characters;
};

// Builds one and the same scene for both variants. The flag switches just three things: the
// fitting of the boxes, the hair renderer and the character shadow support in the asset. Props,
// characters and hair are drawn either way, so the difference between two timed frames is the cost
// of those three.
Scene Build(bool shadows) {
    Debug::SetConsoleOutput(false);
    PlayerLoop::Reset();
    Screen::SetResolution(1920, 1080, true);
    RenderRecorder::Enable(false);
    const char* layers[kCharacters] = {"Player", "Char02", "Char03", "Char04", "Char05"};
    // The names go to layers 8 to 12, the same numbers that SetLayer gets for the boxes and the
    // body parts further down.
    for (int i = 0; i < kCharacters; ++i) LayerMask::SetLayerName(8 + i, layers[i]);
    auto lit = Shader::Create("Bench/Lit", {{"Forward", {{"LightMode", "UniversalForward"}}},
                                            {"ShadowCaster", {{"LightMode", "ShadowCaster"}}},
                                            {"DepthOnly", {{"LightMode", "DepthOnly"}}}});
    auto character = Shader::Create("Bench/Character", {{"Forward", {{"LightMode", "UniversalForward"}}},
                                                        {"ShadowCaster", {{"LightMode", "ShadowCaster"}}},
                                                        {"Char", {{"LightMode", "CharacterShadowCaster"}}},
                                                        {"Cloth", {{"LightMode", "CharacterClothShadowCaster"}}}});
    auto hairShader = Shader::Create("Bench/Hair", {{"Forward", {{"LightMode", "UniversalForward"}}},
                                                    {"ShadowCaster", {{"LightMode", "ShadowCaster"}}},
                                                    {"DeepOpacityPass", {{"LightMode", "DeepOpacity"}}},
                                                    {"ShadowPassOpaque", {{"LightMode", "HairOpaque"}}},
                                                    {"ShadowPassTransparent", {{"LightMode", "HairClear"}}}});
    // Held: shaders are found while something holds them.
    static std::shared_ptr<Shader> blur;
    // Static, so the shader outlives this call and the frames after it can still find it. A later
    // Build replaces it.
    blur = Shader::Create("Hair/Gaussian Blur Flow", {{"Blur", {}}});
    auto material = std::make_shared<Material>(lit);
    auto mesh = std::make_shared<Mesh>();
    mesh->SetVertices({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}});
    mesh->SetTriangles({0, 1, 2});
    for (int i = 0; i < kProps; ++i) {
        auto* go = GameObject::Create("Prop");
        // A grid of 50 columns and 40 rows, 2 units apart. The integer division picks the row:
        // prop 0 stands at x -50, z 5 and prop 1999 at x 48, z 83, which is well inside the
        // camera's far plane of 200.
        go->transform()->SetPosition({float(i % 50) * 2 - 50, 0, float(i / 50) * 2 + 5});
        go->AddComponent<MeshFilter>()->SetSharedMesh(mesh);
        go->AddComponent<MeshRenderer>()->SetSharedMaterial(material);
    }
    auto* sun = GameObject::Create("Sun")->AddComponent<Light>();
    sun->transform()->SetRotation(Quaternion::Euler(50, -30, 0));
    sun->type = LightType::Directional;
    sun->shadows = LightShadows::Soft;
    auto* camObject = GameObject::Create("Main Camera");
    camObject->SetTag("MainCamera");
    auto* cam = camObject->AddComponent<Camera>();
    cam->transform()->SetPositionAndRotation({0, 2, -8}, Quaternion::Euler(10, 0, 0));
    cam->farClipPlane = 200;

    Scene scene;
    auto characterMaterial = std::make_shared<Material>(character);
    for (int c = 0; c < kCharacters; ++c) {
        auto* root = GameObject::Create("Hero");
        // Side by side at x -3, -1.5, 0, 1.5 and 3.
        root->transform()->SetPosition({float(c) * 1.5f - 3, 0, 0});
        auto* box = GameObject::Create("Bounds");
        box->SetLayer(8 + c);
        box->transform()->SetParent(root->transform(), false);
        box->AddComponent<BoxCollider>();
        for (int part = 0; part < 2; ++part) {
            auto* body = GameObject::Create(part ? "Cloth" : "Body");
            body->SetLayer(8 + c);
            body->transform()->SetParent(root->transform(), false);
            body->transform()->SetLocalPosition({0, 0.5f + float(part), 0});
            auto* smr = body->AddComponent<SkinnedMeshRenderer>();
            smr->SetSharedMesh(mesh);
            smr->SetSharedMaterial(characterMaterial);
            // Takes the world position, so it has to come after the parenting and the local
            // offset. Set earlier, the bounds would sit around the wrong point.
            smr->SetBounds(Bounds(body->transform()->position(), {0.8f, 1, 0.6f}));
        }
        auto* access = box->AddComponent<kez::UCColliderAccess>();
        // The bare variant keeps the component but leaves the fitting off, so both scenes hold the
        // same objects.
        access->autoBounds = shadows;
        scene.characters.push_back(access);
    }
    auto* hair = GameObject::Create("Hair");
    // Over the head of the first character, whose root is at x -3.
    hair->transform()->SetPosition({-3, 1.8f, 0});
    hair->AddComponent<MeshFilter>()->SetSharedMesh(mesh);
    // The plain mesh renderer stays enabled in both variants, so the bare frame draws the hair
    // too.
    hair->AddComponent<MeshRenderer>()->SetSharedMaterial(std::make_shared<Material>(hairShader));
    hair->AddComponent<kez::HairRenderer>()->SetEnabled(shadows);

    auto asset = std::make_shared<kez::KezRenderPipelineAsset>();
    asset->SetSupportsHDR(false);
    asset->supportsSoftShadows = true;
    asset->m_CharacterShadowSupported = shadows;
    asset->SetSupportingCharacterAmount(kCharacters - 1);
    asset->m_hairShadowType = kez::HairShadowType::DeepOpacity;
    asset->m_hairShadowBlurResolutionScale = 0.5f;
    asset->rendererDataList.push_back(std::make_shared<ForwardRendererData>());
    // Set once the scene and the asset are complete, just before the first frame runs.
    GraphicsSettings::SetRenderPipelineAsset(asset);
    // The warm-up frames, the last one recorded to show what the frame runs.
    RenderRecorder::Enable(true, 1);
    for (int i = 0; i < 3; ++i) PlayerLoop::Step(0.02);
    static bool shown[2] = {false, false};
    // The benchmarks call Build many times, so each variant prints its passes just once. The flag
    // doubles as the index: 0 for bare, 1 for shadow. Without a recorded frame of the camera
    // nothing is printed and the next Build tries again.
    if (!shown[shadows] && RenderRecorder::last() && RenderRecorder::last()->Camera("Main Camera")) {
        shown[shadows] = true;
        std::string passes;
        for (const std::string& p : RenderRecorder::last()->Camera("Main Camera")->PassNames()) passes += " | " + p;
        int characterDraws = 0;
        for (const std::string& c : RenderRecorder::last()->Camera("Main Camera")->PassCommands("UC Shadow"))
            characterDraws += c.rfind("  ", 0) == 0;
        std::printf("%s frame:%s; character shadow draws %d\n", shadows ? "shadow" : "bare", passes.c_str(),
                    characterDraws);
    }
    // Recording has to be off before the timing starts, or its cost and its allocations would
    // count as part of the frame.
    RenderRecorder::Enable(false);
    return scene;
}

// The scene handle is dropped because the player loop drives everything here. Build has already
// run its warm-up frames, so first-frame set-up stays out of the measurement.
void Frames(benchmark::State& state, bool shadows) {
    Build(shadows);
    TimeCountingAllocations(state, [] { PlayerLoop::Step(0.02); });
    // Unhooks the pipeline asset before the reset, so the next benchmark starts without this one's
    // settings.
    GraphicsSettings::SetRenderPipelineAsset(nullptr);
    PlayerLoop::Reset();
}

void BM_CharacterShadowFrame(benchmark::State& state) { Frames(state, true); }
void BM_BareFrame(benchmark::State& state) { Frames(state, false); }

// Calls the fits directly instead of stepping the loop, so neither rendering nor other components
// enter the time. One iteration is a round over the five characters.
void BM_LateUpdateFits(benchmark::State& state) {
    Scene scene = Build(true);
    TimeCountingAllocations(state, [&] {
        for (auto* c : scene.characters) c->FitBounds();
    });
    GraphicsSettings::SetRenderPipelineAsset(nullptr);
    PlayerLoop::Reset();
}

BENCHMARK(BM_CharacterShadowFrame)->Apply(kez_bench::Repeated);
BENCHMARK(BM_BareFrame)->Apply(kez_bench::Repeated);
BENCHMARK(BM_LateUpdateFits)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter r;
    kez_bench::RunInterleaved(argc, argv, r);
    // The names must match the registered functions, since results are looked up by them.
    r.PrintRatio("BM_CharacterShadowFrame", "BM_BareFrame", "frame with character and hair shadows / bare frame", 1.5);
    const auto& c = r.counters;
    // A benchmark that did not run has no entry, and at() would throw for it, so presence is
    // checked first.
    if (c.count("BM_CharacterShadowFrame") && c.count("BM_BareFrame"))
        std::printf("allocations per steady frame: with shadows %.0f, bare %.0f\n",
                    c.at("BM_CharacterShadowFrame").at("allocs"), c.at("BM_BareFrame").at("allocs"));
    if (c.count("BM_LateUpdateFits"))
        std::printf("allocations per steady round of five fits: %.0f (goal 0)\n",
                    c.at("BM_LateUpdateFits").at("allocs"));
}
