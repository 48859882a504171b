// The world map's level-of-detail core as the game scripts drive it, on the
// Lua host with every binding and the virtual clock: init and the view
// distance, the fan-out in registration order, the previous distance taken
// late in the frame, the reactors' life cycle and the scale manager's order.
#include <cmath>
#include <string>

#include "platform/lua/Lua.h"
#include "platform/scene/GameObject.h"
#include "scripting/LuaHostBinding.h"
#include "scripting/WorldMapBinding.h"
#include "tests/worldmap/WorldMapTestSupport.h"
#include "worldmap/MapObjectTags.h"
#include "worldmap/VornGameAimLine.h"

namespace kez::test {
namespace {

class WorldMapScriptTest : public WorldMapFixture {
protected:
    void SetUp() override {
        WorldMapFixture::SetUp();
        RecordingReactor::RegisterType();
        MakeWorldCamera(40);  // at (0, 100, 0), looking down the diagonal
        engine::GameObject* holder = engine::GameObject::Create("Scale");
        holder->SetActive(false);
        scale_ = holder->AddComponent<LodScaleManager>();
        scale_->unitScaleCurve.AddKey(0, 1);
        scale_->unitScaleCurve.AddKey(2000, 5);
        holder->SetActive(true);
        InstallLuaHostBindings();
        LuaManager::AddBinder("RecordingReactor", [](engine::LuaState& state) {
            engine::LuaClass<RecordingReactor>(state, "RecordingReactor")
                .Inherits<LodBase>()
                .ReadOnlyField("seenUnitScale", &RecordingReactor::seenUnitScale);
        });
        StartTree("worldmap");
    }
    void TearDown() override {
        LuaManager::RemoveBinder("RecordingReactor");
        WorldMapFixture::TearDown();
    }
    static RecordingReactor* Reactor(const char* name) {
        engine::GameObject* go = engine::GameObject::Find(name);
        return go != nullptr ? go->GetComponent<RecordingReactor>() : nullptr;
    }
    float UnitAt(float lod) const { return scale_->unitScaleCurve.Evaluate(lod); }

