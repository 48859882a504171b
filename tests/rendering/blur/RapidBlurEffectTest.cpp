// The one-frame camera blur on real pixels: the test's kernels stand for the
// blur shader's passes 0 to 3, and a reference loop runs them at the sizes,
// spreads and order the effect is specified with, with and without the
// mask; then the listed cameras go off until the effect is disabled.
#include "rendering/blur/RapidBlurEffect.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/render/BlitKernels.h"
#include "platform/scene/GameObject.h"

namespace kez {
namespace {

using engine::Color;
using engine::TexelImage;

constexpr const char* kShader = "NF/Mobile RapidBlur";

// Pass 0 takes a bilinear tap, 1 and 2 average two taps `spread` source
// texels apart (across, then along), 3 mixes the source back by the mask.
void Kernel(const TexelImage& s, TexelImage& d, int pass, float spread, const TexelImage* mask,
            const TexelImage* sharp) {
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) {
            const float u = (x + 0.5f) / d.width(), v = (y + 0.5f) / d.height();
            float r = engine::BlitKernels::SampleBilinear(s, u, v).r;
            if (pass == 1 || pass == 2) {
                const float du = pass == 1 ? spread / s.width() : 0, dv = pass == 2 ? spread / s.height() : 0;
                r = (engine::BlitKernels::SampleBilinear(s, u - du, v - dv).r +
                     engine::BlitKernels::SampleBilinear(s, u + du, v + dv).r) /
                    2;
            } else if (pass == 3) {
                const float k = engine::BlitKernels::SampleBilinear(*mask, u, v).r;
                r = k * r + (1 - k) * engine::BlitKernels::SampleBilinear(*sharp, u, v).r;
            }
            d.Write(x, y, Color(r, 0, 0, 1));
        }
}

class RapidBlurEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        shader_ = engine::Shader::Create(kShader);
        engine::BlitKernels::Register(kShader, -1, [this](const engine::BlitKernelArgs& a) {
            const float spread = a.material.GetFloat("_DownSampleValue");
            steps_.push_back(Step(a.pass, a.dest.width(), spread));
            const TexelImage* mask = nullptr;
            const TexelImage* sharp = nullptr;
            if (a.pass == 3) {
                mask = &std::dynamic_pointer_cast<engine::Texture2D>(a.material.GetTexture("_BlurMaskTex"))->image();
                sharp = &std::dynamic_pointer_cast<engine::RenderTexture>(a.material.GetTexture("_SourceTexture"))
                             ->ColorBuffer();
            }
            Kernel(*a.source, a.dest, a.pass, spread, mask, sharp);
        });
        go_ = engine::GameObject::Create("BlurCamera");
        go_->AddComponent<engine::Camera>();
        blur_ = go_->AddComponent<RapidBlurEffect>();
        engine::PlayerLoop::Step(0.02);  // started: the shader is loaded
    }
    void TearDown() override { engine::PlayerLoop::Reset(); }
    static std::string Step(int pass, int w, float spread) {
        return std::to_string(pass) + ":" + std::to_string(w) + "@" + std::to_string(spread);
    }
    static std::shared_ptr<engine::RenderTexture> Frame(int w, int h) {
        auto t = std::make_shared<engine::RenderTexture>(w, h, 0);
        std::mt19937 rng(2);
        TexelImage& texels = t->ColorBuffer();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) texels.Write(x, y, Color(float(rng() % 256) / 255, 0, 0, 1));
        return t;
    }
    // The blur from its rules on plain images.
    TexelImage Reference(const TexelImage& s, const TexelImage* mask) {
        const int n = blur_->DownSampleNum;
        const float m = 1.0f / float(1 << n);
        TexelImage a(s.width() >> n, s.height() >> n, s.format(), 1), b = a;
        reference_.push_back(Step(0, a.width(), blur_->BlurSpreadSize * m));
        Kernel(s, a, 0, 0, nullptr, nullptr);
        for (int i = 0; i < blur_->BlurIterations; ++i) {
            const float spread = blur_->BlurSpreadSize * m + float(i);
            reference_.push_back(Step(1, a.width(), spread));
            Kernel(a, b, 1, spread, nullptr, nullptr);
            reference_.push_back(Step(2, a.width(), spread));
            Kernel(b, a, 2, spread, nullptr, nullptr);
        }
        if (mask == nullptr) return a;
        reference_.push_back(Step(3, a.width(), blur_->BlurSpreadSize * m + float(blur_->BlurIterations - 1)));
        Kernel(a, b, 3, 0, mask, &s);
        return b;
    }
    // The destination's texels against the reference image stretched to its
    // size (the final copy takes the nearest texel).
    static void ExpectCopyOf(const TexelImage& reference, engine::RenderTexture& dest) {
        TexelImage stretched(dest.width(), dest.height(), reference.format(), 1);
        engine::BlitKernels::CopyResampled(reference, stretched);
        for (int y = 0; y < dest.height(); ++y)
            for (int x = 0; x < dest.width(); ++x)
                ASSERT_EQ(dest.GetPixel(x, y), stretched.Read(x, y)) << x << "," << y;
    }

    std::shared_ptr<engine::Shader> shader_;
    engine::GameObject* go_ = nullptr;
    RapidBlurEffect* blur_ = nullptr;
    std::vector<std::string> steps_, reference_;
};

