// Territory borders as the game scripts drive them, on the Lua host with
// every binding and the real line template: a territory table becomes one
// line per traced loop under the root, reported in tracing order; zooms
// rebuild a line only when its floored width scale changes; lines are
// hidden, removed, and a failing entry leaves nothing behind.
#include <string>
#include <vector>

#include "platform/render/MeshRenderer.h"
#include "scripting/LuaHostBinding.h"
#include "tests/worldmap/TerritoryTestSupport.h"
#include "worldmap/LinePolygon.h"
#include "worldmap/LodTerritoryLine.h"
#include "worldmap/TerritoryLineManager.h"

namespace kez::test {
namespace {

using engine::Vector2;
using Loop = std::vector<Vector2>;

class TerritoryScriptTest : public TerritoryFixture {
protected:
    void SetUp() override {
        TerritoryFixture::SetUp();
        InstallTerritoryBundles();
        MakeWorldCamera(40);
        InstallLuaHostBindings();
        StartTree("territory");
        ASSERT_NE(host_->GetLuaState(), nullptr);
    }
    static std::vector<engine::GameObject*> Lines() {
        std::vector<engine::GameObject*> out;
        for (const auto& line : TerritoryLineManager::GetInstance()->territoryLineList()) out.push_back(line.get());
        return out;
    }
    static LodTerritoryLine* Lod(engine::GameObject* line) { return line->GetComponent<LodTerritoryLine>(); }
    static std::vector<engine::Vector3> Drawn(engine::GameObject* line) {
        const auto mesh = line->GetComponent<engine::MeshFilter>()->sharedMesh();
        return mesh ? mesh->vertices() : std::vector<engine::Vector3>{};
    }
    static std::vector<engine::Vector3> Band(const Loop& points, float width) {
        engine::Mesh mesh;
        std::vector<engine::Vector3> v;
        std::vector<Vector2> u;
        std::vector<int> t;
        LinePolygon::CreateMeshPromote(mesh, points, width, v, u, t, 0);
        return mesh.vertices();
    }
};

TEST_F(TerritoryScriptTest, TheRoadOfATerritoryUpdate) {
    // One callback per loop, in tracing order: b's outline and hole, then a, then a again.
    EXPECT_EQ(Eval("Territory.DrawMap()"), "b b a a");
    const std::vector<engine::GameObject*> lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Eval("Territory.lines[1] == Territory.lines[1]:GetComponent('LodTerritoryLine').gameObject"), "true");
    EXPECT_EQ(Lod(lines[0])->posArray(),
              (Loop{{180, 207}, {180, 180}, {234, 180}, {234, 234}, {180, 234}, {180, 207}}));
    EXPECT_EQ(Lod(lines[1])->posArray(),
              (Loop{{207, 198}, {198, 198}, {198, 216}, {216, 216}, {216, 198}, {207, 198}}));
    EXPECT_EQ(Lod(lines[3])->posArray(), (Loop{{360, 9}, {360, 0}, {378, 0}, {378, 18}, {360, 18}, {360, 9}}));
    engine::GameObject* root = engine::GameObject::Find("TerritoryRoot");
    for (engine::GameObject* line : lines) EXPECT_EQ(line->transform()->parent(), root->transform());
    // LOD distance 400: width scale 2, a band 2 x 2 wide.
    EXPECT_EQ(Drawn(lines[2]), Band(Lod(lines[2])->posArray(), 4));
    Step();  // the lines register with the level-of-detail updates

    // A zoom within the same floored scale does not rebuild; one past it does.
    lines[2]->GetComponent<engine::MeshFilter>()->sharedMesh()->Clear();
    ASSERT_TRUE(State().DoString("Territory.Zoom(11)"));  // 440: 2.7
    EXPECT_TRUE(Drawn(lines[2]).empty());
    ASSERT_TRUE(State().DoString("Territory.Zoom(15)"));  // 600: 3.5
    EXPECT_EQ(Drawn(lines[2]), Band(Lod(lines[2])->posArray(), 6));