    LodScaleManager* scale_ = nullptr;
};

TEST_F(WorldMapScriptTest, ATimelineOfZoomsAndReactors) {
    // main: nothing before init and the first view distance.
    EXPECT_EQ(Eval("Map.beforeInit .. ',' .. Map.beforeDist"), "0,0");
    EXPECT_EQ(Eval("Map.sameCamera"), "true");
    EXPECT_EQ(Eval("WorldCameraImpl.GetLodDistance()"), "400");
    EXPECT_EQ(Eval("Map.cs.dist"), "10");

    // Enabled at once (updated, before the hook was set), started in the next frame.
    ASSERT_TRUE(State().DoString("Map.Spawn('a', {500}) Map.Spawn('b', {500})"));
    EXPECT_EQ(Reactor("a")->updates, 1);
    Step();
    EXPECT_EQ(Reactor("a")->updates, 2);
    EXPECT_EQ(Eval("table.concat(Map.log, ' ')"), "a:400/0 b:400/0");
    EXPECT_EQ(Eval("math.abs(Map.centre.x - 70.71) < 0.01 and math.abs(Map.centre.y - 70.71) < 0.01"), "true");
    EXPECT_EQ(Eval("WorldCameraImpl.GetPreviousLodDistance()"), "400");

    // A zoom in the next frame compares with the distance at the end of the last one.
    EXPECT_EQ(Eval("Map.Zoom(20)"), "a:800/400! b:800/400!");
    EXPECT_EQ(Reactor("a")->updates, 3);
    EXPECT_EQ(Reactor("b")->seenUnitScale, UnitAt(800));  // the scale manager started first
    EXPECT_EQ(Eval("Map.Zoom(25)"), "a:1000/400! b:1000/400!");
    Step();
    EXPECT_EQ(Eval("Map.Zoom(30)"), "a:1200/1000 b:1200/1000");

    // Back to the pool and out again: appended at the end.
    Reactor("a")->gameObject()->SendMessage("OnDiscreate");
    EXPECT_EQ(Eval("Map.Zoom(30)"), "b:1200/1000");
    Reactor("a")->gameObject()->SendMessage("OnCreate");
    EXPECT_EQ(Eval("Map.Zoom(30)"), "b:1200/1000 a:1200/1000");
    EXPECT_EQ(Reactor("a")->updates, 6);

    // The scale manager released and registered again stands behind both
    // readers: they see the values of its last update.
    ASSERT_TRUE(State().DoString("local s = Map.ScaleManager() s:releaseRegister() s:DoRegister()"));
    EXPECT_EQ(Eval("Map.Zoom(35)"), "a:1400/1000 b:1400/1000");
    EXPECT_EQ(Reactor("a")->seenUnitScale, UnitAt(1200));
    EXPECT_EQ(scale_->unitScale(), UnitAt(1400));
    Step();

    // Destroyed by the scripts: released at the end of the frame.
    RecordingReactor* b = Reactor("b");
    const int bUpdates = b->updates;
    ASSERT_TRUE(State().DoString("Object.Destroy(Map.b.gameObject)"));
    EXPECT_EQ(Eval("Map.Zoom(35)"), "a:1400/1400 b:1400/1400");
    EXPECT_EQ(b->updates, bUpdates + 1);
    Step();
    EXPECT_EQ(Eval("Map.Zoom(35)"), "a:1400/1400");

    // A hook that destroys its reactor at once; the dispatch goes on.
    ASSERT_TRUE(State().DoString("Map.Spawn('c') Map.Spawn('d')"));
    Step();
    ASSERT_TRUE(State().DoString("Map.SelfDestroying('c')"));
    // d moves into c's slot, which is already passed: not called this time.
    EXPECT_EQ(Eval("Map.Zoom(40)"), "a:1600/1400 c gone");
    EXPECT_EQ(Eval("Map.Zoom(40)"), "a:1600/1400 d:1600/1400");

    // A dispatcher replaced during its own dispatch finishes it; the
    // registrations stay with it, as after Clear.
    ASSERT_TRUE(State().DoString("Map.SwapDispatcher('a')"));
    EXPECT_EQ(Eval("Map.Zoom(40)"), "swapped d:1600/1400");
    EXPECT_EQ(Eval("Map.Zoom(40)"), "");
    ASSERT_TRUE(State().DoString("Map.d:releaseRegister() Map.d:DoRegister()"));
    EXPECT_EQ(Eval("Map.Zoom(40)"), "d:1600/1400");
    ASSERT_TRUE(State().DoString("LodManager.GetInstance():Clear()"));
    EXPECT_EQ(Eval("Map.Zoom(40)"), "");

    // Without a script state the LOD distance is 0, and so is the previous one.
    host_->Reset();
    EXPECT_EQ(WorldCameraImpl::GetLodDistance(), 0.0f);
    Step();
    EXPECT_EQ(WorldCameraImpl::GetPreviousLodDistance(), 0.0f);
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(WorldMapScriptTest, ThresholdTablesAndArgumentsFromScripts) {
    ASSERT_TRUE(State().DoString("Map.Spawn('a')"));
    EXPECT_EQ(Eval("Map.a.lod_array"), "nil");
    EXPECT_EQ(Eval("Map.a:GetCurrentLodLevel()"), "0");  // no table
    struct Case {
        const char* table;
        const char* level;
        const char* changed;
    };
    // LOD distance 400, previous 0.
    const Case cases[] = {
        {"{}", "-1", "false"},       {"{300, 100}", "1", "true"},
        {"{500, 100}", "0", "true"}, {"{100, 300, 500}", "2", "true"},
        {"{0/0}", "0", "false"},     {"{0/0, 450}", "1", "false"},
        {"{200, 0/0}", "1", "true"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(State().DoString(std::string("Map.a.lod_array = ") + c.table));
        EXPECT_EQ(Eval("Map.a:GetCurrentLodLevel()"), c.level) << c.table;
        EXPECT_EQ(Eval("Map.a:IsLodChanged()"), c.changed) << c.table;
    }
    EXPECT_EQ(Eval("#Map.a.lod_array"), "2");

    EXPECT_EQ(Eval("Map.Refused()"), "false,false,false,false,false,false");
    EXPECT_EQ(Eval("#Map.a.lod_array"), "2");  // unchanged
    EXPECT_EQ(Eval("WorldCameraImpl.GetLodDistance()"), "400");

    // Lookups through a missing camera or component are empty.
    engine::Object::DestroyImmediate(camera_->gameObject());
    EXPECT_EQ(Eval("WorldCameraImpl.GetInstance():GetCamera()"), "nil");
    EXPECT_EQ(Eval("WorldCameraImpl.GetInstance():GetCSWorldCamera()"), "nil");
    EXPECT_EQ(Eval("CSWorldCamera.Instance"), "nil");
    ASSERT_TRUE(State().DoString("CSWorldCamera.setRotationCoefficient(nil, 2) CSWorldCamera.UpdateLastRect()"));
    EXPECT_EQ(Eval("WorldCameraImpl.GetCameraFov()"), "0");
    EXPECT_EQ(Eval("WorldCameraImpl.New():getCurrentCameraDxf()"), "0");
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(WorldMapScriptTest, TheWorldCameraAndTheMapObjectTagsForScripts) {
    ASSERT_TRUE(State().DoString(R"(
        local cs = CSWorldCamera.Instance
        cs.rect_points = {}
        CSWorldCamera.UpdateLastRect()
        Map.points = #cs.rect_points
        cs:ShowCameraViewRect()
        Map.widths = cs.topGridNum > cs.centerGridNum and cs.centerGridNum > cs.bottomGridNum
        local p = CSWorldCamera.CalcRayEnterPos(Ray(Vector3(1, 2, 3), Vector3(0, 0, 1)), 5)
        Map.enter = p.x .. "," .. p.y .. "," .. p.z
        CSWorldCamera.setRotationCoefficient(cs, 2)
        Map.ahead = cs:GetViewCenter().x
        cs.ShowLayer = 12
        Map.layers = cs.ShowLayer .. "," .. cs.HideLayer
        local click = GameObject.New("City"):AddComponent("MapClickHelper")
        click.type = 2 click.playerId = 77 click.backendId = 5 click.tableId = 9
        Map.click = click
        local env = GameObject.New("Piece"):AddComponent("AmbMapNearEnvTypeHelper")
        env.envType = 3
        Map.env = GameObject.Find("Piece"):GetComponent("AmbMapNearEnvTypeHelper").envType
    )"));
    EXPECT_EQ(Eval("Map.points"), "12");
    EXPECT_EQ(Eval("Map.widths"), "true");
    EXPECT_EQ(Eval("Map.enter"), "1,2,8");
    EXPECT_EQ(Eval("math.abs(Map.ahead - 141.42) < 0.01"), "true");
    EXPECT_EQ(Eval("Map.layers"), "12,-1");
    auto* click = engine::GameObject::Find("City")->GetComponent<MapClickHelper>();
    EXPECT_EQ(click->playerId, 77);
    EXPECT_EQ(Eval("Map.click.type + Map.click.tableId"), "11");
    EXPECT_EQ(Eval("Map.env"), "3");
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

}  // namespace
}  // namespace kez::test

namespace kez::test {
namespace {

TEST_F(WorldMapScriptTest, RibbonBuildersReturnTheirRefArgumentsAndThePathSearchItsOneResult) {
    ASSERT_TRUE(State().DoString(R"(
        local pts = { Vector2(1, 1), Vector2(5, 1), Vector2(5, 5) }
        local verts, uvs = {}, {}
        for i = 1, 6 do verts[i] = Vector3(0, 0, 0) uvs[i] = Vector2(0, 0) end
        local r, u, a = LinePolygon.CreateLineVerticies(pts, 1, 0, uvs, verts)
        Band = { rawequal(r, a) == false, #r, #u, r[4].x, r[4].z, u[2].y }
        local mesh = LinePolygon.CreateMesh(pts, 1, 0)
        local v8, u8, t = LinePolygon.CreateMeshPromote(mesh, pts, 1, nil, nil, nil, 0)
        Pooled = { #v8, #u8, #t, mesh.vertexCount }
        local p1, p2 = LinePolygon.CalculateUpDownPoints(Vector2(1, 2), 0, 1, 3)
        Outs = { p1.z, p2.z }
        Short = { pcall(LinePolygon.CreateLineVerticies, pts, 1, 0, { Vector2(0, 0) }, verts) }
        Absent = { pcall(LinePolygon.CreateLineVerticies, nil, 1, 0, uvs, verts) }
        Few = { pcall(LinePolygon.CreateTriangles, 1) }
    )"));
    EXPECT_EQ(Eval("table.concat({tostring(Band[1]), Band[2], Band[3], Band[4], Band[5], Band[6]}, ',')"),
              "true,6,6,3,3,1");  // the mitre point (3, 0, 3) of the left turn
    EXPECT_EQ(Eval("table.concat(Pooled, ',')"), "8,8,12,8");
    EXPECT_EQ(Eval("Outs[1] .. ',' .. Outs[2]"), "2,8");
    for (const char* call : {"Short", "Absent", "Few"}) {
        EXPECT_EQ(Eval(std::string("tostring(") + call + "[1])"), "false") << call;
        EXPECT_NE(Eval(std::string(call) + "[2]").find("LinePolygon."), std::string::npos) << call;
    }

    ASSERT_TRUE(State().DoString(R"(
        local grid = { {0,1,0,0,0}, {0,0,0,1,0}, {1,1,0,0,0}, {0,0,0,0,1}, {0,0,1,0,0} }
        local function text(path)
            local out = {}
            for i, p in ipairs(path) do out[i] = p.x .. ':' .. p.y end
            return table.concat(out, ' ')
        end
        Finder = Astar()
        First = Finder:getPath(grid, {4, 0}, {0, 3}, 'Diagonal')
        FirstText = text(First)
        Second = Finder:getPath(grid, {0, 0}, {2, 0})
        SecondText = text(Second)
        Ragged = text(Finder:getPath({ {0, 0}, {0} }, {0, 0}, {1, 1}))
        NotNumber = text(Finder:getPath({ {0, 'x'} }, {0, 0}, {1, 0}))
        Outside = text(Finder:getPath(grid, {0, 0}, {5, 0}))
        BadStart = { pcall(Finder.getPath, Finder, grid, 'a', {0, 0}) }
    )"));
    EXPECT_EQ(Eval("FirstText"), "4:0 2:0 2:3 0:3");
    EXPECT_EQ(Eval("SecondText"), "0:0 0:1 2:1 2:0");
    EXPECT_EQ(Eval("tostring(rawequal(First, Second) and rawequal(Second, Finder.result))"), "true");
    EXPECT_EQ(Eval("Ragged .. '|' .. NotNumber .. '|' .. Outside .. '|' .. #Finder.result"), "|||0");
    EXPECT_EQ(Eval("tostring(BadStart[1])"), "false");

    // The lines' members.
    ASSERT_TRUE(State().DoString(R"(
        local go = GameObject.New('aim')
        go:AddComponent('MeshFilter')
        Aim = go:AddComponent('VornGameAimLine')
        Aim.width = 4
        Aim:SetPositions(0, 0, 0, 0, 0, 10)
        March = GameObject.New('march'):AddComponent('LodMarchLine')
        March.positions = { Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(5, 0, 0) }
        March:setSpeedAndColorScale(2, 1, false)
    )"));
    EXPECT_EQ(Eval("Aim.width .. ',' .. #March.positions .. ',' .. March.positions[2].x"), "4,2,5");
    Step();
    auto* aim = engine::GameObject::Find("aim")->GetComponent<VornGameAimLine>();
    ASSERT_TRUE(aim->mesh());
    EXPECT_EQ(aim->mesh()->vertices()[0].x, -2.0f);
}

}  // namespace
}  // namespace kez::test
