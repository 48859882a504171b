/*
 * Runs whole frames through the render pipeline and checks what they leave behind: the text
 * records of passes, commands and draws, the texels of targets, and the counts of pooled objects.
 * A test builds cameras and renderers with the fixture's helpers, makes an asset current with
 * UseForward or UseTestRenderer, steps the player loop or calls Camera::Render, then queries the
 * recorder. Passes given to UseTestRenderer are bare pointers and their lambdas often capture
 * locals by reference, so those locals must outlive the last frame rendered. Set-up of the scene
 * and of global state has to come before the step that is examined.
 */
#include <gmock/gmock.h>

#include <map>
#include <tuple>

#include "platform/app/SystemInfo.h"
#include "platform/render/BlitKernels.h"
#include "platform/render/Graphics.h"
#include "tests/platform/render/PipelineTestSupport.h"

using namespace engine;
using render_test::LambdaPass;
using render_test::PassesFeature;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// TEST_F pastes its first argument into a class name, so a qualified name would not compile. This
// subclass gives the shared fixture an unqualified one.
class PipelineTest : public render_test::PipelineTest {};

// The blur of a feature pass: a temporary taken at set-up, a blit through a
// material and a global, released at clean-up.
std::unique_ptr<LambdaPass> BlurPass(std::shared_ptr<Material> blur) {
    // The lambda captures the material by value, so the shared pointer keeps it alive for as long
    // as the pass exists.
    auto pass = std::make_unique<LambdaPass>("Test Blur", RenderPassEvent::AfterRenderingTransparents,
                                             [blur](ScriptableRenderContext& ctx, RenderingData&) {
                                                 // Each Get is paired with a Release in the same
                                                 // execution; the two-camera test checks that no
                                                 // buffer is still in use after the frame.
                                                 CommandBuffer* cmd = CommandBufferPool::Get("Custom Blit");
                                                 cmd->SetGlobalFloat("_DownSampleValue", 0.75f);
                                                 cmd->Blit(RenderTargetIdentifier::CameraTarget(), "_BlurTex", blur, 1);
                                                 // The commands must be executed before the buffer
                                                 // goes back to the pool, where another user may take
                                                 // it.
                                                 ctx.ExecuteCommandBuffer(*cmd);
                                                 CommandBufferPool::Release(cmd);
                                             });
    pass->setup = [](CommandBuffer& cmd) {
        // The temporary is asked for in half floats. What it really gets depends on the format
        // support the test has set.
        cmd.GetTemporaryRT("_BlurTex", RenderTextureDescriptor(480, 270, RenderTextureFormat::ARGBHalf),
                           FilterMode::Bilinear);
    };
    pass->cleanup = [](CommandBuffer& cmd) { cmd.ReleaseTemporaryRT("_BlurTex"); };
    return pass;
}

