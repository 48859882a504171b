/*
 * Follows named temporary targets from Get to release, checking that the holder's list, the global
 * shader textures and the pool's count of targets in use agree at each step. The steps build on
 * one another, since one holder serves the whole test.
 */
#include "platform/assets/Shader.h"
#include "platform/render/TemporaryTargets.h"
#include "tests/platform/render/RenderTestSupport.h"

using namespace engine;

namespace {

using TemporaryTargetsTest = render_test::RenderTest;

TEST_F(TemporaryTargetsTest, NamedTargetsAreBoundGlobalAndListedUntilGivenBack) {
    RenderTextureDescriptor d(240, 135, RenderTextureFormat::ARGB32, 0);
    TemporaryTargets targets;
    auto blur = targets.Get("_BlurTex", d, FilterMode::Bilinear);
    ASSERT_TRUE(blur);
    EXPECT_EQ(blur->filterMode, FilterMode::Bilinear);
    EXPECT_EQ(Shader::GetGlobalTexture("_BlurTex"), blur);
    EXPECT_EQ(targets.Find(Shader::PropertyToID("_BlurTex")), blur);
    auto depth = targets.Get("_HairDepthTexture", RenderTextureDescriptor(512, 512, RenderTextureFormat::Depth, 24));
    EXPECT_EQ(targets.HeldNames(), (std::vector<std::string>{"_BlurTex", "_HairDepthTexture"}));
    EXPECT_EQ(RenderTexture::TemporariesInUse(), 2u);

    // Taking a held name again gives its old target back first.
    auto again = targets.Get("_BlurTex", d);
    // The descriptor is the same, so the pool hands out the very object just returned, and the
    // count stays at two instead of rising to three.
    EXPECT_EQ(again, blur);
    EXPECT_EQ(RenderTexture::TemporariesInUse(), 2u);

    EXPECT_TRUE(targets.Release("_HairDepthTexture"));
    EXPECT_FALSE(targets.Release("_HairDepthTexture"));
    EXPECT_EQ(targets.Find("_HairDepthTexture"), nullptr);
    // What is left at the end is the leak list.
    EXPECT_EQ(targets.ReleaseAll(), (std::vector<std::string>{"_BlurTex"}));
    EXPECT_EQ(RenderTexture::TemporariesInUse(), 0u);

    // A refused descriptor holds nothing.
    RenderTextureDescriptor bad(4, 4, RenderTextureFormat::ARGB32, 7);
    // Size and format are ordinary here; the 7 depth bits are what gets refused.
    EXPECT_EQ(targets.Get("_Bad", bad), nullptr);
    EXPECT_TRUE(targets.HeldNames().empty());
}

}  // namespace
