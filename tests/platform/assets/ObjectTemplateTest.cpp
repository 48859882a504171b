/*
 * Builds object trees from templates and checks how creation hooks, stored fields and asset
 * references behave on the way. UIAtlasData is a probe component, registered by name for the
 * length of a test: its field reader fills it from the template's JSON and its Awake notes when it
 * ran. Templates come from a bundle or from a load context filled by hand, then go through
 * Instantiate for live objects or Prototype for an inactive one. Registration has to come before a
 * tree is built, because templates name their components by string.
 */
#include "platform/assets/Material.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "tests/platform/assets/AssetTestSupport.h"

namespace {

using namespace engine;
using assets_test::AssetTest;
using assets_test::Bundle;

// Records what it saw in its creation hook.
class UIAtlasData : public Behaviour {
public:
    ENGINE_COMPONENT(UIAtlasData)
    int pixelSize = 1;  // constructor default, overridden by the template
    // The field reader has no key for this, so it shows whether a constructor value survives
    // instantiation.
    int untouched = 9;
    std::shared_ptr<Material> material;
    bool awoken = false;
    bool childExistedAtAwake = false;
    int childAwakesSeen = 0;
    // Shared by all instances, so one list shows the order across a whole tree; SetUp empties it
    // because it outlives a test.
    static inline std::vector<std::string> awakeOrder;

protected:
    void Awake() override {
        awoken = true;
        childExistedAtAwake = transform()->childCount() == 1;
        awakeOrder.push_back(gameObject()->name());
    }
};

class TemplateTest : public AssetTest {
protected:
    // The base fixture goes first and the scene is emptied before the probe is registered, so a
    // test starts with no objects or recorded hooks from an earlier one.
    void SetUp() override {
        AssetTest::SetUp();
        SceneManager::Reset();
        UIAtlasData::awakeOrder.clear();
        ComponentRegistry::Register(
            "UIAtlasData", [] { return std::make_unique<UIAtlasData>(); },
            [](Component& c, const nlohmann::json& f) {
                auto& a = static_cast<UIAtlasData&>(c);
                // A key missing from the data leaves the member at its constructor value.
                if (f.contains("pixelSize")) a.pixelSize = f["pixelSize"].get<int>();
                // References have to be resolved here, in the reader, because ResolveReference
                // gives null once instantiation is over.
                if (f.contains("material")) a.material = ObjectTemplate::ResolveReference<Material>(f["material"]);
            });
    }
    void TearDown() override {
        // Objects go before their component type is unregistered and before the base fixture is
        // taken down: SetUp in reverse.
        SceneManager::Reset();
        ComponentRegistry::Unregister("UIAtlasData");
        AssetTest::TearDown();
    }
};

TEST_F(TemplateTest, InstantiateBuildsObjectsAndRunsCreationHooks) {
    auto bundle = AssetBundle::LoadFromFile(Bundle("ui/atlas/common.bytes"));
    ASSERT_TRUE(bundle);
    auto prefab = bundle->LoadAsset<ObjectTemplate>("atlas");
    ASSERT_TRUE(prefab);
    GameObject* parent = GameObject::Create("parent");
    // The offset makes local and world positions differ: local x 1 under a parent at 10 gives
    // world x 11.
    parent->transform()->SetLocalPosition(Vector3(10, 0, 0));

    GameObject* go = Instantiate(*prefab, parent->transform());
    ASSERT_TRUE(go);
    EXPECT_EQ(go->name(), "atlas(Clone)");
    EXPECT_EQ(go->layer(), 5);
    EXPECT_TRUE(go->activeInHierarchy());
    EXPECT_EQ(go->transform()->parent(), parent->transform());
    EXPECT_EQ(go->transform()->localPosition(), Vector3(1, 2, 3));
    EXPECT_EQ(go->transform()->position(), Vector3(11, 2, 3));
    auto* data = go->GetComponent<UIAtlasData>();
    ASSERT_TRUE(data);
    // Stored values override the constructor's; the rest keep it.
    EXPECT_EQ(data->pixelSize, 2);
    EXPECT_EQ(data->untouched, 9);
    // Compares pointers, not contents: the reference must lead to the very material the bundle
    // hands out under the same name.
    EXPECT_EQ(data->material, bundle->LoadAsset<Material>("atlas"));
    // The hook ran inside the call, once the whole tree existed.
    EXPECT_TRUE(data->awoken);
    EXPECT_TRUE(data->childExistedAtAwake);
    ASSERT_EQ(go->transform()->childCount(), 1);
    GameObject* child = go->transform()->GetChild(0)->gameObject();
    EXPECT_EQ(child->name(), "child");
    EXPECT_FALSE(child->activeSelf());
    EXPECT_EQ(child->transform()->localScale(), Vector3(2, 2, 2));

    // In world space the template pose is the world pose.
    GameObject* world = Instantiate(*prefab, parent->transform(), true);
    // Without the third argument x would be 11, as above; here the parent's 10 is compensated
    // instead of added.
    EXPECT_EQ(world->transform()->position(), Vector3(1, 2, 3));
    // References resolve only while instantiating.
    EXPECT_EQ(ObjectTemplate::ResolveReference(nlohmann::json{{"$ref", 0}}), nullptr);
}

TEST_F(TemplateTest, PrototypesExposeComponentsWithoutRunningThem) {
    auto bundle = AssetBundle::LoadFromFile(Bundle("ui/atlas/common.bytes"));
    ASSERT_TRUE(bundle);
    auto prefab = bundle->LoadAsset<ObjectTemplate>("atlas");
    GameObject* proto = prefab->Prototype();
    ASSERT_TRUE(proto);
    // The prototype is built once and kept, so a second request returns the same object.
    EXPECT_EQ(prefab->Prototype(), proto);
    EXPECT_EQ(proto->name(), "atlas");
    EXPECT_FALSE(proto->activeInHierarchy());
    auto* data = proto->GetComponent<UIAtlasData>();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->pixelSize, 2);
    EXPECT_EQ(data->material, bundle->LoadAsset<Material>("atlas"));
    EXPECT_FALSE(data->awoken);
    // The prototype exists under this name, yet lookup by name must not find it.
    EXPECT_EQ(GameObject::Find("atlas"), nullptr);
    // A copy of the prototype is a live instance.
    GameObject* copy = Instantiate(*proto);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->activeInHierarchy());
    ASSERT_TRUE(copy->GetComponent<UIAtlasData>());
    EXPECT_TRUE(copy->GetComponent<UIAtlasData>()->awoken);
    // A scene reset destroys it; the next request builds it again.
    SceneManager::Reset(false);
    // The earlier proto pointer is dead after the reset, so the prototype has to be asked for
    // again.
    GameObject* again = prefab->Prototype();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->GetComponent<UIAtlasData>());
    // A Ref turns false when its object is destroyed, which the raw pointer could not show after
    // the unload.
    Ref<GameObject> handle(again);
    bundle->Unload(true);
    EXPECT_FALSE(handle);
    EXPECT_EQ(prefab->Prototype(), nullptr);
}