TEST_F(PipelineTest, TwoCameraFrameRecordsPassesTemporariesCommandsAndDraws) {
    // Must be off before the frame asks for its temporaries. The command record then still shows
    // the requested ARGBHalf, while the record of the temporary shows the ARGB32 it got.
    SystemInfo::SetRenderTextureFormatSupported("ARGBHalf", false);
    auto data = std::make_shared<ForwardRendererData>();
    auto feature = std::make_shared<PassesFeature>();
    // The feature owns the pass and the renderer data shares the feature, so nothing here has to
    // be kept by the test.
    feature->passes.push_back(BlurPass(Mat("Blur", Shader::Create("Test/Blur"))));
    data->rendererFeatures().push_back(feature);
    UseForward(data)->SetSupportsHDR(false);

    Camera* main = MakeCamera("Main Camera", 0);
    // Made second but with the lower depth: -1 sorts before 0, so this camera is rendered first.
    Camera* second = MakeCamera("Second", -1);
    // A mask with bit 5 alone (value 32), which matches "Marker" on layer 5 and rejects the others
    // on layer 0.
    second->cullingMask = 1 << 5;
    // Far is made before Near, so a draw list in creation order could not pass for one sorted
    // front to back.
    MakeRenderer("Far", {0, 0, 20}, opaque);
    MakeRenderer("Near", {0, 0, 10}, opaque);
    MakeRenderer("Window", {0, 0, 15}, transparent);
    // The camera stands at the origin and looks along +z, so z = -10 is outside its frustum and no
    // draw of this object may appear.
    MakeRenderer("Behind", {0, 0, -10}, opaque);
    // At z = 12 it falls between Near (10) and Far (20), which makes it the second opaque draw of
    // the main camera.
    MakeRenderer("Marker", {0, 0, 12}, opaque, 5);
    (void)main;

    PlayerLoop::Step(0.02);
    // The record is a plain pointer that may be null, so it is asserted before anything reads
    // through it.
    const FrameRecord* f = RenderRecorder::last();
    ASSERT_NE(f, nullptr);
    // Cameras by depth.
    ASSERT_EQ(f->cameras.size(), 2u);
    EXPECT_EQ(f->cameras[0].cameraName, "Second");
    EXPECT_EQ(f->cameras[1].cameraName, "Main Camera");

    const CameraRecord& cam = *f->Camera("Main Camera");
    EXPECT_EQ(cam.rendererName, "ForwardRenderer");
    EXPECT_EQ(DescriptorText(cam.descriptor), "1920x1080 ARGB32 depth 32 msaa 1 mips 0");
    // A feature makes the colour intermediate, so the final blit copies it out.
    EXPECT_THAT(cam.PassEvents(),
                ElementsAre("Render Opaques 250", "Render Transparents 450", "Test Blur 500", "Final Blit Pass 1001"));
    // The colour texture carries the depth: the depth attachment stays the camera's.
    EXPECT_EQ(cam.PassTarget("Render Opaques"),
              "_CameraColorTexture depth CameraTarget clear All (0.19215687, 0.3019608, 0.4745098, 0)");
    EXPECT_EQ(cam.PassTarget("Render Transparents"), "_CameraColorTexture depth CameraTarget clear None (0, 0, 0, 1)");
    // Half floats are not supported here: the temporary falls back to 8 bits.
    EXPECT_THAT(cam.Temporaries(),
                ElementsAre("_CameraColorTexture 1920x1080 ARGB32 depth 32 msaa 1 mips 0 Bilinear obtained camera "
                            "setup released camera cleanup",
                            "_BlurTex 480x270 ARGB32 depth 0 msaa 1 mips 0 Bilinear obtained Test Blur setup released "
                            "Test Blur cleanup"));
    // A superset match: these four commands must be present, but neither their order nor any
    // further commands are pinned.
    EXPECT_THAT(cam.PassCommands("Test Blur"),
                testing::IsSupersetOf({"GetTemporaryRT _BlurTex 480x270 ARGBHalf depth 0 msaa 1 mips 0 Bilinear",
                                       "\"Custom Blit\": SetGlobalFloat _DownSampleValue 0.75",
                                       "\"Custom Blit\": Blit CameraTarget -> _BlurTex material \"Blur\" pass 1",
                                       "ReleaseTemporaryRT _BlurTex"}));
    // Opaques front to back, transparents back to front; culled by frustum.
    EXPECT_THAT(cam.Draws("Render Opaques"), ElementsAre("Near material Opaque pass 0", "Marker material Opaque pass 0",
                                                         "Far material Opaque pass 0"));
    EXPECT_THAT(cam.Draws("Render Transparents"), ElementsAre("Window material Glass pass 0"));
    // The three draws are Near, Marker and Far. Window has queue 3000, beyond the upper bound of
    // 2500, and is left to the transparent pass.
    EXPECT_THAT(
        cam.PassCommands("Render Opaques"),
        testing::Contains("DrawRenderers queue 0..2500 layers 0xffffffff tags "
                          "[UniversalForward, LightweightForward, SRPDefaultUnlit] sort CommonOpaque -> 3 draws"));
    EXPECT_THAT(cam.PassCommands("Final Blit Pass"),
                testing::Contains("\"Final Blit Pass\": Blit _CameraColorTexture -> CameraTarget material "
                                  "\"Hidden/Universal Render Pipeline/Blit\" pass 0"));
    // The second camera sees its layer only.
    EXPECT_THAT(f->Camera("Second")->Draws("Render Opaques"), ElementsAre("Marker material Opaque pass 0"));
    // After the frame both pools must be back at zero; a temporary or buffer kept by either camera
    // would show here.
    EXPECT_EQ(RenderTexture::TemporariesInUse(), 0u);
    EXPECT_EQ(CommandBufferPool::InUse(), 0u);
}

