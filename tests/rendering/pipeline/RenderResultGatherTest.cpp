/*
 * Checks the interface backdrop: a component on the interface camera supplies a pass that composes
 * an image, blurs it between two small temporaries and copies it into a lasting texture. The tests
 * look at it in two ways, through the recorded commands and through pixels computed by CPU
 * kernels. Its settings are copied when the pass is made, so a test sets them before the first
 * frame or the first GetPassToEnqueue. After a frame, GetTexture gives the result.
 */
#include <gmock/gmock.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/render/BlitKernels.h"
#include "tests/rendering/pipeline/ClientPipelineTest.h"

using namespace engine;
using rendering_test::BlitMaterialHolder;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

constexpr const char* kBlur = "NF/Mobile RapidBlur";

class RenderResultGatherTest : public rendering_test::ClientPipelineTest {
protected:
    // The asset comes first because the camera selects its renderer 1. The gatherer keeps its
    // default settings, which the expected commands show as a down-sample of 2 and two iterations.
    void SetUp() override {
        ClientPipelineTest::SetUp();
        UseClientAsset();
        blur = Shader::Create(kBlur);
        cam = MakeUICamera();
        holder = cam->gameObject()->AddComponent<BlitMaterialHolder>();
        // The composite material uses the blur shader as well, so a kernel registered for that
        // shader's pass 0 also serves the composite.
        holder->UIBlitMaterial = Mat("UIComposite", blur);
        gather = cam->gameObject()->AddComponent<kez::RenderResultGather>();
    }
    // The backdrop's commands, without the pass's target binding.
    std::vector<std::string> BlitCommands(const CameraRecord& rec) {
        std::vector<std::string> out;
        // Commands of the backdrop carry the sample name "Custom Blit Pass" in quotes; other
        // commands of the pass are dropped.
        for (const std::string& c : rec.PassCommands("BlitPass"))
            if (c.find("\"Custom Blit Pass\"") != std::string::npos) out.push_back(c);
        return out;
    }
    std::shared_ptr<Shader> blur;
    Camera* cam = nullptr;
    BlitMaterialHolder* holder = nullptr;
    kez::RenderResultGather* gather = nullptr;
};

// The temporaries are the screen shifted right by 2: 1920 >> 2 = 480 and 1080 >> 2 = 270. Each
// iteration blurs into tempBuffer and back, so the result is in renderBuffer whatever the number
// of iterations, ready for the final copy.
TEST_F(RenderResultGatherTest, TheBackdropComposesBlursAndCopiesAtReducedSize) {
    const CameraRecord& rec = Frame("UICamera");
    EXPECT_THAT(
        BlitCommands(rec),
        ElementsAre(
            "\"Custom Blit Pass\": GetTemporaryRT renderBuffer 480x270 Default depth 0 msaa 1 mips 0 Bilinear",
            "\"Custom Blit Pass\": GetTemporaryRT tempBuffer 480x270 Default depth 0 msaa 1 mips 0 Bilinear",
            "\"Custom Blit Pass\": Blit texture \"UnityWhite\" -> renderBuffer material \"UIComposite\" pass 0",
            "\"Custom Blit Pass\": Blit renderBuffer -> tempBuffer material \"NF/Mobile RapidBlur\" pass 1",
            "\"Custom Blit Pass\": Blit tempBuffer -> renderBuffer material \"NF/Mobile RapidBlur\" pass 2",
            "\"Custom Blit Pass\": Blit renderBuffer -> tempBuffer material \"NF/Mobile RapidBlur\" pass 1",
            "\"Custom Blit Pass\": Blit tempBuffer -> renderBuffer material \"NF/Mobile RapidBlur\" pass 2",
            "\"Custom Blit Pass\": SetGlobalTexture _SourceTex renderBuffer",
            "\"Custom Blit Pass\": Blit renderBuffer -> texture \"ScreenShot\" material \"NF/Mobile RapidBlur\" "
            "pass 4"));
    EXPECT_THAT(rec.Temporaries(), Contains(HasSubstr("renderBuffer 480x270")));
    // Both temporaries have been given back by the end of the frame; a leak would add up frame
    // after frame.
    EXPECT_EQ(RenderTexture::TemporariesInUse(), 0u);
    const std::shared_ptr<Texture> shot = gather->GetTexture();
    auto* rt = dynamic_cast<RenderTexture*>(shot.get());
    // Stops here if the texture is missing or of another kind, since the next lines dereference
    // it.
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->name(), "ScreenShot");
    EXPECT_EQ(DescriptorText(rt->descriptor()), "960x540 ARGB32 depth 24 msaa 1 mips 0");
    // The last iteration's spread stays on the blur material.
    EXPECT_FLOAT_EQ(gather->bPass->CurMaterial->GetFloat("_DownSampleValue"), 3 * 0.25f + 1);
    EXPECT_TRUE(errors.empty()) << errors.front();

    // Kept for the pass's life: a new screen size does not resize it.
    Screen::SetResolution(1280, 720, true);
    Frame("UICamera");
    EXPECT_EQ(gather->GetTexture(), shot);
    EXPECT_EQ(shot->width(), 960);
}

