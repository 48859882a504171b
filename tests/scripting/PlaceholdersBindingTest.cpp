// The effect layering and the placeholders from Lua: a layering's settings
// and sorting orders, the settings carried to and from an effect
// placeholder, and effect and model placeholders loading real bundles with
// script callbacks.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "characters/effects/ParticleLayer.h"
#include "platform/lua/Lua.h"
#include "platform/render/MeshRenderer.h"
#include "scripting/EngineBinding.h"
#include "scripting/PlaceholdersBinding.h"
#include "scripting/ToolkitBinding.h"
#include "scripting/VosselBinding.h"
#include "tests/characters/placeholders/PlaceholderBundles.h"
#include "tests/resources/LoaderEnvironment.h"
#include "tests/support/LuaEval.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UISprite.h"

namespace kez {
namespace {

// Combines the loader environment, which serves real bundles, with a Lua state holding the engine,
// toolkit, Vossel and placeholder bindings. Script errors collect in reports, and the tests expect
// that list to stay empty.
class PlaceholdersBindingTest : public loader_env::LoaderEnvTest {
protected:
    void SetUp() override {
        LoaderEnvTest::SetUp();
        // The bundles have to be in place before a script asks for one of their prefabs.
        ASSERT_TRUE(placeholder_test::InstallPlaceholderBundles(PkgRes()));
        state = std::make_unique<engine::LuaState>();
        state->SetReporter([this](const std::string& m, const std::string&) { reports.push_back(m); });
        RegisterEngineClasses(*state);
        RegisterToolkit(*state);
        RegisterVossel(*state);
        RegisterPlaceholders(*state);
    }
    void TearDown() override {
        // The Lua state, with the callbacks it holds, is released before the loader environment is
        // taken down.
        state.reset();
        LoaderEnvTest::TearDown();
    }
    // A failing chunk does not stop the test; the latest script error is printed with the failure.
    void Run(const std::string& code) { EXPECT_TRUE(state->DoString(code)) << (reports.empty() ? "" : reports.back()); }
    std::string Eval(const std::string& expr) { return test::EvalText(*state, expr); }

