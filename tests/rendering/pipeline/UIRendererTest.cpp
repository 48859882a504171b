/*
 * Renders frames with a camera on the interface renderer and compares the recorded passes, draws,
 * targets and warnings with expected text. The fixture builds that camera and puts the composite
 * material into a hook component, which the renderer reads when a frame is drawn. Tests choose the
 * client asset first, then change materials, screen size or camera rectangle and draw again to see
 * the effect. The last test draws nothing and checks which renderer class an asset makes for its
 * second entry.
 */
#include <gmock/gmock.h>

#include "platform/app/SystemInfo.h"
#include "rendering/pipeline/SystemRenderers.h"
#include "tests/rendering/pipeline/ClientPipelineTest.h"

using namespace engine;
using rendering_test::BlitMaterialHolder;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class UIRendererTest : public rendering_test::ClientPipelineTest {
protected:
    // The interface camera with its composite hook and the blurred backdrop.
    Camera* MakeInterface() {
        Camera* cam = MakeUICamera();
        holder = cam->gameObject()->AddComponent<BlitMaterialHolder>();
        composite = Mat("UIComposite", Shader::Create("Kez/UI/Composite"));
        holder->UIBlitMaterial = composite;
        return cam;
    }
    BlitMaterialHolder* holder = nullptr;
    std::shared_ptr<Material> composite;
};

