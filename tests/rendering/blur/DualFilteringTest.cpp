// The dual-filtering blur on real pixels: the test's CPU kernels stand for
// the shader's passes 0 to 3, and a reference loop runs the same kernels on
// plain images at the sizes and in the order the filters are specified
// with, so the filters' sizes, order, sources and read-back are checked;
// no temporary is left behind.
#include "rendering/blur/DualFiltering.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/render/BlitKernels.h"
#include "tests/rendering/blur/BlurReference.h"
#include "tests/rendering/blur/BlurTestSupport.h"

namespace kez {
namespace {

using engine::Color;
using engine::TexelImage;
using engine::TextureFormat;
using test::DualFilterKernel;
using test::DualFilterReference;
using test::RunStep;
using test::Step;

// Puts CPU kernels behind the shader's passes and notes each blit in steps_, while the reference
// runs note theirs in reference_. Equal lists mean the same passes at the same sizes in the same
// order.
class DualFilteringTest : public test::ErrorRecordingTest {
protected:
    void SetUp() override {
        ErrorRecordingTest::SetUp();
        // The fixture holds the shader so that a test can drop it and see the filter fail to find
        // it.
        shader_ = engine::Shader::Create(DualFiltering::kShaderName);
        for (int pass = 0; pass < 4; ++pass)
            engine::BlitKernels::Register(DualFiltering::kShaderName, pass, [this](const engine::BlitKernelArgs& a) {
                // The size noted is the target's, so pass 0 into 32 by 24 reads "0:32x24".
                steps_.push_back(Step(a.pass, a.dest.width(), a.dest.height()));
                DualFilterKernel(*a.source, a.dest, a.pass);
            });
    }
    // The same seed gives the same pixels. Only red varies, since the kernels read no other
    // channel, and its values are multiples of 1/255, which eight bits hold exactly.
    static std::shared_ptr<engine::Texture2D> Noise(int w, int h, unsigned seed) {
        auto t = std::make_shared<engine::Texture2D>(w, h, TextureFormat::RGBA32, false);
        std::mt19937 rng(seed);
        std::vector<Color> pixels(static_cast<std::size_t>(w) * h);
        for (Color& c : pixels) c = Color(float(rng() % 256) / 255, 0, 0, 1);
        t->SetPixels(pixels);
        t->Apply();
        return t;
    }
    // One step of a chain that a test spells out itself, noted like those of the full reference.
    TexelImage Run(const TexelImage& from, int pass, int w, int h) { return RunStep(from, pass, w, h, &reference_); }
    TexelImage Reference(const TexelImage& source, int n, int p) {
        return DualFilterReference(source, n, p, &reference_);
    }
    // The image as an RGBA texture stores it.
    static std::vector<Color> Stored(const TexelImage& image) {
        // Sending the expected colours through a texture gives them the same storage rounding as
        // the filter's result, so the two can be compared exactly.
        engine::Texture2D t(image.width(), image.height(), TextureFormat::RGBA32, false);
        std::vector<Color> colors;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) colors.push_back(image.Read(x, y));
        t.SetPixels(colors);
        return t.GetPixels();
    }