// Two passes share event 250 and two share 300, enqueued interleaved. Sorting must be stable, and
// each callback stage has to finish for all passes before the next stage starts.
TEST_F(PipelineTest, EqualEventsRunInEnqueueOrderAndEveryCallbackRunsInTheEnginesOrder) {
    std::vector<std::string> calls;
    // `calls` is captured by reference and `name` as a pointer to a string literal, which stays
    // valid after make returns.
    auto make = [&](const char* name, int evt) {
        auto p = std::make_unique<LambdaPass>(name, RenderPassEvent(evt), [&calls, name](auto&, auto&) {
            calls.push_back(std::string("execute ") + name);
        });
        p->setup = [&calls, name](CommandBuffer&) { calls.push_back(std::string("setup ") + name); };
        p->cleanup = [&calls, name](CommandBuffer&) { calls.push_back(std::string("cleanup ") + name); };
        return p;
    };
    // Enqueued as A, B, C, D with events 300, 250, 300, 250. A stable sort gives B, D, A, C.
    auto a = make("A", 300), b = make("B", 250), c = make("C", 300), d = make("D", 250);
    UseTestRenderer({a.get(), b.get(), c.get(), d.get()});
    MakeCamera("Cam", 0);
    const CameraRecord& cam = Frame("Cam");
    EXPECT_THAT(cam.PassEvents(), ElementsAre("B 250", "D 250", "A 300", "C 300"));
    // The index is the place in the enqueue order, counted from 0: B runs first but was enqueued
    // second, hence 1.
    EXPECT_EQ(cam.passes()[0].enqueueIndex, 1);
    // All set-ups come before the first execute and all clean-ups after the last one, so a
    // temporary taken at set-up is there for every pass of the camera.
    EXPECT_THAT(calls, ElementsAre("setup B", "setup D", "setup A", "setup C", "execute B", "execute D", "execute A",
                                   "execute C", "cleanup B", "cleanup D", "cleanup A", "cleanup C"));
}

TEST_F(PipelineTest, ATemporaryLeftAtTheCamerasEndIsWarnedAndReleased) {
    LambdaPass leaky("Leaky", RenderPassEvent::BeforeRenderingOpaques);
    // There is no matching cleanup, which is what makes the temporary leak. The overload takes
    // width, height and depth bits; the record shows ARGB32 and Point for what is not given.
    leaky.setup = [](CommandBuffer& cmd) { cmd.GetTemporaryRT("_Forgotten", 64, 32, 16); };
    UseTestRenderer({&leaky});
    MakeCamera("Cam", 0);
    const CameraRecord& cam = Frame("Cam");
    EXPECT_THAT(cam.warnings, ElementsAre("Temporary render texture \"_Forgotten\" was not released by the end of "
                                          "camera \"Cam\"; it is released now."));
    EXPECT_THAT(cam.Temporaries(),
                ElementsAre("_Forgotten 64x32 ARGB32 depth 16 msaa 1 mips 0 Point obtained Leaky setup leaked"));
    // The warning must reach the log as well as the camera's record.
    EXPECT_TRUE(Logged("_Forgotten"));
    // Being warned about is not enough: the texture must also have gone back to the pool.
    EXPECT_EQ(RenderTexture::TemporariesInUse(), 0u);
}

TEST_F(PipelineTest, ANameAskedForAgainGetsItsTextureBackWithItsTexels) {
    // Holding shared pointers keeps the first texture alive, so its address cannot be reused and
    // equal pointers prove it is the same object.
    std::shared_ptr<RenderTexture> seen[2];
    int frame = 0;
    LambdaPass keep("Keep", RenderPassEvent::BeforeRenderingOpaques, [&](ScriptableRenderContext& ctx, auto&) {
        // The name is resolved during Execute, after set-up has bound it and before clean-up
        // releases it. `frame` picks the slot and is moved on by the test between steps.
        seen[frame] = std::dynamic_pointer_cast<RenderTexture>(ctx.Resolve("_Kept"));
    });
    keep.setup = [](CommandBuffer& cmd) {
        cmd.GetTemporaryRT("_Kept", RenderTextureDescriptor(8, 8, RenderTextureFormat::ARGB32));
    };
    keep.cleanup = [](CommandBuffer& cmd) { cmd.ReleaseTemporaryRT("_Kept"); };
    // Another camera takes an equal descriptor under another name in between.
    LambdaPass other("Other", RenderPassEvent::BeforeRenderingOpaques);
    // All set-ups run before any clean-up, so both textures are in use at once and both are free
    // again at the end of the frame. With equal descriptors, only the name can tell the second
    // frame which one to hand back.
    other.setup = [](CommandBuffer& cmd) {
        cmd.GetTemporaryRT("_Other", RenderTextureDescriptor(8, 8, RenderTextureFormat::ARGB32));
    };
    other.cleanup = [](CommandBuffer& cmd) { cmd.ReleaseTemporaryRT("_Other"); };
    UseTestRenderer({&keep, &other});
    MakeCamera("Cam", 0);
    PlayerLoop::Step(0.02);
    ASSERT_TRUE(seen[0]);
    // Written between the frames, while the texture is free. No pass draws into it, so red can be
    // read later only if the same texture returns uncleared.
    seen[0]->SetPixel(1, 1, Color::red());
    frame = 1;
    PlayerLoop::Step(0.02);
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(Color32(seen[1]->GetPixel(1, 1)), Color32(255, 0, 0, 255));
}

