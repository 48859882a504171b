// Game scripts on the scene and asset classes: a template from a real
// bundle built, moved, parented and searched; the bundle's assets read; and
// objects destroyed while the scripts still hold them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/assets/AssetBundle.h"
#include "platform/assets/Material.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/render/Camera.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "scripting/EngineValues.h"
#include "tests/scripting/EngineScriptFixture.h"

namespace kez::test {
namespace {

using namespace engine;

// A component whose class the scripts do not know and that cannot be copied:
// only building from the template's data gives it its label.
class TestMarker : public Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(TestMarker)
    std::string label;
};

class EngineSceneTest : public EngineScriptFixture {
protected:
    void SetUp() override {
        EngineScriptFixture::SetUp();
        ComponentRegistry::Register(
            "TestMarker", [] { return std::make_unique<TestMarker>(); },
            [](Component& c, const nlohmann::json& f) { static_cast<TestMarker&>(c).label = f.value("label", ""); });
        const auto path = std::filesystem::path(KEZ_BINARY_DIR) / "fixtures/EngineClasses/Android/scene/hero.bytes";
        bundle_ = AssetBundle::LoadFromFile(path.string());
        ASSERT_TRUE(bundle_) << path;
    }
    void TearDown() override {
        if (bundle_) bundle_->Unload(true);
        bundle_.reset();
        EngineScriptFixture::TearDown();
        ComponentRegistry::Unregister("TestMarker");
    }

    // Runs scene.Build(bundle) and returns the hero it made.
    GameObject* Build() {
        lua_State* L = state->L();
        PushFunction("scene", "Build");
        LuaPush(L, bundle_);
        EXPECT_TRUE(state->PCall(1, 1)) << (reports.empty() ? "" : reports.back().message);
        GameObject* hero = LuaStack<GameObject*>::Get(L, -1);
        lua_pop(L, 1);
        return hero;
    }
    // The text of an expression over the scene module's fields.
    std::string Scene(const std::string& expr) { return Eval("local scene = require('scene'); result = " + expr); }
    Vector3 SceneVector(const std::string& field) {
        EXPECT_TRUE(state->DoString("__m = require('scene')"));
        state->PushGlobal("__m");
        lua_getfield(state->L(), -1, field.c_str());
        Vector3 v = LuaStack<Vector3>::Get(state->L(), -1);
        lua_pop(state->L(), 2);
        return v;
    }

    std::shared_ptr<AssetBundle> bundle_;
};

void ExpectNear(const Vector3& got, const Vector3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
}

TEST_F(EngineSceneTest, ScriptsBuildMoveAndParentATemplateFromABundle) {
    GameObject* hero = Build();
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->name(), "Hero(Clone)");
    EXPECT_EQ(hero->tag(), "Player");
    EXPECT_EQ(hero->layer(), 8);
    EXPECT_TRUE(hero->activeInHierarchy());
    ASSERT_NE(hero->GetComponent<TestMarker>(), nullptr);
    EXPECT_EQ(hero->GetComponent<TestMarker>()->label, "from the template");

    // Moved in its own space after the turn: forward is the world's right.
    const Vector3 heroAt = Vector3(10, 0, 0) + Quaternion::Euler(0, 90, 0) * Vector3(0, 0, 2);
    ExpectNear(hero->transform()->position(), heroAt);
    ExpectNear(SceneVector("heroPosition"), heroAt);
    Transform* head = hero->transform()->Find("Body/Head");
    ASSERT_NE(head, nullptr);
    ExpectNear(SceneVector("headPosition"), head->position());
    ExpectNear(head->position(), heroAt + Vector3(0, 1.5f, 0));

    // The hat kept its world position when parented, and moved with the hero.
    GameObject* hat = GameObject::Find("Hat");
    ASSERT_NE(hat, nullptr);
    EXPECT_EQ(hat->transform()->parent(), head);
    ExpectNear(SceneVector("hatLocal"), Vector3(0, 1.5f, 0));
    ExpectNear(hat->transform()->localPosition(), Vector3(0, 1.5f, 0));
    ExpectNear(hat->transform()->position(), heroAt + Vector3(0, 3, 0));
    EXPECT_EQ(Scene("scene.hatRoot"), "Hero(Clone)");
    EXPECT_EQ(Scene("scene.children"), "Body,Weapon,Eye,Cape");
    ExpectNear(SceneVector("headPointWorld"), head->TransformPoint(Vector3(0, 0, 1)));
    ExpectNear(SceneVector("headPointBack"), Vector3(0, 0, 1));

