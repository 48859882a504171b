// City tiles and ground as the game scripts drive them, on the Lua host with
// every binding and the virtual clock.

#include <string>

#include "platform/scene/GameObject.h"
#include "scripting/LuaHostBinding.h"
#include "tests/worldmap/WorldMapTestSupport.h"

namespace kez::test {
namespace {

class WorldTilesScriptTest : public WorldMapFixture {
protected:
    void SetUp() override {
        WorldMapFixture::SetUp();
        MakeWorldCamera(40);
        InstallLuaHostBindings();
        StartTree("worldtiles");
    }
};

TEST_F(WorldTilesScriptTest, ATileDeclutteredAsTheScriptsZoom) {
    ASSERT_TRUE(State().DoString("Tiles.Make()"));
    Step();  // started: registered, judged at scale 1
    EXPECT_EQ(Eval("Tiles.manager.activeNum"), "3");
    EXPECT_EQ(Eval("Tiles.castle.maxScale"), "3.5");
    EXPECT_EQ(Eval("Tiles.Zoom(50)"), "2 ");      // 2000: scale 2.5, main covers right
    EXPECT_EQ(Eval("Tiles.Zoom(75)"), "1 true");  // 3000: scale 3.5, main covers left
    EXPECT_EQ(Eval("Tiles.Zoom(25)"), "3 true,false");
    EXPECT_EQ(Eval("Tiles.manager:GetComponent('LodCastle'):GetCurrentLodLevel()"), "0");
    EXPECT_EQ(Eval("LodCastle.GetCurrentCityScale(Tiles.castle)"), "1");
    EXPECT_EQ(Eval("GameObject.Find('tile').transform:Find('left'):GetComponent('TileCollideItem').mIsActive"), "true");
}

TEST_F(WorldTilesScriptTest, RectanglesTerrainAndSpritesFromTheScripts) {
    EXPECT_EQ(Eval("Tiles.Rects()"), "true false false true 4 1");
    EXPECT_EQ(Eval("Tiles.Terrain()"), "World/Ground/ground_single_layer_mat.mat nil");
    EXPECT_EQ(CountErrors("Please set loadpath first!"), 1);
    EXPECT_EQ(Eval("Tiles.Sprite()"), "7 0.5 nil");
}

}  // namespace
}  // namespace kez::test