// DrawRenderers: which objects, which pass, in which order.
TEST_F(PipelineTest, DrawRenderersFiltersByQueueLayerAndTagAndSortsDeterministically) {
    auto unlit = Shader::Create("Test/Unlit");  // no passes: one untagged pass
    // Pass 0 has no LightMode and answers to SRPDefaultUnlit; pass 1 answers to UniversalForward.
    // The object can therefore be drawn once or twice, depending on the tags asked for.
    auto both = Shader::Create("Test/Both", {{"Unlit", {}}, {"Forward", {{"LightMode", "UniversalForward"}}}});
    // Creation order is deliberately not distance order. The unsorted case expects Far, Near,
    // Layer3, Both, which is the order of creation with Plain left out for want of a matching
    // pass.
    auto far = MakeRenderer("Far", {0, 0, 30}, opaque);
    MakeRenderer("Near", {0, 0, 10}, opaque);
    auto layered = MakeRenderer("Layer3", {0, 0, 20}, opaque, 3);
    MakeRenderer("Plain", {0, 0, 25}, Mat("PlainMat", unlit));
    MakeRenderer("Both", {0, 0, 40}, Mat("BothMat", both));
    // x = 1 and x = -1 at z = 50 are equally far from the camera: 1 + 2500 = 2501 squared in both
    // cases.
    auto tieA = MakeRenderer("TieA", {1, 0, 50}, transparent);
    auto tieB = MakeRenderer("TieB", {-1, 0, 50}, transparent);
    // At equal distance the lower sorting order is drawn first, so TieB (left at its default)
    // precedes TieA although it was made later.
    tieA->sortingOrder = 2;
    (void)far;
    (void)layered;
    (void)tieB;

    // `name` serves as the pass name and as the key for finding its draws, so it must be unique.
    // `layers` is a bit mask: -1 sets every bit, 1 << 3 selects layer 3 alone.
    struct Case {
        const char* name;
        std::vector<const char*> tags;
        SortingCriteria sort;
        RenderQueueRange range;
        int layers;
        std::vector<std::string> draws;
    };
    // The passes keep references to these elements, so the vector must not be resized or destroyed
    // before the frame has run.
    const std::vector<Case> cases = {
        {"opaques front to back",
         {"UniversalForward"},
         SortingCriteria::CommonOpaque,
         RenderQueueRange::opaque(),
         -1,
         {"Near material Opaque pass 0", "Layer3 material Opaque pass 0", "Far material Opaque pass 0",
          "Both material BothMat pass 1"}},
        {"layer mask",
         {"UniversalForward"},
         SortingCriteria::CommonOpaque,
         RenderQueueRange::all(),
         1 << 3,
         {"Layer3 material Opaque pass 0"}},
        {"shadow casters",
         {"ShadowCaster"},
         SortingCriteria::CommonOpaque,
         RenderQueueRange::opaque(),
         -1,
         {"Near material Opaque pass 1", "Layer3 material Opaque pass 1", "Far material Opaque pass 1"}},
        {"two tags: one draw per tag, in tag order",
         {"SRPDefaultUnlit", "UniversalForward"},
         SortingCriteria::CommonOpaque,
         RenderQueueRange::opaque(),
         -1,
         {"Near material Opaque pass 0", "Layer3 material Opaque pass 0", "Plain material PlainMat pass 0",
          "Far material Opaque pass 0", "Both material BothMat pass 0", "Both material BothMat pass 1"}},
        // Equal distances: sorting order, then instance id.
        {"transparent ties",
         {"UniversalForward"},
         SortingCriteria::CommonTransparent,
         RenderQueueRange::transparent(),
         -1,
         {"TieB material Glass pass 0", "TieA material Glass pass 0"}},
        {"no sort keeps the cull order",
         {"UniversalForward"},
         SortingCriteria::None,
         RenderQueueRange::opaque(),
         -1,
         {"Far material Opaque pass 0", "Near material Opaque pass 0", "Layer3 material Opaque pass 0",
          "Both material BothMat pass 1"}},
    };
    // This vector owns the passes and `raw` only lends them to the renderer; both are filled in
    // step.
    std::vector<std::unique_ptr<LambdaPass>> passes;
    std::vector<ScriptableRenderPass*> raw;
    for (const Case& c : cases) {
        passes.push_back(std::make_unique<LambdaPass>(
            c.name, RenderPassEvent::BeforeRenderingOpaques, [&c](ScriptableRenderContext& ctx, RenderingData& rd) {
                DrawingSettings d;
                d.sorting = c.sort;
                // The index gives each tag its rank. With two tags, Both is drawn with pass 0 for
                // the first and then pass 1 for the second.
                for (std::size_t i = 0; i < c.tags.size(); ++i) d.SetShaderPassName(int(i), ShaderTagId(c.tags[i]));
                ctx.DrawRenderers(*rd.cullResults, d, FilteringSettings(c.range, c.layers));
            }));
        raw.push_back(passes.back().get());
    }
    UseTestRenderer(raw);
    // The far plane lies beyond the most distant objects at z = 50, so that distance culls
    // nothing.
    MakeCamera("Cam", 0)->farClipPlane = 100;
    const CameraRecord& cam = Frame("Cam");
    for (const Case& c : cases) EXPECT_EQ(cam.Draws(c.name), c.draws) << c.name;
}