TEST_F(TemplateTest, InactiveRootsWaitAndUnknownComponentsAreSkipped) {
    AssetLoadContext ctx;
    ctx.name = "holder";
    ctx.type = &ObjectTemplate::StaticType();
    // The root is inactive and lists an unknown component before a known one; the child leaves out
    // "active" and so counts as active.
    ctx.fields = nlohmann::json::parse(R"({"root": {"name": "holder", "active": false,
        "components": [{"type": "NoSuchComponent"}, {"type": "UIAtlasData", "fields": {"pixelSize": 4}}],
        "children": [{"name": "inner", "components": [{"type": "UIAtlasData"}]}]}})");
    auto prefab = AssetCast<ObjectTemplate>(AssetTypes::Build(ctx));
    ASSERT_TRUE(prefab) << ctx.error;
    // Cleared so that the count below covers instantiation alone: one error, for NoSuchComponent.
    errors.clear();
    GameObject* go = Instantiate(*prefab);
    ASSERT_TRUE(go);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(go->activeSelf());
    auto* data = go->GetComponent<UIAtlasData>();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->pixelSize, 4);
    EXPECT_FALSE(data->awoken);
    // Activation runs the waiting hooks inside the call, parent before child. Only the root's name
    // gets the "(Clone)" suffix.
    go->SetActive(true);
    EXPECT_TRUE(data->awoken);
    EXPECT_EQ(UIAtlasData::awakeOrder, (std::vector<std::string>{"holder(Clone)", "inner"}));

    // Bad trees are refused when the template is read.
    for (const char* bad :
         {R"({"root": {"layer": 40}})", R"({"root": {"children": [5]}})",
          R"({"root": {"components": [{"fields": {}}]}})", R"({"root": {"position": [1, 2]}})", R"({})"}) {
        // A fresh context for each tree keeps an error left by one from passing for the next.
        AssetLoadContext c;
        c.type = &ObjectTemplate::StaticType();
        c.fields = nlohmann::json::parse(bad);
        EXPECT_EQ(AssetTypes::Build(c), nullptr) << bad;
        EXPECT_FALSE(c.error.empty()) << bad;
    }
    // Opens 100 nested child lists under the root and closes as many, so the text is valid JSON
    // and the refusal can come only from its depth.
    std::string deep = "{\"root\":";
    for (int i = 0; i < 100; ++i) deep += "{\"children\":[";
    deep += "{}";
    for (int i = 0; i < 100; ++i) deep += "]}";
    deep += "}";
    AssetLoadContext c;
    c.type = &ObjectTemplate::StaticType();
    c.fields = nlohmann::json::parse(deep);
    EXPECT_EQ(AssetTypes::Build(c), nullptr);
    EXPECT_EQ(c.error, "template nested too deeply");

    // The template object is still held here, but once unloaded it has nothing left to
    // instantiate.
    prefab->Unload();
    EXPECT_EQ(Instantiate(*prefab), nullptr);
}

TEST_F(TemplateTest, ScenesInOpenBundlesLoadByName) {
    auto bundle = AssetBundle::LoadFromFile(Bundle("scenes/intro.bytes"));
    ASSERT_TRUE(bundle);
    // The bundle lists a full path, while the load below uses the bare name "Intro", without
    // folder or extension.
    EXPECT_EQ(bundle->GetAllScenePaths(), std::vector<std::string>{"Scenes/Intro.unity"});
    Scene scene = SceneManager::LoadScene("Intro", LoadSceneMode::Additive);
    ASSERT_TRUE(scene.IsValid());
    auto roots = scene.GetRootGameObjects();
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0]->name(), "IntroRoot");
    auto* data = roots[0]->GetComponent<UIAtlasData>();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->pixelSize, 3);
    EXPECT_TRUE(data->awoken);
    EXPECT_EQ(roots[0]->transform()->GetChild(0)->localPosition(), Vector3(0, 5, 0));
    EXPECT_FALSE(roots[1]->activeSelf());

    // With the bundle closed the scene is not found.
    bundle->Unload(true);
    EXPECT_FALSE(SceneAsset::BuildFromOpenBundles("Intro", Scene()));
}

}  // namespace
