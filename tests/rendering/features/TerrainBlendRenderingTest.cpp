/*
 * Tests a feature that draws the objects of a terrain layer into the temporary texture
 * "_TerrainTex" and skips the draw while the main camera stays as it was. The fixture puts the
 * feature and a probe feature into the renderer; tests change a camera, the asset or the force
 * flag, render a frame and read its record. The flag is static and so shared by all instances of
 * the feature. A frame of the main camera takes it down again, so a test has to raise it before
 * the frame it is meant for.
 */
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/app/SystemInfo.h"
#include "platform/render/RenderContext.h"
#include "rendering/features/RenderFeatureTypes.h"
#include "rendering/features/TerrainBlendRendering.h"
#include "tests/rendering/pipeline/ClientPipelineTest.h"

using namespace engine;
using kez::TerrainBlendRendering;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Gives the static flag by reference, so that tests can both read and set it.
bool& forceDraw() { return TerrainBlendRendering::TerrainBeforeDrawPass::BForceDraw; }

class TerrainBlendRenderingTest : public rendering_test::ClientPipelineTest {
protected:
    void SetUp() override {
        ClientPipelineTest::SetUp();
        UseClientAsset();
        terrainShader = Shader::Create("Test/Terrain", {{"Terrain", {{"LightMode", "Terrain"}}}});
        feature = std::make_shared<TerrainBlendRendering>();
        // The setting is a bit mask, not a layer number: layer 8 becomes 256.
        feature->settings.layerMask = 1 << kTerrainLayer;
        data[0]->rendererFeatures().push_back(feature);
        // What each camera found: the flag as its frame began, and the
        // terrain texture after the terrain pass.
        probes = std::make_shared<render_test::PassesFeature>();
        probes->passes.push_back(std::make_unique<render_test::LambdaPass>(
            "Probe Flag", RenderPassEvent::BeforeRendering, [this](ScriptableRenderContext&, RenderingData& rd) {
                // The camera's name is recorded with the flag, so a frame with two cameras also
                // shows their order.
                flagAtStart.push_back(rd.cameraData.camera->gameObject()->name() + " " +
                                      (forceDraw() ? "true" : "false"));
            }));
        probes->passes.push_back(std::make_unique<render_test::LambdaPass>(
            "Probe Texture", RenderPassEvent::AfterRenderingOpaques,
            [this](ScriptableRenderContext& context, RenderingData&) {
                // The name is resolved during the frame, while the temporary is bound to it. The
                // cast gives null for anything but a render texture, and the shared pointer lets
                // tests compare textures across frames.
                textures.push_back(std::dynamic_pointer_cast<RenderTexture>(context.Resolve("_TerrainTex")));
            }));
        data[0]->rendererFeatures().push_back(probes);
        MakeRenderer("Ground", {0, 0, 10}, Mat("Ground", terrainShader), kTerrainLayer);
        main = MakeCamera("Main Camera", 0);
        // The tag, not the object's name, makes this the camera whose state decides on redraws.
        main->gameObject()->SetTag("MainCamera");
    }
    // Whether the camera's frame drew the terrain texture.
    static bool Drew(const CameraRecord& rec) {
        // A clear among the pass's commands is the sign of a redraw. A frame that skips the draw
        // still obtains the texture, so its presence alone would not tell.
        for (const std::string& line : rec.PassCommands("TerrainDraw"))
            if (line.find("ClearRenderTarget") != std::string::npos) return true;
        return false;
    }
    // The record of "_TerrainTex" ("" when none was taken).
    static std::string TerrainTexture(const CameraRecord& rec) {
        // The space at the end of the prefix keeps longer names that begin the same way from
        // matching.
        for (const std::string& t : rec.Temporaries())
            if (t.rfind("_TerrainTex ", 0) == 0) return t;
        return "";
    }
    // The pointer leads into the record passed in and is valid no longer than that record; it is
    // null when the texture was not taken.
    static const TemporaryRecord* TerrainTextureRecord(const CameraRecord& rec) {
        for (const TemporaryRecord& t : rec.temporaries())
            if (PropertyIDName(t.nameId) == "_TerrainTex") return &t;
        return nullptr;
    }
    static constexpr int kTerrainLayer = 8;
    std::shared_ptr<Shader> terrainShader;
    std::shared_ptr<TerrainBlendRendering> feature;
    std::shared_ptr<render_test::PassesFeature> probes;
    Camera* main = nullptr;
    std::vector<std::string> flagAtStart;
    std::vector<std::shared_ptr<RenderTexture>> textures;
};

