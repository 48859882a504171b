// The batched world sprite on real atlases: which renderer it draws with,
// where it loads from, what it puts on the renderer, which materials it owns,
// and that only its latest request shows.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/assets/Material.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/GameObject.h"
#include "rendering/BatcherRenderer.h"
#include "rendering/KezRenderPipelineAsset.h"
#include "rendering/SPRenderModify.h"
#include "tests/rendering/WorldBundles.h"
#include "ui/toolkit/UIPanel.h"

namespace {

using kez::BatcherRenderer;

// With the batcher on, the sprite comes from the quad template, even when it is drawn by a
// SpriteRenderer. With it off, the plain sprite template is used.
constexpr const char* kCityQuads = "Atlases_sp2/city/images/city";
constexpr const char* kCitySprites = "Atlases_sp2/city/city";
constexpr const char* kTownSprites = "Atlases_sp2/town/town";

// Sets up a pipeline asset on top of the bundle fixture. The order is mirrored on the way down:
// the global pipeline is cleared before the base class takes its own state apart.
class BatcherRendererTest : public world_bundles::WorldBundlesTest {
protected:
    void SetUp() override {
        WorldBundlesTest::SetUp();
        pipeline_ = std::make_shared<kez::KezRenderPipelineAsset>();
        engine::GraphicsSettings::SetRenderPipelineAsset(pipeline_);
    }
    void TearDown() override {
        engine::GraphicsSettings::SetRenderPipelineAsset(nullptr);
        WorldBundlesTest::TearDown();
    }
    // Tests that make a BatcherRenderer call this first, so the switch is already in place when
    // the component picks its renderer.
    void Batcher(bool on) { pipeline_->useSRPBatcher = on; }

    // A sprite object with a batched sprite that has not started yet.
    BatcherRenderer* Make(const std::string& atlas, const std::string& sprite, bool withSpriteRenderer = false) {
        engine::GameObject* go = engine::GameObject::Create("world_sprite");
        // The order 4 is a marker: it shows later whether the component took over this renderer's
        // setting. The renderer goes on first so that the component can find it.
        if (withSpriteRenderer) go->AddComponent<engine::SpriteRenderer>()->sortingOrder = 4;
        auto* b = go->AddComponent<BatcherRenderer>();
        // The names are filled in before any frame has run, because the component starts in the
        // first frame and begins its load from them.
        b->m_atlas_name = atlas;
        b->m_sprite_name = sprite;
        return b;
    }
    // Gives a readable placeholder for a missing renderer or sprite, so a failed comparison prints
    // text and does not follow a null pointer.
    static std::string SpriteName(const engine::SpriteRenderer* sr) {
        return sr != nullptr && sr->sprite() ? sr->sprite()->name() : std::string("<none>");
    }

