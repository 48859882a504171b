// The resource cache's bindings on renderers and scene objects: what each
// puts on its target, and that every reference (and every mesh or material
// made for the target) goes when the target goes or is rebound.

#include "tests/resources/BindingEnvironment.h"

#include "platform/anim/Animation.h"
#include "platform/anim/Animator.h"
#include "platform/assets/AnimationClip.h"
#include "platform/assets/DataAsset.h"
#include "platform/assets/ShaderVariantCollection.h"
#include "platform/render/Lighting.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystemRenderer.h"
#include "platform/render/SpriteRenderer.h"
#include "resources/AsyncSpriteBinders.h"
#include "resources/MulSprite.h"
#include "resources/MulSpriteAtlas.h"
#include "resources/RenderingHooks.h"

namespace binding_env {
namespace {

using engine::GameObject;
using engine::Material;
using engine::Mesh;

constexpr const char* kMulti = "Bind/Sets/Multi/set.prefab";
constexpr const char* kEmpty = "Bind/Sets/Multi/empty.prefab";
constexpr const char* kMul = "Bind/Sets/Mul/set.prefab";
constexpr const char* kSingle = "Bind/Sets/Single/set.prefab";
// Ends in a slash: a folder to which the tests append file names.
constexpr const char* kAssets = "Bind/Sets/Assets/";

const engine::ObjectType& MatType() { return Material::StaticType(); }

// Logged and the two lists here hide the BindingTest members of the same names, so the checks in
// this file read what this fixture's own listener collected.
class RendererBindingTest : public BindingTest {
protected:
    void SetUp() override {
        BindingTest::SetUp();
        logId_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Warning) warnings.push_back(text);
            if (t == engine::LogType::Error) errors.push_back(text);
        });
    }
    void TearDown() override {
        // The listener captures the fixture, so it goes before the base teardown.
        engine::Debug::RemoveListener(logId_);
        BindingTest::TearDown();
    }
    bool Logged(const std::vector<std::string>& lines, const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    template <class Set>
    Set* SetOf(const std::string& path) {
        // The load leaves a reference on the path that outlasts this function and keeps the
        // returned prototype component valid. Each SetOf call therefore adds 1 to the path's
        // count, which the tests allow for.
        auto tpl = Template(path);
        return tpl ? tpl->Prototype()->GetComponent<Set>() : nullptr;
    }
    engine::SpriteRenderer* SpriteRenderer(const std::string& name = "sr") {
        return Object(name)->AddComponent<engine::SpriteRenderer>();
    }
    GameObject* MeshObject(const std::string& name = "mesh") {
        GameObject* go = Object(name);
        go->AddComponent<engine::MeshFilter>();
        go->AddComponent<engine::MeshRenderer>();
        return go;
    }
    std::vector<std::string> warnings, errors;

private:
    engine::LogListenerId logId_ = 0;
};

// Each way of binding picks its own material for the same kind of target: the shared one, the
// z-off one or the clip one. The expected values are read from the set itself.
TEST_F(RendererBindingTest, SpriteRenderersShowTheSetsSpriteAndSharedMaterials) {
    auto* set = SetOf<kez::MulSpriteAtlas>(kMulti);
    ASSERT_NE(set, nullptr);
    const int base = TemplateCount(kMulti);  // the template held above

    auto* normal = SpriteRenderer("normal");
    auto sprite = ResCache::SetSprite(normal, kMulti, "a2");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->name(), "a2");
    EXPECT_EQ(normal->sprite(), sprite);
    EXPECT_EQ(normal->sharedMaterial(), set->GetMaterial("a2"));

    auto* zoff = SpriteRenderer("zoff");
    Result r;
    ResCache::SetSpriteAsync(zoff, kMulti, "dup", r.Callback(), true);
    ASSERT_EQ(r.calls, 1);  // loaded already: inside the call
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(zoff->sharedMaterial(), set->mAtlases[1].zOffMaterial);  // the later atlas holds "dup"

    auto* clip = SpriteRenderer("clip");
    ResCache::SetClipSprite(clip, kMulti, "a1");
    EXPECT_EQ(clip->sharedMaterial(), set->mAtlases[0].clipMaterial);

    auto* mul = SpriteRenderer("mul");
    ResCache::SetMRSpriteAsSP(mul, kMul, "top", true);
    EXPECT_EQ(mul->sharedMaterial(), SetOf<kez::MulSprite>(kMul)->zOffMaterials[1]);
    // Three of the four renderers show this set, one reference each; the fourth holds kMul.
    EXPECT_EQ(TemplateCount(kMulti), base + 3);

    for (auto* sr : {normal, zoff, clip, mul}) engine::Object::Destroy(sr->gameObject());
    // Destroy is delayed, so the references are given back during this frame.
    Frame();
    EXPECT_EQ(TemplateCount(kMulti), base);
    EXPECT_EQ(TemplateCount(kMul), 1);  // SetOf's own load
}