    // Hidden: the root goes inactive and zooms leave the meshes as they are;
    // shown again, a line waits for the next change of its width scale.
    ASSERT_TRUE(State().DoString("Territory.Show(false) Territory.Zoom(5)"));  // 200: 1.5
    EXPECT_FALSE(root->activeSelf());
    ASSERT_TRUE(State().DoString("Territory.Show(true) Territory.Zoom(15)"));  // 600: 3.5, as last drawn
    EXPECT_TRUE(root->activeSelf());
    EXPECT_EQ(Drawn(lines[2]), Band(Lod(lines[2])->posArray(), 6));
    ASSERT_TRUE(State().DoString("Territory.Zoom(20)"));  // 800: 4.5
    EXPECT_EQ(Drawn(lines[2]), Band(Lod(lines[2])->posArray(), 8));

    // Removed one by one, then all at once.
    ASSERT_TRUE(State().DoString("Territory.Remove(1)"));
    Step();
    EXPECT_EQ(Lines().size(), 3u);
    EXPECT_EQ(Eval("Territory.lines[1]:IsNull()"), "true");
    ASSERT_TRUE(State().DoString("Territory.RemoveAll()"));
    Step();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Eval("Territory.lines[4]:IsNull()"), "true");
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(TerritoryScriptTest, AFailingEntryRaisesAScriptErrorAndLeavesNoTilesBehind) {
    const std::string error = Eval("Territory.FailingPooledUpdate()");
    EXPECT_NE(error.find("TerritoryManager.UpdateTerritoryPromote: entry 2: tile 2: \"gridPosX\" is not a number"),
              std::string::npos)
        << error;
    // The first entry's line stays.
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Eval("table.concat(Territory.drawn, ' ')"), "x");
    // The next pooled update draws its own tile only; a numeric id comes as text.
    ASSERT_TRUE(State().DoString("Territory.PooledUpdate(5, 5)"));
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_EQ(Lod(Lines()[1])->posArray(), (Loop{{90, 99}, {90, 90}, {108, 90}, {108, 108}, {90, 108}, {90, 99}}));
    EXPECT_EQ(Eval("Territory.drawn[2] == '7'"), "true");

    // Values of the wrong kind, and absent tables.
    struct Case {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"m:UpdateTerritory({ 5 })", "entry 1: the entry is not a table"},
        {"m:UpdateTerritory({ { uvStep = 0, width = 1 } })", "entry 1: \"list\" is missing"},
        {"m:UpdateTerritoryFake({ list = {}, uvStep = 'a', width = 1 })", "\"uvStep\" is not a number"},
        {"m:UpdateTerritoryFake({ list = { 3 }, uvStep = 0, width = 1 })", "tile 1: the tile is not a table"},
        {"m:UpdateTerritoryFake({ list = { { gridPosX = 0, gridPosY = 0, lineColor = 1 } }, uvStep = 0, width = 1 })",
         "tile 1: \"lineColor\" is not a colour"},
        {"m:UpdateTerritoryFakePromote({ list = {}, uvStep = 0, width = 1, lineColor = 'red' })",
         "\"lineColor\" is not a colour"},
        {"m:UpdateTerritoryPromote(3)", "the argument is not a table"},
    };
    for (const Case& c : cases) {
        const std::string text =
            Eval(std::string("select(2, pcall(function() local m = Territory.manager ") + c.call + " end))");
        EXPECT_NE(text.find(c.error), std::string::npos) << c.call << ": " << text;
    }
    ASSERT_TRUE(State().DoString("local m = Territory.manager m:UpdateTerritory(nil) m:UpdateTerritoryPromote(nil)"));
    EXPECT_EQ(Lines().size(), 2u);
}

}  // namespace
}  // namespace kez::test