// Every row makes a new gatherer, has it build its pass, and then changes the settings to show
// that the pass does not look at them again.
TEST_F(RenderResultGatherTest, SettingsAreCopiedWhenThePassIsMade) {
    // blurDraws counts two draws for each iteration; the mask draw uses another shader pass and is
    // counted apart.
    struct Row {
        int downSample;
        int iterations;
        bool mask;
        const char* temporary;
        int blurDraws;
    };
    // For example, a down-sample of 1 gives 1920 >> 1 = 960 by 1080 >> 1 = 540, and three
    // iterations give 6 blur draws.
    const Row rows[] = {
        {2, 0, false, "480x270", 0},     // no blur: the composite and the copy only
        {1, 3, true, "960x540", 6},      // three iterations and the mask draw
        {-3, 1, false, "1920x1080", 2},  // a negative down-sample counts as 0
        {40, 1, false, "1x1", 2},        // no shift past the int; at least 1 x 1
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.temporary);
        // The old gatherer already holds a pass with the previous row's settings, so it has to go
        // before the new one is added.
        Object::DestroyImmediate(gather);
        gather = cam->gameObject()->AddComponent<kez::RenderResultGather>();
        gather->DownSampleNum = r.downSample;
        gather->BlurIterations = r.iterations;
        gather->needMask = r.mask;
        // Called for its side effect: it makes the pass, which takes its copy of the settings at
        // this moment.
        gather->GetPassToEnqueue();
        // Too late: the pass has its copy.
        gather->DownSampleNum = 5;
        gather->needMask = !r.mask;
        const auto commands = BlitCommands(Frame("UICamera"));
        EXPECT_THAT(commands, Contains(HasSubstr(std::string("renderBuffer ") + r.temporary)));
        const auto count = [&](const char* part) {
            return std::count_if(commands.begin(), commands.end(),
                                 [&](const std::string& c) { return c.find(part) != std::string::npos; });
        };
        EXPECT_EQ(count("pass 1") + count("pass 2"), r.blurDraws);
        // The mask is one extra draw from renderBuffer to tempBuffer, not one for each iteration.
        EXPECT_EQ(count("renderBuffer -> tempBuffer material \"NF/Mobile RapidBlur\" pass 3"), r.mask ? 1 : 0);
        // The composite and the final copy run once each, even with no iterations.
        EXPECT_EQ(count("pass 0"), 1);
        EXPECT_EQ(count("pass 4"), 1);
    }
}

// Code that holds the texture can go on showing the last backdrop while the gatherer is off.
TEST_F(RenderResultGatherTest, ADisabledGathererGivesNoPassButKeepsItsTexture) {
    Frame("UICamera");
    const std::shared_ptr<Texture> shot = gather->GetTexture();
    gather->SetEnabled(false);
    EXPECT_FALSE(gather->IsActive());
    EXPECT_EQ(gather->GetPassToEnqueue(), nullptr);
    EXPECT_EQ(gather->GetTexture(), shot);
    // A null pass is skipped by the renderer, so the frame is drawn without any BlitPass.
    EXPECT_EQ(Frame("UICamera").PassIndex("BlitPass"), -1);
}