// Long draw lists are sorted by packed keys: the order must still be the
// criteria's, ties in distance included (the field is mirrored about the view
// axis), then material, then instance.
TEST_F(PipelineTest, LongDrawListsKeepTheCriteriaOrder) {
    // All five materials share one shader, so the groups differ only by the queues set below and
    // by material instance.
    std::vector<std::shared_ptr<Material>> mats = {Mat("A", lit), Mat("B", lit), Mat("Cutout", lit), Mat("GlassA", lit),
                                                   Mat("GlassB", lit)};
    // 2450 is still within the opaque range that ends at 2500, but queue is compared before
    // distance: a near cutout comes after a far object of a lower queue.
    mats[2]->SetRenderQueue(2450);
    mats[3]->SetRenderQueue(3000);
    mats[4]->SetRenderQueue(3000);
    // Leads from the name at the start of a draw's text back to the renderer. The names hold no
    // space, so the text can be cut at the first one.
    std::map<std::string, MeshRenderer*> byName;
    for (int i = 0; i < 1500; ++i) {
        const std::string name = "R" + std::to_string(i);
        // 1500 objects make 50 rows of 30 columns, with column running from -15 to 14. Columns -15
        // and 0 have no mirror partner.
        const int column = i % 30 - 15, row = i / 30;
        // Mirrored objects share the queue; most have the other material of it.
        int m = (row + std::abs(column)) % 5;
        // Swaps 0 with 1 and 3 with 4 on the left side; 2 stays. In row 0, column 3 has material 3
        // and column -3 has 7 - 3 = 4, so their tie is settled by material. Where both are 2, the
        // instance id has to settle it.
        if (column < 0 && m != 2) m = m < 2 ? 1 - m : 7 - m;
        // Steps of 0.25 and 0.5 are exact in binary floating point, so mirrored objects have
        // squared distances that compare equal and really do tie.
        byName[name] = MakeRenderer(name, {float(column) * 0.25f, 0, 5 + float(row) * 0.5f}, mats[std::size_t(m)]);
    }
    struct Case {
        const char* name;
        SortingCriteria sort;
        RenderQueueRange range;
        bool backToFront;
    };
    const Case cases[] = {{"opaques", SortingCriteria::CommonOpaque, RenderQueueRange::opaque(), false},
                          {"transparents", SortingCriteria::CommonTransparent, RenderQueueRange::transparent(), true}};
    std::vector<std::unique_ptr<LambdaPass>> passes;
    std::vector<ScriptableRenderPass*> raw;
    // `c` refers to an element of the array, not to a loop copy, so the reference captured by the
    // pass stays valid after the loop.
    for (const Case& c : cases) {
        passes.push_back(std::make_unique<LambdaPass>(
            c.name, RenderPassEvent::BeforeRenderingOpaques, [&c](ScriptableRenderContext& ctx, RenderingData& rd) {
                ctx.DrawRenderers(*rd.cullResults, DrawingSettings("UniversalForward", c.sort),
                                  FilteringSettings(c.range));
            }));
        raw.push_back(passes.back().get());
    }
    UseTestRenderer(raw);
    MakeCamera("Cam", 0)->farClipPlane = 1000;
    const CameraRecord& cam = Frame("Cam");
    for (const Case& c : cases) {
        const std::vector<std::string> draws = cam.Draws(c.name);
        std::size_t expected = 0;
        // Counts the objects whose queue is in range. Comparing it with the draws also requires
        // that every one of them is in view.
        for (const auto& [name, r] : byName) expected += c.range.Contains(r->sharedMaterial()->renderQueue());
        ASSERT_EQ(draws.size(), expected) << c.name;
        // Each column has ten rows for each value of m, so each material has 300 objects: 900
        // opaque draws and 600 transparent ones. The bound guards against a smaller scene that
        // would no longer make long lists.
        ASSERT_GE(draws.size(), 256u) << c.name;
        // Rebuilds the expected sort key from the scene itself, independently of the keys the
        // renderer packs.
        auto key = [&](const std::string& draw) {
            const MeshRenderer* r = byName.at(draw.substr(0, draw.find(' ')));
            const Vector3 d = r->transform()->position();
            // The camera is at the origin, so the position is also the offset from it. The squared
            // length orders the same as the length and needs no root.
            const float distance = Vector3::Dot(d, d);
            // Negating the distance turns back to front into ascending order, so one comparison
            // serves both cases. The instance id comes last and makes each key unique.
            return std::make_tuple(r->sharedMaterial()->renderQueue(), c.backToFront ? -distance : distance,
                                   r->sharedMaterial()->GetInstanceID(), r->GetInstanceID());
        };
        int ties = 0;
        for (std::size_t i = 1; i < draws.size(); ++i) {
            // Strictly less: equal neighbours would mean that one object was drawn twice.
            EXPECT_LT(key(draws[i - 1]), key(draws[i])) << c.name << ": " << draws[i - 1] << " / " << draws[i];
            // Adds 1 for each pair of neighbours at the same distance.
            ties += std::get<1>(key(draws[i - 1])) == std::get<1>(key(draws[i]));
        }
        // Without enough ties the material and instance rules would go untested, and the order
        // check could pass on distance alone.
        EXPECT_GT(ties, 100) << c.name;
    }
}