    std::shared_ptr<kez::KezRenderPipelineAsset> pipeline_;
};

TEST_F(BatcherRendererTest, TheBatcherSwitchPicksTheRendererAndThePath) {
    struct Case {
        bool batcher, asSprite;
        const char* path;  // the template the sprite comes from
        bool quad;
    };
    // Batcher on draws a quad; batcher on with the sprite flag loads the same quad template but
    // keeps the SpriteRenderer; batcher off loads the sprite template. The fourth combination is
    // not run.
    for (const Case c : {Case{true, false, kCityQuads, true}, Case{true, true, kCityQuads, false},
                         Case{false, false, kCitySprites, false}}) {
        SCOPED_TRACE(std::string(c.path) + (c.asSprite ? " as a sprite" : ""));
        Batcher(c.batcher);
        // All cases start with a SpriteRenderer, so the quad case also shows that it is taken off
        // and replaced by a MeshRenderer.
        BatcherRenderer* b = Make("city", "c1", true);
        b->m_use_as_sp = c.asSprite;
        Frame();  // starts it: the load is in flight
        engine::GameObject* go = b->gameObject();
        // The load takes an unknown number of frames, so the test polls the template's reference
        // count. A count above zero means the sprite has arrived.
        ASSERT_TRUE(FramesUntil([&] { return TemplateCount(c.path) > 0; }));
        if (c.quad) {
            EXPECT_EQ(go->GetComponent<engine::SpriteRenderer>(), nullptr);
            ASSERT_NE(go->GetComponent<engine::MeshRenderer>(), nullptr);
            EXPECT_EQ(b->activeRenderer(), go->GetComponent<engine::MeshRenderer>());
            EXPECT_TRUE(b->mesh());
            EXPECT_EQ(b->mesh(), go->GetComponent<engine::MeshFilter>()->sharedMesh());
            // The quad does not take over the order 4 of the SpriteRenderer it replaced.
            EXPECT_EQ(b->sortingOrder(), 0);
        } else {
            EXPECT_EQ(go->GetComponent<engine::MeshRenderer>(), nullptr);
            EXPECT_EQ(SpriteName(go->GetComponent<engine::SpriteRenderer>()), "c1");
            EXPECT_EQ(b->mesh(), nullptr);
            EXPECT_EQ(b->sortingOrder(), 4);  // taken from the renderer it found
        }
        EXPECT_EQ(b->activeRenderer()->reflectionProbeUsage, engine::ReflectionProbeUsage::Off);
        // One reference is held for as long as the component lives, and destroying the object
        // gives it back, which brings the count to 0.
        EXPECT_EQ(TemplateCount(c.path), 1);
        engine::Object::DestroyImmediate(go);
        EXPECT_EQ(TemplateCount(c.path), 0);
    }
}

TEST_F(BatcherRendererTest, SortingOrderBeforeTheFirstFrameInitialisesAtOnce) {
    Batcher(false);
    BatcherRenderer* b = Make("city", "c1", true);
    EXPECT_FALSE(b->initialised());
    // Setting the order needs a renderer, so the call runs the initialisation that would otherwise
    // wait for the first frame. The 9 replaces the 4 found on the renderer.
    b->SetSortingOrder(9);
    EXPECT_TRUE(b->initialised());
    EXPECT_EQ(b->spriteRenderer()->sortingOrder, 9);
    EXPECT_EQ(b->m_init_sorting_order, 9);
    // A false result means that the work was done before; a second call does not repeat it.
    EXPECT_FALSE(b->init());  // once
}

TEST_F(BatcherRendererTest, TheSpecialMaterialGoesOnAfterALoadOrAloneWithoutASpriteName) {
    Batcher(false);
    auto special = std::make_shared<engine::Material>();
    // Empty names mean there is nothing to load, so init has only the material to put on.
    BatcherRenderer* b = Make("", "");
    b->m_special_material = special;
    ASSERT_TRUE(b->init());
    EXPECT_EQ(b->spriteRenderer()->sharedMaterial(), special);  // only the material, no load
    EXPECT_EQ(SpriteName(b->spriteRenderer()), "<none>");

    int calls = 0;
    // Taking the material off first makes the check in the callback meaningful: it can only be
    // back if the load has put it on.
    b->spriteRenderer()->SetSharedMaterial(nullptr);
    // The callback holds calls by reference, so the test has to wait for it before it returns.
    b->loadResource("city", "c2",
                    [&](bool ok, const std::shared_ptr<engine::Object>& sprite,
                        const std::shared_ptr<kez::AbstractLoader>& loader) {
                        ++calls;
                        EXPECT_TRUE(ok);
                        EXPECT_TRUE(sprite);
                        EXPECT_EQ(loader, nullptr);
                        // The material is on before the callback runs.
                        EXPECT_EQ(b->spriteRenderer()->sharedMaterial(), special);
                    });
    EXPECT_EQ(calls, 0);  // asynchronous: the bundle is not loaded yet
    ASSERT_TRUE(FramesUntil([&] { return calls == 1; }));
    EXPECT_EQ(SpriteName(b->spriteRenderer()), "c2");

    // A failed load reports false and keeps the sprite.
    b->loadResource(
        "city", "missing",
        [&](bool ok, const std::shared_ptr<engine::Object>& sprite, const std::shared_ptr<kez::AbstractLoader>&) {
            ++calls;
            EXPECT_FALSE(ok);
            EXPECT_FALSE(sprite);
        });
    // No frame has run since the call, so the failure is reported inside loadResource itself. The
    // count goes from 1 to 2.
    EXPECT_EQ(calls, 2);
}

TEST_F(BatcherRendererTest, ARebindBeforeTheFirstLoadEndsShowsOnlyTheLastSprite) {
    Batcher(false);
    // Holding the town template keeps it loaded, so a later request for it completes inside the
    // call and overtakes the slower city load.
    auto town = kez::ResManager::LoadAsset<engine::ObjectTemplate>(kTownSprites);  // loaded: binds at once
    ASSERT_TRUE(town);
    BatcherRenderer* b = Make("", "");
    b->init();
    std::vector<std::string> results;
    // Builds a callback that notes who was answered and how. The name is copied into it, while the
    // result list is shared by reference between both requests.
    auto record = [&](const char* who) {
        return [&results, who](bool ok, const std::shared_ptr<engine::Object>&,
                               const std::shared_ptr<kez::AbstractLoader>&) {
            results.push_back(std::string(who) + (ok ? " shown" : " dropped"));
        };
    };
    b->loadResource("city", "c1", record("city"));  // in flight for a frame or more
    b->loadResource("town", "t1", record("town"));  // completes at once
    EXPECT_EQ(SpriteName(b->spriteRenderer()), "t1");
    // The overtaken request still gets its callback, with false, so waiting for two results covers
    // the moment when its late sprite could have replaced "t1".
    ASSERT_TRUE(FramesUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<std::string>{"town shown", "city dropped"}));
    EXPECT_EQ(SpriteName(b->spriteRenderer()), "t1");
    // The stale request's reference went back; the renderer holds one of the town.
    EXPECT_EQ(TemplateCount(kCitySprites), 0);
    EXPECT_EQ(TemplateCount(kTownSprites), 2);  // this test's own and the renderer's
}