// Every row goes from working to broken to working with the same pass, so a failure must not stick
// once its cause is gone.
TEST_F(RenderResultGatherTest, WhatTheBackdropLacksIsLoggedOnceAndNothingIsDrawn) {
    struct Row {
        const char* what;
        std::function<void()> breakIt, mendIt;
        const char* logged;
    };
    const Row rows[] = {
        {"no blur shader", [&] { gather->bPass->CurShader = nullptr; }, [&] { gather->bPass->CurShader = blur; },
         "blur shader \"NF/Mobile RapidBlur\" is missing"},
        {"another default renderer",
         [&] {
             // The new data lands at index 2, behind the two of the client asset. The interface
             // camera still names renderer 1, so only the default changes.
             asset->rendererDataList.push_back(std::make_shared<render_test::TestRendererData>());
             asset->defaultRendererIndex = 2;
         },
         [&] { asset->defaultRendererIndex = 0; }, "default renderer is not the forward renderer"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A good frame first: it makes the pass that breakIt reaches through bPass, and it shows
        // that the row starts without errors.
        Frame("UICamera");
        ASSERT_TRUE(errors.empty()) << errors.front();
        r.breakIt();
        EXPECT_TRUE(BlitCommands(Frame("UICamera")).empty());
        // A second broken frame, which must not add a second message.
        Frame("UICamera");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0], HasSubstr(r.logged));
        // The pass gives up without keeping a temporary.
        EXPECT_EQ(RenderTexture::TemporariesInUse(), 0u);
        r.mendIt();
        EXPECT_FALSE(BlitCommands(Frame("UICamera")).empty());
        // The next row begins by requiring an empty list.
        errors.clear();
    }
}

// Backdrop pixels: CPU kernels for the blur shader's passes, and the same
// kernels applied by a plain loop at the sizes and in the order of the pass.
struct Image {
    int w = 0, h = 0;
    std::vector<std::array<std::uint8_t, 4>> texels;
    // Texels start at zero. The size must not be negative.
    Image(int width, int height) : w(width), h(height), texels(std::size_t(width * height)) {}
    // Row by row, with x running fastest; the coordinates are not checked, so callers clamp them.
    std::array<std::uint8_t, 4>& at(int x, int y) { return texels[std::size_t(y * w + x)]; }
    const std::array<std::uint8_t, 4>& at(int x, int y) const { return texels[std::size_t(y * w + x)]; }
};

using Texel = std::array<std::uint8_t, 4>;
// Red and green depend on both coordinates, so a shifted or swapped image shows up. At (10, 20)
// red is 70 + 60 = 130 and green is 10 ^ 20 = 30. Blue is constant, which leaves it free to carry
// the spread.
Texel compose(int x, int y) { return {std::uint8_t((x * 7 + y * 3) % 256), std::uint8_t((x ^ y) & 255), 128, 255}; }
// Averages two neighbours (along x for pass 1, y for pass 2) and adds the spread.
Texel blurAt(const Image& s, int x, int y, bool alongX, float spread) {
    // Neighbours are clamped at the border: at x = 0 the texel itself is averaged with x = 1.
    // Elsewhere the texel itself does not count, only the two beside it.
    const Texel& a = alongX ? s.at(std::max(0, x - 1), y) : s.at(x, std::max(0, y - 1));
    const Texel& b = alongX ? s.at(std::min(s.w - 1, x + 1), y) : s.at(x, std::min(s.h - 1, y + 1));
    Texel t;
    // The sum is an int, so it cannot overflow a byte; the half is rounded down, as in (5 + 6) / 2
    // = 5.
    for (int c = 0; c < 4; ++c) t[std::size_t(c)] = std::uint8_t((a[std::size_t(c)] + b[std::size_t(c)]) / 2);
    // A spread of 0.75 adds 6 and 1.75 adds 14. From 128 the four draws give 134, 140, 154 and
    // 168, so a wrong spread or a missing draw changes blue.
    t[2] = std::uint8_t((t[2] + int(spread * 8)) % 256);
    return t;
}
// Multiplies before dividing to keep the fraction: from 480 to 960 wide, x = 5 reads 5 * 480 / 960
// = 2, so each source texel fills a 2 x 2 block.
Texel copyNearest(const Image& s, int x, int y, int w, int h) { return s.at(x * s.w / w, y * s.h / h); }

Image fromTexels(const TexelImage& t) {
    Image img(t.width(), t.height());
    for (int y = 0; y < t.height(); ++y)
        for (int x = 0; x < t.width(); ++x) {
            // Brought to 8 bits per channel, so that the comparison is between whole numbers and
            // not floats.
            const Color32 c = Color32(t.Read(x, y));
            img.at(x, y) = {c.r, c.g, c.b, c.a};
        }
    return img;
}
// The reverse of fromTexels, through the same 8-bit colour, so that kernels and plain arrays round
// alike.
void write(TexelImage& dest, int x, int y, const Texel& t) { dest.Write(x, y, Color(Color32(t[0], t[1], t[2], t[3]))); }

