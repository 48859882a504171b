// The asynchronous placeholders over real bundles built by kez-pack, on the
// virtual clock: each is built from template data, as scenes hold them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "characters/LayerChangeSource.h"
#include "characters/effects/ParticleLayer.h"
#include "characters/placeholders/AsyncEffect.h"
#include "characters/placeholders/AsyncGameObject.h"
#include "characters/placeholders/AsyncGameStartEffect.h"
#include "characters/placeholders/AsyncMaterialTextures.h"
#include "characters/placeholders/AsyncRenderMaterial.h"
#include "characters/placeholders/AsyncVosselModel.h"
#include "characters/placeholders/PlaceholderComponents.h"
#include "characters/skinning/VosselPlayerMono.h"
#include "platform/assets/Material.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/assets/Texture.h"
#include "platform/loop/Time.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/LayerMask.h"
#include "platform/scene/Transform.h"
#include "rendering/GraphicsSettingManager.h"
#include "resources/AssetLoader.h"
#include "resources/ResCache.h"
#include "tests/characters/placeholders/PlaceholderBundles.h"
#include "tests/resources/LoaderEnvironment.h"
#include "ui/toolkit/UISprite.h"

namespace kez {
namespace {

using engine::GameObject;
using Level = GraphicsSettingManager::GraphicsLevel;

// The template text below writes these layers as plain numbers, for example "layer": 9 for Hide,
// so the two must be kept in step.
constexpr int kScene = 8, kHide = 9;
constexpr const char* kHero = "Place/Models/hero.prefab";

// A formation unit as the world map has it: it moves its object between
// layers and then reports the change.
class TestUnit : public LayerChangeSource {
public:
    ENGINE_COMPONENT(TestUnit)
    void MoveTo(int layer) {
        // The layer is changed before the report, so that a listener already finds the object on
        // its new layer.
        gameObject()->SetLayer(layer);
        if (layerChangeDelegate) layerChangeDelegate();
    }
};

// What an onLoadFinish received.
struct Finishes {
    // The objects are held as Ref, not as plain pointers, so an entry can still be tested after
    // its object was destroyed.
    std::vector<std::pair<bool, engine::Ref<GameObject>>> calls;
    AsyncVosselModel::UpdateDelegate Callback() {
        // The callback keeps the address of this Finishes, which must therefore stay in place as
        // long as a model may still call it.
        return [this](bool ok, GameObject* go) { calls.emplace_back(ok, engine::Ref<GameObject>(go)); };
    }
};

// Adds to the loader environment what placeholders need: the fixture bundles, two named layers and
// the registered component types. Layers, registrations and the graphics level are shared by the
// whole process, so TearDown has to put them back for the next test.
class PlaceholdersTest : public loader_env::LoaderEnvTest {
protected:
    void SetUp() override {
        LoaderEnvTest::SetUp();
        // A failed assertion here ends SetUp, and the test body is then not run.
        ASSERT_TRUE(placeholder_test::InstallPlaceholderBundles(PkgRes()));
        engine::LayerMask::SetLayerName(kScene, "Scene");
        engine::LayerMask::SetLayerName(kHide, "Hide");
        // Registration comes before any Build, because the templates refer to their components by
        // type name.
        engine::ComponentRegistry::Register<TestUnit>();
        RegisterPlaceholderComponents();
    }
    void TearDown() override {
        // The level is static and one of the tests changes it, so it is set back to HIGH whatever
        // the test did.
        GraphicsSettingManager::SetGraphicsLevel(int(Level::HIGH));
        engine::ComponentRegistry::Unregister(TestUnit::kTypeName);
        engine::LayerMask::Reset();
        LoaderEnvTest::TearDown();
    }

