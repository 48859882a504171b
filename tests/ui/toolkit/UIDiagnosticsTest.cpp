#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "ToolkitFixture.h"
#include "platform/loop/Time.h"
#include "ui/toolkit/CachedGeometries.h"
#include "ui/toolkit/ToolkitHooks.h"

namespace kez {
namespace {

using testing::ErrorLog;
using testing::ToolkitTest;

// A widget of many quads, one of which may have a coordinate that is not a number.
class QuadsWidget : public UIWidget {
public:
    ENGINE_COMPONENT(QuadsWidget)
    int quads = 1;
    int nanVertex = -1;

protected:
    int FillVertexCount() override { return quads * 4; }
    void OnFill(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                std::vector<engine::Color>& cols) override {
        for (int q = 0; q < quads; ++q) {
            const float x = float(q % 100);
            const float y = float(q / 100);
            for (const auto& v : {engine::Vector3(x, y, 0), engine::Vector3(x, y + 1, 0),
                                  engine::Vector3(x + 1, y + 1, 0), engine::Vector3(x + 1, y, 0)}) {
                verts.push_back(v);
                uvs.push_back({0, 0});
                cols.push_back(engine::Color::white());
            }
        }
        if (nanVertex >= 0) verts[std::size_t(nanVertex)].y = std::numeric_limits<float>::quiet_NaN();
    }
};

class UIDiagnosticsTest : public ToolkitTest {
protected:
    void TearDown() override {
        ToolkitHooks::Get().WidgetDestroyed.Remove(this);
        ToolkitTest::TearDown();
    }
    QuadsWidget* Quads(engine::GameObject* parent, const std::string& name, int quads) {
        auto* w = Child(parent, name)->AddComponent<QuadsWidget>();
        w->quads = quads;
        w->SetMaterial(atlas->spriteMaterial);
        return w;
    }
    UIAtlas* atlas = nullptr;
    void SetUp() override {
        ToolkitTest::SetUp();
        atlas = MakeAtlas("Atlas", {"a"});
    }
};

TEST_F(UIDiagnosticsTest, TooManyVerticesLogsTheTreeOncePerProcess) {
    ErrorLog log;
    QuadsWidget* big = Quads(rootObject, "big", 16250);  // 65000 vertices
    Step();
    ASSERT_EQ(panel->vertexCount(), 65000);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Too many vertices on one panel: 65000",
                                                   "TooManyVert:\n/UI Root\nUI Root\n----big"}));
    big->MarkAsChanged();
    Step();
    EXPECT_EQ(log.Count("Too many vertices on one panel: 65000"), 2);
    EXPECT_EQ(log.Count("TooManyVert:"), 1);
    // One below the limit is quiet.
    big->quads = 16249;
    big->MarkAsChanged();
    Step();
    EXPECT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(panel->drawCalls()[0]->mesh()->vertexCount(), 64996);
}

// A batch the mesh refuses (more vertices than 16-bit indices reach) names
// the first vertex that is not a finite number.
TEST_F(UIDiagnosticsTest, RefusedMeshWriteNamesTheInvalidVertex) {
    ErrorLog log;
    QuadsWidget* big = Quads(rootObject, "big", 16384);  // 65536 vertices
    big->nanVertex = 402;
    Step();
    EXPECT_EQ(log.Count("Mesh.vertices is too large."), 1);
    // (Moving it into the panel's space spread the NaN to every coordinate.)
    EXPECT_EQ(
        log.Count(
            "Invalid vertice in UI Root\npos x:NaN,y:NaN,z:NaN\nvL:65536, uvL:65536, colL:65536,invalidIndex:402"),
        1);
    // Without such a vertex only the mesh's own error is there.
    big->nanVertex = -1;
    big->MarkAsChanged();
    Step();
    EXPECT_EQ(log.Count("Mesh.vertices is too large."), 2);
    EXPECT_EQ(log.Count("Invalid vertice in"), 1);
}

