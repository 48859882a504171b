/*
 * Checks how models of a baked character share one resource set, and the two small containers
 * defined beside it. Models found to have the same asset guid and base texture join one entry in
 * PlayerManager().items, which holds the material copies, culling spheres, camera and clock they
 * have in common. The fixture builds assets and models, and Step runs frames; a model's Player()
 * is read after at least one step. Because the manager is shared state, several tests keep the set
 * in a local to look at it after models have gone.
 */
#include <gtest/gtest.h>

#include "characters/skinning/VosselBetterList.h"
#include "tests/characters/skinning/SkinningFixture.h"

namespace kez::vossel_test {
namespace {

using ResourcesTest = SkinningTest;

// Returned by value and used for each bake here, so characters within a test differ by guid,
// texture or bake options and not by their clip.
ClipPlan Idle() { return {"idle", 1, 30, VosselWrapMode::Loop}; }

TEST_F(ResourcesTest, ModelsShareASetByAssetAndBaseTexture) {
    const HeroAssets h = LoadHero(Bake({Idle()}));
    auto* a = Model(h, "A");
    auto* b = Model(h, "B");
    // The same asset shown with another base texture.
    HeroAssets other = h;
    // HeroAssets copies share their pointers, so the material is cloned first. Setting the texture
    // directly would also change h.material, and C would then land in the same set as A.
    other.material = std::make_shared<engine::Material>(*h.material);
    other.material->SetTexture("_BaseMap", engine::Texture2D::whiteTexture());
    auto* c = Model(other, "C");
    // Another bake of the same guid (a second load) with the first base texture.
    HeroAssets again = LoadHero(Bake({Idle()}), "vossel/again.bytes");
    // The second load keeps its own asset object but borrows the first material, so guid and base
    // texture both match. This shows the key is the guid and not the asset's address.
    again.material = h.material;
    auto* d = Model(again, "D");
    // Another character.
    auto* e = Model(LoadHero(Bake({Idle()}, {.guid = "vossel-villain"}), "vossel/villain.bytes"), "E");
    Step(0.02);
    EXPECT_EQ(a->Player()->res, b->Player()->res);
    EXPECT_NE(a->Player()->res, c->Player()->res);
    EXPECT_EQ(a->Player()->res, d->Player()->res);
    EXPECT_NE(a->Player()->res, e->Player()->res);
    const auto& items = VosselPlayerMono::PlayerManager().items;
    // Five models give three sets: A, B and D in the first, C in the second for its texture, E in
    // the third for its guid.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->players.size(), 3u);
    // The first registration's values stay.
    EXPECT_EQ(items[0]->anim, h.anim);
    EXPECT_EQ(items[0]->texture, h.texture);
    EXPECT_EQ(a->Player()->mf->sharedMesh(), h.mesh);
}

// The first four calls each leave out one required argument and must return null without leaving
// an empty set behind, which the check on items confirms.
TEST_F(ResourcesTest, RegistrationNeedsTheAssetMaterialTextureAndPlayer) {
    const HeroAssets h = LoadHero(Bake({Idle()}));
    auto& manager = VosselPlayerMono::PlayerManager();
    auto* m = engine::GameObject::Create("M")->AddComponent<VosselPlayerMono>();
    EXPECT_EQ(manager.Register(nullptr, h.mesh, h.material, h.texture, m), nullptr);
    EXPECT_EQ(manager.Register(h.anim, h.mesh, nullptr, h.texture, m), nullptr);
    EXPECT_EQ(manager.Register(h.anim, h.mesh, h.material, nullptr, m), nullptr);
    EXPECT_EQ(manager.Register(h.anim, h.mesh, h.material, h.texture, nullptr), nullptr);
    EXPECT_TRUE(manager.items.empty());
    // A missing mesh does not stop it; registering twice adds the model once.
    auto res = manager.Register(h.anim, nullptr, h.material, h.texture, m);
    ASSERT_NE(res, nullptr);
    // The repeat call returns the existing set and keeps one player and one sphere, yet still
    // supplies the mesh that was null before. So stored values are kept, but a gap can be filled
    // later.
    EXPECT_EQ(manager.Register(h.anim, h.mesh, h.material, h.texture, m), res);
    EXPECT_EQ(res->players.size(), 1u);
    EXPECT_EQ(res->cullingBounds.size, 1);
    EXPECT_EQ(res->mesh, h.mesh);  // filled in by the second call
    // Removing the sole model drops the set from the manager. The null call that follows must be
    // harmless.
    manager.Unregister(m);
    manager.Unregister(nullptr);
    EXPECT_TRUE(manager.items.empty());
}

// The position of a copy in mtrls is a bit mask: 1 stands for blending, 2 for dissolve. Index 2 is
// therefore dissolve alone and index 3 both, so reordering the copies would select the wrong
// shader state.
TEST_F(ResourcesTest, CopiesAreNamedAndKeyedByState) {
    const char* names[] = {"Normal", "BlendOn", "DissolveOn", "BlendOn_DissolveOn"};
    for (bool lowQuality : {false, true}) {
        SCOPED_TRACE(lowQuality);
        engine::PlayerLoop::Reset();
        const HeroAssets h = LoadHero(Bake({Idle()}, {.lowQuality = lowQuality}));
        auto* m = Model(h);
        Step(0.02);
        const auto& copies = m->Player()->res->mtrls;
        ASSERT_EQ(copies.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            const engine::Material& c = *copies[std::size_t(i)]->material;
            EXPECT_EQ(c.name(), std::string(names[i]) + (lowQuality ? "_LowQ" : ""));
            EXPECT_EQ(c.IsKeywordEnabled("_BLEND_ON"), (i & 1) != 0) << i;
            EXPECT_EQ(c.IsKeywordEnabled("_DISSOLVE_EFFECT"), (i & 2) != 0) << i;
            EXPECT_EQ(c.IsKeywordEnabled("_VOSSEL_LOW_QUALITY"), lowQuality) << i;
            EXPECT_TRUE(c.enableInstancing);
            EXPECT_EQ(c.hideFlags, engine::HideFlags::None);
            EXPECT_EQ(c.GetTexture("_BaseMap"), h.material->GetTexture("_BaseMap"));
            // The copies must be separate objects, since keywords enabled on the source material
            // would show up on everything else that uses it.
            EXPECT_NE(&c, h.material.get());
        }
    }
    // The scripts may rename the low-quality keyword for sets made later.
    engine::PlayerLoop::Reset();
    // Has to come after the Reset, which puts the default name back, and before the model is made,
    // because the keyword is applied when the set builds its copies.
    VosselPlayerResources::lowQualityKeyword = "_CROWD_LOW";
    const HeroAssets h = LoadHero(Bake({Idle()}, {.lowQuality = true}));
    auto* m = Model(h);
    Step(0.02);
    EXPECT_TRUE(m->Player()->res->mtrls[3]->material->IsKeywordEnabled("_CROWD_LOW"));
    engine::PlayerLoop::Reset();
    EXPECT_EQ(VosselPlayerResources::lowQualityKeyword, "_VOSSEL_LOW_QUALITY");
}

TEST_F(ResourcesTest, TheLastModelTakesTheSetWithIt) {
    const HeroAssets h = LoadHero(Bake({Idle()}));
    auto* a = Model(h, "A");
    auto* b = Model(h, "B");
    MainCamera();
    Step(0.02, 2);
    // The set and its materials are held here before the models are destroyed. The release empties
    // mtrls and a is no longer usable by then, so nothing could be inspected afterwards without
    // these references.
    const auto res = a->Player()->res;
    std::vector<std::shared_ptr<engine::Material>> copies;
    for (auto& m : res->mtrls) copies.push_back(m->material);
    engine::Object::DestroyImmediate(a->gameObject());
    EXPECT_FALSE(res->destroyed());
    EXPECT_EQ(res->cullingGroup->boundingSphereCount(), 1);
    for (auto& c : copies) EXPECT_FALSE(c->IsUnloaded());
    engine::Object::DestroyImmediate(b->gameObject());
    // With the last model gone the set releases its culling group, sphere buffer and asset
    // references, and unloads the material copies it made itself.
    EXPECT_TRUE(res->destroyed());
    EXPECT_EQ(res->cullingGroup, nullptr);
    EXPECT_TRUE(res->mtrls.empty());
    EXPECT_EQ(res->anim, nullptr);
    EXPECT_EQ(res->texture, nullptr);
    EXPECT_FALSE(res->cullingBounds.hasBuffer());
    for (auto& c : copies) EXPECT_TRUE(c->IsUnloaded());
    EXPECT_FALSE(h.texture->IsUnloaded());  // the texture is the model's, not the set's
    EXPECT_TRUE(VosselPlayerMono::PlayerManager().items.empty());
    // Two more frames run with no models left, to show that nothing still registered with the loop
    // reports an error.
    Step(0.02, 2);
    EXPECT_TRUE(errors.empty());
}

// Spheres and players are parallel lists: index i must mean the same model in both. Models stand
// at x = 0, 2 and 4; when the middle one leaves, the sphere at x = 4 moves from index 2 to 1.
TEST_F(ResourcesTest, SpheresShiftWhenAModelLeaves) {
    const HeroAssets h = LoadHero(Bake({Idle()}, {.sphereRadius = 0.75f}));
    std::vector<VosselPlayerMono*> models;
    for (int i = 0; i < 3; ++i) {
        models.push_back(Model(h, "M" + std::to_string(i)));
        models.back()->transform()->SetPosition({float(i) * 2, 0, 5});
    }
    MainCamera();
    Step(0.02, 2);
    const auto res = models[0]->Player()->res;
    ASSERT_EQ(res->cullingBounds.size, 3);
    EXPECT_EQ(res->cullingBounds[2].position, engine::Vector3(4, 0, 5));
    EXPECT_EQ(res->cullingBounds[2].radius, 0.75f);
    engine::Object::DestroyImmediate(models[1]->gameObject());
    EXPECT_EQ(res->cullingBounds.size, 2);
    EXPECT_EQ(res->cullingBounds[1].position, engine::Vector3(4, 0, 5));
    EXPECT_EQ(res->cullingGroup->boundingSphereCount(), 2);
    // Moving the last model after the shift proves that later updates write to its new index 1 and
    // not to the old slot 2.
    models[2]->transform()->SetPosition({6, 0, 5});
    Step(0.02);
    EXPECT_EQ(res->cullingBounds[1].position, engine::Vector3(6, 0, 5));
    EXPECT_EQ(res->players[1].get(), models[2]);
}

// Band 0 uses the set's own mesh and band n uses lodMeshes[n - 1], held at the last entry when n
// is too large. Band 7 therefore gives lods[1].
TEST_F(ResourcesTest, DistanceBandsPickTheMeshes) {
    const HeroAssets h = LoadHero(Bake({Idle()}, {.lodDistances = {5, 10, 15}}), "vossel/hero.bytes", 2);
    auto* camera = MainCamera();
    camera->transform()->SetPosition({0, 1, -3});
    auto* m = Model(h, "Hero", 0, false, VOsselCullingMode::CullUpdateTransforms);
    m->lodEnabled = true;
    Step(0.02, 2);
    VosselPlayer& p = *m->Player();
    const auto& lods = h.anim->lodMeshes;
    const struct {
        float z;
        std::shared_ptr<engine::Mesh> mesh;
    } bands[] = {{0, h.mesh}, {4, lods[0]}, {9, lods[1]}, {20, lods[1]}, {1, h.mesh}};
    // The camera is at z = -3, so the distances are 3, 7, 12, 23 and 4. Against limits of 5, 10
    // and 15 they fall in bands 0, 1, 2, beyond the last, and 0 again, which also covers coming
    // back closer.
    for (const auto& b : bands) {
        SCOPED_TRACE(b.z);
        m->transform()->SetPosition({0, 1, b.z});
        Step(0.02, 2);
        EXPECT_TRUE(p.Visible());
        EXPECT_EQ(p.mf->sharedMesh(), b.mesh);
    }
    // Far away with LOD off: the set's mesh; on again: the band's.
    m->transform()->SetPosition({0, 1, 9});
    Step(0.02, 2);
    // Switching LOD swaps the mesh at once, with no step in between, and turning it on again
    // restores the band for distance 12.
    p.SetLODEnabled(false);
    EXPECT_EQ(p.mf->sharedMesh(), h.mesh);
    p.SetLODEnabled(true);
    EXPECT_EQ(p.mf->sharedMesh(), lods[1]);
    const auto res = p.res;
    EXPECT_EQ(res->MeshForBand(0), h.mesh);
    EXPECT_EQ(res->MeshForBand(1), lods[0]);
    EXPECT_EQ(res->MeshForBand(7), lods[1]);
    // A missing distance mesh falls back to the set's.
    h.anim->lodMeshes[1] = nullptr;
    EXPECT_EQ(res->MeshForBand(2), h.mesh);
    // Out of view: not visible, the mesh stays.
    m->transform()->SetPosition({0, 1, -20});
    Step(0.02, 2);
    EXPECT_FALSE(p.Visible());
}

// The order of choice is a camera passed in, then the main camera, then one named "WarCamera". Of
// two with that name the later one is taken, and "Other" is ignored.
TEST_F(ResourcesTest, CullingFollowsTheMainCameraElseWarCamera) {
    const HeroAssets h = LoadHero(Bake({Idle()}));
    auto* first = MainCamera("WarCamera", false);
    auto* last = MainCamera("WarCamera", false);
    MainCamera("Other", false);
    auto* m = Model(h);
    Step(0.02);
    const auto res = m->Player()->res;
    EXPECT_EQ(res->cullingGroup->targetCamera(), last);
    (void)first;
    auto* main = MainCamera("Main");
    VosselPlayerMono::PlayerManager().UpdateCullingCamera(nullptr);
    EXPECT_EQ(res->cullingGroup->targetCamera(), main);
    auto* chosen = MainCamera("Chosen", false);
    m->AddCullingCamera(chosen);
    EXPECT_EQ(res->cullingGroup->targetCamera(), chosen);
    // The pool's "OnCreate" picks again without a camera.
    m->gameObject()->SendMessage("OnCreate");
    EXPECT_EQ(res->cullingGroup->targetCamera(), main);
    // With no main camera and no "WarCamera", the group keeps its camera.
    for (auto* c : {first, last, main}) engine::Object::DestroyImmediate(c->gameObject());
    m->AddCullingCamera(chosen);
    VosselPlayerMono::PlayerManager().UpdateCullingCamera(nullptr);
    EXPECT_EQ(res->cullingGroup->targetCamera(), chosen);
}

// The set's clock and shared material values are written once per frame,
// by the first model that refreshes with time, whatever the others' speed.
TEST_F(ResourcesTest, SharedWorkRunsOncePerFrame) {
    const HeroAssets h = LoadHero(Bake({Idle()}));
    // Updated in the order they were made: the paused model refreshes first.
    auto* paused = Model(h, "Paused");
    auto* slow = Model(h, "Slow");
    auto* fast = Model(h, "Fast");
    Step(0.02);
    paused->SetAnimationSpeed(0);
    fast->SetAnimationSpeed(3);
    const auto res = slow->Player()->res;
    const double before = res->clock();
    Step(0.02, 10);
    // The step is a float, so the expected value widens 0.02f. It differs from 0.02 by about
    // 4.5e-10, and over ten frames that would exceed the 1e-12 tolerance.
    EXPECT_NEAR(res->clock() - before, 10 * double(0.02f), 1e-12);
    // Both read the set's clock, so a speed of 3 has no effect while the slow model, made earlier,
    // advances it first.
    EXPECT_FLOAT_EQ(slow->Player()->NormalizedTime(), fast->Player()->NormalizedTime());
    // Without the slow one, the fast one sets the pace.
    engine::Object::DestroyImmediate(slow->gameObject());
    const double mid = res->clock();
    Step(0.02, 10);
    // Now the clock gains about 0.06 a frame, 0.6 over ten. The paused model still refreshes first
    // but does not use up the frame's one advance.
    EXPECT_NEAR(res->clock() - mid, 10 * double(0.02f * 3), 1e-9);

    // Within one frame: the copy once, a special material every time.
    VosselMaterial& copy = *res->mtrls[0];
    engine::Material special;
    // Clearing the texture makes a later write visible: it stays null if Update skips the copy and
    // returns if Update fills it.
    copy.material->SetTexture("_Vossel_TextureMatrix", nullptr);
    res->Update(0.1f, copy, &special);
    EXPECT_EQ(copy.material->GetTexture("_Vossel_TextureMatrix"), nullptr);  // done this frame already
    EXPECT_EQ(special.GetTexture("_Vossel_TextureMatrix"), h.texture);
    special.SetTexture("_Vossel_TextureMatrix", nullptr);
    res->Update(0.1f, copy, &special);
    EXPECT_EQ(special.GetTexture("_Vossel_TextureMatrix"), h.texture);
    EXPECT_EQ(special.GetVector("_Vossel_TextureSize_NumPixelsPerFrame"),
              engine::Vector4(32, float(h.anim->textureHeight), 9, 0));
    // A new frame lifts the once-per-frame guard, so the copy gets its texture back.
    Step(0.02);
    EXPECT_EQ(copy.material->GetTexture("_Vossel_TextureMatrix"), h.texture);
}

TEST_F(ResourcesTest, SpecialMaterialReplacesTheCopy) {
    const HeroAssets h = LoadHero(Bake({Idle()}));
    auto* m = Model(h);
    Step(0.02);
    VosselPlayer& p = *m->Player();
    auto special = std::make_shared<engine::Material>();
    p.SetupSpecialMaterial(special);
    EXPECT_EQ(p.mr->sharedMaterial(), special);
    EXPECT_EQ(special->GetTexture("_Vossel_TextureMatrix"), h.texture);
    // Clearing hands the special material back to the caller and returns the renderer to copy 0,
    // the one with neither blending nor dissolve.
    EXPECT_EQ(p.clearSpecialMaterial(), special);
    EXPECT_EQ(p.mr->sharedMaterial(), p.res->mtrls[0]->material);
    // The values are read back from the renderer's effective properties, with the colour stored as
    // a four-part vector.
    m->SetPropertyColor("_Tint", 1, 0, 0, 1);
    m->SetPropertyFloat("_Glow", 2);
    EXPECT_EQ(p.mr->EffectiveProperties(0).GetFloat("_Glow"), 2);
    EXPECT_EQ(p.mr->EffectiveProperties(0).GetVector("_Tint"), engine::Vector4(1, 0, 0, 1));
}

// Blending needs a previous clip, a positive fade time and a progress of at most 1, with 1 itself
// included. A negative progress still counts as blending. The factor is progress limited to 0
// through 1, so 1.5 gives 1 and -1 gives 0.
TEST_F(ResourcesTest, CrossFadeRules) {
    VosselClip previous;
    const struct {
        VosselClip* last;
        float time, progress;
        bool blending;
        float factor;
    } cases[] = {{nullptr, 1, 0.5f, false, 0.5f}, {&previous, 0, 0, false, 0},        {&previous, -1, 0, false, 0},
                 {&previous, 1, 0, true, 0},      {&previous, 1, 0.25f, true, 0.25f}, {&previous, 1, 1, true, 1},
                 {&previous, 1, 1.5f, false, 1},  {&previous, 2, -1, true, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(VosselPlayerResources::IsCrossFadeBlending(c.last, c.time, c.progress), c.blending)
            << c.time << " " << c.progress;
        // Rows without a positive fade time check the blending flag alone; their factor entry is
        // not used.
        if (c.time > 0) {
            EXPECT_EQ(VosselPlayerResources::CrossFadeBlendFactor(c.progress, c.time), c.factor);
        }
    }
}

TEST(VosselBetterListTest, GrowsByItsStepAndKeepsOrder) {
    VosselBetterList<int> list(3);
    EXPECT_FALSE(list.hasBuffer());
    EXPECT_EQ(list.Pop(), 0);
    EXPECT_EQ(list.Peek(), 0);
    // With a step of 3 the first add allocates three slots and the fourth grows the buffer to six.
    for (int i = 1; i <= 4; ++i) list.Add(i);
    EXPECT_EQ(list.buffer.size(), 6u);
    list.RemoveAt(1);
    // Indexes outside the list are ignored, so just the value 2 is removed. Later items slide down
    // in order and the freed slot is reset to 0.
    list.RemoveAt(7);
    list.RemoveAt(-1);
    EXPECT_EQ(list.size, 3);
    EXPECT_EQ((std::vector<int>(list.buffer.begin(), list.buffer.begin() + 4)), (std::vector<int>{1, 3, 4, 0}));
    const int more[] = {5, 6, 7, 8, 9};
    list.AddRange(more);
    EXPECT_EQ(list.size, 8);
    EXPECT_EQ(list.buffer.size(), 9u);  // length + step, enough for size + count
    list.AddRange(std::span<const int>());
    EXPECT_EQ(list.Pop(), 9);
    EXPECT_EQ(list.Peek(), 8);
    // Pop also resets the slot it leaves. For elements that own something, a stale slot would keep
    // the object alive after removal.
    EXPECT_EQ(list.buffer[7], 0);
    // Clear empties the list but keeps its buffer for reuse, while Release gives the buffer up
    // too.
    list.Clear();
    EXPECT_EQ(list.size, 0);
    EXPECT_TRUE(list.hasBuffer());
    list.Release();
    EXPECT_FALSE(list.hasBuffer());
    VosselBetterList<int> fresh(2);
    fresh.AddRange(more);
    EXPECT_EQ(fresh.buffer.size(), 5u);  // max(step, count)
    // A step of 0 is raised to 1, as otherwise the buffer could not grow.
    EXPECT_EQ(VosselBetterList<int>(0).bufferIncrement, 1);

    VosselCycleList<int> cycle;
    EXPECT_EQ(cycle.Peek(), 0);
    const int three[] = {1, 2, 3};
    cycle.Set(three);
    std::vector<int> seen;
    // Peek reads without moving and Next advances, wrapping to the start after the third value, so
    // five rounds give 1, 2, 3, 1, 2.
    for (int i = 0; i < 5; ++i, cycle.Next()) seen.push_back(cycle.Peek());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 1, 2}));
}

}  // namespace
}  // namespace kez::vossel_test