// A renderer holds one reference for what it shows now. Two binds from one set leave its count at
// 1, and moving to another set takes the first to 0 and the second to 1.
TEST_F(RendererBindingTest, RebindingGivesBackWhatTheTargetShowedBefore) {
    auto* sr = SpriteRenderer();
    ResCache::SetSprite(sr, kMulti, "a1");
    ResCache::SetSprite(sr, kMulti, "a2");
    EXPECT_EQ(TemplateCount(kMulti), 1);
    ResCache::SetMRSpriteAsSP(sr, kMul, "panel");
    EXPECT_EQ(TemplateCount(kMulti), 0);
    EXPECT_EQ(TemplateCount(kMul), 1);

    // A name the set lacks shows none and keeps the reference.
    Result r;
    // The set loads but lacks the name, so the callback reports failure while the reference moves
    // to this set and kMul drops to 0.
    ResCache::SetSpriteAsync(sr, kMulti, "nothing", r.Callback());
    EXPECT_EQ(r.calls, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(sr->sprite(), nullptr);
    EXPECT_EQ(TemplateCount(kMulti), 1);
    EXPECT_EQ(TemplateCount(kMul), 0);

    // DestroyImmediate gives the reference back inside the call, so no frame is needed.
    engine::Object::DestroyImmediate(sr->gameObject());
    EXPECT_EQ(TemplateCount(kMulti), 0);
}

// The mode, the last argument, decides who owns the mesh: 1 (sliced) and 2 (tiled) fill a mesh
// made for the target, while 3 shows the mesh shared by the set.
TEST_F(RendererBindingTest, SlicedAndTiledMeshesBelongToTheirTarget) {
    GameObject* go = MeshObject();
    auto* mf = go->GetComponent<engine::MeshFilter>();
    auto* mr = go->GetComponent<engine::MeshRenderer>();
    auto* set = SetOf<kez::MulSprite>(kMul);
    ASSERT_NE(set, nullptr);
    const int base = TemplateCount(kMul);
    auto sprite = ResCache::SetMRSprite(mr, mf, kMul, "panel", {6, 1}, false, 1);
    ASSERT_TRUE(sprite);
    std::shared_ptr<Mesh> sliced = mf->sharedMesh();
    ASSERT_TRUE(sliced);
    // A sliced sprite is cut into nine parts by a grid of 4 by 4 points, which makes 16 vertices.
    EXPECT_EQ(sliced->vertexCount(), 16);
    EXPECT_EQ(mr->sharedMaterial(), set->materials[0]);

    // Rebinding refills the target's own mesh; the tiled one too.
    ResCache::SetMRSprite(mr, mf, kMul, "top", {2, 2}, false, 1);
    EXPECT_EQ(mf->sharedMesh(), sliced);
    // The tiled form is a single quad of 4 vertices. Its texture coordinates run up to the size
    // {3, 2}, so the sprite repeats three times across and twice up.
    ResCache::SetMRSprite(mr, mf, kMul, "plain", {3, 2}, false, 2);
    EXPECT_EQ(mf->sharedMesh(), sliced);
    EXPECT_EQ(sliced->vertexCount(), 4);
    EXPECT_EQ(sliced->uv()[2], (engine::Vector2{3, 2}));
    // Three binds to one target still hold a single reference above the test's own.
    EXPECT_EQ(TemplateCount(kMul), base + 1);

    // Any other mode: the shared plain mesh, and the own one is freed.
    ResCache::SetMRSprite(mr, mf, kMul, "plain", {1, 1}, true, 3);
    EXPECT_EQ(mf->sharedMesh(), set->GetMesh("plain"));
    // The pointer held here keeps the mesh object readable after it is unloaded, so the release
    // can be checked.
    EXPECT_TRUE(sliced->IsUnloaded());

    // Going back to the sliced mode makes a new own mesh. Destroying the target must free that one
    // but leave the set's shared mesh, which other targets may show.
    ResCache::SetMRSprite(mr, mf, kMul, "panel", {6, 1}, false, 1);
    std::shared_ptr<Mesh> again = mf->sharedMesh();
    engine::Object::DestroyImmediate(go);
    EXPECT_TRUE(again->IsUnloaded());
    EXPECT_FALSE(set->GetMesh("plain")->IsUnloaded());
    EXPECT_EQ(TemplateCount(kMul), base);
}

// Checks that a bind which cannot be carried out gives its reference back, whether a component was
// destroyed, was never there, or went with its object. In the asynchronous cases the loader is
// still passed on, as the load itself worked.
TEST_F(RendererBindingTest, AGoneMeshFilterOrMissingComponentGivesTheReferenceBack) {
    GameObject* go = MeshObject();
    auto* mf = go->GetComponent<engine::MeshFilter>();
    auto* mr = go->GetComponent<engine::MeshRenderer>();
    Template(kMul);  // held here, so the request completes inside the call
    // No frame is stepped after Destroy, yet the request already treats the component as gone.
    engine::Object::Destroy(mf);
    Result r;
    ResCache::SetMRSpriteAsync(mr, mf, kMul, "panel", {1, 1}, r.Callback());
    EXPECT_EQ(r.calls, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.loader);
    // Only the reference from the Template call above is left.
    EXPECT_EQ(TemplateCount(kMul), 1);

    GameObject* half = Object("HalfMesh");
    // A mesh filter without a renderer is not enough. The call logs an error naming the object,
    // returns null and leaves no reference on the set.
    half->AddComponent<engine::MeshFilter>();
    EXPECT_EQ(ResCache::SetMesh(half, kMulti, "a1"), nullptr);
    EXPECT_TRUE(Logged(errors, "[ResCache.SetMesh]目标物体缺少 MeshFilter 或 MeshRenderer 组件！name: HalfMesh"));
    EXPECT_EQ(TemplateCount(kMulti), 0);

    GameObject* gone = MeshObject("gone");
    // Loaded beforehand so that the request reaches its check of the destroyed object inside the
    // call.
    Template(kSingle);
    engine::Object::Destroy(gone);
    Result g;
    ResCache::SetMeshSingleAsync(gone, kSingle, "s1", g.Callback());
    EXPECT_FALSE(g.ok);
    EXPECT_TRUE(Logged(warnings, "[ResCache.SetMeshSingleAsync]目标物体已销毁"));

    auto* ps = Object("ps")->AddComponent<engine::ParticleSystemRenderer>();
    engine::Object::Destroy(ps);
    Result p;
    ResCache::SetParticleMeshAsync(ps, kMul, "panel", p.Callback());
    EXPECT_EQ(p.calls, 1);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.obj, nullptr);
    EXPECT_TRUE(p.loader);
    EXPECT_TRUE(Logged(warnings, "[ResCache.SetParticleMeshAsync]目标物体已销毁"));
    // Two requests for this set have failed by now and the count is still the 1 taken at the
    // start.
    EXPECT_EQ(TemplateCount(kMul), 1);
}

