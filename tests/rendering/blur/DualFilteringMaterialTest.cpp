// The dual-filtering material from the sample's bundles: an instance bound to
// the world camera's object, and none without a world camera.
#include <gtest/gtest.h>

#include "rendering/blur/DualFiltering.h"
#include "resources/ShaderCache.h"
#include "tests/rendering/RenderingTestSupport.h"

namespace kez {
namespace {

class DualFilteringMaterialTest : public rendering_test::SampleBundlesTest {
protected:
    void TearDown() override {
        DualFiltering::WorldCameraObject.Remove(this);
        SampleBundlesTest::TearDown();
    }
};

TEST_F(DualFilteringMaterialTest, LoadsAnInstanceOntoTheWorldCamerasObject) {
    // No world camera: nothing is loaded.
    DualFiltering::EnsureMaterial();
    EXPECT_EQ(DualFiltering::mat, nullptr);

    engine::GameObject* camera = engine::GameObject::Create("WorldCamera");
    DualFiltering::WorldCameraObject.Install(this, [camera] { return camera; });
    DualFiltering::EnsureMaterial();
    ASSERT_NE(DualFiltering::mat, nullptr);
    ASSERT_NE(DualFiltering::mat->shader, nullptr);
    EXPECT_EQ(DualFiltering::mat->shader->ShaderName(), "Hidden/DualFiltering");
    EXPECT_EQ(DualFiltering::mat->GetColor("_EdgeColor"), engine::Color::black());
    const auto loaded = DualFiltering::mat;
    DualFiltering::EnsureMaterial();  // kept while there is one
    EXPECT_EQ(DualFiltering::mat, loaded);

    // The shader cache finds the same shader, so the check keeps the instance.
    ShaderCache::Initialize();
    EXPECT_TRUE(DualFiltering::CheckAvailable());
    EXPECT_EQ(DualFiltering::mat, loaded);
}

}  // namespace
}  // namespace kez