TEST_F(TerrainBlendRenderingTest, TheMainCameraDrawsOnlyInTheFramesThatChangeIt) {
    struct Row {
        const char* what;
        std::function<void()> change;
        bool drawn;
        const char* size;
    };
    // The rows run in order on one camera and build on each other, so moving one changes what the
    // next compares with. The camera is 1920x1080: the first size is 0.8 of that, and a scale of
    // 0.5 gives 960x540.
    const std::vector<Row> rows = {
        {"first frame", [] {}, true, "1536x864"},
        {"still", [] {}, false, "1536x864"},
        {"still again", [] {}, false, "1536x864"},
        {"moved",
         [this] {
             // Even a move of 0.001 has to count as a change.
             main->transform()->SetPosition({0, 0, 0.001f});
         },
         true, "1536x864"},
        {"forced", [] { forceDraw() = true; }, true, "1536x864"},
        {"field of view", [this] { main->fieldOfView = 61; }, true, "1536x864"},
        {"turned", [this] { main->transform()->SetRotation(Quaternion::Euler(0, 0.01f, 0)); }, true, "1536x864"},
        // A smaller texture is a new one: never drawn, so it is drawn now.
        {"scale 0.5", [this] { asset->m_TerrainTextureRenderScale = 0.5f; }, true, "960x540"},
        {"still at 0.5", [] {}, false, "960x540"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.change();
        textures.clear();
        const CameraRecord& rec = Frame("Main Camera");
        EXPECT_EQ(Drew(rec), row.drawn);
        // The flag is down after each of these frames, also after the row that raised it, so one
        // request causes one redraw.
        EXPECT_FALSE(forceDraw());
        EXPECT_THAT(TerrainTexture(rec), HasSubstr(std::string("_TerrainTex ") + row.size + " ARGB32 depth 0"));
        // The texture is obtained and released in skipped frames too. Its content lasts just
        // because the same texture is handed out again.
        EXPECT_THAT(TerrainTexture(rec), HasSubstr("Bilinear obtained TerrainDraw setup released TerrainDraw"));
    }
}

TEST_F(TerrainBlendRenderingTest, AStillCameraGetsItsTextureBackWithItsContent) {
    Frame("Main Camera");
    ASSERT_EQ(textures.size(), 1u);
    const std::shared_ptr<RenderTexture> first = textures[0];
    ASSERT_TRUE(first);
    // Marks one pixel by hand. If the next frame skips the draw and gets the same texture, the
    // mark must still be there.
    first->SetPixel(3, 4, Color(0.2f, 0.4f, 0.6f, 1));
    textures.clear();
    EXPECT_FALSE(Drew(Frame("Main Camera")));
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0], first);
    // An eight-bit channel stores steps of 1/255, so the value is compared within one step.
    EXPECT_NEAR(textures[0]->GetPixel(3, 4).g, 0.4f, 1.0f / 255);

    // A drawn frame starts from transparent black.
    forceDraw() = true;
    textures.clear();
    EXPECT_TRUE(Drew(Frame("Main Camera")));
    EXPECT_EQ(textures[0]->GetPixel(3, 4), Color(0, 0, 0, 0));
}

TEST_F(TerrainBlendRenderingTest, ACameraWithoutTheTagRedrawsAndLeavesTheFlagToTheMainCamera) {
    // The depth of -1 puts this camera before the main one, which has depth 0. The order matters
    // for the flag below.
    Camera* second = MakeCamera("Second Camera", -1, {5, 0, 0});
    // The first frame lets both cameras draw once and uses up any raised flag; the next one is
    // judged.
    PlayerLoop::Step(0.02);
    flagAtStart.clear();
    // The main camera stands still; the other one differs from its pose.
    const FrameRecord* f = nullptr;
    PlayerLoop::Step(0.02);
    f = RenderRecorder::last();
    // It has not moved either, but its position is compared with the main camera's, so it redraws
    // in each frame it stands elsewhere.
    EXPECT_TRUE(Drew(*f->Camera("Second Camera")));
    EXPECT_FALSE(Drew(*f->Camera("Main Camera")));

    forceDraw() = true;
    flagAtStart.clear();
    PlayerLoop::Step(0.02);
    f = RenderRecorder::last();
    // The second camera renders first and must leave the flag up. If it cleared it, the main
    // camera would skip the forced redraw.
    EXPECT_THAT(flagAtStart, ElementsAre("Second Camera true", "Main Camera true"));
    EXPECT_TRUE(Drew(*f->Camera("Second Camera")));
    EXPECT_TRUE(Drew(*f->Camera("Main Camera")));
    EXPECT_FALSE(forceDraw());

    // Standing where the main camera drew, it skips as the main camera does.
    second->transform()->SetPosition(main->transform()->position());
    PlayerLoop::Step(0.02);
    // Just the second of these two frames is judged.
    PlayerLoop::Step(0.02);
    f = RenderRecorder::last();
    EXPECT_FALSE(Drew(*f->Camera("Second Camera")));
    EXPECT_FALSE(Drew(*f->Camera("Main Camera")));
}