// Binds meshes by object instead of by component: the calls look up the filter, the renderer or
// the particle renderer themselves. The expected meshes are those the set hands out, so they are
// shared and not copied.
TEST_F(RendererBindingTest, MeshesAndParticleMeshesComeFromTheSets) {
    GameObject* go = MeshObject();
    // The last argument asks for the z-off material, checked below.
    auto mesh = ResCache::SetMesh(go, kMulti, "b1", true);
    ASSERT_TRUE(mesh);
    auto* set = SetOf<kez::MulSpriteAtlas>(kMulti);
    EXPECT_EQ(mesh, set->GetMesh("b1"));
    EXPECT_EQ(go->GetComponent<engine::MeshRenderer>()->sharedMaterial(), set->mAtlases[1].zOffMaterial);

    GameObject* single = MeshObject("single");
    auto s1 = ResCache::SetMeshSingle(single, kSingle, "s1");
    ASSERT_TRUE(s1);
    EXPECT_EQ(single->GetComponent<engine::MeshFilter>()->sharedMesh()->name(), "s1");

    GameObject* fx = Object("fx");
    auto* ps = fx->AddComponent<engine::ParticleSystemRenderer>();
    Result r;
    ResCache::SetParticleMeshAsync(fx, kMulti, "a1", r.Callback());
    Frames(3);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(ps->mesh, set->GetMesh("a1"));
    Result m;
    // An object without a particle renderer is refused inside the call, so the error is there
    // before a frame has run.
    GameObject* noPs = Object("NoParticles");
    ResCache::SetParticleMeshAsync(noPs, kMulti, "a1", m.Callback());
    EXPECT_FALSE(m.ok);
    EXPECT_TRUE(Logged(errors, "[ResCache.SetParticleMeshAsync]目标物体缺少 Mesh 组件！name: NoParticles"));

    auto all = ResCache::GetAtlasAllSprite(fx, kMulti);
    // The sprites come in the order of the atlases, from the first one's "a1" to the later one's
    // "dup".
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all.front()->name(), "a1");
    EXPECT_EQ(all.back()->name(), "dup");
    // A set that does not exist gives an empty list.
    EXPECT_TRUE(ResCache::GetAtlasAllSprite(fx, "Bind/Sets/Multi/none.prefab").empty());

    // Destroying the four objects releases what was bound to them, including the reference taken
    // for the sprite list on fx.
    for (GameObject* o : {go, single, fx, noPs}) engine::Object::DestroyImmediate(o);
    EXPECT_EQ(TemplateCount(kMulti), 1);  // SetOf's
    EXPECT_EQ(TemplateCount(kSingle), 0);
}

