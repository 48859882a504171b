// The resource cache and the object pools from Lua: widget bindings,
// pooled templates through their round trip, the loader hand-over, preloads
// and releases by type name, on bundles built by kez-pack.
#include <memory>
#include <string>
#include <vector>

#include "platform/lua/Lua.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/SpriteRenderer.h"
#include "resources/WebManager.h"
#include "scripting/EngineBinding.h"
#include "scripting/ResCacheBinding.h"
#include "scripting/ResCacheRendererBinding.h"
#include "scripting/ResourceBinding.h"
#include "tests/resources/BindingEnvironment.h"
#include "tests/support/LuaEval.h"

namespace {

using namespace binding_env;

// Gives a test a Lua state with the engine, resource, cache and web bindings on top of the bundle
// environment. Scripts leave their results in globals, which the tests read with Eval and compare
// with the reference counts kept on the C++ side.
class ResCacheScriptTest : public BindingTest {
protected:
    void SetUp() override {
        BindingTest::SetUp();
        state = std::make_unique<engine::LuaState>();
        // Errors from scripts are collected here instead of being lost, which lets a test end by
        // requiring an empty list. The lambda captures this, so the state must not outlive the
        // fixture.
        state->SetReporter([this](const std::string& m, const std::string&) { reports.push_back(m); });
        kez::RegisterEngineClasses(*state);
        kez::RegisterResModule(*state);
        kez::RegisterResManager(*state);
        kez::RegisterResCache(*state);
        kez::RegisterWebManager(*state);
    }
    void TearDown() override {
        // The Lua state goes first, so that whatever its scripts still hold is let go while the
        // resource environment is there.
        state.reset();
        BindingTest::TearDown();
    }
    void Run(const std::string& code) { EXPECT_TRUE(state->DoString(code)) << (reports.empty() ? "" : reports.back()); }
    std::string Eval(const std::string& expr) { return kez::test::EvalText(*state, expr); }