TEST_F(PipelineTest, TheStencilStateAndKeywordsAtADrawAreRecorded) {
    // The block names Stencil as the state it overrides. The read and write masks are left alone
    // and are recorded as 255.
    RenderStateBlock block(RenderStateBlock::Stencil);
    block.stencilState.enabled = true;
    block.stencilState.compareFunction = CompareFunction::Equal;
    block.stencilReference = 8;
    LambdaPass pass(
        "Keyed", RenderPassEvent::BeforeRenderingOpaques, [&](ScriptableRenderContext& ctx, RenderingData& rd) {
            CommandBuffer cmd("Keys");
            cmd.EnableShaderKeyword("_HAIR_ON");
            // _GONE is switched on globally before the frame, so its absence at the draw shows
            // that the buffer's disable took effect.
            cmd.DisableShaderKeyword("_GONE");
            // Keywords change when the buffer is executed, not when the command is recorded, so
            // this has to come before the draw.
            ctx.ExecuteCommandBuffer(cmd);
            ctx.DrawRenderers(*rd.cullResults, DrawingSettings("UniversalForward", SortingCriteria::CommonOpaque),
                              FilteringSettings(), block);
            // Empties the buffer for reuse; otherwise the second execution would repeat the enable
            // and disable commands above.
            cmd.Clear();
            // The keyword is global state and would outlast the pass; the last check of the test
            // reads it after the frame.
            cmd.DisableShaderKeyword("_HAIR_ON");
            ctx.ExecuteCommandBuffer(cmd);
        });
    UseTestRenderer({&pass});
    Shader::EnableKeyword("_GLOBAL");
    Shader::EnableKeyword("_GONE");
    MakeRenderer("Thing", {0, 0, 10}, opaque);
    MakeCamera("Cam", 0);
    const CameraRecord& cam = Frame("Cam");
    EXPECT_THAT(cam.KeywordsAtDraw("Keyed"), ElementsAre("_GLOBAL", "_HAIR_ON"));
    // The draw carries the block's reference 8 and comparison Equal, recorded as 3.
    EXPECT_THAT(cam.PassCommands("Keyed"),
                testing::Contains(HasSubstr("stencil enabled 1 ref 8 read 255 write 255 compare 3 pass 0 fail 0 "
                                            "zfail 0 -> 1 draws")));
    EXPECT_FALSE(Shader::IsKeywordEnabled("_HAIR_ON"));
}