// The material and the sprite are loaded as two assets. A missing sprite must not undo the
// material, and binding the same material again must not add a reference.
TEST_F(RendererBindingTest, MarchHeroKeepsTheMaterialWhenItsSpriteFails) {
    auto* sr = SpriteRenderer();
    const std::string mat = std::string(kAssets) + "tint.mat";
    // The first request names a sprite that is not there, so only the material arrives.
    ResCache::SetWorldMarchHeroAsync(sr, mat, "Bind/Sets/Multi/nothing");
    Frames(4);
    ASSERT_TRUE(sr->sharedMaterial());
    EXPECT_EQ(sr->sharedMaterial()->name(), "tint");
    EXPECT_EQ(Count(mat, MatType()), 1);
    ResCache::SetWorldMarchHeroAsync(sr, mat, "Bind/Sets/Multi/a1");
    Frames(4);
    EXPECT_EQ(sr->sprite()->name(), "a1");
    EXPECT_EQ(Count(mat, MatType()), 1);
    engine::Object::DestroyImmediate(sr->gameObject());
    // Both references belong to the renderer's object and go with it, inside the call.
    EXPECT_EQ(Count(mat, MatType()), 0);
    EXPECT_EQ(Count("Bind/Sets/Multi/a1", engine::Sprite::StaticType()), 0);
}