    // An object built from template data below parent, as a scene loads it.
    GameObject* Build(const std::string& node, GameObject* parent = nullptr) {
        auto t = std::make_shared<engine::ObjectTemplate>();
        std::string error;
        // An EXPECT and not an ASSERT, because a fatal assertion can be used only in a function
        // that returns nothing.
        EXPECT_TRUE(engine::ObjectTemplate::ParseNode(nlohmann::json::parse(node), t->root, error)) << error;
        // The fixture keeps each template until the test is over, so it does not go away when
        // Build returns.
        templates_.push_back(t);
        return engine::Instantiate(*t, parent ? parent->transform() : nullptr);
    }
    // Lists the direct children only, in their order below the object.
    static std::vector<std::string> ChildNames(const GameObject* go) {
        std::vector<std::string> names;
        for (int i = 0; i < go->transform()->childCount(); ++i)
            names.push_back(go->transform()->GetChild(i)->gameObject()->name());
        return names;
    }
    // The name may also be a path such as "lid/handle". The result is null when nothing is found.
    static GameObject* ChildNamed(const GameObject* go, const std::string& name) {
        engine::Transform* t = go->transform()->Find(name);
        return t ? t->gameObject() : nullptr;
    }
    // Counts the references held on a cached template. The result is also 0 when the cache has no
    // loader for the path, so 0 means that nobody holds it.
    static int TemplateRefs(const std::string& path) {
        auto l = AbstractLoader::GetCacheLoader<AssetLoader>(path, &engine::ObjectTemplate::StaticType());
        return l ? l->RefCount : 0;
    }

    std::vector<std::shared_ptr<engine::ObjectTemplate>> templates_;
};

TEST_F(PlaceholdersTest, GameStartEffectLoadsTheFormOfTheGraphicsLevel) {
    struct Row {
        const char* low;
        const char* high;
        Level level;
        const char* loaded;  // "" for nothing
    };
    // MEDIUM takes the low form and HIGH the default one. An empty low url falls back to the
    // default form, but an empty default url loads nothing, even at MEDIUM where a low form is
    // given.
    const Row rows[] = {
        {"Place/Fx/start_low.prefab", "Place/Fx/start_high.prefab", Level::MEDIUM, "StartLow"},
        {"Place/Fx/start_low.prefab", "Place/Fx/start_high.prefab", Level::HIGH, "StartHigh"},
        {"", "Place/Fx/start_high.prefab", Level::LOW, "StartHigh"},
        {"Place/Fx/start_low.prefab", "", Level::MEDIUM, ""},
        {"Place/Fx/start_low.prefab", "", Level::HIGH, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.low) + " | " + row.high + " @" + std::to_string(int(row.level)));
        // The level is set before the object is built, because the component takes it over then,
        // as the check of graphicsLevel shows.
        GraphicsSettingManager::SetGraphicsLevel(int(row.level));
        GameObject* fx = Build(nlohmann::json{
            {"name", "Start"},
            {"layer", 4},
            {"position", {1, 2, 3}},
            {"components",
             {{{"type", "AsyncGameStartEffect"}, {"fields", {{"url_low", row.low}, {"url_default", row.high}}}}}}}
                                   .dump());
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(fx->GetComponent<AsyncGameStartEffect>()->graphicsLevel, int(row.level));
        // A fixed number of frames, because the rows that load nothing have no event to wait for.
        Frames(8);
        if (*row.loaded == '\0') {
            EXPECT_EQ(fx->transform()->childCount(), 0);
        } else {
            ASSERT_EQ(ChildNames(fx), std::vector<std::string>{row.loaded});
            GameObject* effect = fx->transform()->GetChild(0)->gameObject();
            // The effect stands where its placeholder stands, and the layer is passed on to its
            // children as well.
            EXPECT_EQ(effect->transform()->position(), engine::Vector3(1, 2, 3));
            EXPECT_EQ(effect->layer(), 4);
            EXPECT_EQ(ChildNamed(effect, "glow")->layer(), 4);
        }
        // Removes the placeholder together with its effect before the next row changes the level.
        engine::Object::DestroyImmediate(fx);
    }
}

TEST_F(PlaceholdersTest, GameObjectWaitsItsDelayThenTakesThePlaceholdersPlace) {
    GameObject* holder = engine::GameObject::Create("Holder");
    // The offset makes positions in the world differ from positions below the holder, so mixing up
    // the two would show.
    holder->transform()->SetPosition({10, 0, 0});
    GameObject* target = engine::GameObject::Create("Target");
    const std::string crate = "Place/Props/crate.prefab";
    GameObject* now =
        Build(R"({"name": "Now", "layer": 5, "position": [1, 2, 3], "rotation": [0, 0.7071068, 0, 0.7071068],
              "scale": [2, 2, 2], "components": [{"type": "AsyncGameObject",
              "fields": {"Url": "Place/Props/crate.prefab"}}]})",
              holder);
    GameObject* later = Build(R"({"name": "Later", "components": [{"type": "AsyncGameObject",
              "fields": {"Url": "Place/Props/crate.prefab", "m_delay": 1.5}}]})",
                              holder);
    later->GetComponent<AsyncGameObject>()->target = target;  // read when the delay ends

    // Three children are the two placeholders and the first crate. Five frames of 0.25 s make 1.25
    // s, which is less than the delay of 1.5 s, so the second crate can't be there yet.
    ASSERT_TRUE(FramesUntil([&] { return holder->transform()->childCount() == 3; }, 5));
    EXPECT_EQ(target->transform()->childCount(), 0) << "still waiting";
    GameObject* placed = ChildNamed(holder, "Crate");
    ASSERT_NE(placed, nullptr);
    // Position and rotation are compared with a small tolerance, since they are computed through
    // the parent.
    EXPECT_LT((placed->transform()->position() - now->transform()->position()).magnitude(), 1e-5f);
    EXPECT_LT(engine::Quaternion::Angle(placed->transform()->rotation(), now->transform()->rotation()), 1e-3f);
    EXPECT_EQ(placed->transform()->localScale(), engine::Vector3(2, 2, 2));
    // The empty path stands for the crate itself; the other two check that the layer reaches
    // children at both depths.
    for (const char* path : {"", "lid", "lid/handle"})
        EXPECT_EQ((*path ? ChildNamed(placed, path) : placed)->layer(), 5) << path;

    ASSERT_TRUE(FramesUntil([&] { return target->transform()->childCount() == 1; }, 12));
    EXPECT_GE(engine::Time::time(), 1.5f);
    // Each of the two crates holds its own reference to the one cached template.
    EXPECT_EQ(TemplateRefs(crate), 2);
}