TEST_F(BatcherRendererTest, OnlyItsOwnMaterialCopiesAreFreedWithIt) {
    Batcher(true);
    BatcherRenderer* b = Make("city", "c1");
    b->init();
    // Waits for the quad template, since the colour checks below need the loaded material.
    ASSERT_TRUE(FramesUntil([&] { return TemplateCount(kCityQuads) == 1; }));
    // Colour goes through the quad material's "_TranColor", alpha also to "_AlphaAdjustment".
    EXPECT_EQ(b->color(), engine::Color::white());
    b->SetColor({1, 0.5f, 0.25f, 0.75f});
    // A Ref does not keep the material alive, so it can show later that it was freed. A shared_ptr
    // held here would hide that.
    engine::Ref<engine::Material> own(b->material().get());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->GetColor("_TranColor"), engine::Color(1, 0.5f, 0.25f, 0.75f));
    // The alpha of 0.75 is written twice, once as part of the colour and once as a number of its
    // own.
    EXPECT_FLOAT_EQ(own->GetFloat("_AlphaAdjustment"), 0.75f);
    EXPECT_EQ(b->color(), engine::Color(1, 0.5f, 0.25f, 0.75f));

    auto special = std::make_shared<engine::Material>();
    b->m_special_material = special;
    // The component hands out a copy and not the special material itself. The copy goes with the
    // component, while the original is still there at the end.
    engine::Ref<engine::Material> specialCopy(b->specialMaterial().get());
    EXPECT_EQ(b->specialMaterial().get(), specialCopy.get());  // made once

    // Replacing its own copy frees it; a material the scripts hand in is theirs.
    auto scripts = std::make_shared<engine::Material>();
    b->SetMaterial(scripts);
    // The replaced material is gone only after a frame has passed, so the check has to come after
    // this one.
    Frame();
    EXPECT_FALSE(own);
    EXPECT_EQ(b->meshRenderer()->sharedMaterial(), scripts);
    auto other = std::make_shared<engine::Material>();
    // A second replacement drops scripts, which must survive it: the component frees only copies
    // it made itself.
    b->SetMaterial(other);
    engine::Object::Destroy(b->gameObject());
    Frame();
    EXPECT_FALSE(specialCopy);
    // The test still holds these three through shared_ptr, so the handles ask whether the engine
    // destroyed the materials, not whether the memory is there.
    EXPECT_TRUE(engine::Ref<engine::Material>(scripts.get()));
    EXPECT_TRUE(engine::Ref<engine::Material>(other.get()));
    EXPECT_TRUE(engine::Ref<engine::Material>(special.get()));
}

TEST_F(BatcherRendererTest, ColourReadsWhiteWithoutARendererOrTranColor) {
    Batcher(false);
    BatcherRenderer* b = Make("", "");
    // Without a renderer there is no colour to read, so the getter falls back to white.
    EXPECT_EQ(b->color(), engine::Color::white());  // not initialised: no renderer
    b->SetColor({0, 0, 0, 1});                      // nothing to set
    b->init();
    b->SetColor({0.5f, 0.5f, 0.5f, 0.5f});
    // On the sprite path the colour goes straight to the SpriteRenderer's own field and is read
    // back from there, with no material involved.
    EXPECT_EQ(b->spriteRenderer()->color, engine::Color(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(b->color(), engine::Color(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(b->mesh(), nullptr);
}

TEST_F(BatcherRendererTest, SPRenderModifyWaitsForItsPanelToBeLive) {
    engine::GameObject* ui = engine::GameObject::Create("UI");
    auto* panel = ui->AddComponent<kez::UIPanel>();
    // The parent panel exists but is switched off, so the icon's renderer has to stay hidden until
    // the panel is enabled.
    panel->SetEnabled(false);  // not among the live panels
    engine::GameObject* go = engine::GameObject::Create("icon");
    go->transform()->SetParent(ui->transform(), false);
    auto* sr = go->AddComponent<engine::SpriteRenderer>();
    go->AddComponent<kez::SPRenderModify>();
    // A second object without a panel above it serves as the contrast: the same component hides
    // its renderer too, and nothing turns it on later.
    engine::GameObject* loose = engine::GameObject::Create("loose");
    auto* alone = loose->AddComponent<engine::SpriteRenderer>();
    loose->AddComponent<kez::SPRenderModify>();
    Frames(2);
    EXPECT_FALSE(sr->enabled());
    EXPECT_FALSE(alone->enabled());  // no panel above it: off for good
    panel->SetEnabled(true);
    // One frame is enough for the icon to notice that its panel has come alive and to show its
    // renderer again.
    Frame();
    EXPECT_TRUE(sr->enabled());
    EXPECT_FALSE(alone->enabled());
}

}  // namespace