// Binds one asset of each kind to a single object and checks that destroying the object gives all
// of them back. Materials are special: the target gets a copy, which is unloaded with it, while
// the loaded asset stays.
TEST_F(RendererBindingTest, SingleAssetsStayLoadedWhileTheirObjectLives) {
    GameObject* go = Object("holder");
    const std::string a = kAssets;
    auto* mr = go->AddComponent<engine::MeshRenderer>();
    auto copy = ResCache::SetMaterial(mr, a + "tint.mat");
    // Loads the asset itself with a reference of its own, to compare it with the copy and to see
    // that it outlives the object.
    auto loaded = kez::ResManager::LoadAsset<Material>(a + "tint.mat");
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, loaded);
    EXPECT_EQ(mr->sharedMaterial(), copy);
    // Writes 5 into the copy; the loaded asset must keep its value of 1, or each user of the
    // material would see the change.
    copy->SetFloat("_Tint", 5);
    EXPECT_EQ(loaded->GetFloat("_Tint"), 1);
    auto second = ResCache::SetMaterial(mr, a + "tint.mat");
    EXPECT_TRUE(copy->IsUnloaded());  // replaced on the renderer: freed
    // Makes another copy that is owned by the object without being put on a renderer.
    auto instance = ResCache::LoadInstanceMaterial(go, a + "tint.mat");
    EXPECT_EQ(Count(a + "tint.mat", MatType()), 2);  // one held by go, one by LoadAsset above

    auto* anim = go->AddComponent<engine::Animation>();
    // The animation component lists the clip under the asset's name, so it can be looked up as
    // "walk".
    auto clip = ResCache::AddAnimationClip(anim, a + "walk.anim");
    ASSERT_TRUE(clip);
    ASSERT_NE((*anim)["walk"], nullptr);
    EXPECT_EQ((*anim)["walk"]->clip(), clip);
    auto* animator = go->AddComponent<engine::Animator>();
    EXPECT_TRUE(ResCache::AddAnimatorController(animator, a + "hero.controller"));
    EXPECT_EQ(animator->runtimeAnimatorController()->name(), "hero");

    Result cube;
    // This changes the global reflection settings, not the object. The object only serves as the
    // holder of the reference.
    ResCache::SetCubemapAsync(go, a + "sky.cubemap", cube.Callback());
    Frames(3);
    EXPECT_TRUE(cube.ok);
    EXPECT_EQ(engine::RenderSettings::defaultReflectionMode, engine::DefaultReflectionMode::Custom);
    EXPECT_EQ(engine::RenderSettings::customReflection, cube.obj);
    EXPECT_TRUE(ResCache::LoadTexture(go, a + "tex.png"));
    EXPECT_TRUE(ResCache::LoadVideoClip(go, a + "intro.mp4"));
    Result variants;
    // The same asset is requested twice before the first load is done, once without a callback.
    // Both references must be gone at the end.
    ResCache::LoadShaderVariantAsync(go, a + "warm.shadervariants");
    ResCache::LoadShaderVariantAsync(go, a + "warm.shadervariants", variants.Callback());
    Frames(3);
    EXPECT_TRUE(variants.ok);

    engine::Object::DestroyImmediate(go);
    // The copies made for the object are unloaded with it. The loaded material keeps the one
    // reference from LoadAsset, so its count is 1 and not 0.
    EXPECT_TRUE(second->IsUnloaded());
    EXPECT_TRUE(instance->IsUnloaded());
    EXPECT_FALSE(loaded->IsUnloaded());
    EXPECT_EQ(Count(a + "tint.mat", MatType()), 1);
    EXPECT_EQ(Count(a + "walk.anim", engine::AnimationClip::StaticType()), 0);
    EXPECT_EQ(Count(a + "hero.controller", engine::RuntimeAnimatorController::StaticType()), 0);
    EXPECT_EQ(Count(a + "tex.png", engine::Texture::StaticType()), 0);
    EXPECT_EQ(Count(a + "warm.shadervariants", engine::ShaderVariantCollection::StaticType()), 0);
}

TEST_F(RendererBindingTest, DestroyedTargetsSceneLightingAndLayerLists) {
    const std::string a = kAssets;
    GameObject* gone = Object("gone");
    // Holds the texture so that the request below completes at once. Its count must be back at 1
    // afterwards.
    kez::ResManager::LoadAsset<engine::Texture>(a + "tex.png");
    engine::Object::Destroy(gone);
    Result r;
    ResCache::LoadTextureAsync(gone, a + "tex.png", r.Callback());
    EXPECT_EQ(r.calls, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.obj, nullptr);
    EXPECT_TRUE(r.loader);
    EXPECT_EQ(Count(a + "tex.png", engine::Texture::StaticType()), 1);

    // Each call adds its own lighting component through rendering's seam.
    int applied = 0;
    int owner = 0;
    // The hook returns false for null data and counts the rest. The address of owner serves only
    // as the key for removal.
    kez::RenderingHooks::Get().SetSceneData.Install(
        &owner, [&](GameObject&, const std::shared_ptr<engine::SceneData>& data) { return data && ++applied; });
    GameObject* scene = Object("scene");
    ResCache::SetSceneData(scene, a + "lighting.asset");
    ResCache::SetSceneData(scene, a + "lighting.asset");
    ResCache::SetSceneData(scene, a + "tex.png");  // not lighting data: nothing applied
    // The hook refers to local variables, so it is removed before they go out of scope.
    kez::RenderingHooks::Get().SetSceneData.Remove(&owner);
    EXPECT_EQ(applied, 2);
    // Two calls for the same asset and object hold one reference, though the data was applied
    // twice.
    EXPECT_EQ(Count(a + "lighting.asset", engine::SceneData::StaticType()), 1);

    const std::string layers = a + "layers.asset";
    // This load has no target object, so each call adds a reference of its own. Destroying the
    // scene object therefore leaves the count at 2.
    EXPECT_TRUE(ResCache::LoadLayerInfoList(layers));
    EXPECT_TRUE(ResCache::LoadLayerInfoList(layers));
    EXPECT_EQ(Count(layers, engine::TerrainLayerList::StaticType()), 2);
    engine::Object::DestroyImmediate(scene);
    EXPECT_EQ(Count(a + "lighting.asset", engine::SceneData::StaticType()), 0);
    EXPECT_EQ(Count(layers, engine::TerrainLayerList::StaticType()), 2);
}