TEST_F(PlaceholdersTest, EffectTakesTheLayeringSettingsAndReportsThePlaceholder) {
    GameObject* ui = engine::GameObject::Create("UI");
    ui->SetLayer(6);
    auto* widget = engine::GameObject::Create("Widget")->AddComponent<UISprite>();
    // The empty path in root means the placeholder itself, while parent sends the effect below
    // Slot. The mType of 2 is read as BACK.
    GameObject* fx = Build(R"({"name": "Fx", "components": [{"type": "AsyncEffect", "fields": {
        "url": "Place/Fx/spark.prefab", "mType": 2, "useRenderQueue": false, "mDepth": 4,
        "useSharedMatrl": true, "mOrder": 7, "baseOnWindow": true, "root": {"$node": ""},
        "parent": {"$node": "Slot"}}}], "children": [{"name": "Slot", "layer": 6}]})",
                           ui);
    auto* placeholder = fx->GetComponent<AsyncEffect>();
    // The widget is no part of the template, so it is set from code. That is in time because the
    // effect arrives only in a later frame.
    placeholder->mTarget = widget;
    std::vector<engine::Ref<GameObject>> reported;
    placeholder->onLoadSuccess = [&](GameObject* go) { reported.emplace_back(go); };

    GameObject* slot = ChildNamed(fx, "Slot");
    ASSERT_TRUE(FramesUntil([&] { return slot->transform()->childCount() == 1; }, 8));
    // Two more frames give a second report the chance to appear, which the count of one then rules
    // out.
    Frames(2);
    EXPECT_TRUE(placeholder->_loaded);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].get(), fx) << "the placeholder's object, not the effect";
    GameObject* effect = slot->transform()->GetChild(0)->gameObject();
    EXPECT_EQ(effect->name(), "Spark");
    const auto* layer = effect->GetComponent<ParticleLayer>();
    ASSERT_NE(layer, nullptr) << "added when missing";
    EXPECT_EQ(layer->target(), widget);
    EXPECT_EQ(layer->type(), ParticleLayer::RenderType::BACK);
    EXPECT_FALSE(layer->useRenderQueue);
    EXPECT_EQ(layer->depth(), 4);
    EXPECT_TRUE(layer->useSharedMatrl);
    EXPECT_EQ(layer->sortingOrder(), 7);
    EXPECT_EQ(layer->root.get(), fx);
    EXPECT_TRUE(layer->baseOnWindow);
    // Both Slot and UI are on layer 6, and the effect takes it over together with its child.
    EXPECT_EQ(effect->layer(), 6);
    EXPECT_EQ(ChildNamed(effect, "ps")->layer(), 6);

    // A direct call loads once more; an effect that has a layering keeps its
    // own further settings.
    placeholder->url = "Place/Fx/layered.prefab";
    placeholder->Load();
    // The first effect is not replaced, so Slot now has two children.
    ASSERT_TRUE(FramesUntil([&] { return slot->transform()->childCount() == 2; }, 8));
    const auto* own = ChildNamed(slot, "Layered")->GetComponent<ParticleLayer>();
    // The placeholder has no checkVisible setting, so this one comes from the effect itself, while
    // the depth of 4 was copied over from the placeholder.
    EXPECT_TRUE(own->checkVisible);
    EXPECT_EQ(own->depth(), 4);
    EXPECT_EQ(reported.size(), 2u);
}