// A blit through a material runs the kernel of its shader and pass on real
// texels; a blit without one copies; the capture reads the result back.
TEST_F(PipelineTest, BlitsWritePixelsThroughKernelsAndTheResultCanBeReadBack) {
    // The kernel is found by shader name and pass index, which must match the material's shader
    // and the pass given to Blit.
    BlitKernels::Register("Test/Invert", 0, [](const BlitKernelArgs& a) {
        for (int y = 0; y < a.dest.height(); ++y)
            for (int x = 0; x < a.dest.width(); ++x) {
                // Source and destination are both 4 x 4 here, so the same coordinates serve for
                // both. Alpha is passed through unchanged.
                const Color c = a.source->Read(x, y);
                a.dest.Write(x, y, Color(1 - c.r, 1 - c.g, 1 - c.b, c.a));
            }
    });
    auto invert = Mat("Invert", Shader::Create("Test/Invert"));
    LambdaPass pass("Invert", RenderPassEvent::AfterRenderingOpaques, [&](ScriptableRenderContext& ctx, auto&) {
        CommandBuffer cmd("Invert");
        cmd.GetTemporaryRT("_Tmp", RenderTextureDescriptor(4, 4, RenderTextureFormat::ARGB32));
        // Inverts the camera's image into the temporary; the next blit has no material and copies
        // the result back.
        cmd.Blit(RenderTargetIdentifier::CameraTarget(), "_Tmp", invert, 0);
        cmd.Blit("_Tmp", RenderTargetIdentifier::CameraTarget());
        cmd.ReleaseTemporaryRT("_Tmp");
        ctx.ExecuteCommandBuffer(cmd);
    });
    UseTestRenderer({&pass});
    Camera* cam = MakeCamera("Cam", 0);
    cam->targetTexture = std::make_shared<RenderTexture>(4, 4, 24, RenderTextureFormat::ARGB32);
    // Inverting (1, 0.75, 0) gives (0, 0.25, 1). The middle channel is 0.25 * 255 = 63.75, stored
    // as 64.
    cam->backgroundColor = Color(1, 0.75f, 0, 1);
    PlayerLoop::Step(0.02);
    EXPECT_EQ(Color32(cam->targetTexture->GetPixel(2, 3)), Color32(0, 64, 255, 255));

    Texture2D capture(4, 4, TextureFormat::RGBA32, false);
    // ReadPixels takes its texels from the active render texture, so the target has to be made
    // active first.
    RenderTexture::SetActive(cam->targetTexture);
    capture.ReadPixels(Rect(0, 0, 4, 4), 0, 0);
    EXPECT_EQ(Color32(capture.GetPixel(0, 0)), Color32(0, 64, 255, 255));

    // Without a kernel the blit is recorded and writes nothing: the
    // temporary (the same texture as last frame) keeps last frame's texels,
    // which the plain blit copies over the new clear.
    BlitKernels::Unregister("Test/Invert", 0);
    // White tells the outcomes apart: a kernel still running would give black, and a missing copy
    // would leave 255 in red and green.
    cam->backgroundColor = Color(1, 1, 1, 1);
    PlayerLoop::Step(0.02);
    EXPECT_EQ(Color32(cam->targetTexture->GetPixel(2, 3)), Color32(0, 64, 255, 255));
    // The command is still recorded with its material, although it wrote no texels.
    EXPECT_THAT(RenderRecorder::last()->Camera("Cam")->PassCommands("Invert"),
                testing::Contains("\"Invert\": Blit CameraTarget -> _Tmp material \"Invert\" pass 0"));
}