TEST_F(UIRendererTest, TheInterfaceFrameDrawsIntoItsTexturesAndCompositesAtTheEnd) {
    UseClientAsset();
    // Held by reference, so the writes reach the data of renderer 1 itself. The values return in
    // the draw text below: reference 4, Equal as compare 3 and Replace as pass 2.
    StencilStateData& stencil = data[1]->defaultStencilState;
    stencil.overrideStencilState = true;
    stencil.stencilReference = 4;
    stencil.stencilCompareFunction = CompareFunction::Equal;
    stencil.passOperation = StencilOp::Replace;
    auto feature = std::make_shared<render_test::PassesFeature>();
    // Shares event 500 with the backdrop's BlitPass, so the expected list also fixes the order of
    // passes with equal events: the backdrop comes first.
    feature->passes.push_back(
        std::make_unique<render_test::LambdaPass>("UI Feature", RenderPassEvent::AfterRenderingTransparents));
    data[1]->rendererFeatures().push_back(feature);
    auto blur = Shader::Create("NF/Mobile RapidBlur");
    Camera* cam = MakeInterface();
    auto* gather = cam->gameObject()->AddComponent<kez::RenderResultGather>();
    auto unlit = Shader::Create("Kez/UI/Default", {{"Unlit", {{"LightMode", "SRPDefaultUnlit"}}}});
    auto widget = Mat("Widget", unlit);
    // Lies within the range 2501..5000 that the pass draws; the shader's SRPDefaultUnlit tag is
    // likewise among the four it asks for.
    widget->SetRenderQueue(3000);
    MakeRenderer("Button", {0, 0, 5}, widget, kUILayer);
    // On layer 0, while the pass's mask 0x20 has only bit 5 set. It must stay out, which leaves
    // the count at one draw.
    MakeRenderer("World Rock", {0, 0, 5}, transparent, 0);

    const CameraRecord& rec = Frame("UICamera");
    EXPECT_EQ(rec.rendererName, "UIRenderer");
    EXPECT_THAT(rec.PassEvents(),
                ElementsAre("UI Render Transparents 450", "BlitPass 500", "UI Feature 500", "Final Blit Pass 1000"));
    EXPECT_THAT(rec.PassCommands("UI Render Transparents"),
                Contains("DrawRenderers queue 2501..5000 layers 0x20 tags [UniversalForward, LightweightForward, "
                         "SRPDefaultUnlit, EffectFX] sort CommonTransparent stencil enabled 1 ref 4 read 255 write "
                         "255 compare 3 pass 2 fail 0 zfail 0 -> 1 draws"));
    EXPECT_THAT(rec.Draws("UI Render Transparents"), ElementsAre("Button material Widget pass 0"));
    EXPECT_EQ(rec.PassTarget("UI Render Transparents"),
              "texture \"_SRGBUITex\" depth texture \"_SRGB_Depth_RT\" clear Depth (0, 0, 0, 1)");
    // The interface texture is not the source of this blit. It reaches the shader through
    // _OverlayTex on the composite material, which is checked below.
    EXPECT_THAT(rec.PassCommands("Final Blit Pass"),
                Contains("\"Final Blit Pass\": Blit CameraTarget -> CameraTarget material \"UIComposite\" pass 0"));

    kez::UIRenderer* ui = UI();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(DescriptorText(ui->_SRGB_Color_RT->descriptor()), "1920x1080 ARGB32 depth 0 msaa 1 mips 0");
    EXPECT_EQ(DescriptorText(ui->_SRGB_Depth_RT->descriptor()), "1920x1080 Depth depth 32 msaa 1 mips 0");
    EXPECT_EQ(ui->_SRGB_Color_RT->name(), "_SRGBUITex");
    EXPECT_EQ(ui->_SRGB_Depth_RT->name(), "_SRGB_Depth_RT");
    // Width plus height: 1920 + 1080.
    EXPECT_EQ(ui->its_size, 3000);
    EXPECT_EQ(composite->GetTexture("_OverlayTex"), ui->_SRGB_Color_RT);
    EXPECT_EQ(gather->bPass->Mat4CombineTex, composite);
    EXPECT_TRUE(ui->BlitMatReady);

    // The final pass is made once and keeps its first material.
    const FinalBlitPass* first = ui->m_FinalBlitPass.get();
    holder->UIBlitMaterial = Mat("Another", Shader::Create("Kez/UI/Composite"));
    const CameraRecord& again = Frame("UICamera");
    EXPECT_EQ(ui->m_FinalBlitPass.get(), first);
    EXPECT_EQ(ui->m_FinalBlitPass->material(), composite);
    // The renderer's field follows the hook although the pass does not, so a material swapped
    // after the first frame has no effect on the blit.
    EXPECT_EQ(ui->BlitMaterial, holder->UIBlitMaterial);
    EXPECT_THAT(again.PassCommands("Final Blit Pass"), Contains(HasSubstr("material \"UIComposite\"")));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(UIRendererTest, AnyChangeOfTheCameraSizeMakesTheTexturesAgain) {
    UseClientAsset();
    MakeInterface();
    Frame("UICamera");
    struct Row {
        int w, h;
        bool hookGivesMaterial;
        bool remade;
        bool ready;
    };
    // The rows build on each other: each compares with the textures left by the one before, so
    // their order matters. In the third row the size changes with an empty hook and the ready flag
    // falls; the fourth stores a material at the same size and gets the flag back without new
    // textures.
    const Row rows[] = {
        {1920, 1080, true, false, true},  // same size
        {1080, 1920, true, true, true},   // rotated: same sum, still made again
        {1280, 720, false, true, false},  // no material stored since: not ready
        {1280, 720, true, false, true},   // stored again
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        // These copies keep the old textures alive, so a new one cannot get the same address and
        // the old one can still be asked for its state.
        std::shared_ptr<RenderTexture> before = UI()->_SRGB_Color_RT, beforeDepth = UI()->_SRGB_Depth_RT;
        Screen::SetResolution(r.w, r.h, true);
        holder->UIBlitMaterial = r.hookGivesMaterial ? composite : nullptr;
        Frame("UICamera");
        kez::UIRenderer* ui = UI();
        EXPECT_EQ(ui->_SRGB_Color_RT != before, r.remade);
        EXPECT_EQ(ui->_SRGB_Depth_RT != beforeDepth, r.remade);
        EXPECT_EQ(ui->_SRGB_Color_RT->width(), r.w);
        EXPECT_EQ(ui->_SRGB_Depth_RT->height(), r.h);
        EXPECT_EQ(ui->its_size, r.w + r.h);
        EXPECT_EQ(ui->BlitMatReady, r.ready);
        // The old ones are given up.
        if (r.remade) {
            // The test still holds a reference, so this proves an explicit release and not just a
            // dropped pointer.
            EXPECT_FALSE(before->IsCreated());
        }
    }
    // A hook without a material changes nothing and says so once.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& e) { return e.find("gave no material") != std::string::npos; }),
              1);
}

TEST_F(UIRendererTest, WithoutImageEffectsThereIsNoBackdropAndTheTextureIsWhite) {
    UseClientAsset();
    SystemInfo::Set("supportsImageEffects", false);
    auto blur = Shader::Create("NF/Mobile RapidBlur");
    Camera* cam = MakeInterface();
    auto* gather = cam->gameObject()->AddComponent<kez::RenderResultGather>();
    const CameraRecord& rec = Frame("UICamera");
    EXPECT_THAT(rec.PassNames(), ElementsAre("UI Render Transparents", "Final Blit Pass"));
    EXPECT_FALSE(gather->IsActive());
    // The null is what keeps BlitPass out of the list above, while the white texture still gives
    // readers something to sample.
    EXPECT_EQ(gather->GetPassToEnqueue(), nullptr);
    EXPECT_EQ(gather->GetTexture(), Texture2D::whiteTexture());
}