TEST_F(PlaceholdersTest, EffectSettingsGoBothWaysBetweenPlaceholderAndLayering) {
    auto* widget = engine::GameObject::Create("Widget")->AddComponent<UISprite>();
    GameObject* rootObject = engine::GameObject::Create("Root");
    // Neither placeholder gets a url, because only the copying of the settings is tested here and
    // nothing has to load.
    auto* from = engine::GameObject::Create("From")->AddComponent<AsyncEffect>();
    from->mTarget = widget;
    from->mType = ParticleLayer::RenderType::FRONT;
    from->useRenderQueue = false;
    from->mDepth = 3;
    from->useSharedMatrl = true;
    from->mOrder = -4;
    from->root = rootObject;
    from->baseOnWindow = true;
    auto* layer = engine::GameObject::Create("Layer")->AddComponent<ParticleLayer>();
    // The settings go from the first placeholder to the layering and from there to a second one,
    // so a setting lost on either way is missing in back.
    layer->CopyFromAsync(*from);
    auto* back = engine::GameObject::Create("Back")->AddComponent<AsyncEffect>();
    layer->CopyValueToAsync(*back);
    // The first placeholder is checked too: being copied from must not change it.
    for (const AsyncEffect* a : {from, back}) {
        EXPECT_EQ(a->mTarget.get(), widget);
        EXPECT_EQ(a->mType, ParticleLayer::RenderType::FRONT);
        EXPECT_FALSE(a->useRenderQueue);
        EXPECT_EQ(a->mDepth, 3);
        EXPECT_TRUE(a->useSharedMatrl);
        EXPECT_EQ(a->mOrder, -4);
        EXPECT_EQ(a->root.get(), rootObject);
        EXPECT_TRUE(a->baseOnWindow);
    }
}

TEST_F(PlaceholdersTest, VosselModelOnHideLoadsAfterALayerChangeAndPlaysItsAction) {
    // The unit starts on layer 9, which is Hide, so that m_auto_load alone must not start the
    // load.
    GameObject* go = Build(R"({"name": "Unit", "layer": 9, "components": [{"type": "TestUnit"},
        {"type": "AsyncVosselModel", "fields": {"Url": "Place/Models/hero.prefab", "actionName": "run",
         "wrapMode": 0, "m_auto_load": true, "modelName": "hero"}}]})");
    auto* model = go->GetComponent<AsyncVosselModel>();
    EXPECT_EQ(model->modelName, "hero");
    Finishes finish;
    model->onLoadFinish = finish.Callback();
    Frames(6);
    EXPECT_EQ(go->transform()->childCount(), 0) << "nothing loads on Hide";
    EXPECT_FALSE(model->getLoaded());

    auto* unit = go->GetComponent<TestUnit>();
    unit->MoveTo(kScene);
    // The flag is set as soon as the load starts, before the model is there. It says that no
    // further load is wanted, not that there is something to see.
    EXPECT_TRUE(model->getLoaded());
    ASSERT_TRUE(FramesUntil([&] { return !finish.calls.empty(); }, 8));
    ASSERT_EQ(ChildNames(go), std::vector<std::string>{"Hero"});
    GameObject* hero = go->transform()->GetChild(0)->gameObject();
    EXPECT_TRUE(finish.calls[0].first);
    // The delegate receives the model that was loaded, not the placeholder's object.
    EXPECT_EQ(finish.calls[0].second.get(), hero);
    auto* mono = hero->GetComponent<VosselPlayerMono>();
    ASSERT_NE(mono->Player(), nullptr);
    // The action is already playing when the finish is reported; wrapMode 0 is read as Once.
    EXPECT_EQ(mono->Player()->PlayingClipName(), "run");
    EXPECT_EQ(mono->Player()->WrapMode(), VosselWrapMode::Once);

    // Loaded: further changes load nothing, and the delegate was used up.
    unit->MoveTo(kHide);
    unit->MoveTo(kScene);
    Frames(4);
    EXPECT_EQ(go->transform()->childCount(), 1);
    // The count stays at one, although the unit left Hide a second time.
    EXPECT_EQ(finish.calls.size(), 1u);
}

