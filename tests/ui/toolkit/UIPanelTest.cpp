/*
 * Builds widgets on a live panel, lets the toolkit run whole frames with Step, and then reads back
 * the draw calls, meshes, materials and render queues that come out. Changes to widgets and panels
 * show in the draw calls only after a Step, so the tests follow a rhythm of change, Step, check.
 * Shader lookups are watched through a hook in a shared singleton, which the fixture removes after
 * each test. Clip offsets and constrain offsets are the exception: they answer at once, without a
 * frame.
 */
#include <map>

#include "ToolkitFixture.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UITexture.h"

namespace kez {
namespace {

using testing::ToolkitTest;

class UIPanelTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        atlasA = MakeAtlas("AtlasA", {"a", "b", "c"});
        atlasB = MakeAtlas("AtlasB", {"a", "b"});
    }
    // The hook sits in a singleton and its lambda holds references to locals of a test body, so it
    // must not outlive the test. It goes before the base teardown, so nothing run there can call
    // it. Tests that install no hook pass here too, so Remove has to accept an owner it does not
    // know.
    void TearDown() override {
        ToolkitHooks::Get().LoadShader.Remove(this);
        ToolkitTest::TearDown();
    }
    // The queues come in draw call order, so comparing the vector checks the count, the order and
    // the numbers at once.
    std::vector<int> Queues(const UIPanel& p) {
        std::vector<int> q;
        for (const auto& dc : p.drawCalls()) q.push_back(dc->renderQueue());
        return q;
    }
    // Both atlases hold sprites named "a" and "b", so two widgets can show the same sprite name
    // and differ in nothing but the atlas.
    UIAtlas* atlasA = nullptr;
    UIAtlas* atlasB = nullptr;
};

// Widgets in depth order batch while material, texture, shader and both
// stencil flags stay the same.
TEST_F(UIPanelTest, DrawCallsSplitWhereTheBatchKeyChanges) {
    struct W {
        char kind;  // 'A', 'B': sprites of two atlases; 'T', 'U': two textures
        int depth;
        // The defaults let a row such as {'A', 1} leave both flags off, while {'A', 2, true} sets
        // only the clip flag.
        bool clip = false;
        bool clear = false;
    };
    struct Case {
        const char* name;
        std::vector<W> widgets;
        // One entry for each expected draw call, in drawing order; the entries add up to the
        // number of widgets in the row.
        std::vector<int> widgetsPerDrawCall;
    };
    // Only neighbours in depth order can share a draw call. In "atlases by depth" the B sprite of
    // depth 5 is added first but drawn third, giving A A | B B and {2, 2}. In "interleaved
    // atlases" the B at depth 2 parts the two A sprites, which makes three draw calls.
    const Case cases[] = {
        {"shared atlas", {{'A', 1}, {'A', 2}, {'A', 3}}, {3}},
        {"atlases by depth", {{'B', 5}, {'A', 1}, {'A', 2}, {'B', 6}}, {2, 2}},
        {"interleaved atlases", {{'A', 1}, {'B', 2}, {'A', 3}}, {1, 1, 1}},
        {"only the clip flag differs", {{'A', 1}, {'A', 2, true}}, {1, 1}},
        {"only the clear flag differs", {{'A', 1, false, true}, {'A', 2}}, {1, 1}},
        {"same flags", {{'A', 1, true}, {'A', 2, true}, {'A', 3}}, {2, 1}},
        {"one texture", {{'T', 1}, {'T', 2}}, {2}},
        {"two textures", {{'T', 1}, {'U', 2}}, {1, 1}},
    };
    // Both textures have the same size and format, so only their identity can split the batch.
    auto textureT = std::make_shared<engine::Texture2D>(8, 8, engine::TextureFormat::RGBA32, false);
    auto textureU = std::make_shared<engine::Texture2D>(8, 8, engine::TextureFormat::RGBA32, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All widgets of a row hang under one object, so a single destroy clears the row.
        engine::GameObject* content = Child(rootObject, "content");
        for (const W& w : c.widgets) {
            UIWidget* widget = nullptr;
            if (w.kind == 'A' || w.kind == 'B') {
                widget = AddSprite(content, w.kind == 'A' ? atlasA : atlasB, "a", w.depth);
            } else {
                auto* t = Child(content, "tex")->AddComponent<UITexture>();
                t->SetMainTexture(w.kind == 'T' ? textureT : textureU);
                t->SetDepth(w.depth);
                widget = t;
            }
            // The flags are plain fields, set before the first frame, so the first batching
            // already sees them.
            widget->mStencilClip = w.clip;
            widget->mStencilClear = w.clear;
        }
        Step();
        std::vector<int> perDrawCall;
        for (const auto& dc : panel->drawCalls()) perDrawCall.push_back(dc->widgetCount);
        EXPECT_EQ(perDrawCall, c.widgetsPerDrawCall);
        // The next row counts draw calls on the same panel, so this one has to leave it empty. The
        // check after the Step also shows that a draw call goes away with its last widget.
        engine::Object::DestroyImmediate(content);
        Step();
        EXPECT_TRUE(panel->drawCalls().empty());
    }
}

