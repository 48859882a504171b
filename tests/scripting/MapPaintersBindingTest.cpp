// The scripts' KEZUtils painters and blurs: the state text and bit-packed
// fog, colour lists, four quarters and a dual-filtering pass from scripts,
// and script tables of the wrong shape.
#include <string>

#include "platform/render/BlitKernels.h"
#include "platform/scene/GameObject.h"
#include "rendering/blur/DualFiltering.h"
#include "rendering/blur/RapidBlurEffect.h"
#include "scripting/KEZUtilsBinding.h"
#include "scripting/MapPaintersBinding.h"
#include "tests/scripting/BindingFixture.h"

namespace kez::test {
namespace {

using engine::Color;

// Registers the general KEZUtils binding and then the map painters, whose functions scripts also
// call through the KEZUtils table.
class MapPaintersBindingTest : public BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        RegisterKEZUtils(*state_);
        RegisterMapPainters(*state_);
    }
    bool Run(const std::string& chunk) { return state_->DoString(chunk); }
    // A w x h texture as the script global `name`.
    std::shared_ptr<engine::Texture2D> Give(const char* name, int w, int h) {
        // The texture is shared between the test and the Lua global, so pixels painted by a script
        // can be read here directly.
        auto t = std::make_shared<engine::Texture2D>(w, h, engine::TextureFormat::RGBA32, false);
        engine::LuaStack<std::shared_ptr<engine::Texture2D>>::Push(state_->L(), t);
        lua_setglobal(state_->L(), name);
        return t;
    }
};

