/*
 * Drives render components and the terrain redraw switch from Lua and checks the effect in C++: a
 * camera reference, an integer constant buffer and the commands recorded for a frame. The fixture
 * registers both bindings after the base set-up. The tests create the objects first, because the
 * scripts look them up by name. Script globals such as p and s live on in the Lua state, so later
 * snippets in the same test go on using them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/app/Screen.h"
#include "platform/app/SystemInfo.h"
#include "platform/assets/Shader.h"
#include "platform/render/Camera.h"
#include "platform/render/ForwardRenderer.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/render/RenderRecorder.h"
#include "platform/scene/GameObject.h"
#include "rendering/KezRenderPipelineAsset.h"
#include "rendering/components/CameraProjector.h"
#include "rendering/components/IntBufferSetter.h"
#include "rendering/features/TerrainBlendRendering.h"
#include "scripting/GraphicsSettingManagerBinding.h"
#include "scripting/RenderComponentsBinding.h"
#include "tests/scripting/BindingFixture.h"

namespace kez {
namespace {

class RenderComponentsBindingTest : public test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        RegisterRenderComponents(*state_);
        RegisterGraphicsSettingManager(*state_);
    }
};

TEST_F(RenderComponentsBindingTest, ScriptsGiveTheProjectorItsCamera) {
    auto* cam = engine::GameObject::Create("ProjectorCamera")->AddComponent<engine::Camera>();
    auto* projector = engine::GameObject::Create("Decal")->AddComponent<CameraProjector>();
    ASSERT_TRUE(
        state_->DoString("p = GameObject.Find('Decal'):GetComponent('CameraProjector')\n"
                         "p.projCam = GameObject.Find('ProjectorCamera'):GetComponent('Camera')"));
    // The script must store the very camera created above, so the pointers are compared; the next
    // check follows the same reference back through Lua to the object's name.
    EXPECT_EQ(projector->projCam.get(), cam);
    EXPECT_EQ(Eval("p.projCam.gameObject.name"), "ProjectorCamera");
    // Assigning nil from Lua clears the reference instead of raising an error, and the C++ handle
    // then tests false.
    ASSERT_TRUE(state_->DoString("p.projCam = nil"));
    EXPECT_FALSE(projector->projCam);
}

TEST_F(RenderComponentsBindingTest, ScriptsSizeFillAndUploadTheIntegerBuffer) {
    engine::SystemInfo::Set("supportsSetConstantBuffer", true);
    auto* setter = engine::GameObject::Create("Buffer")->AddComponent<IntBufferSetter>();
    // The script fills the table d and assigns it back to s.data before it uploads, so the checks
    // cover both directions of the array conversion.
    ASSERT_TRUE(
        state_->DoString("s = GameObject.Find('Buffer'):GetComponent('IntBufferSetter')\n"
                         "s.bufferName = '_Ids'\n"
                         "s.Length = 4\n"
                         "local d = s.data\n"
                         "for i = 1, #d do d[i] = i * 10 end\n"
                         "s.data = d\n"
                         "s:setData()"));
    // Both spellings of the length read 4. Lua counts from 1, so the loop runs from 1 to 4 and the
    // last element is 4 * 10 = 40.
    EXPECT_EQ(Eval("s.Length .. ' ' .. s.length .. ' ' .. #s.data .. ' ' .. s.data[4]"), "4 4 4 40");
    const auto* bound = engine::Shader::Globals().FindConstantBuffer("_Ids");
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->buffer, setter->gb);
    // The buffer size is in bytes: 4 integers of 4 bytes each make 16.
    EXPECT_EQ(bound->buffer->data().size(), 16u);
    // A negative length from a script is refused; the script goes on.
    ASSERT_TRUE(state_->DoString("s.Length = -2"));
    EXPECT_EQ(setter->length, 4);
    EXPECT_TRUE(reported_.empty());
}

TEST_F(RenderComponentsBindingTest, ForceRedrawTerrainFromAScriptRedrawsAStillTerrain) {
    engine::Screen::SetResolution(1920, 1080, true);
    // Recording has to be on before the first step, because drew reads its answer from the
    // recorded commands.
    engine::RenderRecorder::Enable(true, 1);
    auto asset = std::make_shared<KezRenderPipelineAsset>();
    asset->SetSupportsHDR(false);
    auto data = std::make_shared<engine::ForwardRendererData>();
    data->rendererFeatures().push_back(std::make_shared<TerrainBlendRendering>());
    asset->rendererDataList.push_back(data);
    engine::GraphicsSettings::SetRenderPipelineAsset(asset);
    auto* go = engine::GameObject::Create("Main Camera");
    go->SetTag("MainCamera");
    go->AddComponent<engine::Camera>();
    // Runs one frame and tells whether the terrain pass cleared its target in it, which stands for
    // a redraw. Each call moves the loop on, so the order and number of calls below matter.
    auto drew = [] {
        engine::PlayerLoop::Step(0.02);
        for (const std::string& line :
             engine::RenderRecorder::last()->Camera("Main Camera")->PassCommands("TerrainDraw"))
            if (line.find("ClearRenderTarget") != std::string::npos) return true;
        return false;
    };
    // The first frame draws the terrain and the second, with nothing changed, does not. This still
    // state is needed before the script's request can show an effect.
    EXPECT_TRUE(drew());
    EXPECT_FALSE(drew());
    ASSERT_TRUE(state_->DoString("GraphicsSettingManager.ForceRedrawTerrain()"));
    // The flag is static, so it is read here without an instance, and before the next step, while
    // the request is still pending.
    EXPECT_TRUE(TerrainBlendRendering::TerrainBeforeDrawPass::BForceDraw);
    EXPECT_TRUE(drew());
    // One request gives one redraw: the frame after it is still again.
    EXPECT_FALSE(drew());
}

}  // namespace
}  // namespace kez
