/*
 * Checks how a particle effect is drawn just in front of or behind a UI widget. In render queue
 * mode the layering takes the queue of its target's draw call, adds an offset and writes the
 * result to the materials of the renderers below it; in sorting order mode it shifts the
 * renderers' orders against the panel's. The tests build widgets and effects below the toolkit
 * root, set the layering's fields before the first step, then step frames so that draw calls exist
 * before queues are compared. Effects in queue mode enter the static list UIPanel::uiParticles(),
 * which drives their re-sorting and which they must leave when destroyed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "characters/effects/ParticleLayer.h"
#include "platform/app/Application.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/Material.h"
#include "platform/assets/Texture.h"
#include "platform/loop/Time.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystemRenderer.h"
#include "platform/scene/GameObject.h"
#include "resources/ResCache.h"
#include "tests/ui/toolkit/ToolkitFixture.h"
#include "ui/toolkit/UITexture.h"

namespace kez {
namespace {

using Type = ParticleLayer::RenderType;
using engine::Material;

// A material that takes its queue from its shader until something writes one.
std::shared_ptr<Material> MakeMaterial(const std::string& name, int shaderQueue) {
    // The material's own queue stays at -1 for now, so renderQueue() reports the shader's value.
    auto shader = std::make_shared<engine::Shader>("Particles/Additive");
    shader->renderQueue = shaderQueue;
    auto m = std::make_shared<Material>(shader);
    m->SetName(name);
    return m;
}

// Materials that were given a queue of their own.
int Written(const std::vector<std::shared_ptr<Material>>& materials) {
    // A raw queue of -1 means that none was set. A material counts once however often it is
    // written, and it counts even if the value written equals its shader's, so needless writes
    // show up too.
    int n = 0;
    for (const auto& m : materials) n += m->rawRenderQueue() != -1;
    return n;
}

class ParticleLayerTest : public testing::ToolkitTest {
protected:
    // A sprite that draws, so it gets a draw call at the next frame.
    UIWidget* DrawnWidget(engine::GameObject* parent, const std::string& name) {
        // The atlas is made on first use and then shared by the sprites of the test.
        if (!atlas) atlas = MakeAtlas("atlas", {"icon"});
        UISprite* sprite = AddSprite(parent, atlas, "icon", 1);
        sprite->gameObject()->SetName(name);
        return sprite;
    }

    // An effect: one particle renderer per entry of `renderers`, each with two
    // shared materials, below one root object that carries the layering.
    ParticleLayer* Effect(engine::GameObject* parent, int renderers = 1, int shaderQueue = 2000) {
        engine::GameObject* effect = Child(parent, "effect");
        for (int i = 0; i < renderers; ++i) {
            engine::GameObject* go = Child(effect, "ps" + std::to_string(i));
            go->AddComponent<engine::ParticleSystem>();
            auto* r = go->AddComponent<engine::ParticleSystemRenderer>();
            r->SetSharedMaterials({MakeMaterial("a" + std::to_string(i), shaderQueue),
                                   MakeMaterial("b" + std::to_string(i), shaderQueue)});
            // Keeps the original materials, before the layering can swap in copies. The order is
            // a0, b0, a1, b1 and so on, and repeated calls append, so tests that build effects in
            // a loop clear the list between rounds.
            shared.insert(shared.end(), r->sharedMaterials().begin(), r->sharedMaterials().end());
        }
        return effect->AddComponent<ParticleLayer>();
    }

    // Returns what the slots hold at the moment, which may be copies. The layering fills
    // mRenderers itself, so a frame has to run first; before that the result is empty.
    static std::vector<std::shared_ptr<Material>> MaterialsOf(const ParticleLayer& layer) {
        std::vector<std::shared_ptr<Material>> all;
        for (const auto& r : layer.mRenderers)
            all.insert(all.end(), r->sharedMaterials().begin(), r->sharedMaterials().end());
        return all;
    }

    std::vector<std::shared_ptr<Material>> shared;
    UIAtlas* atlas = nullptr;
};

TEST_F(ParticleLayerTest, RenderQueueFollowsTheTargetsDrawCall) {
    struct Row {
        Type type;
        int queue;
    };
    // The target's draw call has queue 3000: FRONT adds 1, BACK takes 1 away and NONE with no
    // offset keeps it.
    for (const Row row : {Row{Type::FRONT, 3001}, Row{Type::BACK, 2999}, Row{Type::NONE, 3000}}) {
        SCOPED_TRACE(int(row.type));
        UIWidget* widget = DrawnWidget(rootObject, "widget");
        ParticleLayer* layer = Effect(rootObject, 2);
        layer->mTarget = widget;
        layer->mType = row.type;
        // With no offset the layering sorts against a texture widget on its own
        // object, drawn below the sprite.
        UITexture* own = nullptr;
        if (row.type == Type::NONE) {
            own = layer->gameObject()->AddComponent<UITexture>();
            own->SetMainTexture(std::make_shared<engine::Texture2D>(8, 8, engine::TextureFormat::RGBA32, false));
        }
        Step(2);
        UIWidget* sortedAgainst = own ? static_cast<UIWidget*>(own) : widget;
        // In the NONE row mTarget is set as well, yet the widget on the layering's own object
        // wins.
        EXPECT_EQ(layer->target(), sortedAgainst);
        ASSERT_TRUE(sortedAgainst->drawCall());
        // The expected numbers in the table hold only for this base, so the test stops here if it
        // differs.
        ASSERT_EQ(sortedAgainst->drawCall()->renderQueue(), 3000);
        EXPECT_EQ(layer->mLastQueue, row.queue);
        ASSERT_EQ(layer->mRenderers.size(), 2u);
        for (const auto& m : MaterialsOf(*layer)) {
            EXPECT_EQ(m->renderQueue(), row.queue) << m->name();
            EXPECT_NE(m->name().find("(Instance)"), std::string::npos) << "per-renderer copies";
        }
        EXPECT_EQ(shared[0]->renderQueue(), 2000) << "the shared materials stay";
        // Without this the next round would share the panel with the old sprite and effect, and
        // shared[0] would be a material of this round.
        engine::Object::DestroyImmediate(widget->gameObject());
        engine::Object::DestroyImmediate(layer->gameObject());
        shared.clear();
    }
}

TEST_F(ParticleLayerTest, TargetWithoutDrawCallComputesZeroAndWritesNothing) {
    auto* bare = Child(rootObject, "bare")->AddComponent<UIWidget>();
    ParticleLayer* layer = Effect(rootObject);
    layer->mTarget = bare;
    layer->mType = Type::FRONT;
    // With shared materials in use no copies are made, so any write would show in `shared`.
    layer->useSharedMatrl = true;
    Step(2);
    EXPECT_EQ(bare->drawCall(), nullptr);
    EXPECT_EQ(layer->mLastQueue, 0);
    EXPECT_EQ(Written(shared), 0);
}

TEST_F(ParticleLayerTest, WithoutTargetTheEffectGetsADefaultTextureWidget) {
    // The placeholder's texture comes from the built-in bundle, which therefore has to be mounted
    // before the first step creates the widget.
    ASSERT_TRUE(
        engine::Resources::MountBuiltin(std::string(KEZ_BINARY_DIR) + "/fixtures/Bundles/Android/builtin.bytes"));
    ParticleLayer* layer = Effect(rootObject);
    layer->mType = Type::FRONT;
    layer->mDepth = 7;
    Step();
    auto* placeholder = layer->gameObject()->GetComponent<UITexture>();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(layer->target(), placeholder);
    EXPECT_EQ(placeholder->width(), 2);
    EXPECT_EQ(placeholder->height(), 2);
    EXPECT_EQ(placeholder->depth(), 7);
    auto defaultTexture = ResCache::LoadDefaultAsset<engine::Texture>(ResCache::kDefaultTexturePath);
    ASSERT_TRUE(defaultTexture);
    EXPECT_EQ(placeholder->mainTexture(), defaultTexture);
    // An effect that sorts against its placeholder is registered just like one with a given
    // target.
    EXPECT_EQ(UIPanel::uiParticles().size(), 1u);
    // Depth on a NONE layering moves its placeholder widget.
    layer->mType = Type::NONE;
    layer->SetDepth(3);
    EXPECT_EQ(placeholder->depth(), 3);
    engine::Resources::UnmountBuiltin();
}

TEST_F(ParticleLayerTest, SortingOrderModeShiftsAgainstThePanel) {
    struct Row {
        Type type;
        int low, high;
    };
    panel->SetSortingOrder(10);
    // The renderers start at orders 0 and 3 and keep their distance. FRONT shifts by 11, so the
    // lowest lands one above the panel's 10: 11 and 14. BACK shifts by 6, so the highest lands one
    // below it: 6 and 9.
    for (const Row row : {Row{Type::FRONT, 11, 14}, Row{Type::BACK, 6, 9}}) {
        SCOPED_TRACE(int(row.type));
        engine::GameObject* effect = Child(rootObject, "effect");
        auto* low = Child(effect, "low")->AddComponent<engine::MeshRenderer>();
        auto* high = Child(effect, "high")->AddComponent<engine::MeshRenderer>();
        high->sortingOrder = 3;
        auto* layer = effect->AddComponent<ParticleLayer>();
        layer->useRenderQueue = false;
        layer->mType = row.type;
        Step();
        EXPECT_EQ(low->sortingOrder, row.low);
        EXPECT_EQ(high->sortingOrder, row.high);
        // Applying the same base again moves nothing.
        layer->UpdateSortingOrder();
        layer->SetSortingOrder(layer->mBaseOrder);
        EXPECT_EQ(low->sortingOrder, row.low);
        EXPECT_EQ(high->sortingOrder, row.high);
        // Effects in sorting order mode stay out of the list that drives queue sorting.
        EXPECT_TRUE(UIPanel::uiParticles().empty());
        engine::Object::DestroyImmediate(effect);
    }
    // NONE takes its own offset; a new base replaces the old one.
    engine::GameObject* effect = Child(rootObject, "effect");
    auto* r = Child(effect, "r")->AddComponent<engine::MeshRenderer>();
    auto* layer = effect->AddComponent<ParticleLayer>();
    layer->useRenderQueue = false;
    layer->mOrder = 5;
    Step();
    EXPECT_EQ(r->sortingOrder, 15);
    // The panel's 10 plus the new offset of -2 gives 8. Adding to the previous result would give
    // 13.
    layer->SetSortingOrderValue(-2);
    EXPECT_EQ(r->sortingOrder, 8);
}

// A name with "(Clone)" marks a trail material that is already a copy, so it is written in place.
// Any other trail material is replaced by a copy, and the original keeps its queue of 2000.
TEST_F(ParticleLayerTest, TrailMaterialIsCopiedUnlessAlreadyACopy) {
    for (const std::string name : {"Trail(Clone)", "Trail"}) {
        SCOPED_TRACE(name);
        UIWidget* widget = DrawnWidget(rootObject, "widget");
        ParticleLayer* layer = Effect(rootObject);
        auto* renderer = layer->gameObject()->GetComponentsInChildren<engine::ParticleSystemRenderer>()[0];
        renderer->gameObject()->GetComponent<engine::ParticleSystem>()->trails.enabled = true;
        auto trail = MakeMaterial(name, 2000);
        renderer->trailMaterial = trail;
        layer->mTarget = widget;
        layer->mType = Type::FRONT;
        Step(2);
        EXPECT_EQ(renderer->trailMaterial->renderQueue(), 3001);
        if (name == "Trail(Clone)") {
            EXPECT_EQ(renderer->trailMaterial, trail);
        } else {
            EXPECT_NE(renderer->trailMaterial, trail);
            EXPECT_EQ(trail->renderQueue(), 2000);
        }
        engine::Object::DestroyImmediate(widget->gameObject());
        engine::Object::DestroyImmediate(layer->gameObject());
        shared.clear();
    }
}

TEST_F(ParticleLayerTest, SettledOrInvisibleEffectsWriteNoMaterial) {
    UIWidget* widget = DrawnWidget(rootObject, "widget");
    // The shaders already give the queue the layering computes.
    ParticleLayer* layer = Effect(rootObject, 4, 3001);
    layer->mTarget = widget;
    layer->mType = Type::FRONT;
    layer->useSharedMatrl = true;
    Step(5);
    ASSERT_EQ(layer->mLastQueue, 3001);
    EXPECT_EQ(Written(shared), 0) << "a settled effect only compares";

    // One material drifts: it is written back, the others are not touched.
    shared[5]->SetRenderQueue(2500);
    Step();
    EXPECT_EQ(shared[5]->renderQueue(), 3001);
    EXPECT_EQ(Written(shared), 1);

    // With checkVisible, nothing is rewritten while no renderer is visible.
    layer->checkVisible = true;
    // This gives shared[0] a queue of its own, which raises the count to 2. The later correction
    // writes the same material again, so the count stays there.
    shared[0]->SetRenderQueue(2500);
    Step(3);
    EXPECT_EQ(shared[0]->renderQueue(), 2500);
    EXPECT_EQ(Written(shared), 2);
    // The drifted material belongs to renderer 0, but renderer 3 becomes visible: one visible
    // renderer is enough for the whole effect to be sorted.
    layer->mRenderers[3]->SetVisible(true);
    Step();
    EXPECT_EQ(shared[0]->renderQueue(), 3001);
    EXPECT_EQ(Written(shared), 2);
}

TEST_F(ParticleLayerTest, MaterialsReplacedOnASettledEffectAreSortedToo) {
    UIWidget* widget = DrawnWidget(rootObject, "widget");
    ParticleLayer* layer = Effect(rootObject, 2, 3001);
    layer->mTarget = widget;
    layer->mType = Type::FRONT;
    layer->useSharedMatrl = true;
    Step(3);
    ASSERT_EQ(Written(shared), 0);
    // Each way a slot takes another material: one slot, all slots, a copy.
    auto one = MakeMaterial("one", 2000);
    layer->mRenderers[0]->SetSharedMaterial(one);
    Step();
    EXPECT_EQ(one->renderQueue(), 3001);
    std::vector<std::shared_ptr<Material>> three = {MakeMaterial("x", 2000), MakeMaterial("y", 2000),
                                                    MakeMaterial("z", 3001)};
    // The renderer goes from two slots to three, so the comparison has to follow the current list
    // and not a remembered size.
    layer->mRenderers[1]->SetSharedMaterials(three);
    Step();
    for (const auto& m : three) EXPECT_EQ(m->renderQueue(), 3001) << m->name();
    // material() puts a copy of x in the first slot, and the 2000 goes to that copy. The layering
    // has to notice the new object and correct it, while x itself is no longer in the slot.
    layer->mRenderers[1]->material()->SetRenderQueue(2000);
    Step();
    EXPECT_EQ(layer->mRenderers[1]->sharedMaterial()->renderQueue(), 3001);
    EXPECT_EQ(three[0]->renderQueue(), 3001) << "the replaced material keeps what it had";
}

TEST_F(ParticleLayerTest, DestroyFreesCopiesAndLeavesSharedMaterials) {
    UIWidget* widget = DrawnWidget(rootObject, "widget");
    ParticleLayer* layer = Effect(rootObject, 2);
    auto* renderer = layer->gameObject()->GetComponentsInChildren<engine::ParticleSystemRenderer>()[0];
    renderer->gameObject()->GetComponent<engine::ParticleSystem>()->trails.enabled = true;
    auto trail = MakeMaterial("Trail", 2000);
    renderer->trailMaterial = trail;
    layer->mTarget = widget;
    layer->mType = Type::BACK;
    Step(2);
    // Holding the pointers keeps the copies reachable after the effect is gone, so they can still
    // be asked whether they were unloaded. Two renderers with two materials plus the trail make 5.
    std::vector<std::shared_ptr<Material>> copies = MaterialsOf(*layer);
    copies.push_back(renderer->trailMaterial);
    ASSERT_EQ(copies.size(), 5u);
    ASSERT_EQ(UIPanel::uiParticles().size(), 1u);
    engine::Object::DestroyImmediate(layer->gameObject());
    Step();
    EXPECT_TRUE(UIPanel::uiParticles().empty());
    for (const auto& m : copies) EXPECT_TRUE(m->IsUnloaded()) << m->name();
    // The layering owns the copies it made and nothing else; the originals may be in use elsewhere
    // and must survive it.
    for (const auto& m : shared) EXPECT_FALSE(m->IsUnloaded()) << m->name();
    EXPECT_FALSE(trail->IsUnloaded());
}

TEST_F(ParticleLayerTest, TargetChangesRegisterAndUnregister) {
    UIWidget* widget = DrawnWidget(rootObject, "widget");
    ParticleLayer* layer = Effect(rootObject);
    layer->mTarget = widget;
    layer->mType = Type::FRONT;
    Step();
    ASSERT_EQ(UIPanel::uiParticles().size(), 1u);
    // Registration changes inside the call, without waiting for a frame. Clearing the target also
    // leaves it null; no placeholder is made at this point.
    layer->SetTarget(nullptr);
    EXPECT_TRUE(UIPanel::uiParticles().empty());
    EXPECT_EQ(layer->target(), nullptr);
    layer->SetTarget(widget);
    EXPECT_EQ(UIPanel::uiParticles().size(), 1u);
    layer->RemoveFromPanel();
    EXPECT_TRUE(UIPanel::uiParticles().empty());
    layer->AddToPanel();
    // A repeated call must not add a second entry, or the effect would be sorted twice.
    layer->AddToPanel();
    EXPECT_EQ(UIPanel::uiParticles().size(), 1u);
}

// A layering that notes each re-sort: its name, the frame, and whether its
// target's draw call of that frame was already made.
class NotingLayer : public ParticleLayer {
public:
    ENGINE_COMPONENT(NotingLayer)
    static inline std::vector<std::string> notes;
    // The base runs first, so mLastQueue already holds this pass's result. "+" stands for a queue
    // taken from a draw call, "-" for the 0 that a target without one gives.
    void UpdateUISort(bool force) override {
        ParticleLayer::UpdateUISort(force);
        notes.push_back(gameObject()->name() + "@" + std::to_string(engine::Time::frameCount()) +
                        (mLastQueue > 0 ? "+" : "-"));
    }
};

TEST_F(ParticleLayerTest, ThreePanelsResortOncePerFrameAfterTheirLateUpdate) {
    // Three panels, each drawing a widget; the effects start (and register)
    // in the order c, a, b, whatever the panels' depths.
    std::vector<UIWidget*> widgets;
    for (int p = 0; p < 3; ++p) {
        engine::GameObject* holder = Child(rootObject, "panel" + std::to_string(p));
        // The depths are 3, 2 and 1, so panel order differs from the order in which the effects
        // register.
        holder->AddComponent<UIPanel>()->SetDepth(3 - p);
        widgets.push_back(DrawnWidget(holder, "w" + std::to_string(p)));
    }
    NotingLayer::notes.clear();
    for (const auto& [name, panel] : {std::pair{"c", 2}, std::pair{"a", 0}, std::pair{"b", 1}}) {
        // The widget's parent is the panel's holder, so each effect sits below the same panel as
        // its target. The step at the end of each round makes the effects register one after
        // another.
        engine::GameObject* effect = Child(widgets[std::size_t(panel)]->transform()->parent()->gameObject(), name);
        auto* layer = effect->AddComponent<NotingLayer>();
        layer->mTarget = widgets[std::size_t(panel)];
        layer->mType = Type::FRONT;
        Step();
    }
    // Drops the notes of the start-up frames, in which fewer effects were registered.
    NotingLayer::notes.clear();
    Step(2);
    const std::string f = std::to_string(engine::Time::frameCount());
    const std::string e = std::to_string(engine::Time::frameCount() - 1);
    // Three panels update in a frame, yet each effect is noted once and not three times. The order
    // is that of registration, and each "+" shows that the draw call was there before the sort.
    EXPECT_EQ(NotingLayer::notes, (std::vector<std::string>{"c@" + e + "+", "a@" + e + "+", "b@" + e + "+",
                                                            "c@" + f + "+", "a@" + f + "+", "b@" + f + "+"}));
    // Once the application no longer plays, nothing re-sorts.
    engine::Application::Quit();
    // One frame passes before the notes are cleared, so whatever it still records does not count.
    Step();
    NotingLayer::notes.clear();
    Step(2);
    EXPECT_TRUE(NotingLayer::notes.empty());
}

}  // namespace
}  // namespace kez