TEST_F(PlaceholdersTest, VosselModelFailureIsReportedOnceAndTheNextChangeRetries) {
    // No layer is given, so the unit is not on Hide and the load starts by itself.
    GameObject* go = Build(R"({"name": "Unit", "components": [{"type": "TestUnit"},
        {"type": "AsyncVosselModel", "fields": {"Url": "Place/Models/missing.prefab", "m_auto_load": true}}]})");
    auto* model = go->GetComponent<AsyncVosselModel>();
    Finishes finish;
    model->onLoadFinish = finish.Callback();
    ASSERT_TRUE(FramesUntil([&] { return !finish.calls.empty(); }, 8));
    // Lets two more frames pass, in which a second report of the same failure would show up.
    Frames(2);
    ASSERT_EQ(finish.calls.size(), 1u);
    EXPECT_FALSE(finish.calls[0].first);
    // A failed load reports a null object.
    EXPECT_FALSE(finish.calls[0].second);
    EXPECT_FALSE(model->getLoaded()) << "a missing model is not loaded";

    model->Url = kHero;
    // The delegate is dropped after one report, so it has to be set again to hear of the second
    // load.
    model->onLoadFinish = finish.Callback();
    // The failure cleared the loaded flag, and that is why a layer change can start the load
    // again.
    go->GetComponent<TestUnit>()->MoveTo(kScene);
    ASSERT_TRUE(FramesUntil([&] { return finish.calls.size() == 2; }, 8));
    EXPECT_TRUE(finish.calls[1].first);
    EXPECT_TRUE(model->getLoaded());
    EXPECT_EQ(go->transform()->childCount(), 1);
}

TEST_F(PlaceholdersTest, VosselModelReloadGivesBackOnlyItsOwnModels) {
    // Runs once with the model as the only child and once next to a child named Mount, which a
    // reload must leave alone.
    for (int others : {0, 1}) {
        SCOPED_TRACE(others);
        GameObject* go = engine::GameObject::Create("Unit");
        for (int i = 0; i < others; ++i) engine::GameObject::Create("Mount")->transform()->SetParent(go->transform());
        auto* model = go->AddComponent<AsyncVosselModel>();
        model->Url = kHero;
        // Starts the load directly, without m_auto_load and without a layer change.
        model->initiativeLoad();
        ASSERT_TRUE(FramesUntil([&] { return go->transform()->childCount() == others + 1; }, 8));
        // This Ref turns empty when the first model is destroyed, and the wait further down uses
        // that.
        engine::Ref<GameObject> first(ChildNamed(go, "Hero"));
        ASSERT_TRUE(first);
        EXPECT_EQ(TemplateRefs(kHero), 1);

        model->initiativeLoad();  // loaded: nothing
        // Clearing the flag is what lets the next call load again; the model already there remains
        // until it is replaced.
        model->setLoaded(false);
        model->initiativeLoad();
        // Waits for both halves of the exchange: the first model is gone and the number of
        // children is back to what it was. The number alone would already be right before the
        // reload.
        ASSERT_TRUE(FramesUntil([&] { return !first && go->transform()->childCount() == others + 1; }, 8));
        ASSERT_TRUE(ChildNamed(go, "Hero"));
        EXPECT_EQ(others == 1, ChildNamed(go, "Mount") != nullptr);
        EXPECT_EQ(TemplateRefs(kHero), 1) << "the first model's reference went back";
        engine::Object::DestroyImmediate(go);
        // Destroying the unit gives back the last reference to the template.
        EXPECT_EQ(TemplateRefs(kHero), 0);
    }
}