    std::shared_ptr<engine::Shader> shader_;
    std::vector<std::string> steps_, reference_;
};

TEST_F(DualFilteringTest, FiltersInPlaceAtTheSpecifiedSizes) {
    struct Case {
        int w, h, n, padding;
    };
    // The last two cases exercise rounding. At 70x52 with padding 3 the inner 64x46 halves to
    // 32x23, 16x11 and 8x5, so the targets are 38x29, 22x17 and 14x11; the way up goes through
    // 22x16 and 38x26, as doubling does not bring back a lost odd texel, and ends at 70x52. At 9x9
    // with padding 2 the inner 5 halves to 2, 1, 1 and 1, never below 1.
    const Case cases[] = {{64, 48, 1, 0}, {64, 48, 3, 0}, {70, 52, 3, 3}, {9, 9, 4, 2}};
    for (const Case& c : cases) {
        steps_.clear();
        reference_.clear();
        auto tex = Noise(c.w, c.h, 11);
        // The reference has to run before the filter, which overwrites the texture it reads.
        const TexelImage expected = Reference(tex->image(), c.n, c.padding);
        DualFiltering::DoDualFiltering(tex.get(), c.n, c.padding);
        EXPECT_EQ(steps_, reference_) << c.w << "x" << c.h << " n " << c.n;
        EXPECT_EQ(tex->GetPixels(), Stored(expected)) << c.w << "x" << c.h << " n " << c.n;
        EXPECT_EQ(engine::RenderTexture::TemporariesInUse(), 0u);
    }
    // No steps: untouched.
    auto tex = Noise(16, 16, 3);
    const auto before = tex->GetPixels();
    // Clearing the list makes the empty check below speak for the zero and negative counts alone.
    steps_.clear();
    DualFiltering::DoDualFiltering(tex.get(), 0, 0);
    DualFiltering::DoDualFiltering(tex.get(), -2, 0);
    EXPECT_TRUE(steps_.empty());
    EXPECT_EQ(tex->GetPixels(), before);
    EXPECT_TRUE(errors_.empty());
}

TEST_F(DualFilteringTest, FilterTextureInPlaceOrIntoANewTexture) {
    // down = up on a readable texture: in place, the same texture back.
    auto tex = Noise(32, 32, 5);
    const TexelImage inPlace = Reference(tex->image(), 2, 0);
    EXPECT_EQ(DualFiltering::FilterTexture(tex, nullptr, 2, 2, 0), tex);
    EXPECT_EQ(tex->GetPixels(), Stored(inPlace));

    // down 2, up 3: a new single-channel texture of the source's size.
    auto source = Noise(32, 32, 6);
    const auto sourcePixels = source->GetPixels();
    steps_.clear();
    reference_.clear();
    // Two down steps take 32 to 16 and 8. The up steps double to 16 and 32, and the last writes
    // the source's 32x32 again instead of going on to 64.
    TexelImage image = source->image();
    image = Run(image, 0, 16, 16);
    image = Run(image, 0, 8, 8);
    image = Run(image, 1, 16, 16);
    image = Run(image, 1, 32, 32);
    image = Run(image, 1, 32, 32);
    auto out = DualFiltering::FilterTexture(source, nullptr, 2, 3, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, source);
    EXPECT_EQ(out->format(), TextureFormat::R8);
    EXPECT_EQ(steps_, reference_);
    // The result is an R8 texture, so the expected colours pass through one as well; otherwise the
    // channels that format does not keep could differ.
    EXPECT_EQ(out->GetPixels(), [&] {
        engine::Texture2D t(32, 32, TextureFormat::R8, false);
        t.SetPixels(Stored(image));
        return t.GetPixels();
    }());
    EXPECT_EQ(source->GetPixels(), sourcePixels);

    // No down step: the up steps start from the source with pass 0.
    steps_.clear();
    auto into = std::make_shared<engine::Texture2D>(32, 32, TextureFormat::R8, false);
    // With no down step the first up step doubles 32 to 64 using pass 0, and the last returns to
    // 32 with pass 1.
    EXPECT_EQ(DualFiltering::FilterTexture(source, into, 0, 2, 0), into);
    EXPECT_EQ(steps_, (std::vector<std::string>{Step(0, 64, 64), Step(1, 32, 32)}));
    EXPECT_EQ(engine::RenderTexture::TemporariesInUse(), 0u);
}

TEST_F(DualFilteringTest, MapFogFilterAndThePresets) {
    auto fog = Noise(64, 64, 9);
    auto control = DualFiltering::MapFogFilter(fog.get());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control, DualFiltering::FogControl());
    EXPECT_EQ(control->width(), 256);
    // The 64x64 fog is doubled twice: pass 2 inverts it into 128x128, then pass 3 squares that
    // into 256x256.
    EXPECT_EQ(steps_, (std::vector<std::string>{Step(2, 128, 128), Step(3, 256, 256)}));
    EXPECT_EQ(engine::RenderTexture::TemporariesInUse(), 0u);
    // The control texture's texels are pass 3 of pass 2.
    TexelImage half(
        128, 128, control->format() == engine::RenderTextureFormat::R8 ? TextureFormat::R8 : TextureFormat::RGBA32, 1);
    // The intermediate image follows the control texture's format, so that rounding between the
    // two passes is alike.
    DualFilterKernel(fog->image(), half, 2);
    // One texel is compared, with one eight-bit step of tolerance.
    EXPECT_NEAR(
        control->GetPixel(100, 7).r,
        [&] {
            TexelImage full(256, 256, TextureFormat::R8, 1);
            DualFilterKernel(half, full, 3);
            return full.Read(100, 7).r;
        }(),
        1.0f / 255);

    DualFiltering::SetupCloudMat();
    EXPECT_EQ(DualFiltering::mat->GetColor("_EdgeColor"), Color::black());
    EXPECT_TRUE(DualFiltering::mat->IsKeywordEnabled("_NO_EDGE_PRESERVE"));
    // Both presets write to the same material, so running this one second shows that it also
    // switches off the keyword the cloud preset turned on.
    DualFiltering::SetupNewbieFogMat();
    EXPECT_EQ(DualFiltering::mat->GetColor("_EdgeColor"), Color::white());
    EXPECT_FALSE(DualFiltering::mat->IsKeywordEnabled("_NO_EDGE_PRESERVE"));
    EXPECT_FALSE(DualFiltering::mat->IsKeywordEnabled("_REPEAT"));
}

TEST_F(DualFilteringTest, WithoutShaderOrMaterialTheTextureStaysAsItWas) {
    // This drops the fixture's reference before the first filter call, so no material can be made
    // from the shader.
    shader_.reset();
    auto tex = Noise(16, 16, 1);
    const auto before = tex->GetPixels();
    DualFiltering::DoDualFiltering(tex.get(), 2, 0);
    EXPECT_EQ(tex->GetPixels(), before);
    EXPECT_TRUE(steps_.empty());
    ASSERT_GE(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("Failed to find dual filtering shader, pls make sure it is correctly referenced."),
              std::string::npos);
    // The shader back: the material is made from it.
    shader_ = engine::Shader::Create(DualFiltering::kShaderName);
    DualFiltering::DoDualFiltering(tex.get(), 1, 0);
    // One down and one up step; the list was still empty, so both come from this call.
    EXPECT_EQ(steps_.size(), 2u);
    EXPECT_EQ(DualFiltering::mat->shader, shader_);
}

}  // namespace
}  // namespace kez