TEST_F(UIPanelTest, StencilFlagChangedLaterSplitsTheBatch) {
    AddSprite(rootObject, atlasA, "a", 1);
    UISprite* second = AddSprite(rootObject, atlasA, "b", 2);
    Step();
    ASSERT_EQ(panel->drawCalls().size(), 1u);
    // This is a bare field write with no setter to mark anything as changed, so the panel has to
    // notice the new value by itself during the next frame.
    second->mStencilClip = true;
    Step();
    ASSERT_EQ(panel->drawCalls().size(), 2u);
    EXPECT_TRUE(panel->drawCalls()[1]->mStencilClip);
    // The widget's own link must move to the new draw call as well, not stay on the one it shared
    // before.
    EXPECT_EQ(second->drawCall(), panel->drawCalls()[1].get());
}

TEST_F(UIPanelTest, MeshHoldsTheSpritesInPanelSpace) {
    UISprite* s = AddSprite(rootObject, atlasA, "b", 1);
    // 32 x 16 around the centre (10, 20) spans x from 10 - 16 = -6 to 26 and y from 20 - 8 = 12 to
    // 28. Vertex 0 is the bottom left corner and vertex 2 the top right.
    s->SetDimensions(32, 16);
    s->transform()->SetLocalPosition({10, 20, 0});
    s->SetColor({1, 0, 0, 0.5f});
    Step();
    ASSERT_EQ(panel->drawCalls().size(), 1u);
    const UIDrawCall& dc = *panel->drawCalls()[0];
    // This reference is read again after later frames, so the checks below rely on the panel
    // refilling the same draw call and mesh while the batch key stays the same.
    const auto& mesh = *dc.mesh();
    ASSERT_EQ(mesh.vertexCount(), 4);
    EXPECT_EQ(mesh.vertices()[0], engine::Vector3(-6, 12, 0));
    EXPECT_EQ(mesh.vertices()[2], engine::Vector3(26, 28, 0));
    // The sprite's pixels 32..64 x 0..16 of a 256 x 256 texture, top row first.
    EXPECT_EQ(mesh.uv()[0], engine::Vector2(0.125f, 0.9375f));
    // V points up: the top row ends at 1 and the sprite's lower edge lies at 1 - 16 / 256 =
    // 0.9375. In U, 32 / 256 = 0.125 and 64 / 256 = 0.25.
    EXPECT_EQ(mesh.uv()[2], engine::Vector2(0.25f, 1));
    EXPECT_EQ(mesh.colors()[1], engine::Color(1, 0, 0, 0.5f));
    EXPECT_EQ(mesh.GetTriangles(0), (std::vector<int>{0, 1, 2, 2, 3, 0}));
    EXPECT_EQ(dc.dynamicMaterial()->mainTexture(), atlasA->texture());
    // The draw call works on a material of its own, so the queue and stencil values written to it
    // do not reach the material that the atlas shares among its sprites.
    EXPECT_NE(dc.dynamicMaterial(), atlasA->spriteMaterial);

    // Moving the widget moves its vertices; moving the panel does not.
    s->transform()->SetLocalPosition({20, 20, 0});
    Step();
    EXPECT_EQ(mesh.vertices()[0], engine::Vector3(4, 12, 0));
    rootObject->transform()->SetLocalPosition({5, 5, 0});
    Step();
    EXPECT_EQ(mesh.vertices()[0], engine::Vector3(4, 12, 0));

    // A smaller batch: the indices come from the shared quad list, cut to length.
    AddSprite(rootObject, atlasA, "c", 2);
    Step();
    EXPECT_EQ(mesh.vertexCount(), 8);
    // Each quad repeats the pattern 0 1 2, 2 3 0 with 4 added for every quad before it.
    EXPECT_EQ(mesh.GetTriangles(0), (std::vector<int>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
    s->SetEnabled(false);
    Step();
    EXPECT_EQ(mesh.vertexCount(), 4);
    EXPECT_EQ(mesh.GetTriangles(0).size(), 6u);
    // The list serves meshes of different sizes, so cutting it for one mesh must not last: its
    // size has to equal its original length again afterwards.
    EXPECT_EQ(UIDrawCall::sharedIndices().OriginalLength(), std::uint64_t(UIDrawCall::sharedIndices().size()));

    // Fully transparent widgets draw nothing.
    panel->SetAlpha(0);
    Step();
    EXPECT_TRUE(panel->drawCalls().empty());
}

// Render queues from 3000 up, draw call by draw call, panel after panel in
// depth order; a panel may start at its own queue or use one for all.
TEST_F(UIPanelTest, RenderQueuesFollowPanelDepth) {
    AddSprite(rootObject, atlasA, "a", 1);
    AddSprite(rootObject, atlasB, "a", 2);
    // The panel of depth 5 is made before the one of depth 2, so creation order alone would give
    // the wrong queues.
    engine::GameObject* deep = Child(rootObject, "deep");
    UIPanel* deepPanel = deep->AddComponent<UIPanel>();
    deepPanel->SetDepth(5);
    AddSprite(deep, atlasA, "a", 0);
    engine::GameObject* middle = Child(rootObject, "middle");
    UIPanel* middlePanel = middle->AddComponent<UIPanel>();
    middlePanel->SetDepth(2);
    AddSprite(middle, atlasA, "b", 0);
    AddSprite(middle, atlasB, "b", 1);
    Step();
    // One counter runs through the panels: two draw calls take 3000 and 3001, the next two 3002
    // and 3003, and the last panel gets 3004.
    EXPECT_EQ(Queues(*panel), (std::vector<int>{3000, 3001}));
    EXPECT_EQ(Queues(*middlePanel), (std::vector<int>{3002, 3003}));
    EXPECT_EQ(Queues(*deepPanel), (std::vector<int>{3004}));
    EXPECT_EQ(deepPanel->drawCalls()[0]->dynamicMaterial()->renderQueue(), 3004);
    EXPECT_EQ(UIPanel::list().front(), panel);

    // With Explicit both draw calls share 4000, although they use different atlases. The deep
    // panel, now at depth -1, comes first and takes 3000, which pushes the root's panel to 3001
    // and 3002.
    middlePanel->renderQueue = UIPanel::RenderQueue::Explicit;
    middlePanel->startingRenderQueue = 4000;
    deepPanel->SetDepth(-1);
    Step();
    EXPECT_EQ(Queues(*deepPanel), (std::vector<int>{3000}));
    EXPECT_EQ(Queues(*panel), (std::vector<int>{3001, 3002}));
    EXPECT_EQ(Queues(*middlePanel), (std::vector<int>{4000, 4000}));
    // StartAt counts up again, but from the panel's own number: 3500, then 3501.
    middlePanel->renderQueue = UIPanel::RenderQueue::StartAt;
    middlePanel->startingRenderQueue = 3500;
    Step();
    EXPECT_EQ(Queues(*middlePanel), (std::vector<int>{3500, 3501}));
    // The highest depth in use is now the middle panel's 2, so the next free one is 3.
    EXPECT_EQ(UIPanel::nextUnusedDepth(), 3);
    EXPECT_LT(UIPanel::CompareSubPanels(deepPanel, middlePanel), 0);
}

TEST_F(UIPanelTest, MaterialPropertiesPerStencilFlag) {
    struct Case {
        bool clip, clear;
        // A name left out of the map must be absent from the material, which is not the same as
        // being set to 0.
        std::map<std::string, float> expected;
    };
    // The clip flag wins: with both flags set the result equals that of clip alone.
    const Case cases[] = {
        {true, false, {{"_Stencil", 1}, {"_StencilComp", 3}}},
        {true, true, {{"_Stencil", 1}, {"_StencilComp", 3}}},
        {false, true, {{"_Stencil", 0}, {"_StencilComp", 8}, {"_StencilOp", 2}}},
        {false, false, {{"_StencilOp", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.clip) + std::to_string(c.clear));
        UISprite* s = AddSprite(rootObject, atlasA, "a", 1);
        s->mStencilClip = c.clip;
        s->mStencilClear = c.clear;
        Step();
        ASSERT_EQ(panel->drawCalls().size(), 1u);
        const auto& props = panel->drawCalls()[0]->dynamicMaterial()->properties();
        for (const char* name : {"_Stencil", "_StencilComp", "_StencilOp"}) {
            const auto it = c.expected.find(name);
            if (it == c.expected.end()) EXPECT_FALSE(props.FindFloat(name)) << name;
            else EXPECT_EQ(props.FindFloat(name), std::optional<float>(it->second)) << name;
        }
        // Each row expects exactly one draw call, so the sprite of the row before must be gone by
        // the next Step.
        engine::Object::DestroyImmediate(s->gameObject());
    }
}

// Every shader the toolkit loads goes through the shader hook.
TEST_F(UIPanelTest, ShadersComeThroughTheShaderHook) {
    std::vector<std::string> asked;
    std::map<std::string, std::shared_ptr<engine::Shader>> known;
    // The lambda reads known by reference, so a shader added later is found without installing the
    // hook again. A null answer makes the panel go on to its next candidate name.
    ToolkitHooks::Get().LoadShader.Install(this, [&](std::string_view name) {
        asked.emplace_back(name);
        const auto it = known.find(std::string(name));
        return it == known.end() ? nullptr : it->second;
    });
    const auto shaderOf = [&](UIPanel& p) { return p.drawCalls().at(0)->dynamicMaterial()->shader; };

    // No clipping: the widget's own shader by name.
    UISprite* s = AddSprite(rootObject, atlasA, "a", 1);
    Step();
    // Without clipping the first choice and the fallback are the same name, so a failed lookup
    // asks for it twice.
    EXPECT_EQ(asked, (std::vector<std::string>{"Unlit/Transparent Colored", "Unlit/Transparent Colored"}));
    EXPECT_EQ(shaderOf(*panel), atlasA->spriteMaterial->shader);  // nothing found: kept

    // One clipping panel: the clipped variant, the soft-clip one, the fallback.
    engine::GameObject* clipped = Child(rootObject, "clipped");
    UIPanel* clipPanel = clipped->AddComponent<UIPanel>();
    clipPanel->SetClipping(UIPanel::Clipping::SoftClip);
    // The sprite leaves the root's panel for the clipping one. The log is cleared after the move
    // and then covers two frames, so its three entries also show that a finished material does not
    // search for its shader again each frame.
    s->transform()->SetParent(clipped->transform(), false);
    asked.clear();
    Step(2);
    EXPECT_EQ(asked, (std::vector<std::string>{"Hidden/Unlit/Transparent Colored 1",
                                               "Unlit/Transparent Colored (SoftClip)", "Unlit/Transparent Colored"}));
    known["Hidden/Unlit/Transparent Colored 1"] =
        std::make_shared<engine::Shader>("Hidden/Unlit/Transparent Colored 1");
    // The answer of the hook counts only while a material is being made; the present one was built
    // before this shader was known.
    clipPanel->RebuildAllDrawCalls();
    s->mStencilClear = true;  // a new key: a new material
    Step();
    EXPECT_EQ(shaderOf(*clipPanel)->ShaderName(), "Hidden/Unlit/Transparent Colored 1");

    // Two clipping panels: the variant for two, no soft-clip variant.
    engine::GameObject* inner = Child(clipped, "inner");
    // The digit in the variant's name is the number of clipping panels around the widget, here the
    // inner panel and its clipping parent. The outer panel keeps its material and adds no request.
    UIPanel* innerPanel = inner->AddComponent<UIPanel>();
    innerPanel->SetClipping(UIPanel::Clipping::SoftClip);
    AddSprite(inner, atlasA, "b", 1);
    asked.clear();
    Step();
    EXPECT_EQ(asked, (std::vector<std::string>{"Hidden/Unlit/Transparent Colored 2", "Unlit/Transparent Colored"}));

    // The stencil clip shader is never swapped.
    UIAtlas* stencilAtlas = MakeAtlas("Stencil", {"m"}, "Custom/Sprite Stencil Clip");
    // Depth 9 puts this sprite last and its other material gives it a draw call of its own, which
    // is why back() finds it.
    AddSprite(clipped, stencilAtlas, "m", 9);
    asked.clear();
    Step();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(clipPanel->drawCalls().back()->dynamicMaterial()->shader, stencilAtlas->spriteMaterial->shader);

    // Texture widgets without a shader take the default one through the hook.
    asked.clear();
    auto* tex = Child(rootObject, "tex")->AddComponent<UITexture>();
    tex->SetMainTexture(atlasA->texture());
    Step();
    ASSERT_FALSE(asked.empty());
    // Only the first request is checked, because building the draw call may ask for further names.
    EXPECT_EQ(asked.front(), "Unlit/Transparent Colored");
}

TEST_F(UIPanelTest, ClipRegionOffsetAndCulling) {
    engine::GameObject* list = Child(rootObject, "list");
    UIPanel* clip = list->AddComponent<UIPanel>();
    clip->SetClipping(UIPanel::Clipping::SoftClip);
    // The region is centre x, centre y, width and height, so it covers x from -100 to 100 and y
    // from -50 to 50.
    clip->SetBaseClipRegion({0, 0, 200, 100});
    int moves = 0;
    clip->onClipMove = [&](UIPanel& p) {
        EXPECT_EQ(&p, clip);
        ++moves;
    };
    UISprite* inside = AddSprite(list, atlasA, "a", 1);
    inside->SetDimensions(20, 20);
    UISprite* outside = AddSprite(list, atlasA, "b", 2);
    outside->SetDimensions(20, 20);
    // At x = 300 and 20 wide it spans 290 to 310, wholly outside the region, so it is left out of
    // the draw call.
    outside->transform()->SetLocalPosition({300, 0, 0});
    Step();
    ASSERT_EQ(clip->drawCalls().size(), 1u);
    EXPECT_EQ(clip->drawCalls()[0]->widgetCount, 1);
    EXPECT_EQ(clip->GetViewSize(), engine::Vector2(200, 100));
    EXPECT_EQ(clip->clipCount(), 1);

    // Sliding the region over the second widget (as a scroll view does).
    clip->SetClipOffset({250, 0});
    // Setting the same offset again is no move. The count is read before any Step, so the callback
    // runs inside the setter.
    clip->SetClipOffset({250, 0});
    EXPECT_EQ(moves, 1);
    Step();
    // The region now spans x from 150 to 350, so the two widgets swap roles: 290 to 310 is inside
    // and -10 to 10 is not.
    ASSERT_EQ(clip->drawCalls().size(), 1u);
    EXPECT_EQ(outside->drawCall(), clip->drawCalls()[0].get());
    EXPECT_EQ(inside->drawCall(), nullptr);
    const auto corners = clip->localCorners();
    EXPECT_EQ(corners[0], engine::Vector3(150, -50, 0));
    EXPECT_EQ(corners[2], engine::Vector3(350, 50, 0));
    EXPECT_EQ(clip->finalClipRegion(), engine::Vector4(250, 0, 200, 100));
    EXPECT_TRUE(clip->drawCalls()[0]->dynamicMaterial()->properties().FindVector("_ClipRange0"));

    // Constraining a rectangle into the region.
    EXPECT_EQ(clip->CalculateConstrainOffset({100, 0}, {140, 20}), engine::Vector3(50, 0, 0));
    // The left edge at 100 is 50 short of the region's 150, hence the shift of 50. The margin of
    // 30 changes nothing on a clipped panel.
    EXPECT_EQ(clip->CalculateConstrainOffset2({100, 0}, {140, 20}, 30), engine::Vector3(50, 0, 0));
    EXPECT_EQ(clip->CalculateConstrainOffset({0, -100}, {500, 100}), engine::Vector3(0, 0, 0));  // covers it
    // A rectangle wider than the region need not fit, but it may leave no gap: its left edge at
    // 200 is pulled back to 150.
    EXPECT_EQ(clip->CalculateConstrainOffset({200, -100}, {700, 100}), engine::Vector3(-50, 0, 0));
}

// Without clipping the margin applies to the screen view around the panel,
// in interface units.
TEST_F(UIPanelTest, ConstrainOffsetWithMarginOnAnUnclippedPanel) {
    struct Case {
        int screenWidth, screenHeight;
        bool fitWidth;
        engine::Vector2 min, max;
        float margin;
        engine::Vector3 expected;
    };
    // The view is 1920 units high and centred on the panel. Row one: the left limit is -540 + 20 =
    // -520, so -600 moves by 80. Row two: a top of 1000 passes 960 by 40. Row three: 1920 * 1536 /
    // 2048 = 1440, the right limit is 720 - 10 = 710, and 800 moves back by 90.
    const Case cases[] = {
        {1080, 1920, true, {-600, 0}, {-400, 100}, 20, {80, 0, 0}},
        {1080, 1920, true, {0, 900}, {100, 1000}, 0, {0, -40, 0}},
        {1536, 2048, false, {600, 0}, {800, 10}, 10, {-90, 0, 0}},  // the view is 1440 wide
        {1080, 1920, true, {-100, -100}, {100, 100}, 50, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // No Step follows, so the offset has to be worked out from the screen size and fit flags
        // as they stand at the call.
        engine::Screen::SetResolution(c.screenWidth, c.screenHeight, true);
        root->fitWidth = c.fitWidth;
        root->fitHeight = !c.fitWidth;
        EXPECT_EQ(panel->CalculateConstrainOffset2(c.min, c.max, c.margin), c.expected);
    }
}

}  // namespace
}  // namespace kez