    // Components by class and name; inactive ones only when asked; the
    // unbound marker by name and by its base class.
    Camera* eye = hero->transform()->Find("Eye")->gameObject()->GetComponent<Camera>();
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(Scene("rawequal(scene.eye, scene.eyeByName)"), "true");
    EXPECT_EQ(Scene("scene.cameras[1] .. ' ' .. scene.cameras[2]"), "1 2");
    EXPECT_EQ(Scene("scene.marker.name .. ' ' .. scene.behaviours"), "Hero(Clone) 3");
    EXPECT_FLOAT_EQ(eye->fieldOfView, 45);
    EXPECT_EQ(eye->backgroundColor, Color::red());
    EXPECT_FLOAT_EQ(eye->depth, 2);
    GameObject* lamp = GameObject::Find("Lamp");
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(lamp->GetComponent<Camera>(), nullptr);
    EXPECT_FALSE(lamp->GetComponent<Camera>()->enabled());
    EXPECT_TRUE(reports.empty()) << reports.front().message;
}

TEST_F(EngineSceneTest, ScriptsReadTheBundlesAssets) {
    ASSERT_NE(Build(), nullptr);
    EXPECT_EQ(Scene("scene.configText"), "speed=4\nname=hero");
    EXPECT_EQ(Scene("scene.configBytes"), "17");
    EXPECT_EQ(
        Scene("tostring(scene.sprite[1]) .. ' ' .. tostring(scene.sprite[2]) .. ' ' .. tostring(scene.sprite[3])"),
        "(x:0.00, y:0.00, width:8.00, height:4.00) (4.0, 1.0) (1.0, 2.0, 3.0, 4.0)");
    EXPECT_EQ(Scene("scene.sprite[4] .. 'x' .. scene.sprite[5] .. ' ' .. scene.sprite[6]"), "16x8 50");
    // The material's queue is its shader's; the script's change reached it.
    EXPECT_EQ(Scene("table.concat({scene.material[1], scene.material[2], tostring(scene.material[3]), "
                    "scene.material[4], scene.material[5], tostring(scene.material[6])}, ' ')"),
              "Kez/Hero/Body 2450 RGBA(1.000, 0.500, 0.250, 1.000) 1 16 true");
    EXPECT_FLOAT_EQ(bundle_->LoadAsset<Material>("body")->GetFloat("_Cutoff"), 1.0f);
    EXPECT_EQ(Scene("scene.mesh .. ' ' .. scene.clips[1] .. ' ' .. scene.clips[2]"), "4 0.5 1.25");
    EXPECT_TRUE(reports.empty()) << reports.front().message;
}

TEST_F(EngineSceneTest, DestroyedObjectsReadAsDestroyedAndTheirMembersFailClearly) {
    GameObject* hero = Build();
    ASSERT_NE(hero, nullptr);
    GameObject* lamp = GameObject::Find("Lamp");
    PushFunction("scene", "DestroyParts");
    ASSERT_TRUE(state->PCall(0, 3));
    // Destroy waits for the end of the frame; DestroyImmediate does not.
    lua_State* L = state->L();
    EXPECT_FALSE(lua_toboolean(L, -3));
    EXPECT_TRUE(lua_toboolean(L, -2));
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 3);
    EXPECT_EQ(lamp->GetComponent<Camera>(), nullptr);
    ASSERT_NE(hero->transform()->Find("Weapon"), nullptr);

    PlayerLoop::Step(0.1);
    EXPECT_EQ(hero->transform()->Find("Weapon"), nullptr);
    const std::string destroyed = " (the object has been destroyed)";
    auto readDestroyed = [&] {
        PushFunction("scene", "ReadDestroyed");
        ASSERT_TRUE(state->PCall(0, 8));
        EXPECT_TRUE(lua_toboolean(L, -8));
        EXPECT_FALSE(lua_toboolean(L, -7));
        EXPECT_STREQ(lua_tostring(L, -6), ("invalid arguments to method: Object.name" + destroyed).c_str());
        EXPECT_FALSE(lua_toboolean(L, -5));
        EXPECT_STREQ(lua_tostring(L, -4), ("invalid arguments to method: GameObject.SetActive" + destroyed).c_str());
        EXPECT_FALSE(lua_toboolean(L, -3));
        EXPECT_STREQ(lua_tostring(L, -2), ("invalid arguments to method: Behaviour.enabled" + destroyed).c_str());
        EXPECT_TRUE(lua_toboolean(L, -1));
        lua_pop(L, 8);
    };
    readDestroyed();
    // Once the host's sweep dropped them from the pool, they read the same.
    ObjectTranslator& pool = state->Translator();
    int removed = 0;
    for (int s = pool.Count() - 1; s >= 1; --s) {
        if (pool.IsDestroyed(s)) {
            pool.Remove(s);
            ++removed;
        }
    }
    EXPECT_EQ(removed, 3);  // the weapon, its transform and the lamp's camera
    readDestroyed();
    EXPECT_TRUE(reports.empty()) << reports.front().message;
}

