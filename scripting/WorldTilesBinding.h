#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the world map's ground and tiles: TerrainLayerManager (with
// LayerInfoList and TerrainLayerInfo, which the scripts only pass around),
// TerrainLayerComponent, the terrain reactors LodGround, LodTerrain and
// LodTerrainSystem, RotateRect, TileCollideItem, TileCollideManager,
// LodCastle, AsyncTile and AsyncTileMesh. LodBase and AnimationCurve must be
// bound first (RegisterWorldMap).
void RegisterWorldTiles(engine::LuaState& state);

}  // namespace kez