TEST_F(UIDiagnosticsTest, ValuesThatAreNotNumbers) {
    ErrorLog log;
    UISprite* s = AddSprite(rootObject, atlas, "a", 1);
    s->SetType(UIBasicSprite::Type::Filled);
    s->SetFillAmount(0.25f);
    s->SetFillAmount(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(s->fillAmount(), 0.25f);
    s->SetFillAmount(3);
    EXPECT_FLOAT_EQ(s->fillAmount(), 1);
    s->SetFillAmount(-1);
    EXPECT_FLOAT_EQ(s->fillAmount(), 0);

    s->SetDrawRegion({0, std::numeric_limits<float>::quiet_NaN(), 1, 1});
    EXPECT_TRUE(std::isnan(s->drawRegion().y));  // kept
    EXPECT_EQ(log.lines, (std::vector<std::string>{"[UISprite] fillAmount, val is NaN, GameObject: /UI Root/a",
                                                   "[UIWidget] drawRegion, val is NaN, GameObject: /UI Root/a"}));
}

TEST_F(UIDiagnosticsTest, FilledAndSlicedSprites) {
    UISprite* s = AddSprite(rootObject, atlas, "a", 1);
    s->SetDimensions(100, 40);
    s->SetType(UIBasicSprite::Type::Filled);
    s->SetFillAmount(0.25f);
    Step();
    const auto& mesh = *panel->drawCalls()[0]->mesh();
    EXPECT_EQ(mesh.vertices()[0], engine::Vector3(-50, -20, 0));
    EXPECT_EQ(mesh.vertices()[2], engine::Vector3(-25, 20, 0));
    EXPECT_EQ(mesh.uv()[2], engine::Vector2(0.03125f, 1));
    s->SetFillAmount(0);
    Step();
    EXPECT_TRUE(panel->drawCalls().empty());

    atlas->spriteList()[0].borderLeft = atlas->spriteList()[0].borderRight = 4;
    atlas->MarkAsChanged();
    s->SetType(UIBasicSprite::Type::Sliced);
    Step();
    ASSERT_EQ(panel->drawCalls().size(), 1u);
    const auto& sliced = *panel->drawCalls()[0]->mesh();
    ASSERT_EQ(sliced.vertexCount(), 36);
    EXPECT_EQ(sliced.vertices()[12].x, -46);  // the middle column starts after the 4-unit border
    EXPECT_EQ(sliced.vertices()[24].x, 46);

    s->MakePixelPerfect();
    EXPECT_EQ(s->width(), 100);  // a sliced sprite with a border keeps its size
    s->SetType(UIBasicSprite::Type::Simple);
    s->transform()->SetLocalPosition({10.4f, 3.6f, 0});
    s->MakePixelPerfect();
    EXPECT_EQ(s->width(), 32);
    EXPECT_EQ(s->height(), 16);
    EXPECT_EQ(s->transform()->localPosition(), engine::Vector3(10, 4, 0));
}

// What a widget being destroyed does, seen from the system's release hook,
// which runs last.
TEST_F(UIDiagnosticsTest, DestructionOrderEndsWithTheReleaseHook) {
    UISprite* s = AddSprite(rootObject, atlas, "a", 1);
    s->onChange = [] {};
    s->onPostFill = [](UIWidget&, int, auto&, auto&, auto&) {};
    Step();
    ASSERT_NE(s->drawCall(), nullptr);
    std::vector<std::string> seen;
    ToolkitHooks::Get().WidgetDestroyed.Install(this, [&](UIWidget& w) {
        seen.push_back(w.name());
        EXPECT_FALSE(w.geometry.hasAllocated());
        EXPECT_EQ(w.panel(), nullptr);
        EXPECT_EQ(w.drawCall(), nullptr);
        EXPECT_FALSE(w.onChange);
        EXPECT_FALSE(w.onPostFill);
    });
    const int spare = CachedGeometries::SpareCount(CachedGeometries::Element::Position, 2);
    engine::Object::Destroy(s->gameObject());
    Step();
    EXPECT_EQ(seen, (std::vector<std::string>{"a"}));
    // Its four lists of 4 went back: both position lists to the position buckets.
    EXPECT_EQ(CachedGeometries::SpareCount(CachedGeometries::Element::Position, 2), spare + 2);
    EXPECT_EQ(CachedGeometries::SpareCount(CachedGeometries::Element::TexCoord, 2), 1);
    Step();  // the panel's next update drops the emptied batch
    EXPECT_TRUE(panel->drawCalls().empty());

    // A widget that never filled has nothing to give back, and still reaches the hook.
    UIWidget* plain = Child(rootObject, "plain")->AddComponent<UIWidget>();
    engine::Object::DestroyImmediate(plain->gameObject());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "plain"}));
}