// The kernels log their order, sizes and spreads while they draw. The same arithmetic is then run
// without the pipeline, so a difference in pixels points to the order, the buffers or the sizes
// and not to the blur formula.
TEST_F(RenderResultGatherTest, TheScreenShotHoldsTheKernelsAppliedInThePassOrder) {
    std::vector<std::string> order;
    BlitKernels::Register(kBlur, 0, [&](const BlitKernelArgs& a) {
        order.push_back("compose " + std::to_string(a.dest.width()) + "x" + std::to_string(a.dest.height()));
        for (int y = 0; y < a.dest.height(); ++y)
            for (int x = 0; x < a.dest.width(); ++x) write(a.dest, x, y, compose(x, y));
    });
    // The pass number is captured by value because the loop variable is gone by the time the
    // kernel runs.
    for (int pass : {1, 2})
        BlitKernels::Register(kBlur, pass, [&, pass](const BlitKernelArgs& a) {
            // Read from the material at draw time: each draw has to see its own iteration's
            // spread, not the last one set.
            const float spread = a.material.GetFloat("_DownSampleValue");
            order.push_back("blur " + std::to_string(pass) + " " + FloatText(spread));
            // A copy of the whole source is taken before any texel is written.
            const Image s = fromTexels(*a.source);
            for (int y = 0; y < a.dest.height(); ++y)
                for (int x = 0; x < a.dest.width(); ++x) write(a.dest, x, y, blurAt(s, x, y, pass == 1, spread));
        });
    BlitKernels::Register(kBlur, 4, [&](const BlitKernelArgs& a) {
        // The final copy reads the global source, not its own input.
        auto source = std::dynamic_pointer_cast<RenderTexture>(Shader::Globals().GetTexture("_SourceTex"));
        // Leaves only this kernel on failure; the test itself goes on and then fails at the order
        // check.
        ASSERT_NE(source, nullptr);
        order.push_back("copy " + std::to_string(source->width()) + "x" + std::to_string(source->height()) + " -> " +
                        std::to_string(a.dest.width()) + "x" + std::to_string(a.dest.height()));
        const Image s = fromTexels(source->ColorBuffer());
        for (int y = 0; y < a.dest.height(); ++y)
            for (int x = 0; x < a.dest.width(); ++x)
                write(a.dest, x, y, copyNearest(s, x, y, a.dest.width(), a.dest.height()));
    });
    Frame("UICamera");
    EXPECT_THAT(order, ElementsAre("compose 480x270", "blur 1 0.75", "blur 2 0.75", "blur 1 1.75", "blur 2 1.75",
                                   "copy 480x270 -> 960x540"));

    // The same steps over plain arrays.
    Image render(480, 270), temp(480, 270), shot(960, 540);
    for (int y = 0; y < 270; ++y)
        for (int x = 0; x < 480; ++x) render.at(x, y) = compose(x, y);
    // Two iterations, the gatherer's default, with spreads of 0.75 and 1.75.
    for (int i = 0; i < 2; ++i) {
        const float spread = 3 * 0.25f + float(i);
        // Along x into temp, then along y back into render. Blurring in place would read texels
        // that are already blurred.
        for (int y = 0; y < 270; ++y)
            for (int x = 0; x < 480; ++x) temp.at(x, y) = blurAt(render, x, y, true, spread);
        for (int y = 0; y < 270; ++y)
            for (int x = 0; x < 480; ++x) render.at(x, y) = blurAt(temp, x, y, false, spread);
    }
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 960; ++x) shot.at(x, y) = copyNearest(render, x, y, 960, 540);

    auto rt = std::dynamic_pointer_cast<RenderTexture>(gather->GetTexture());
    ASSERT_NE(rt, nullptr);
    const Image got = fromTexels(rt->ColorBuffer());
    int mismatches = 0;
    // Counted into one number, so a wrong image gives one failure and not up to 518400 (960 x
    // 540).
    for (std::size_t i = 0; i < got.texels.size(); ++i) mismatches += got.texels[i] != shot.texels[i];
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