TEST_F(PlaceholdersTest, SupersededVosselModelLoadIsGivenBackUnseen) {
    GameObject* go = engine::GameObject::Create("Unit");
    auto* model = go->AddComponent<AsyncVosselModel>();
    model->Url = kHero;
    model->actionName = "idle";
    Finishes finish;
    model->onLoadFinish = finish.Callback();
    model->initiativeLoad();
    // Clearing the flag while the load still runs allows a second one to start, so two are under
    // way for the same placeholder.
    model->setLoaded(false);
    model->initiativeLoad();  // the first is still on its way
    ASSERT_TRUE(FramesUntil([&] { return !finish.calls.empty(); }, 8));
    // Leaves time for the model of the first load to turn up, in case it was not dropped.
    Frames(3);
    ASSERT_EQ(finish.calls.size(), 1u);
    EXPECT_TRUE(finish.calls[0].first);
    ASSERT_EQ(ChildNames(go), std::vector<std::string>{"Hero"});
    // The single report belongs to the one model that stayed.
    EXPECT_EQ(finish.calls[0].second.get(), go->transform()->GetChild(0)->gameObject());
    // With one model left there is one reference, so the dropped load has returned its own.
    EXPECT_EQ(TemplateRefs(kHero), 1);
}

TEST_F(PlaceholdersTest, VosselModelWithoutPlayerIsKeptUndressed) {
    GameObject* go = engine::GameObject::Create("Unit");
    auto* model = go->AddComponent<AsyncVosselModel>();
    model->Url = "Place/Models/plain.prefab";
    // An action is asked for although this model has no player to play it; the load must still
    // count as a success.
    model->actionName = "idle";
    Finishes finish;
    model->onLoadFinish = finish.Callback();
    model->initiativeLoad();
    ASSERT_TRUE(FramesUntil([&] { return !finish.calls.empty(); }, 8));
    EXPECT_TRUE(finish.calls[0].first);
    EXPECT_EQ(ChildNames(go), std::vector<std::string>{"Plain"});
    EXPECT_TRUE(model->getLoaded());
}

TEST_F(PlaceholdersTest, PlaceholderGoneInMidLoadTouchesNothing) {
    // Destroys either the whole object or just the component while the loads are under way. In
    // both cases neither delegate may be called.
    for (const bool wholeObject : {true, false}) {
        SCOPED_TRACE(wholeObject);
        GameObject* go = engine::GameObject::Create("Unit");
        auto* model = go->AddComponent<AsyncVosselModel>();
        model->Url = kHero;
        Finishes finish;
        model->onLoadFinish = finish.Callback();
        model->initiativeLoad();
        auto* fx = engine::GameObject::Create("Fx")->AddComponent<AsyncEffect>();
        // Each row loads a template not loaded before, so that it arrives later.
        fx->url = wholeObject ? "Place/Fx/spark.prefab" : "Place/Fx/layered.prefab";
        int successes = 0;
        fx->onLoadSuccess = [&](GameObject*) { ++successes; };
        fx->Load();
        if (wholeObject) {
            engine::Object::DestroyImmediate(go);
            // Both are destroyed before any frame has run, so the loads end with no placeholder to
            // go to.
            engine::Object::DestroyImmediate(fx->gameObject());
        } else {
            engine::Object::DestroyImmediate(model);
            engine::Object::DestroyImmediate(fx);
        }
        Frames(10);
        EXPECT_TRUE(finish.calls.empty());
        EXPECT_EQ(successes, 0);
        // With the whole object gone the template is no longer held. When only the component was
        // removed, the count is still 1 while the unit lives on.
        EXPECT_EQ(TemplateRefs(kHero), wholeObject ? 0 : 1);
        if (!wholeObject) engine::Object::DestroyImmediate(go);
    }
}