    std::unique_ptr<engine::LuaState> state;
    std::vector<std::string> reports;
};

TEST_F(ResCacheScriptTest, APooledTemplateGoesRoundTheLoopAndItsCountReturns) {
    // The effect is added, given back and added again, so the second call has a parked object to
    // take. The plain prefab goes another way: the callback gets only its loader and makes the
    // instance from it.
    Run(R"(
        PARENT = GameObject('parent')
        local a = ResCache.AddGameObject(PARENT, 'Bind/Pool/Fx/effect.prefab')
        FIRST = a
        ResCache.GameObjectDestroy(a)
        PARKED = tostring(a.activeSelf) .. ' ' .. tostring(a:GetComponent('ObjectPoolItem').inPool)
        SAME = ResCache.AddGameObject(PARENT, 'Bind/Pool/Fx/effect.prefab', 5) == FIRST
        LAYER = FIRST.layer
        POOL = ObjectPoolManager.Instance:GetPool('effect')
        ResCache.LoadGameObjectAsync(PARENT, 'Bind/Pool/Fx/plain.prefab', function(ok, obj, loader)
            HELD = loader.RefCount
            MADE = ResCache.InstanceGameObjectByLoader(loader, PARENT, 2)
        end)
    )");
    // Giving the object back did not destroy it: it is inactive and marked as being in the pool.
    EXPECT_EQ(Eval("PARKED"), "false true");
    // The second add returns the parked object itself, and its layer argument, 5, is applied to
    // the reused object.
    EXPECT_EQ(Eval("SAME"), "true");
    EXPECT_EQ(Eval("LAYER"), "5");
    // The one parked object was taken out again, so the pool has none left to give.
    EXPECT_EQ(Eval("POOL.avaliableCount"), "0");
    ASSERT_TRUE(FramesUntil([&] { return Eval("MADE ~= nil") == "true"; }));
    // HELD was read on entry to the callback, before the instance was made: the loader holds one
    // reference at that point.
    EXPECT_EQ(Eval("HELD"), "1");
    EXPECT_EQ(Eval("MADE.name .. ' ' .. MADE.layer"), "Plain 2");
    // The effect was added twice but is one live object, so its template is counted once, not
    // twice.
    EXPECT_EQ(TemplateCount(kEffect), 1);
    EXPECT_EQ(TemplateCount(kPlain), 1);
    Run("GameObject.Destroy(PARENT)");
    // The counts are read only after a frame has run, since Destroy takes effect at the end of a
    // frame and not inside the call.
    Frame();
    EXPECT_EQ(TemplateCount(kEffect), 0);
    EXPECT_EQ(TemplateCount(kPlain), 0);
    // The streamed front() is evaluated only when the check fails, which is when the list has an
    // entry.
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ResCacheScriptTest, AScriptBindsASpriteWithItsLoadingSprite) {
    kez::UISprite* sprite = Sprite("icon");
    Run(R"(
        local sprite = GameObject.Find('UI/icon'):GetComponent('UISprite')
        ResCache.SetUISpriteAsync(sprite, 'Bind/Atlas/A/atlas.prefab', 'frame', function(ok, obj, loader)
            DONE = tostring(ok) .. ' ' .. obj.name .. ' ' .. loader.RefCount
        end, true, 0, 2, 3)
        LOADING = sprite.gameObject.transform.childCount
    )");
    // LOADING was read right after the call, before a frame ran, so the one child is the
    // placeholder shown while the atlas loads.
    EXPECT_EQ(Eval("LOADING"), "1");
    ASSERT_TRUE(FramesUntil([&] { return Eval("DONE ~= nil") == "true"; }));
    // The callback's object is the atlas and not the single sprite; the frame name shows up on the
    // widget, checked next.
    EXPECT_EQ(Eval("DONE"), "true AtlasA 1");
    EXPECT_EQ(sprite->spriteName(), "frame");
    // The loading sprite is looked for one frame after the callback, when its removal has gone
    // through.
    Frame();
    EXPECT_EQ(ResCache::FindLoadingSprite(sprite), nullptr);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ResCacheScriptTest, PreloadsReleasesAndSwitches) {
    Run(R"(
        ResCache.PreloadGameObject('Bind/Pool/Fx/plain.prefab', function(ok) PRELOADED = ok end)
        -- The callback owns this reference; the release by path gives it back.
        ResCache.LoadGameObjectAsync(GameObject('holder'), 'Bind/Atlas/None/plain.prefab', function(ok) HELD = ok end)
    )");
    ASSERT_TRUE(FramesUntil([&] { return Eval("HELD ~= nil") == "true"; }));
    // The finished load still holds one reference, which the release below needs.
    EXPECT_EQ(TemplateCount(kNoAtlas), 1);
    // Paths and type names are matched by position. The first call has one of each and succeeds;
    // the second has two paths for one type and returns false instead of guessing.
    Run(R"(
        RELEASED = ResCache.ReleaseAssets({ 'Bind/Atlas/None/plain.prefab' }, { 'GameObject' })
        REFUSED = ResCache.ReleaseAssets({ 'a', 'b' }, { 'GameObject' })
        ResCache.SetDownloadSwitchTest(true)
        ResCache.SetDownloadEnabled(false)
        ENABLED = ResCache.IsDownloadEnabled()
    )");
    // The preload was started before the release, but its answer may come later, so it gets its
    // own wait.
    ASSERT_TRUE(FramesUntil([&] { return Eval("PRELOADED ~= nil") == "true"; }));
    EXPECT_EQ(Eval("PRELOADED"), "true");
    EXPECT_EQ(Eval("RELEASED"), "true");
    EXPECT_EQ(Eval("REFUSED"), "false");
    EXPECT_EQ(Eval("ENABLED"), "false");
    EXPECT_EQ(TemplateCount(kNoAtlas), 0);
    // A finished preload leaves no counted reference on the template, unlike the load above.
    EXPECT_EQ(TemplateCount(kPlain), 0);
}

TEST_F(ResCacheScriptTest, ScriptsPutSpriteSetsOnRenderersAndAssetsOnObjects) {
    Object("world")->AddComponent<engine::SpriteRenderer>();
    engine::GameObject* tile = Object("tile");
    auto* mf = tile->AddComponent<engine::MeshFilter>();
    tile->AddComponent<engine::MeshRenderer>();
    Run(R"(
        local world = GameObject.Find('world')
        local sr = world:GetComponent('SpriteRenderer')
        SPRITE = ResCache.SetSprite(sr, 'Bind/Sets/Multi/set.prefab', 'a2', true).name
        ALL = #ResCache.GetAtlasAllSprite(world, 'Bind/Sets/Multi/set.prefab')
        local tile = GameObject.Find('tile')
        ResCache.SetMRSpriteAsync(tile:GetComponent('MeshRenderer'), tile:GetComponent('MeshFilter'),
            'Bind/Sets/Mul/set.prefab', 'panel', Vector2(6, 1), function(ok, obj) SLICED = tostring(ok) .. ' ' .. obj.name end,
            false, 1)
        COPY = ResCache.SetMaterial(tile:GetComponent('MeshRenderer'), 'Bind/Sets/Assets/tint.mat').name
        WebManager.SetUISpriteRGB('Head/none.png', nil, 'x')
    )");
    // Only the mesh renderer call is asynchronous; the other results are set by the time the
    // script returns.
    ASSERT_TRUE(FramesUntil([&] { return Eval("SLICED ~= nil") == "true"; }));
    EXPECT_EQ(Eval("SPRITE"), "a2");
    EXPECT_EQ(Eval("ALL"), "5");
    EXPECT_EQ(Eval("SLICED"), "true panel");
    // The suffix is the one the engine gives to instantiated copies, so the renderer got its own
    // material and not the loaded asset.
    EXPECT_EQ(Eval("COPY"), "tint(Clone)");
    ASSERT_TRUE(mf->sharedMesh());
    // A plain quad has 4 vertices. The 16 here are the 4 by 4 grid of a nine-sliced one, whose
    // borders keep their size when it is stretched to 6 by 1.
    EXPECT_EQ(mf->sharedMesh()->vertexCount(), 16);
    // Two calls used this set for the same object, once for a sprite and once for the whole list,
    // and together they hold one reference.
    EXPECT_EQ(TemplateCount("Bind/Sets/Multi/set.prefab"), 1);
    // Both owners are destroyed without an explicit release, so the counts below can fall to 0
    // only because the references are tied to the objects.
    Run("GameObject.Destroy(GameObject.Find('world')) GameObject.Destroy(GameObject.Find('tile'))");
    Frame();
    EXPECT_EQ(TemplateCount("Bind/Sets/Multi/set.prefab"), 0);
    EXPECT_EQ(TemplateCount("Bind/Sets/Mul/set.prefab"), 0);
    // The empty list also covers the web sprite call, which was given nil in place of a widget and
    // must not raise.
    EXPECT_TRUE(reports.empty()) << reports.front();
}

}  // namespace