TEST_F(RapidBlurEffectTest, BlursOneFrameThenSwitchesItsCamerasOff) {
    engine::Camera* other = engine::GameObject::Create("Other")->AddComponent<engine::Camera>();
    EXPECT_TRUE(blur_->AddCamera(other));
    EXPECT_TRUE(other->enabled());  // the blurred frame is still to come
    auto source = Frame(64, 36);
    auto dest = std::make_shared<engine::RenderTexture>(64, 36, 0);
    const TexelImage expected = Reference(source->ColorBuffer(), nullptr);
    blur_->OnRenderImage(source, dest);
    EXPECT_EQ(steps_, reference_);
    ExpectCopyOf(expected, *dest);
    EXPECT_FALSE(blur_->startBlur);
    EXPECT_FALSE(other->enabled());
    EXPECT_EQ(engine::RenderTexture::TemporariesInUse(), 0u);

    // The next frame is a plain copy.
    steps_.clear();
    auto next = Frame(64, 36);
    next->ColorBuffer().Fill(Color(0.25f, 0, 0, 1));
    blur_->OnRenderImage(next, dest);
    EXPECT_TRUE(steps_.empty());
    EXPECT_NEAR(dest->GetPixel(5, 5).r, 0.25f, 1.0f / 255);

    // A camera added after the frame goes off at once; disabling switches them on.
    engine::Camera* late = engine::GameObject::Create("Late")->AddComponent<engine::Camera>();
    EXPECT_TRUE(blur_->AddCamera(late));
    EXPECT_FALSE(late->enabled());
    EXPECT_FALSE(blur_->AddCamera(late));  // already listed
    EXPECT_EQ(blur_->Cameras.size(), 2u);
    engine::Object::DestroyImmediate(other->gameObject());  // skipped from now on
    blur_->SetEnabled(false);
    EXPECT_TRUE(late->enabled());
    EXPECT_TRUE(blur_->RemoveCamera(late));
    EXPECT_FALSE(blur_->RemoveCamera(late));
    // Enabled again: one more blurred frame.
    blur_->SetEnabled(true);
    EXPECT_TRUE(blur_->startBlur);
}

TEST_F(RapidBlurEffectTest, TheMaskMixesTheSharpFrameBack) {
    blur_->needMask = true;
    blur_->DownSampleNum = 1;
    blur_->BlurIterations = 3;
    auto mask = std::make_shared<engine::Texture2D>(8, 8, engine::TextureFormat::RGBA32, false);
    std::vector<Color> ramp;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ramp.emplace_back(x / 7.0f, 0, 0, 1);
    mask->SetPixels(ramp);
    mask->Apply();
    blur_->BlurMask = mask;
    auto source = Frame(40, 20);
    auto dest = std::make_shared<engine::RenderTexture>(40, 20, 0);
    const TexelImage expected = Reference(source->ColorBuffer(), &mask->image());
    blur_->OnRenderImage(source, dest);
    EXPECT_EQ(steps_, reference_);
    ExpectCopyOf(expected, *dest);
    EXPECT_EQ(engine::RenderTexture::TemporariesInUse(), 0u);
}

TEST_F(RapidBlurEffectTest, WithoutItsShaderTheFrameIsCopied) {
    blur_->CurShader.reset();
    auto source = Frame(16, 16);
    auto dest = std::make_shared<engine::RenderTexture>(16, 16, 0);
    blur_->OnRenderImage(source, dest);
    EXPECT_TRUE(steps_.empty());
    EXPECT_EQ(dest->GetPixel(3, 4), source->GetPixel(3, 4));
    EXPECT_TRUE(blur_->startBlur);
}

}  // namespace
}  // namespace kez