TEST_F(UIRendererTest, MissingHooksAndAnEmptyTargetDrawNothingAndWarnOnce) {
    UseClientAsset();
    Camera* cam = MakeUICamera();
    const CameraRecord& noHook = Frame("UICamera");
    // The interface stays in its colour texture.
    EXPECT_THAT(noHook.PassNames(), ElementsAre("UI Render Transparents"));
    EXPECT_FALSE(UI()->BlitMatReady);
    Frame("UICamera");
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("no composite hook"));

    errors.clear();
    cam->rect = Rect(0, 0, 0, 1);
    const CameraRecord& empty = Frame("UICamera");
    EXPECT_TRUE(empty.PassNames().empty());
    // The textures of the earlier frames are dropped, not kept at their old size.
    EXPECT_EQ(UI()->_SRGB_Color_RT, nullptr);
    EXPECT_EQ(UI()->_SRGB_Depth_RT, nullptr);
    Frame("UICamera");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("0 x 1080 target"));
    cam->rect = Rect(0, 0, 1, 1);
    Frame("UICamera");
    EXPECT_EQ(UI()->_SRGB_Color_RT->width(), 1920);
}

TEST_F(UIRendererTest, DisposingTheRendererReleasesBothTextures) {
    UseClientAsset();
    MakeInterface();
    Frame("UICamera");
    // Copies, because after the rebuild UI() no longer leads to these textures.
    std::shared_ptr<RenderTexture> color = UI()->_SRGB_Color_RT, depth = UI()->_SRGB_Depth_RT;
    asset->RebuildRenderers();
    EXPECT_FALSE(color->IsCreated());
    EXPECT_FALSE(depth->IsCreated());
}

// The class of renderer 1 by what renderer 0 is.
class PlainRendererData : public ForwardRendererData {
public:
    // Derived from the forward data, yet it makes a plain ForwardRenderer. With it first, renderer
    // 1 is not the interface renderer, so being of a derived type is not enough.
    std::unique_ptr<ScriptableRenderer> Create() override { return std::make_unique<ForwardRenderer>(*this); }
};

TEST_F(UIRendererTest, RendererOneIsTheInterfaceRendererOnlyBehindTheForwardRenderer) {
    struct Row {
        const char* what;
        std::function<std::shared_ptr<ScriptableRendererData>()> first;
        bool clientAsset;
        bool secondIsForwardData;
        const char* secondType;
    };
    // The interface renderer needs three things together: the client asset, plain forward data
    // first and forward data second. The first row has all three, and each later row takes away
    // one.
    const Row rows[] = {
        {"forward renderer first", [] { return std::make_shared<ForwardRendererData>(); }, true, true, "UIRenderer"},
        {"another renderer first", [] { return std::make_shared<render_test::TestRendererData>(); }, true, true,
         "ForwardRenderer"},
        {"a derived forward data first", [] { return std::make_shared<PlainRendererData>(); }, true, true,
         "ForwardRenderer"},
        {"a standard asset", [] { return std::make_shared<ForwardRendererData>(); }, false, true, "ForwardRenderer"},
        {"other data second", [] { return std::make_shared<ForwardRendererData>(); }, true, false, "TestRenderer"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::shared_ptr<UniversalRenderPipelineAsset> a = r.clientAsset
                                                              ? std::make_shared<kez::KezRenderPipelineAsset>()
                                                              : std::make_shared<UniversalRenderPipelineAsset>();
        a->rendererDataList.push_back(r.first());
        std::shared_ptr<ScriptableRendererData> second;
        if (r.secondIsForwardData) second = std::make_shared<ForwardRendererData>();
        else second = std::make_shared<render_test::TestRendererData>();
        a->rendererDataList.push_back(second);
        // Only index 1 is asked for, yet renderer 0 is read below, so this call has to fill that
        // entry too.
        ScriptableRenderer* made = a->GetRenderer(1);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->TypeName(), r.secondType);
        EXPECT_FALSE(second->isInvalidated);
        const bool clientForward = dynamic_cast<kez::KezForwardRenderer*>(a->renderers()[0].get()) != nullptr;
        // The row's text is more than a label here: renaming one of these two rows changes the
        // expected value. The last row still expects the client's renderer at index 0, as the
        // second data has no say in it.
        EXPECT_EQ(clientForward, r.clientAsset && std::string(r.what) != "another renderer first" &&
                                     std::string(r.what) != "a derived forward data first");
    }
    EXPECT_TRUE(Logged("Renderer data 1 is not forward renderer data"));
}

}  // namespace