TEST_F(MapPaintersBindingTest, PaintsFromScriptTables) {
    const Color closed(0, 0, 0, 1), tmp(1, 0, 0, 1), open(0, 0, 1, 1);
    auto text = Give("t", 4, 1);
    auto fog = Give("f", 8, 8);
    auto colours = Give("c", 2, 1);
    ASSERT_TRUE(Run(R"(
        closed, tmp, open = Color(0, 0, 0, 1), Color(1, 0, 0, 1), Color(0, 0, 1, 1)
        KEZUtils.SetFogColor(t, "2|1|0|x", closed, tmp, open)
        -- 2 cells a word, 2 words a line, 2 x 2 pixels a cell; cell (1, 0) temporary.
        KEZUtils.SetFogColor(f, { 1, 2, 3, 0 }, { [0 + 4 * 1] = true }, 4, 2, 2, 2, 0, closed, tmp, open)
        KEZUtils.SetTextureColor(c, { { 1, 0, 0, 1 }, { 0, 1, 0, 1 } })
        q = KEZUtils.FourToOne(4, { c, nil, c })
    )"));
    // In the state text 2 is open, 1 is temporary and 0 is closed, one entry a pixel. The
    // unreadable x counts as closed.
    EXPECT_EQ(text->GetPixel(0, 0), open);
    EXPECT_EQ(text->GetPixel(1, 0), tmp);
    EXPECT_EQ(text->GetPixel(3, 0), closed);
    EXPECT_EQ(fog->GetPixel(0, 0), open);
    // Pixel (2, 1) lies in cell (1, 0). Its bit is clear, but the temporary table names it under
    // key 4, which is y plus 4 times x.
    EXPECT_EQ(fog->GetPixel(2, 1), tmp);
    // Cells 2 and 3 come from the second word, 2, or binary 10: cell 2 at pixel 4 is closed and
    // cell 3 at pixel 7 is open.
    EXPECT_EQ(fog->GetPixel(4, 0), closed);
    EXPECT_EQ(fog->GetPixel(7, 1), open);
    // Row 2 belongs to the second line of cells. Its first word, 3, has both bits set, so cell 1
    // is open there.
    EXPECT_EQ(fog->GetPixel(2, 2), open);
    EXPECT_EQ(colours->GetPixel(1, 0), Color(0, 1, 0, 1));
    // The nil in the middle of the list is accepted, and the result still has the requested size.
    EXPECT_EQ(Eval("q.width .. 'x' .. q.height"), "4x4");
}

TEST_F(MapPaintersBindingTest, BlursThroughTheDualFilteringShader) {
    auto shader = engine::Shader::Create(DualFiltering::kShaderName);
    int draws = 0;
    // The kernel stands in for the shader: it counts its draws and fills the target with one
    // colour, so any result can be recognised.
    engine::BlitKernels::Register(DualFiltering::kShaderName, -1, [&](const engine::BlitKernelArgs& a) {
        ++draws;
        a.dest.Fill(engine::Color(0.5f, 0, 0, 1));
    });
    // No world camera and no bundle: the material is made from the shader.
    auto t = Give("t", 16, 16);
    ASSERT_TRUE(Run("KEZUtils.DoDualFiltering(t, 2, 0)"));
    // The setting of 2 leads to four draws, in line with two passes down and two back up.
    EXPECT_EQ(draws, 4);
    // The blurred image ends up in the texture that was passed in. An 8-bit channel cannot hold
    // 0.5 exactly, hence the tolerance of one step.
    EXPECT_NEAR(t->GetPixel(3, 3).r, 0.5f, 1.0f / 255);
    ASSERT_TRUE(Run("fog = KEZUtils.MapFogFilter(t) size = fog.width"));
    // The fog filter returns a texture of its own size, not the 16 pixels of its source.
    EXPECT_EQ(Eval("size"), "256");
    // Every temporary render texture taken by the two calls has been given back.
    EXPECT_EQ(engine::RenderTexture::TemporariesInUse(), 0u);
}

TEST_F(MapPaintersBindingTest, TheCameraBlurFromScripts) {
    engine::GameObject* go = engine::GameObject::Create("Blur");
    auto* blur = go->AddComponent<RapidBlurEffect>();
    engine::Camera* camera = engine::GameObject::Create("Other")->AddComponent<engine::Camera>();
    engine::LuaStack<RapidBlurEffect*>::Push(state_->L(), blur);
    lua_setglobal(state_->L(), "blur");
    engine::LuaStack<engine::Camera*>::Push(state_->L(), camera);
    lua_setglobal(state_->L(), "camera");
    ASSERT_TRUE(
        Run("first = blur:AddCamera(camera) again = blur:AddCamera(camera) blur.DownSampleNum = 3 "
            "blur:SetCamerasEnabled(false) n = #blur.Cameras"));
    // A camera is listed once: adding it again returns false and leaves the count at 1.
    EXPECT_EQ(Eval("tostring(first) .. tostring(again) .. n"), "truefalse1");
    EXPECT_EQ(blur->DownSampleNum, 3);
    EXPECT_FALSE(camera->enabled());
    // Assigning an empty list replaces the blur's cameras, so there is nothing left for
    // RemoveCamera to find.
    ASSERT_TRUE(Run("blur.Cameras = {} gone = blur:RemoveCamera(camera)"));
    EXPECT_EQ(Eval("gone"), "false");
}

// Malformed arguments must raise an error that tells the script author which one is wrong.
TEST_F(MapPaintersBindingTest, TablesOfTheWrongShapeAreScriptErrors) {
    struct Case {
        const char* call;
        const char* error;
    };
    // The second argument of SetFogColor picks the form: a text takes the three colours next, a
    // list of words takes the temporary table and the sizes first, and a plain number fits
    // neither. Positions in the messages count from 1, as in Lua.
    const Case cases[] = {
        {"KEZUtils.SetTextureColor(KEZUtils.CreateTexture2D(1, 1), { { 1, 2, 3 } })",
         "entry 1 is not a list of four numbers"},
        {"KEZUtils.SetTextureColor(KEZUtils.CreateTexture2D(1, 1), { 'red' })",
         "entry 1 is not a list of four numbers"},
        {"KEZUtils.SetFogColor(KEZUtils.CreateTexture2D(2, 2), { 'x' }, nil, 1, 2, 1, 1, 0, Color.red, Color.red, "
         "Color.red)",
         "word 1 is not a number"},
        {"KEZUtils.SetFogColor(KEZUtils.CreateTexture2D(2, 2), { 1 }, 5, 1, 2, 1, 1, 0, Color.red, Color.red, "
         "Color.red)",
         "tmpData is not a table"},
        {"KEZUtils.SetFogColor(KEZUtils.CreateTexture2D(2, 2), { 1 }, nil, 'a', 2, 1, 1, 0, Color.red, Color.red, "
         "Color.red)",
         "fogWidth is not a number"},
        {"KEZUtils.SetFogColor(KEZUtils.CreateTexture2D(2, 2), '1|2', 1, Color.red, Color.red)",
         "the closed colour is not a colour"},
        {"KEZUtils.SetFogColor(KEZUtils.CreateTexture2D(2, 2), 7)", "neither a state text nor a list of words"},
        {"KEZUtils.FourToOne(4, 5)", "the textures are not a list"},
    };
    for (const Case& c : cases) {
        // The call runs under pcall and select keeps what follows the success flag, which is the
        // error message. A call that did not raise would yield no such text and fail the check.
        const std::string text = Eval(std::string("select(2, pcall(function() ") + c.call + " end))");
        EXPECT_NE(text.find(c.error), std::string::npos) << c.call << ": " << text;
    }
}

}  // namespace
}  // namespace kez::test