TEST_F(PlaceholdersTest, MaterialTexturesGoOnTheirMaterialsAfterTheDelay) {
    // The renderer is found by an empty path plus a component name, that is, on the same object.
    // Of the four nodes only the first two name a material that exists; 3 and -1 lie outside the
    // list.
    GameObject* go = Build(R"({"name": "Banner", "components": [{"type": "MeshRenderer"},
        {"type": "AsyncMaterialTextures", "fields": {"m_delay": 1, "m_renderer": {"$node": "", "component": "MeshRenderer"},
         "m_nodes": [{"m_material_index": 0, "m_property_name": "_MainTex", "m_path": "Place/Tex/a.png"},
                     {"m_material_index": 1, "m_property_name": "_Detail", "m_path": "Place/Tex/b.png"},
                     {"m_material_index": 3, "m_property_name": "_MainTex", "m_path": "Place/Tex/b.png"},
                     {"m_material_index": -1, "m_property_name": "_MainTex", "m_path": "Place/Tex/b.png"}]}}]})");
    auto* renderer = go->GetComponent<engine::MeshRenderer>();
    const auto first = std::make_shared<engine::Material>();
    const auto second = std::make_shared<engine::Material>();
    // The materials are given after the object was built but before the delay of 1 s ends, early
    // enough for the textures to find them.
    renderer->SetSharedMaterials({first, second});
    const auto* textures = go->GetComponent<AsyncMaterialTextures>();
    ASSERT_EQ(textures->m_nodes.size(), 4u);
    EXPECT_EQ(textures->m_renderer.get(), renderer);

    Frames(3);  // 0.75 s: not yet asked for
    EXPECT_FALSE(first->GetTexture("_MainTex"));
    // Waits for both textures, since they are separate loads and need not arrive in the same
    // frame.
    ASSERT_TRUE(FramesUntil([&] { return first->GetTexture("_MainTex") && second->GetTexture("_Detail"); }, 12));
    Frames(2);
    // Loading the path again gives the same texture object, so comparing the pointers is enough.
    EXPECT_EQ(first->GetTexture("_MainTex"), ResManager::LoadAsset<engine::Texture>("Place/Tex/a.png"));
    EXPECT_EQ(second->GetTexture("_Detail"), ResManager::LoadAsset<engine::Texture>("Place/Tex/b.png"));
    EXPECT_FALSE(second->GetTexture("_MainTex")) << "indices 3 and -1 change nothing";
    // The index 3 must not make the list longer either.
    EXPECT_EQ(renderer->sharedMaterials().size(), 2u);
}

TEST_F(PlaceholdersTest, RenderMaterialGivesTheRendererItsOwnCopy) {
    GameObject* go = Build(R"({"name": "Flag", "components": [{"type": "MeshRenderer"},
        {"type": "AsyncRenderMaterial", "fields": {"Url": "Place/Tex/red.mat"}}]})");
    auto* renderer = go->GetComponent<engine::MeshRenderer>();
    // The renderer starts without a material, so the first one to appear is the one the
    // placeholder put there.
    ASSERT_TRUE(FramesUntil([&] { return renderer->sharedMaterial() != nullptr; }, 8));
    auto loaded = ResManager::LoadAsset<engine::Material>("Place/Tex/red.mat");
    ASSERT_TRUE(loaded);
    // The renderer gets a copy, so a change to the flag's material does not reach the loaded asset
    // or others that use it.
    EXPECT_NE(renderer->sharedMaterial(), loaded);
    // The copy has the values of the loaded material, here its red colour.
    EXPECT_EQ(renderer->sharedMaterial()->GetColor("_Color"), engine::Color(1, 0, 0, 1));
}

TEST_F(PlaceholdersTest, LayeringReadsItsTemplateFields) {
    // One layering has good values in all its fields. The one on Bad has a type number outside the
    // known ones and a text for its depth.
    GameObject* go = Build(R"({"name": "Fx", "components": [{"type": "ParticleLayer", "fields": {
        "mTarget": {"$node": "Icon", "component": "UISprite"}, "mType": 1, "useRenderQueue": false,
        "mDepth": 5, "useSharedMatrl": true, "checkVisible": true, "mOrder": 3, "root": {"$node": "Icon"},
        "baseOnWindow": true}}], "children": [{"name": "Icon", "components": [{"type": "UISprite"}]},
        {"name": "Bad", "components": [{"type": "ParticleLayer", "fields": {"mType": 7, "mDepth": "deep"}}]}]})");
    const auto* layer = go->GetComponent<ParticleLayer>();
    GameObject* icon = ChildNamed(go, "Icon");
    // With a component name in the reference, the target is the sprite on Icon and not the object
    // itself, which is what root gets.
    EXPECT_EQ(layer->target(), icon->GetComponent<UISprite>());
    EXPECT_EQ(layer->type(), ParticleLayer::RenderType::FRONT);
    EXPECT_FALSE(layer->useRenderQueue);
    EXPECT_EQ(layer->depth(), 5);
    EXPECT_TRUE(layer->useSharedMatrl);
    EXPECT_TRUE(layer->checkVisible);
    EXPECT_EQ(layer->sortingOrder(), 3);
    EXPECT_EQ(layer->root.get(), icon);
    EXPECT_TRUE(layer->baseOnWindow);
    const auto* bad = ChildNamed(go, "Bad")->GetComponent<ParticleLayer>();
    // An unknown type number and a depth that is no number leave the defaults, NONE and 0.
    EXPECT_EQ(bad->type(), ParticleLayer::RenderType::NONE);
    EXPECT_EQ(bad->depth(), 0);
}

}  // namespace
}  // namespace kez