class RecordingLayering : public UIParticleLayering {
public:
    ENGINE_COMPONENT_NOCOPY(RecordingLayering)
    std::vector<std::pair<std::string, int>>* record = nullptr;
    void UpdateUISort(bool force) override {
        record->emplace_back(name(), engine::Time::frameCount());
        EXPECT_FALSE(force);
    }
};

// The effect layerings re-sort once per frame, after the panels' work,
// however many panels there are, in registration order.
TEST_F(UIDiagnosticsTest, LayeringsResortOncePerFrame) {
    Child(rootObject, "p2")->AddComponent<UIPanel>();
    Child(rootObject, "p3")->AddComponent<UIPanel>()->SetDepth(4);
    ASSERT_EQ(UIPanel::list().size(), 3u);
    std::vector<std::pair<std::string, int>> record;
    auto* second = Child(rootObject, "second")->AddComponent<RecordingLayering>();
    auto* first = Child(rootObject, "first")->AddComponent<RecordingLayering>();
    first->record = second->record = &record;
    UIPanel::AddUIParticle(first);
    UIPanel::AddUIParticle(second);
    UIPanel::AddUIParticle(first);
    EXPECT_EQ(UIPanel::uiParticles().size(), 2u);
    Step(2);
    const int f = engine::Time::frameCount();
    EXPECT_EQ(record, (std::vector<std::pair<std::string, int>>{
                          {"first", f - 1}, {"second", f - 1}, {"first", f}, {"second", f}}));
    record.clear();
    UIPanel::RemoveUIParticle(first);
    UIPanel::RemoveUIParticle(first);
    engine::Object::DestroyImmediate(second->gameObject());
    Step();
    EXPECT_TRUE(record.empty());
    EXPECT_TRUE(UIPanel::uiParticles().empty());
}

// A layering that changes the registry while it sorts: the pass still sorts
// exactly the layerings registered as it began.
class EditingLayering : public RecordingLayering {
public:
    std::function<void()> edit;
    void UpdateUISort(bool force) override {
        RecordingLayering::UpdateUISort(force);
        if (edit) std::exchange(edit, nullptr)();
    }
};

TEST_F(UIDiagnosticsTest, LayeringsChangingTheRegistryMidPassSortTheListAsItBegan) {
    std::vector<std::pair<std::string, int>> record;
    auto* first = Child(rootObject, "first")->AddComponent<EditingLayering>();
    auto* second = Child(rootObject, "second")->AddComponent<RecordingLayering>();
    auto* third = Child(rootObject, "third")->AddComponent<RecordingLayering>();
    first->record = second->record = third->record = &record;
    UIPanel::AddUIParticle(first);
    UIPanel::AddUIParticle(second);
    first->edit = [&] {
        UIPanel::RemoveUIParticle(second);
        UIPanel::AddUIParticle(third);
    };
    Step();
    const int f = engine::Time::frameCount();
    Step();
    EXPECT_EQ(record, (std::vector<std::pair<std::string, int>>{
                          {"first", f}, {"second", f}, {"first", f + 1}, {"third", f + 1}}));
}

}  // namespace
}  // namespace kez
