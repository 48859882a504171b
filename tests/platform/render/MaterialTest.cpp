/*
 * Exercises shader lookup, materials, global shader values and per-renderer property blocks
 * through their public calls, with the render test fixture under each test. Two kinds of state are
 * at play: process-wide tables (shaders by name, globals, keywords, warm-up records) and values
 * held by one material or renderer. Most checks follow a value from where it is set to where it is
 * read, then change or drop one side to show which object owns it. Steps within a test build on
 * earlier ones, so their order matters.
 */
#include "platform/assets/AssetBundle.h"
#include "platform/assets/GraphicsBuffer.h"
#include "platform/assets/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "tests/platform/render/RenderTestSupport.h"

using namespace engine;

namespace {

using MaterialTest = render_test::RenderTest;

// The caller gets the reference that keeps the shader findable, so it must hold the result for as
// long as it looks the shader up by name. Pass order fixes the indices the tests use: ForwardLit
// is 0, ShadowCaster 1 and DeepOpacityPass 2, the last with no tags.
std::shared_ptr<Shader> hairShader() {
    return Shader::Create("Kez/Hair",
                          {{"ForwardLit", {{"LightMode", "UniversalForward"}}},
                           {"ShadowCaster", {{"LightMode", "ShadowCaster"}}},
                           {"DeepOpacityPass", {}}},
                          {{"RenderType", "Transparent"}});
}

TEST_F(MaterialTest, ShadersAreFoundByNameWithTheirPassesAndTags) {
    auto shader = hairShader();
    shader->properties = {"_Color", "_MainTex"};
    EXPECT_EQ(Shader::Find("Kez/Hair"), shader);
    EXPECT_EQ(Shader::Find("Kez/None"), nullptr);
    EXPECT_EQ(Shader::PropertyToID("_Color"), Shader::PropertyToID(std::string("_Color")));
    EXPECT_NE(Shader::PropertyToID("_Color"), Shader::PropertyToID("_MainTex"));

    // The material takes a reference of its own to the shader, which is why the end of the test
    // has to drop two.
    Material m(shader);
    EXPECT_EQ(m.passCount(), 3);
    EXPECT_EQ(m.FindPass("shadowcaster"), 1);  // any letter case
    EXPECT_EQ(m.FindPass("ShadowPassOpaque"), -1);
    EXPECT_EQ(m.GetPassName(2), "DeepOpacityPass");
    // Index 3 is one past the last pass and reads as an empty name, while a name that is not found
    // gives -1.
    EXPECT_EQ(m.GetPassName(3), "");
    EXPECT_EQ(shader->FindPassTagValue(0, "LightMode"), "UniversalForward");
    EXPECT_EQ(m.GetTag("RenderType"), "Transparent");
    EXPECT_EQ(m.GetTag("Queue", false, "none"), "none");
    EXPECT_TRUE(m.HasProperty("_Color"));
    EXPECT_TRUE(m.HasProperty(Shader::PropertyToID("_MainTex")));
    EXPECT_FALSE(m.HasProperty("_Cutoff"));
    m.SetFloat("_Cutoff", 0.5f);  // kept, though the shader does not declare it
    EXPECT_FLOAT_EQ(m.GetFloat("_Cutoff"), 0.5f);
    EXPECT_FALSE(m.HasProperty("_Cutoff"));

    // The queue is the shader's until set.
    shader->renderQueue = 3000;
    // The material was built before the shader's queue changed, so 3000 shows that the value is
    // looked up on reading and not copied at construction.
    EXPECT_EQ(m.renderQueue(), 3000);
    EXPECT_TRUE(m.SetRenderQueue(2450));
    EXPECT_EQ(m.renderQueue(), 2450);

    ShaderWarmupSetup layout{{{"Position", "Float32", 3, 0}, {"Normal", "Float16", 2, 0}, {"Tangent", "UNorm8", 4, 0}}};
    EXPECT_TRUE(ShaderWarmup::WarmupShader(shader, layout));
    // A null shader is refused and leaves no record, so the count below stays at one.
    EXPECT_FALSE(ShaderWarmup::WarmupShader(nullptr, layout));
    ASSERT_EQ(ShaderWarmup::records().size(), 1u);
    EXPECT_EQ(ShaderWarmup::records()[0].setup.vdecl, layout.vdecl);

    // Both references have to go before the lookup can fail. The warm-up record made above does
    // not keep the shader alive either.
    shader.reset();
    m.shader.reset();
    EXPECT_EQ(Shader::Find("Kez/Hair"), nullptr);  // gone with its last holder
}

TEST_F(MaterialTest, BundleShadersCarryTheirPassesAndAreFound) {
    auto bundle =
        AssetBundle::LoadFromFile(std::string(KEZ_BINARY_DIR) + "/fixtures/Bundles/Android/shaders/common.bytes");
    ASSERT_TRUE(bundle);
    auto unlit = bundle->LoadAsset<Shader>("unlit");
    ASSERT_TRUE(unlit);
    EXPECT_EQ(Shader::Find("Kez/Unlit"), unlit);
    EXPECT_EQ(unlit->FindPass("ShadowCaster"), 1);
    EXPECT_EQ(unlit->FindSubshaderTagValue("RenderType"), "Opaque");
    // Here the shader stops being found although this test still holds a pointer to it: unloading
    // with true takes it out of the name lookup without waiting for the last holder.
    bundle->Unload(true);
    EXPECT_EQ(Shader::Find("Kez/Unlit"), nullptr);
}

TEST_F(MaterialTest, GlobalsOfEveryKindAndGlobalKeywords) {
    Shader::SetGlobalFloat("_DownSampleValue", 2.5f);
    Shader::SetGlobalInt("_Count", 7);
    Shader::SetGlobalVector("reflectParameters", {1, 2, 3, 4});
    Shader::SetGlobalColor("_Tint", Color(0.5f, 0.25f, 0, 1));
    // A translation sits in the fourth column, so the y offset of 2 is what m13 reads back below.
    Matrix4x4 m = Matrix4x4::Translate({1, 2, 3});
    Shader::SetGlobalMatrix("_UCWorldToShadow", m);
    Shader::SetGlobalMatrixArray("_Mats", {m, Matrix4x4::identity()});
    Shader::SetGlobalVectorArray("_Vecs", {{1, 0, 0, 0}});
    Shader::SetGlobalFloatArray("_Floats", {1, 2});
    auto tex = std::make_shared<Texture2DArray>(2, 2, 4, TextureFormat::RGBA32, false);
    Shader::SetGlobalTexture("_TerrainLayers", tex);
    EXPECT_FLOAT_EQ(Shader::GetGlobalFloat("_DownSampleValue"), 2.5f);
    EXPECT_EQ(Shader::GetGlobalInt("_Count"), 7);
    EXPECT_EQ(Shader::GetGlobalVector("reflectParameters"), Vector4(1, 2, 3, 4));
    EXPECT_EQ(Shader::GetGlobalColor("_Tint"), Color(0.5f, 0.25f, 0, 1));
    EXPECT_EQ(Shader::GetGlobalMatrix("_UCWorldToShadow").m13, 2);
    EXPECT_EQ(Shader::Globals().FindMatrixArray("_Mats")->size(), 2u);
    EXPECT_EQ(Shader::GetGlobalTexture("_TerrainLayers"), tex);
    // Kinds are separate tables; missing values read as the defaults.
    EXPECT_EQ(Shader::GetGlobalTexture("_DownSampleValue"), nullptr);
    // A one on the diagonal tells the identity default from an all-zero matrix.
    EXPECT_EQ(Shader::GetGlobalMatrix("_Missing").m00, 1);

    Shader::EnableKeyword("_DYNAMIC_PLANAR_REFLECTION");
    EXPECT_TRUE(Shader::IsKeywordEnabled("_DYNAMIC_PLANAR_REFLECTION"));
    Shader::DisableKeyword("_DYNAMIC_PLANAR_REFLECTION");
    EXPECT_FALSE(Shader::IsKeywordEnabled("_DYNAMIC_PLANAR_REFLECTION"));

    // Constant buffers, where the device has them.
    EXPECT_EQ(GraphicsBuffer::Create(GraphicsBuffer::Target::Constant, 16, 4), nullptr);
    // The same Create call returned null just above; this capability flag is the only thing
    // changed between the two.
    SystemInfo::Set("supportsSetConstantBuffer", true);
    auto buffer = GraphicsBuffer::Create(GraphicsBuffer::Target::Constant, 16, 4);
    ASSERT_TRUE(buffer);
    // Sixteen ints of 4 bytes fill the buffer's 16 elements of stride 4 exactly: 64 bytes, the
    // size bound below.
    std::vector<int> data(16, 3);
    EXPECT_TRUE(buffer->SetData(data));
    EXPECT_TRUE(Shader::SetGlobalConstantBuffer("_IntBuffer", buffer, 0, 64));
    EXPECT_EQ(Shader::Globals().FindConstantBuffer("_IntBuffer")->size, 64);
    EXPECT_EQ(buffer->data()[4], 3);

    // Globals outlive the objects that set them, so the reset is what clears them: the float goes
    // from 2.5 back to 0.
    PlayerLoop::Reset();
    EXPECT_FLOAT_EQ(Shader::GetGlobalFloat("_DownSampleValue"), 0);
}

// Copies never write through to their source.
TEST_F(MaterialTest, CopiesAreIndependentOfTheirSource) {
    auto shader = hairShader();
    auto source = std::make_shared<Material>(shader);
    source->SetName("Hair");
    source->SetColor("_Color", Color(1, 0, 0, 1));
    source->EnableKeyword("_DISSOLVE");
    source->enableInstancing = true;
    source->SetRenderQueue(3100);

    // Copy construction keeps the name but takes a new instance ID; Instantiate is the call that
    // adds the "(Clone)" suffix.
    Material copy(*source);
    EXPECT_EQ(copy.name(), "Hair");
    EXPECT_NE(copy.GetInstanceID(), source->GetInstanceID());
    EXPECT_TRUE(copy.enableInstancing);
    EXPECT_EQ(copy.renderQueue(), 3100);
    copy.SetColor("_Color", Color(0, 1, 0, 1));
    copy.DisableKeyword("_DISSOLVE");
    EXPECT_EQ(source->GetColor("_Color"), Color(1, 0, 0, 1));
    EXPECT_TRUE(source->IsKeywordEnabled("_DISSOLVE"));
    EXPECT_EQ(Material::Instantiate(*source)->name(), "Hair(Clone)");

    // The queue is set before the copy to show that it stays: colors and keywords come over from
    // the source, but 2000 is not replaced by its 3100.
    Material other(shader);
    other.SetRenderQueue(2000);
    other.CopyPropertiesFromMaterial(*source);
    EXPECT_EQ(other.GetColor("_Color"), Color(1, 0, 0, 1));
    EXPECT_TRUE(other.IsKeywordEnabled("_DISSOLVE"));
    EXPECT_EQ(other.renderQueue(), 2000);

    // A renderer's own copies replace the slots once.
    GameObject* go = GameObject::Create("R");
    auto* r = go->AddComponent<MeshRenderer>();
    auto second = std::make_shared<Material>(shader);
    second->SetName("Second");
    r->SetSharedMaterials({source, second});
    // The first call copies slot 0 and puts the copy in the slot, so later calls, sharedMaterial
    // included, return that same object.
    auto own = r->material();
    EXPECT_NE(own, source);
    EXPECT_EQ(own->name(), "Hair (Instance)");
    EXPECT_EQ(r->material(), own);
    EXPECT_EQ(r->sharedMaterial(), own);
    own->SetFloat("_Cutoff", 0.3f);
    EXPECT_FLOAT_EQ(source->GetFloat("_Cutoff"), 0);
    // Slot 0 already holds its own copy and is left alone; only slot 1 is copied here.
    auto all = r->materials();
    EXPECT_EQ(all[0], own);
    EXPECT_EQ(all[1]->name(), "Second (Instance)");
    r->SetSharedMaterial(source);
    EXPECT_EQ(r->sharedMaterial(), source);
    EXPECT_NE(r->material(), source);  // a fresh copy for the new slot

    // Meshes too: the filter's own mesh is made once.
    auto mesh = std::make_shared<Mesh>();
    mesh->SetName("Quad");
    mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    auto* filter = go->AddComponent<MeshFilter>();
    filter->SetSharedMesh(mesh);
    auto ownMesh = filter->mesh();
    EXPECT_EQ(ownMesh->name(), "Quad Instance");
    EXPECT_EQ(filter->mesh(), ownMesh);
    ownMesh->SetVertices({{5, 5, 5}, {1, 0, 0}, {0, 1, 0}});
    EXPECT_EQ(mesh->vertices()[0], Vector3(0, 0, 0));
}

TEST_F(MaterialTest, PropertyBlocksPerRendererAndPerMaterialSlot) {
    GameObject* go = GameObject::Create("R");
    auto* r = go->AddComponent<MeshRenderer>();
    EXPECT_FALSE(r->HasPropertyBlock());

    MaterialPropertyBlock block;
    block.SetVector("_Vossel_FrameIndex_PixelSegmentation", {3.5f, 12, 0, 0});
    block.SetColor("_Color", Color(1, 1, 1, 0.5f));
    r->SetPropertyBlock(&block);
    block.SetFloat("_Later", 1);  // the renderer took a copy
    MaterialPropertyBlock out;
    // Put in beforehand to show that reading a block replaces the whole target and does not merge
    // into it.
    out.SetFloat("_Stale", 9);
    r->GetPropertyBlock(out);
    EXPECT_EQ(out.GetVector("_Vossel_FrameIndex_PixelSegmentation"), Vector4(3.5f, 12, 0, 0));
    EXPECT_FALSE(out.HasProperty("_Later"));
    EXPECT_FALSE(out.HasProperty("_Stale"));
    EXPECT_TRUE(r->HasPropertyBlock());

    MaterialPropertyBlock slot1;
    slot1.SetColor("_Color", Color(0, 0, 1, 1));
    r->SetPropertyBlock(&slot1, 1);
    r->GetPropertyBlock(out, 1);
    EXPECT_EQ(out.GetColor("_Color"), Color(0, 0, 1, 1));
    // Slot 2 has no block, so the target is emptied and does not keep the blue read from slot 1.
    r->GetPropertyBlock(out, 2);
    EXPECT_TRUE(out.isEmpty());
    // At draw time a slot's values override the renderer's for what they hold.
    EXPECT_EQ(r->EffectiveProperties(1).GetColor("_Color"), Color(0, 0, 1, 1));
    // Slot 1 holds only a color, so the vector comes through from the renderer's block.
    EXPECT_EQ(r->EffectiveProperties(1).GetVector("_Vossel_FrameIndex_PixelSegmentation").x, 3.5f);
    EXPECT_EQ(r->EffectiveProperties(0).GetColor("_Color"), Color(1, 1, 1, 0.5f));

    // Null removes the block of that slot alone, and slot 1 falls back to the renderer's
    // half-transparent white.
    r->SetPropertyBlock(nullptr, 1);
    EXPECT_EQ(r->EffectiveProperties(1).GetColor("_Color"), Color(1, 1, 1, 0.5f));
    r->SetPropertyBlock(nullptr);
    EXPECT_FALSE(r->HasPropertyBlock());
    r->GetPropertyBlock(out);
    EXPECT_TRUE(out.isEmpty());
}

}  // namespace