    std::unique_ptr<engine::LuaState> state;
    std::vector<std::string> reports;
};

// The scene is a panel of order 10 with a widget and an effect below it, and the effect's renderer
// r shows which sorting order was applied. Settings then travel from the layering to a placeholder
// and back.
TEST_F(PlaceholdersBindingTest, ScriptsSetUpALayeringAndCarryItsSettings) {
    engine::GameObject* ui = engine::GameObject::Create("UI");
    ui->AddComponent<UIPanel>()->SetSortingOrder(10);
    auto* widget = engine::GameObject::Create("Icon")->AddComponent<UISprite>();
    widget->transform()->SetParent(ui->transform(), false);
    engine::GameObject* fx = engine::GameObject::Create("Fx");
    fx->transform()->SetParent(ui->transform(), false);
    auto* r = engine::GameObject::Create("r")->AddComponent<engine::MeshRenderer>();
    r->transform()->SetParent(fx->transform(), false);
    Frame();

    // Turning the render queue off makes the layering work through the renderers' sorting orders,
    // which is what r is checked for.
    Run(R"(
        layer = GameObject.Find('UI/Fx'):AddComponent('ParticleLayer')
        layer.useRenderQueue = false
    )");
    Frame();
    EXPECT_EQ(r->sortingOrder, 10) << "no offset: the panel's order";
    Run(R"(
        layer.checkVisible = true
        layer.root = GameObject.Find('UI')
        layer.baseOnWindow = true
        layer.type = ParticleLayer.RenderType.BACK
        TYPE = layer.type
        layer:UpdateSortingOrder()
        layer.target = GameObject.Find('UI/Icon'):GetComponent('UISprite')
        layer.depth = 6
        NEEDS = layer:checkNeedUpdate()
    )");
    // BACK: below the panel's 10 and the highest renderer order 0.
    EXPECT_EQ(r->sortingOrder, 9);
    // Scripts read the enum back as a plain number.
    EXPECT_EQ(Eval("TYPE"), "2");
    EXPECT_EQ(Eval("NEEDS"), "false");
    // SetSortingOrder(20) and the sortingOrder property are separate: the call changes the
    // renderers, while the property keeps -3, and -3 is what the placeholder receives as mOrder.
    // The way back then brings the placeholder's changed order 2 and its shared-material flag.
    Run(R"(
        layer.type = ParticleLayer.RenderType.NONE
        layer.sortingOrder = -3
        ORDER = layer.sortingOrder
        layer:SetSortingOrder(20)
        placeholder = GameObject('Holder'):AddComponent('AsyncEffect')
        layer:CopyValueToAsync(placeholder)
        CARRIED = table.concat({placeholder.mTarget.name, placeholder.mType, tostring(placeholder.useRenderQueue),
                                placeholder.mDepth, placeholder.mOrder, placeholder.root.name,
                                tostring(placeholder.baseOnWindow)}, ' ')
        placeholder.mOrder = 2
        placeholder.useSharedMatrl = true
        layer:CopyFromAsync(placeholder)
        SHARED = layer.useSharedMatrl
        TARGET = layer.target.name
    )");
    // No frame has run since the copy back, so r still shows the order set directly.
    EXPECT_EQ(r->sortingOrder, 20);
    EXPECT_EQ(Eval("ORDER"), "-3");
    // In order: target, type NONE as 0, render queue off, depth 6, order -3, root and the window
    // flag.
    EXPECT_EQ(Eval("CARRIED"), "Icon 0 false 6 -3 UI true");
    EXPECT_EQ(Eval("SHARED"), "true");
    EXPECT_EQ(Eval("TARGET"), "Icon");
    EXPECT_EQ(Eval("layer.sortingOrder"), "2");

    // Render-queue mode registers with the panels once, and a cleared target unregisters.
    Run(R"(
        layer.useRenderQueue = true
        layer:AddToPanel()
        layer:AddToPanel()
    )");
    // The second AddToPanel finds the layering already registered and adds no duplicate.
    EXPECT_EQ(UIPanel::uiParticles().size(), 1u);
    Run("layer.target = nil");
    EXPECT_TRUE(UIPanel::uiParticles().empty());
    EXPECT_EQ(Eval("layer.target == nil"), "true");
    EXPECT_TRUE(reports.empty()) << reports.front();
}

// Both placeholders load from the bundles and append to one log, which the test waits on while
// stepping frames.
TEST_F(PlaceholdersBindingTest, ScriptsLoadEffectsAndModelsWithTheirCallbacks) {
    // The effect's callback is wrapped in its delegate type, while the model's is a plain
    // function; the binding takes either. The model's callback is set after Execute and Recover
    // but before initiativeLoad, the load whose result it is to hear.
    Run(R"(
        log = {}
        local holder = GameObject('Holder')
        fx = holder:AddComponent('AsyncEffect')
        fx.url = 'Place/Fx/spark.prefab'
        fx.mType = ParticleLayer.RenderType.FRONT
        fx.mDepth = 3
        fx.onLoadSuccess = AsyncEffect.OnLoadSuccess(function(go) log[#log + 1] = 'effect ' .. go.name end)
        fx:Load()

        unit = GameObject('Unit'):AddComponent('AsyncVosselModel')
        unit.Url = 'Place/Models/hero.prefab'
        unit.actionName = 'idle'
        unit.wrapMode = VosselWrapMode.Loop
        unit.modelName = 'hero'
        unit:Execute()
        unit:Recover()
        unit.onLoadFinish = function(ok, go) log[#log + 1] = 'model ' .. tostring(ok) .. ' ' .. go.name end
        unit:initiativeLoad()
        LOADED = unit:getLoaded()
    )");
    // LOADED was read in the same chunk as the load call, before the test stepped a frame. The
    // arrival of the model is judged by the log instead.
    EXPECT_EQ(Eval("LOADED"), "true");
    ASSERT_TRUE(FramesUntil([&] { return Eval("#log") == "2"; }, 10));
    Frame();
    // The two callbacks receive different objects: the effect's gets the placeholder's own object,
    // Holder, and the model's gets the loaded Hero.
    EXPECT_EQ(Eval("table.concat(log, ', ')"), "effect Holder, model true Hero");
    // The loaded effect hangs below its placeholder and carries a layering that took over mDepth.
    EXPECT_EQ(Eval("GameObject.Find('Holder/Spark'):GetComponent('ParticleLayer').depth"), "3");
    // The action name given before loading is the clip playing once the model is there.
    EXPECT_EQ(Eval("GameObject.Find('Unit/Hero'):GetComponent('VosselPlayerMono').Player.PlayingClipName"), "idle");

    // Cleared, the model loads again; the delegate type is the script function.
    Run(R"(
        unit:setLoaded(false)
        unit.onLoadFinish = AsyncVosselModel.UpdateDelegate(function(ok) log[#log + 1] = 'again ' .. tostring(ok) end)
        unit:initiativeLoad()
    )");
    // The log already holds two entries, so a third can only come from the repeated load.
    ASSERT_TRUE(FramesUntil([&] { return Eval("#log") == "3"; }, 10));
    EXPECT_EQ(Eval("log[3]"), "again true");
    EXPECT_TRUE(reports.empty()) << reports.front();
}

}  // namespace
}  // namespace kez