TEST_F(PipelineTest, WithoutAnAssetACameraOnlyClearsAndCameraRenderRunsTheSamePath) {
    Camera* cam = MakeCamera("Cam", 0);
    cam->targetTexture = std::make_shared<RenderTexture>(2, 2, 0, RenderTextureFormat::ARGB32);
    cam->backgroundColor = Color(0, 1, 0, 1);
    // The handler is added once and fills this for the rest of the test, one name for each camera
    // render that begins.
    std::vector<std::string> begun;
    RenderPipelineManager::AddBeginCameraRendering(
        [&](ScriptableRenderContext&, Camera* c) { begun.push_back(c->gameObject()->name()); });
    // Called directly, without a step of the player loop; both the clear and the frame record must
    // still come about.
    cam->Render();
    EXPECT_EQ(Color32(cam->targetTexture->GetPixel(1, 1)), Color32(0, 255, 0, 255));
    ASSERT_NE(RenderRecorder::last(), nullptr);
    // No asset is set yet, so the record exists but names no renderer.
    EXPECT_EQ(RenderRecorder::last()->Camera("Cam")->rendererName, "");

    // With a renderer, Camera.Render records the passes at once, and a
    // render from inside a render is refused.
    LambdaPass nested("Nested", RenderPassEvent::BeforeRenderingOpaques, [&](auto&, auto&) { cam->Render(); });
    UseTestRenderer({&nested});
    cam->Render();
    // From the begin event too.
    Camera* other = MakeCamera("Other", 1);
    other->SetEnabled(false);
    // The test for `cam` limits the nested call to the outer render, so the handler cannot set
    // itself off again through `other`.
    RenderPipelineManager::AddBeginCameraRendering([&](ScriptableRenderContext&, Camera* c) {
        if (c == cam) other->Render();
    });
    cam->Render();
    // One entry for each of the three outer renders. The refused renders raise no begin event, so
    // neither a fourth "Cam" nor an "Other" appears.
    EXPECT_THAT(begun, ElementsAre("Cam", "Cam", "Cam"));
    EXPECT_THAT(RenderRecorder::last()->cameras.back().PassNames(), ElementsAre("Nested"));
    EXPECT_TRUE(Logged("Recursive rendering is not supported"));
}

// An image effect that can be attached to a camera's object. It counts its calls and blits source
// to destination through pass 0 of its material, so each link of a chain leaves a measurable
// change.
class Effect : public Behaviour, public ImageEffect {
public:
    ENGINE_COMPONENT(Effect)
    std::shared_ptr<Material> material;
    int calls = 0;
    void OnRenderImage(const std::shared_ptr<RenderTexture>& src, const std::shared_ptr<RenderTexture>& dst) override {
        ++calls;
        Graphics::Blit(src.get(), dst, material.get(), 0);
    }
};

TEST_F(PipelineTest, ImageEffectsChainFromTheCamerasImageToItsTarget) {
    // The pass does no work of its own. The white that the effects start from is the camera's
    // background colour.
    LambdaPass clear("Clear", RenderPassEvent::BeforeRenderingOpaques);
    UseTestRenderer({&clear});
    Camera* cam = MakeCamera("Cam", 0);
    cam->targetTexture = std::make_shared<RenderTexture>(2, 2, 0, RenderTextureFormat::ARGB32);
    cam->backgroundColor = Color(1, 1, 1, 1);
    // Two instances of one component on the camera's object form the chain: the output of one is
    // the input of the other.
    auto* first = cam->gameObject()->AddComponent<Effect>();
    auto* second = cam->gameObject()->AddComponent<Effect>();
    auto tint = Mat("Tint", Shader::Create("Unlit/Transparent Colored"));
    // Halves red and keeps the rest. From 255, two effects give about 127.5 and then 64 after
    // rounding; one effect alone would leave 127 or 128.
    tint->SetColor(Color(0.5f, 1, 1, 1));
    first->material = second->material = tint;
    PlayerLoop::Step(0.02);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);
    // White, tinted twice.
    EXPECT_EQ(Color32(cam->targetTexture->GetPixel(0, 0)), Color32(64, 255, 255, 255));
    // The texture passed between the two effects has to be back in the pool once the chain has
    // ended.
    EXPECT_EQ(RenderTexture::TemporariesInUse(), 0u);
}

TEST_F(PipelineTest, VisibilityFollowsTheCamerasCulls) {
    // The renderer has no passes at all, so visibility has to come from culling and not from any
    // draw.
    UseTestRenderer({});
    Camera* cam = MakeCamera("Cam", 0);
    auto* r = MakeRenderer("Thing", {0, 0, 10}, opaque);
    PlayerLoop::Step(0.02);
    EXPECT_TRUE(r->isVisible());
    EXPECT_EQ(RenderPipeline::visibleRenderers(), std::vector<Renderer*>{r});
    // An empty mask matches no layer. The object has not moved, so the next frame must actively
    // withdraw the visibility it had.
    cam->cullingMask = 0;
    PlayerLoop::Step(0.02);
    EXPECT_FALSE(r->isVisible());
}

}  // namespace