// The transform's vector properties take any table with the fields (missing
// ones are 0), refuse other values, are copies, and fail clearly once the
// object is gone.
TEST_F(EngineSceneTest, TransformVectorPropertiesCheckWhatTheyAreGiven) {
    GameObject* box = GameObject::Create("Box");
    LuaPush(state->L(), box->transform());
    lua_setglobal(state->L(), "t");
    EXPECT_EQ(Eval("t.position = {x = 1, y = 2}; result = tostring(t.position)"), "(1.0, 2.0, 0.0)");
    ExpectNear(box->transform()->position(), Vector3(1, 2, 0));
    EXPECT_EQ(Eval("local p = t.position; p.x = 9; result = t.position.x"), "1");
    EXPECT_EQ(Eval("t.rotation = Quaternion.Euler(0, 90, 0); result = t.forward == Vector3.right"), "true");
    EXPECT_EQ(Eval("result = select(2, pcall(function() t.position = 5 end))"),
              "invalid arguments to method: Transform.position");
    EXPECT_EQ(Eval("result = select(2, pcall(function() t.lossyScale = Vector3.one end))"),
              "field or property 'lossyScale' of Transform does not exist or cannot be set");
    Object::DestroyImmediate(box);
    EXPECT_EQ(Eval("result = select(2, pcall(function() return t.position end))"),
              "invalid arguments to method: Transform.position (the object has been destroyed)");
    EXPECT_EQ(Eval("result = select(2, pcall(function() t.localScale = Vector3.one end))"),
              "invalid arguments to method: Transform.localScale (the object has been destroyed)");
    EXPECT_TRUE(reports.empty()) << reports.front().message;
}

// The scripts' hold on a template keeps it loaded after its bundle closed;
// released by the scripts, it is unloaded with the other unused assets.
TEST_F(EngineSceneTest, ATemplateLivesAsLongAsTheScriptsHoldIt) {
    ASSERT_NE(Build(), nullptr);
    std::weak_ptr<ObjectTemplate> original = bundle_->LoadAsset<ObjectTemplate>("hero");
    ASSERT_FALSE(original.expired());
    bundle_->Unload(false);
    Resources::UnloadUnusedAssets();
    ASSERT_FALSE(original.expired());
    EXPECT_EQ(Scene("scene.prefab:IsNull()"), "false");
    EXPECT_EQ(Scene("Object.Instantiate(scene.prefab).name"), "Hero(Clone)");
    GameObject* second = GameObject::FindGameObjectsWithTag("Player").back();
    ASSERT_NE(second->GetComponent<TestMarker>(), nullptr);
    EXPECT_EQ(second->GetComponent<TestMarker>()->label, "from the template");

    Eval("require('scene').prefab = nil; collectgarbage(); collectgarbage(); result = 0");
    Resources::UnloadUnusedAssets();
    EXPECT_TRUE(original.expired() || original.lock()->IsUnloaded());
}

// Assets a script holds read as destroyed once their bundle unloads them.
TEST_F(EngineSceneTest, AssetsUnloadedWithTheirBundleReadAsDestroyed) {
    ASSERT_NE(Build(), nullptr);
    EXPECT_EQ(Scene("scene.config:IsNull()"), "false");
    bundle_->Unload(true);
    EXPECT_EQ(Scene("scene.config:IsNull()"), "true");
    EXPECT_EQ(Scene("select(2, pcall(function() return scene.config.text end))"),
              "invalid arguments to method: TextAsset.text (the object has been destroyed)");
}

}  // namespace
}  // namespace kez::test