TEST_F(TerrainBlendRenderingTest, TheDrawTakesTheTerrainPassOfOpaqueObjectsOnTheMaskByQueue) {
    auto glass = Mat("TerrainGlass", terrainShader);
    // The three added objects each miss one condition: Lake has the shader and layer but a
    // transparent queue, OffMask has the shader but layer 0, and Rock has the layer but not the
    // terrain shader. Ground alone meets them all.
    glass->SetRenderQueue(3000);
    MakeRenderer("Lake", {0, 0, 12}, glass, kTerrainLayer);
    MakeRenderer("OffMask", {0, 0, 11}, Mat("Other", terrainShader), 0);
    MakeRenderer("Rock", {0, 0, 10}, opaque, kTerrainLayer);
    const CameraRecord& rec = Frame("Main Camera");
    // A result of 0 means that the target's text begins with the texture's name.
    EXPECT_EQ(rec.PassTarget("TerrainDraw").rfind("_TerrainTex", 0), 0u) << rec.PassTarget("TerrainDraw");
    EXPECT_THAT(rec.Draws("TerrainDraw"), ElementsAre(HasSubstr("Ground material Ground pass 0")));
    std::string commands;
    for (const std::string& line : rec.PassCommands("TerrainDraw")) commands += line + "\n";
    EXPECT_THAT(commands, HasSubstr("RenderQueue|OptimizeStateChanges")) << commands;
}

TEST_F(TerrainBlendRenderingTest, WithoutEightBitColourTheTextureTakesTheDefaultFormat) {
    // The format is chosen when the texture is requested, so support has to be switched off before
    // the frame.
    SystemInfo::SetRenderTextureFormatSupported("ARGB32", false);
    const CameraRecord& rec = Frame("Main Camera");
    const TemporaryRecord* t = TerrainTextureRecord(rec);
    ASSERT_TRUE(t);
    // The request is checked, since Default stands for whatever concrete format the platform
    // picks.
    EXPECT_EQ(t->requested.colorFormat, RenderTextureFormat::Default);
    EXPECT_EQ(t->requested.depthBufferBits, 0);
}

TEST_F(TerrainBlendRenderingTest, AScaleOfZeroOrBelowGivesOnePixelWithOneWarning) {
    for (float s : {0.0f, -2.0f}) {
        SCOPED_TRACE(s);
        asset->m_TerrainTextureRenderScale = s;
        errors.clear();
        // The second frame with the same scale shows that the warning is not repeated. After the
        // change to -2 the log is empty again and one new warning is expected, so a warning for 0
        // does not silence the next bad value.
        for (int i = 0; i < 2; ++i) {
            const CameraRecord& rec = Frame("Main Camera");
            // A size that comes out as zero or negative is raised to one pixel per side.
            EXPECT_THAT(TerrainTexture(rec), HasSubstr("_TerrainTex 1x1 "));
        }
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_TRUE(Logged("terrain texture render scale"));
    }
}

TEST_F(TerrainBlendRenderingTest, MakingAndDisposingTheFeatureRaiseTheFlag) {
    Frame("Main Camera");
    EXPECT_FALSE(forceDraw());
    // This instance is in no renderer. Creating or disposing it still reaches the feature in use,
    // because the flag is static.
    TerrainBlendRendering other;
    other.Create();
    EXPECT_TRUE(forceDraw());
    forceDraw() = false;
    other.Dispose();
    EXPECT_TRUE(forceDraw());
    // Without a client asset the texture keeps the camera's size.
    forceDraw() = false;
    auto standard = std::make_shared<UniversalRenderPipelineAsset>();
    standard->SetSupportsHDR(false);
    // The same renderer data is reused, so the same feature now runs under an asset that has no
    // terrain scale.
    standard->rendererDataList.push_back(data[0]);
    GraphicsSettings::SetRenderPipelineAsset(standard);
    EXPECT_THAT(TerrainTexture(Frame("Main Camera")), HasSubstr("_TerrainTex 1920x1080 "));
}

TEST_F(TerrainBlendRenderingTest, RendererDataFromBundlesMakesTheFeature) {
    // Registration has to come first, as the feature is then made from its name alone.
    kez::RenderFeatureTypes::Register();
    auto made = RendererFeatureRegistry::Create("TerrainBlendRendering");
    ASSERT_TRUE(made);
    made->ReadFields(nlohmann::json::parse(R"({"settings": {"layerMask": 256}})"));
    // A cast to a reference throws if the type is wrong, so the test fails here and does not read
    // through a null pointer.
    EXPECT_EQ(dynamic_cast<TerrainBlendRendering&>(*made).settings.layerMask, 256);
}

}  // namespace