// The binders are set up on their objects and then left to request their sprites by themselves.
// Four frames later the count is 1, so they did not ask again on later frames.
TEST_F(RendererBindingTest, AsyncBindersRequestOnceForTheirObject) {
    GameObject* world = Object("world");
    auto* sr = world->AddComponent<engine::SpriteRenderer>();
    auto* binder = world->AddComponent<kez::AsyncWorldSprite>();
    // The fields are filled in before the first frame, since the request is made from them while
    // frames run.
    binder->Url = kMulti;
    binder->SpriteName = "a1";
    binder->Sprite = engine::Ref<engine::SpriteRenderer>(sr);

    GameObject* meshGo = MeshObject("meshGo");
    // The mesh binder does not accept an object that also has a sprite renderer; the error checked
    // below comes from this.
    meshGo->AddComponent<engine::SpriteRenderer>();
    auto* meshBinder = meshGo->AddComponent<kez::AsyncMeshSprite>();
    meshBinder->atlas = "city";
    meshBinder->name = "a1";
    Frames(4);
    EXPECT_EQ(sr->sprite()->name(), "a1");
    EXPECT_EQ(TemplateCount(kMulti), 1);
    EXPECT_TRUE(Logged(errors, "[AsyncMeshSprite] 运行时不可使用 SpriteRenderer"));
    // "Atlases_sp2/city/city" is in no bundle: nothing bound.
    EXPECT_EQ(meshGo->GetComponent<engine::MeshFilter>()->sharedMesh(), nullptr);

    engine::Object::DestroyImmediate(world);
    EXPECT_EQ(TemplateCount(kMulti), 0);
}

// With the batcher hook answering true, an instance made from a template has its sprite renderer
// replaced by a mesh filter and a mesh renderer with the set's shared mesh and z-off material.
// Widgets below it bind their own atlases.
TEST_F(RendererBindingTest, TemplatesTurnSpriteRenderersIntoMeshesAndBindTheirWidgets) {
    int owner = 0;
    kez::RenderingHooks::Get().GetSrpBatcher.Install(&owner, [] { return true; });
    GameObject* parent = Object("parent");
    GameObject* made = ResCache::AddGameObject(parent, "Bind/Sets/Mul/auto.prefab");
    ASSERT_NE(made, nullptr);
    // The hook stays in place over these frames, while the instance and its widgets do their
    // loading.
    Frames(3);
    kez::RenderingHooks::Get().GetSrpBatcher.Remove(&owner);
    // Taken after the instance is made, so this call's own reference is the 1 left at the end.
    auto* set = SetOf<kez::MulSprite>(kMul);
    EXPECT_EQ(made->GetComponent<engine::SpriteRenderer>(), nullptr);
    ASSERT_NE(made->GetComponent<engine::MeshFilter>(), nullptr);
    EXPECT_EQ(made->GetComponent<engine::MeshFilter>()->sharedMesh(), set->GetMesh("plain"));
    EXPECT_EQ(made->GetComponent<engine::MeshRenderer>()->sharedMaterial(), set->zOffMaterials[2]);

    auto* icon = made->transform()->Find("icon")->gameObject()->GetComponent<kez::UISprite>();
    EXPECT_EQ(icon->spriteName(), "frame");
    EXPECT_NE(icon->atlas(), nullptr);
    // The reference on the atlas belongs to the icon alone.
    EXPECT_EQ(TemplateCount(kAtlasA), 1);
    // An empty Url asks for nothing.
    EXPECT_EQ(made->transform()->Find("empty")->gameObject()->GetComponent<kez::UISprite>()->spriteName(), "keep");

    // Destroying the parent takes the instance and its icon along, which gives back the atlas and
    // the mesh set.
    engine::Object::DestroyImmediate(parent);
    EXPECT_EQ(TemplateCount(kAtlasA), 0);
    EXPECT_EQ(TemplateCount(kMul), 1);  // SetOf's
}

}  // namespace
}  // namespace binding_env
